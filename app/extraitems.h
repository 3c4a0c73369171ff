// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

class Config;

// The optional items beyond the controllers and their channels: a Stop per row, polling, limits,
// units, named positions, the position log, Tango. Bad items are reported as problems. Of the
// items that hold one value (stop, poll, positionlog, tango) the last valid one holds; limits
// and units hold per axis, where the caller keeps the first; every valid position item holds.

// The "stop" item's command template, which must hold "%1" for the axis; empty when none holds.
QString stopTemplateItem(Config &store);

// One "limits NAME CHANNEL MIN MAX" item that reads as such: MIN and MAX numbers, MIN no
// greater than MAX. Others are reported and left out.
struct LimitsItem
{
    QString driverName;
    QString channel;
    double min;
    double max;
    QString rest;  // as written, for reports
    QString place; // where it was written
};
QList<LimitsItem> limitsItems(Config &store);

// One "unit NAME CHANNEL TEXT" item that reads as such: the unit Tango clients are told for that
// axis's position, TEXT as written (blanks inside kept). Others are reported and left out.
struct UnitItem
{
    QString driverName;
    QString channel;
    QString text;
    QString rest;  // as written, for reports
    QString place; // where it was written
};
QList<UnitItem> unitItems(Config &store);

// One "position LABEL NAME CHANNEL VALUE [NAME CHANNEL VALUE ...]" item that reads as such: a
// label and whole triples with numbers. Others are reported and left out.
struct PositionItem
{
    struct Target
    {
        QString driverName;
        QString channel;
        double value;
    };
    QString label;
    QList<Target> targets;
    QString rest;  // as written, for reports
    QString place; // where it was written
};
QList<PositionItem> positionItems(Config &store);

// The "positionlog" item's file name as written; empty when none is given.
QString positionLogItem(Config &store);

// The "tango SERVER [PORT [ADDRESS]] [readonly]" item: the rows served as Tango devices.
struct TangoItem
{
    QString server;
    quint16 port = 0; // none: the database of TANGO_HOST
    QString address = QStringLiteral("127.0.0.1");
    bool readOnly = false;
    QString place; // where it was written
};
// The last valid one; none when no item holds one. Bad ones are reported.
std::optional<TangoItem> tangoItem(Config &store);

// The "poll" item's period in whole milliseconds within the link's bounds; zero when none holds.
std::chrono::milliseconds pollPeriodItem(Config &store);

// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "extraitems.h"

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

class Config;

// What the configuration asks of the window, read once and checked: the controllers, the rows and
// what goes with them, as plain values that the window, the position log and the Tango server are
// built from. Items that do not hold are reported as problems while they are read.
struct Setup
{
    // A controller as its "lvdriver" item gives it, in file order.
    struct Controller
    {
        QString name;
        QString address; // as written: the link reads it
    };
    // An axis of a controller: the index into `controllers` and the axis number, 1 to 4.
    using Axis = std::pair<qsizetype, int>;
    // One "channel" item that names a controller and an axis. Its index in `rows` is its row of
    // the grid; a later row of the same axis takes its widgets and leaves it empty.
    struct Row
    {
        Axis axis;
        QString driverName; // as the item writes them
        QString channel;
        QString axisName;
    };
    struct Limits
    {
        Axis axis;
        double min;
        double max;
        QString axisName; // of the row the item names, for the refusals
    };
    // A named position: every move or none.
    struct Position
    {
        struct Move
        {
            Axis axis;
            double value;
        };
        QString label;
        QList<Move> moves;
    };

    QString stopCommand; // empty: no Stop column, Escape stops nothing
    std::chrono::milliseconds pollPeriod{0};
    std::optional<TangoItem> tango;
    QString positionLog; // the file as written; empty when none
    QList<Controller> controllers;
    QList<Row> rows;
    QList<Limits> limits;       // the first of each axis
    QHash<Axis, QString> units; // for Tango clients, the first of each axis
    QList<Position> positions;  // in file order

    // Only where positions are asked for anyway is a move followed until it settles.
    bool tracksMotion() const { return pollPeriod.count() > 0 || tango.has_value(); }
    // The rows the grid shows, in placement order: of two that name one axis, the later.
    QList<Row> shownRows() const;
};

// Reads every item the window is built from, in the order the window was always built in, so
// that problems are reported in that order.
Setup readSetup(Config &store);

// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "extraitems.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class LvDriver;
class TangoServer;

// The Tango server beside the window, as a tango item asks for it: which rows it may serve, and
// what is said of it as it starts, serves, and loses or finds its database again.
class TangoFront : public QObject
{
    Q_OBJECT

public:
    struct Row
    {
        LvDriver *link;
        int axis;
        QString axisName;
        QString unit; // empty when none is configured
    };
    // Reports the rows whose controller Tango cannot serve as configuration problems. `stopAll`
    // stops every axis for the window's device, or says why it cannot.
    TangoFront(const TangoItem &item, const QList<Row> &rows, std::function<QString()> stopAll,
               QObject *parent = nullptr);
    // The server goes first: a client's write may be waiting for one of the links.
    ~TangoFront() override;

    // Starts serving, or, with a database, starting in the background; false when it will not
    // serve at all, which it has said.
    bool start();

signals:
    // For standard error, and for the window when `always` or once something was said there.
    void said(const QString &message, bool always);
    // A configuration problem was reported while serving; the window shows it at once.
    void problemReported(const QString &message);

private:
    TangoItem m_item;
    TangoServer *m_server = nullptr;
};

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "lvdrivers.h"
#include "ui_body.h"

#include <QFrame>

class LvCtrlUi;
class QCloseEvent;

// The main window: the "Show Drivers" box, the controller panels and one row per configured axis.
class Body : public QFrame, private Ui_Body
{
    Q_OBJECT

public:
    explicit Body(QWidget *parent = nullptr);
    ~Body() override;

    const QList<LvDriver *> &links() const { return registry.drivers; }

signals:
    void finishing();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildFromConfig();
    // The Stop column and the Escape key that stops everything, when a "stop" item is given.
    void addStopControls(LvCtrlUi &panel, int row);
    void stopEverything();

    LvDrivers registry;
    bool stopColumn = false;
};

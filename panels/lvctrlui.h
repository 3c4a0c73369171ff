// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui_lvctrlui.h"

#include <QFrame>

class Body;
class QAction;
class LvDriver;

// The controls of one motor axis. Passive: it turns clicks and finished edits into signals and
// leaves reading and writing its fields to its owner.
class LvCtrlUi : public QFrame, private Ui_LvCtrlUi
{
    Q_OBJECT

public:
    explicit LvCtrlUi(QWidget *parent = nullptr);

    // Marks the position as changing: a symbol in the field, not colour alone, named "moving"
    // for assistive tools and in its tooltip.
    void setMoving(bool moving);
    bool isMoving() const { return movingMark != nullptr; }

signals:
    void go();
    void newVel();
    void newAcc();
    void jogP();
    void jogN();
    void stop();

private:
    QAction *movingMark = nullptr;

    void forwardFinishedEdits(QLineEdit *field, void (LvCtrlUi::*finished)());

    // The link reads and writes the fields; the main window moves them into its grid.
    friend class LvDriver;
    friend class Body;
};

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui_lvctrlui.h"

#include <QFrame>

#include <array>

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

    // Puts a reading (Value, Vel or Acc) in its field, shown from its start; the field counts
    // as current again. Empty text empties it.
    void showReading(QLineEdit *field, const QString &text);
    // The connection that gave the readings ended: those that hold one are greyed, with the
    // time of their last answer in their tooltip, until they are read again.
    void markNotCurrent();
    // Names the row's channel in the channel's tooltip.
    void setChannelTip(int channel);

    // Out of view, a row keeps the readings it is given and neither shows nor repaints them
    // until it is in view again; in view, it shows each at once. A row starts in view.
    void setInView(bool inView);
    bool inView() const { return m_inView; }
    std::array<QLineEdit *, 3> readingFields() const { return {Value, Vel, Acc}; }
    // What a reading field shows, or will show once in view.
    QString readingText(const QLineEdit *field) const;

signals:
    void go();
    void newVel();
    void newAcc();
    void jogP();
    void jogN();
    void stop();

private:
    QAction *movingMark = nullptr;

    struct Reading
    {
        QLineEdit *field = nullptr;
        QString styleSheet;
        QString toolTip;
        // Since the epoch: a local QDateTime reads the zone file each time one is made.
        qint64 answered = 0;
        bool current = true;
        bool held = false; // `pending` waits for the row to come into view
        QString pending;
    };
    std::array<Reading, 3> readings;
    Reading *reading(const QLineEdit *field);
    const Reading *reading(const QLineEdit *field) const;
    void setToolTips();
    static void putText(QLineEdit *field, const QString &text);
    bool m_inView = true;

    void forwardFinishedEdits(QLineEdit *field, void (LvCtrlUi::*finished)());

    // The link reads and writes the fields; the main window moves them into its grid.
    friend class LvDriver;
    friend class Body;
};

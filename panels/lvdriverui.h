// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui_lvdriverui.h"

#include <QAbstractSocket>
#include <QFrame>

#include <functional>

class LvDriver;

// Status and console panel of one controller connection: name, address, coloured socket state,
// a console line and a pane that records every command and answer.
class LvDriverUi : public QFrame, private Ui_LvDriverUi
{
    Q_OBJECT

public:
    // The pane keeps at least this many of its last lines; the oldest go a tenth of it at a time.
    static constexpr int paneLineLimit = 5000;

    explicit LvDriverUi(QWidget *parent = nullptr);

    // While held, messages are collected and go into the pane in one insert when the last hold
    // is released: a run of exchanges blocks the event loop, so nobody sees the pane in between,
    // and one insert costs a fraction of one per message. The pane ends up the same.
    void holdMessages();
    void releaseMessages();

    // Asks where the transcript goes; empty for none. The file dialog unless a test sets another.
    std::function<QString(QWidget *parent)> chooseTranscriptFile;

signals:
    void newCmd(QString cmd);

private slots:
    void newInput();
    void setState(QString msg, QString style);

public slots:
    void newMsg(QString msg);
    void setState(QAbstractSocket::SocketState state);

private:
    void insertMessage(const QString &msg);
    void insertHeld();
    void trimOldestLines();
    // Qt's own entries of the pane's menu, then saving and clearing the record.
    void showPaneMenu(const QPoint &pos);
    void saveTranscript();
    void clearPane();

    int holds = 0;
    QString held;
    bool anyHeld = false; // an empty message still moves the cursor and scrolls

    friend class LvDriver;
};

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui_lvdriverui.h"

#include <QAbstractSocket>
#include <QDateTime>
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

    // The console line's history of sent lines, newest last, that Up and Down walk.
    static constexpr int historyLimit = 100;
    void rememberSent(const QString &line);

    // Asks where the transcript goes, `proposed` offered, and hands the answer to `chosen`
    // (empty for none), without waiting for it. The file dialog unless a test sets another.
    std::function<void(QWidget *parent, const QString &proposed,
                       std::function<void(const QString &)> chosen)>
        chooseTranscriptFile;
    // Where Save Transcript proposes to save: <controller>-<yyyy-MM-dd-HHmmss>.txt in the user's
    // documents folder, or the home folder when there is none.
    QString proposedTranscript(const QDateTime &now) const;

signals:
    void newCmd(QString cmd);
    // A transcript was written to `path`.
    void transcriptSaved(const QString &path);

private slots:
    void newInput();
    void setState(QString msg, QString style);

public slots:
    void newMsg(QString msg);
    void setState(QAbstractSocket::SocketState state);

public:
    // Connected, but the last question polling asked went unanswered.
    void setNotAnswering();
    // Why the state is what it is (the reason a connection failed or ended, with its time),
    // in the state label's tooltip.
    void setStateReason(const QString &reason);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void walkHistory(int step);
    void insertMessage(const QString &msg);
    void insertHeld();
    void trimOldestLines();
    // Qt's own entries of the pane's menu, then saving and clearing the record.
    void showPaneMenu(const QPoint &pos);
    void saveTranscript();
    void writeTranscript(const QString &fileName);
    void clearPane();

    QStringList history;
    qsizetype historyAt = 0; // history.size() while on the line being typed
    QString typing;          // the line being typed, while walking the history
    int holds = 0;
    QString held;
    bool anyHeld = false; // an empty message still moves the cursor and scrolls

    friend class LvDriver;
};

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "lvctrlui.h"
#include "lvdriverui.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <array>
#include <chrono>
#include <deque>
#include <optional>

// The link to one motor controller: a self-healing TCP connection, the line exchange with the
// controller, and the panels that show it. Everything runs on the GUI thread; an exchange
// blocks that thread for at most its answer timeouts.
class LvDriver : public QObject
{
    Q_OBJECT

public:
    static constexpr auto retryInterval = std::chrono::milliseconds(2000);
    static constexpr auto stateInterval = std::chrono::milliseconds(1000);
    static constexpr auto answerTimeout = std::chrono::milliseconds(1000);
    // After an exchange that got no whole answer, the next command waits until the controller
    // has been quiet this long, and gives up sending after the bound.
    static constexpr auto settleQuiet = std::chrono::milliseconds(150);
    static constexpr auto settleBound = std::chrono::milliseconds(1000);
    // A CR that no LF follows within this ends a line by itself.
    static constexpr auto lineEndGrace = std::chrono::milliseconds(50);
    // What one controller can make the link hold: Qt's read buffer and the line being received.
    static constexpr qint64 readBufferLimit = 64 * 1024;
    static constexpr qsizetype lineLimit = 4096;
    // Lines that one wait for quiet or one idle read shows in the pane; the rest are counted.
    static constexpr int shownLinesLimit = 32;
    // A peer that stops acknowledging is given up after about this long.
    static constexpr auto keepAliveIdle = std::chrono::seconds(5);
    static constexpr auto keepAliveInterval = std::chrono::seconds(2);
    static constexpr int keepAliveCount = 5;
    static constexpr auto unacknowledgedLimit = std::chrono::seconds(15);
    static constexpr int axisCount = 4;
    // Input times are whole milliseconds, on some systems from a coarse clock: input made this
    // close to the connection counts as made after it.
    static constexpr auto inputClockSlack = std::chrono::milliseconds(5);

    explicit LvDriver(const QString &name = QString(),
                      const QString &host = QStringLiteral("127.0.0.1"),
                      const QString &port = QStringLiteral("23"), QObject *parent = nullptr);
    ~LvDriver() override;

    LvDriverUi driverUi;
    LvCtrlUi ctrlUi[axisCount];
    QString name;
    QString host;
    int port = 0;

    // One exchange: the answer line, or empty when there is none.
    QString sendCmd(const QString &cmd);
    // The same exchange; none when no whole answer came in time (the link is then out of step
    // until the controller has been quiet), when it was not sent or when not connected.
    // `quiet` keeps the command and its answer out of the pane.
    std::optional<QString> exchange(const QString &cmd, bool quiet = false);
    void refreshAxes();
    QAbstractSocket::SocketState state() const { return socket.state(); }

    // Stop and position polling are off until configured.
    static constexpr auto minPollPeriod = std::chrono::milliseconds(100);
    static constexpr auto maxPollPeriod = std::chrono::milliseconds(60000);
    // The stop command with "%1" for the axis number; empty: the Stop button only logs.
    void setStopCommand(const QString &templ);
    // Zero turns polling off; other periods outside the bounds are not accepted.
    void setPollPeriod(std::chrono::milliseconds period);
    std::chrono::milliseconds pollPeriod() const;
    bool pollingPaused() const { return pollPaused; }
    // The axes the window shows: the only ones that polling and stopAxes() address.
    void setAxisConfigured(int axis);
    // Sends the stop command of every configured axis, without read-back; false when not
    // connected or when the input that asked for it came before this connection, in which case
    // the pane says what was not sent.
    bool stopAxes();

signals:
    void newStat();
    void newMsg(QString msg);

private slots:
    void tcpConnected();
    void tcpDisConnected();
    void tcpReadyRead();
    void watchState();
    void go();
    void newVel();
    void newAcc();
    void jogP();
    void jogN();
    void stop();

public slots:
    void tryConnect();
    void newCmd(QString cmd);

private:
    int senderAxis() const;
    bool readNumber(const QString &text, double &number);
    // Sends one axis command built from a field of that axis's panel, then reads all axes back.
    // A non-zero sign forces the direction: the magnitude of the field times the sign.
    void axisCommand(int axis, const QString &templ, QLineEdit *Ui_LvCtrlUi::*field,
                     double sign = 0);
    // Sends a command the operator asked for, or notes in the pane that it was not sent. False
    // when the input that asked for it was made before the current connection began: then
    // nothing more of that action may go out.
    bool sendOrNote(const QString &cmd);
    bool madeBeforeConnection() const;
    // A line as it arrived, line end included, at most lineLimit bytes of it.
    struct Line
    {
        QByteArray bytes;
        qint64 dropped = 0; // bytes beyond lineLimit
        bool stale = false; // began before the command now waiting for its answer went out
        bool late = false;  // began before an exchange that went without a whole answer
    };

    void takeStaleInput();
    bool settle(bool late);
    std::optional<Line> readAnswerLine(const QDeadlineTimer &deadline);
    bool takeInput();
    void endLine();
    void startExchange();
    void resetInput();
    void showLines(bool late);
    void showLine(const Line &line, bool late);
    void setUpSocket();
    void emptyFields(int fromQuery);
    void pollPositions();

    QTcpSocket socket;
    QTimer stateTimer;
    QTimer retryTimer;

    std::deque<Line> lines; // whole lines taken from the socket, not yet looked at
    Line current;           // the line being received
    bool crSeen = false;    // `current` ends with a CR; an LF may still follow
    QDeadlineTimer crDeadline;
    bool skipLf = false;    // the last line ended with a lone CR: a late LF belongs to it
    bool outOfStep = false; // an exchange went without a whole answer; its answer may yet come
    QElapsedTimer connectedFor;
    QString stopTemplate;
    QTimer pollTimer;
    bool pollPaused = false;
    int exchangesRunning = 0;
    std::array<bool, axisCount> configuredAxes{};
};

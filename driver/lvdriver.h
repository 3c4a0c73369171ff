// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "lvctrlui.h"
#include "lvdriverui.h"

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <array>
#include <chrono>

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
    static constexpr int axisCount = 4;

    explicit LvDriver(const QString &name = QString(),
                      const QString &host = QStringLiteral("127.0.0.1"),
                      const QString &port = QStringLiteral("23"), QObject *parent = nullptr);
    ~LvDriver() override;

    LvDriverUi driverUi;
    LvCtrlUi ctrlUi[axisCount];
    QString name;
    QString host;
    int port = 0;

    QString sendCmd(const QString &cmd);
    void refreshAxes();
    QAbstractSocket::SocketState state() const { return socket.state(); }

    // Stop and position polling are off until configured.
    static constexpr auto minPollPeriod = std::chrono::milliseconds(100);
    static constexpr auto maxPollPeriod = std::chrono::milliseconds(60000);
    // The stop command with "%1" for the axis number; empty: the Stop button only logs.
    void setStopCommand(const QString &templ);
    bool hasStopCommand() const { return !stopTemplate.isEmpty(); }
    // Zero turns polling off; other periods outside the bounds are not accepted.
    void setPollPeriod(std::chrono::milliseconds period);
    std::chrono::milliseconds pollPeriod() const;
    bool pollingPaused() const { return pollPaused; }
    // The axes the window shows: the only ones that polling and stopAxes() address.
    void setAxisConfigured(int axis);
    // Sends the stop command of every configured axis, without read-back; false when not
    // connected, in which case the pane says what was not sent.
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
    // Sends a command the operator asked for, or notes in the pane that it was not sent.
    void sendOrNote(const QString &cmd);
    void takeStaleInput();
    QByteArray readAnswerLine(std::chrono::milliseconds timeout);
    // One exchange; `quiet` keeps the command and its answer out of the pane.
    QString exchange(const QString &cmd, bool quiet);
    void pollPositions();

    QTcpSocket socket;
    QTimer stateTimer;
    QTimer retryTimer;

    QString stopTemplate;
    QTimer pollTimer;
    bool pollPaused = false;
    int exchangesRunning = 0;
    std::array<bool, axisCount> configuredAxes{};
};

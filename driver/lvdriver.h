// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "axisrecord.h"
#include "exchanger.h"
#include "lvctrlui.h"
#include "lvdriverui.h"
#include "panetext.h"
#include "positionpoller.h"
#include "travellimits.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <array>
#include <chrono>
#include <optional>

// The link to one motor controller: a self-healing TCP connection, the commands it sends and
// the read-back of the axes, and the panels that show them. Everything runs on the GUI thread;
// a command's exchange blocks that thread for at most its answer timeouts, position polling
// never does.
class LvDriver : public QObject
{
    Q_OBJECT

public:
    static constexpr auto retryInterval = std::chrono::milliseconds(2000);
    static constexpr auto stateInterval = std::chrono::milliseconds(1000);
    static constexpr auto answerTimeout = Exchanger::answerTimeout;
    static constexpr auto settleBound = Exchanger::settleBound;
    static constexpr qint64 readBufferLimit = Exchanger::readBufferLimit;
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
    std::optional<QString> exchange(const QString &cmd);
    void refreshAxes();
    QAbstractSocket::SocketState state() const { return socket.state(); }

    // Stop and position polling are off until configured.
    static constexpr auto minPollPeriod = PositionPoller::minPeriod;
    static constexpr auto maxPollPeriod = PositionPoller::maxPeriod;
    // The stop command with "%1" for the axis number; empty: the Stop button only logs.
    void setStopCommand(const QString &templ);
    // Zero turns polling off; other periods outside the bounds are not accepted.
    void setPollPeriod(std::chrono::milliseconds period);
    std::chrono::milliseconds pollPeriod() const;
    bool pollingPaused() const { return poller.state() == PositionPoller::State::Paused; }
    // The axes the window shows: the only ones that polling and stopAxes() address.
    void setAxisConfigured(int axis);
    // Whether moves are followed by asking positions until they settle (every
    // PositionPoller::trackPeriod), and shown as moving meanwhile; off, nothing is ever shown
    // as moving.
    void setTracksMotion(bool tracks);
    // Moves the axis absolutely to `value` and reads back, as its row's Go would.
    void moveTo(int axis, double value);
    // Why an absolute move of the axis to `value`, as it goes out, breaks its limits ("X within
    // -10 to 50"); empty when it does not.
    QString limitsRefusal(int axis, double value) const;
    // Soft travel limits of an axis: a move whose target lies outside [min, max] is not sent.
    // `axisName` is the name its row shows.
    void setLimits(int axis, double min, double max, const QString &axisName);
    // The travel limits of an axis, when it has any.
    const std::optional<TravelLimits> &limitsOf(int axis) const { return limits.of(axis); }
    // Why the connection stands as it does, and since when ("127.0.0.1:23: connected at
    // 14:03:07"), as the state label's tooltip says it.
    const QString &stateReason() const { return reason; }
    // What the link knows of an axis: what its row, the position log and Tango show.
    const AxisRecord &record(int axis) const { return records[size_t(axis - 1)]; }
    // A request from outside the window, carried out as the row's control would: the same
    // checks, the same command, the same record in the pane. Empty when it went out; otherwise
    // why not, as the pane says it.
    enum class Remote { MoveTo, Velocity, Acceleration, Stop };
    QString remoteRequest(int axis, Remote what, double value);

    // Stops go out at once, whatever is under way, and never make the window wait: the stop
    // lines are written in one go, their answers taken as they come, for at most the answer
    // timeout; then stopsDone(). Who reads the axes back then:
    enum class StopReadBack { Link, Caller };
    // Sends the stop lines of `axes` on whatever connection there is; false when nothing went
    // out (not connected, in which case the pane says what was not sent, or no stop command).
    bool sendStops(const QList<int> &axes, StopReadBack readBack);
    // The stops of every configured axis, read back by the caller.
    bool stopAxes();
    bool stopsPending() const { return stopRound.has_value(); }

signals:
    void newStat();
    void newMsg(QString msg);
    // The axis's record changed: `parts` is a mask of AxisRecord::Part.
    void recordChanged(int axis, unsigned parts);
    // The stops sent last have all been answered (`answered`), or their time is over.
    void stopsDone(bool answered);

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
    enum class Move { None, Absolute, Relative };
    void axisCommand(int axis, const QString &templ, QLineEdit *Ui_LvCtrlUi::*field,
                     double sign = 0, Move move = Move::None);
    // Whether a move of `axis` by or to `sent`, the number `cmd` carries, stays within the
    // axis's limits; if not, the pane says why.
    bool withinLimits(int axis, Move move, double sent, const QString &cmd);
    // Where an axis stands for the limits of a relative move; nothing for no axis.
    AxesLimits::From standing(int axis) const;
    // Where a move by or to `sent` ends, when that can be known.
    std::optional<double> moveTarget(int axis, Move move, double sent) const;
    // Sends a command the operator asked for, or notes in the pane that it was not sent. False
    // when the input that asked for it was made before the current connection began: then
    // nothing more of that action may go out. A `move` counts from the moment it goes.
    enum class Whenever { No, Yes };
    struct MoveSent
    {
        int axis; // 0: no move
        std::optional<double> target;
    };
    bool sendOrNote(const QString &cmd, Whenever anyConnection = Whenever::No,
                    const MoveSent &move = MoveSent{0, std::nullopt});
    bool madeBeforeConnection() const;

    // Everything that goes through the exchange: the command's outcome shown in the pane.
    Exchanger::Outcome runExchange(const QString &cmd);
    void showOutcome(const Exchanger::Outcome &outcome, const QString &cmd);
    void showSeen(const QList<Exchanger::Seen> &seen);
    // Says once per connection what the controller does besides answering.
    void noteHabits();
    void readIdle();
    void showPosition(int axis, const QString &answer);
    // Shows what a change of the axis's record touched and tells the others.
    void recordChange(int axis, unsigned parts);
    void readInto(int axis, AxisRecord::Part which, const QString &answer);
    void clearReading(int axis, AxisRecord::Part which);
    void checkMotion();
    // How a round of stops ended.
    enum class StopEnd { Answered, TimeOver, Closed, Superseded };
    void finishStops(StopEnd end);
    void stopsFinished(bool answered, StopReadBack readBack);
    void takeStopAnswers(QList<Exchanger::Seen> &seen);
    // Before a command: the stops' answers still due are awaited, at most until their time.
    void yieldStops();
    // Why the last attempt failed or the connection ended, in the state label's tooltip, and
    // on the debug output when it is not the reason said last.
    void noteConnectionEnd(const QString &why);
    void setUpSocket();
    void emptyFields(int fromQuery);
    // Empties every reading silently: nothing the controller said stands behind them.
    void emptyReadings();

    struct ReadBack
    {
        std::array<QString, 3 * axisCount> answers;
        int answered = 0;
        bool unasked = false;
        QByteArrayList strays; // the lines nobody asked for, as they came
    };
    ReadBack readBackPass();

    QTcpSocket socket;
    QTimer stateTimer;
    QTimer retryTimer;

    Exchanger exchanger{socket};
    PositionPoller poller{exchanger};
    QTimer lineEndTimer; // ends a line that a lone CR ended, between exchanges
    int exchangesRunning = 0;
    paneText::Notes paneNotes;     // what this connection's pane has said once already
    QString reasonSaid;            // on the debug output, until a connection stands again
    QString reason;                // the state label's tooltip
    QElapsedTimer fastReadBackEnd; // since the last read-back that was not careful
    QElapsedTimer connectedFor;
    QString stopTemplate;
    std::array<bool, axisCount> configuredAxes{};
    std::array<AxisRecord, axisCount> records;
    QTimer motionWatch; // ends moves that do not settle
    struct StopRound
    {
        QStringList lines;
        StopReadBack readBack;
    };
    std::optional<StopRound> stopRound; // its answers awaited
    QTimer stopTime;
    AxesLimits limits;
    static_assert(AxesLimits::axisCount == axisCount);
};

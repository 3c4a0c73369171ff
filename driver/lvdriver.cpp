// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lvdriver.h"

#include "commands.h"
#include "consoleline.h"
#include "inputmoment.h"
#include "logtext.h"
#include "panetext.h"
#include "problems.h"
#include "wireformat.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QLocale>
#include <QScopedValueRollback>
#include <QTime>

#include <cerrno>
#include <cmath>
#include <cstring>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

// Holds the pane's messages for the length of a run of exchanges.
class PaneHold
{
public:
    explicit PaneHold(LvDriverUi &pane)
        : pane(pane)
    {
        pane.holdMessages();
    }
    ~PaneHold() { pane.releaseMessages(); }
    PaneHold(const PaneHold &) = delete;
    PaneHold &operator=(const PaneHold &) = delete;

private:
    LvDriverUi &pane;
};

// The answer in its field, its controls and invisible characters made visible.
void showReading(LvCtrlUi &panel, QLineEdit *field, const QString &answer)
{
    panel.showReading(field, shownText(answer));
}

qint64 steadyNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The reading the read-back's query number `query` asks: position, acceleration, velocity.
AxisRecord::Part queryPart(int query)
{
    return query % 3 == 0   ? AxisRecord::Position
           : query % 3 == 1 ? AxisRecord::Acceleration
                            : AxisRecord::Velocity;
}

} // namespace

LvDriver::LvDriver(const QString &name, const QString &host, const QString &port, QObject *parent)
    : QObject(parent)
    , name(name)
    , host(host)
    , port(port.toInt(nullptr, 10))
{
    driverUi.Name->setText(this->name);
    driverUi.Ip->setText(this->host);
    driverUi.Port->setText(QString::number(this->port));
    driverUi.setState(socket.state());
    if (numericAddress(this->host).isNull()) {
        // Such a link never connects, and the state label alone would not say why.
        problems.report(
            QStringLiteral("lvdriver item has no numeric IPv4 or IPv6 address, never tried : ")
            + logText(QStringList{this->name, this->host}.join(u' ').trimmed()));
    }

    connect(this, &LvDriver::newStat, this, &LvDriver::watchState);
    connect(this, &LvDriver::newMsg, &driverUi, &LvDriverUi::newMsg);
    connect(&driverUi, &LvDriverUi::newCmd, this, &LvDriver::newCmd);

    for (LvCtrlUi &axis : ctrlUi) {
        connect(&axis, &LvCtrlUi::go, this, &LvDriver::go);
        connect(&axis, &LvCtrlUi::newVel, this, &LvDriver::newVel);
        connect(&axis, &LvCtrlUi::newAcc, this, &LvDriver::newAcc);
        connect(&axis, &LvCtrlUi::jogP, this, &LvDriver::jogP);
        connect(&axis, &LvCtrlUi::jogN, this, &LvDriver::jogN);
        connect(&axis, &LvCtrlUi::stop, this, &LvDriver::stop);
    }

    connect(&socket, &QTcpSocket::connected, this, &LvDriver::tcpConnected);
    connect(&socket, &QTcpSocket::disconnected, this, &LvDriver::tcpDisConnected);
    connect(&socket, &QTcpSocket::readyRead, this, &LvDriver::tcpReadyRead);
    connect(&socket, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) {
                // A wait for an answer that ran out says so too; the connection still stands.
                if (error == QAbstractSocket::SocketTimeoutError
                    && socket.state() == QAbstractSocket::ConnectedState)
                    return;
                // Qt says "Connection refused"; in the middle of a line it reads "connection
                // refused".
                QString reason = socket.errorString();
                if (!reason.isEmpty())
                    reason[0] = reason[0].toLower();
                noteConnectionEnd(reason);
            });

    stateTimer.setInterval(stateInterval);
    connect(&stateTimer, &QTimer::timeout, this, &LvDriver::watchState);
    stateTimer.start();

    retryTimer.setSingleShot(true);
    retryTimer.setInterval(retryInterval);
    connect(&retryTimer, &QTimer::timeout, this, &LvDriver::tryConnect);

    lineEndTimer.setSingleShot(true);
    connect(&lineEndTimer, &QTimer::timeout, this, &LvDriver::readIdle);
    connect(&poller, &PositionPoller::position, this, &LvDriver::showPosition);
    connect(&poller, &PositionPoller::paused, this, [this](const QString &question) {
        for (int axis = 1; axis <= axisCount; ++axis)
            recordChange(axis, records[size_t(axis - 1)].pollingPaused());
        emit newMsg(tr("Polling paused: no answer to %1\n").arg(question));
        watchState();
    });
    connect(&poller, &PositionPoller::resumed, this, [this] {
        emit newMsg(tr("Polling resumed\n"));
        watchState();
    });
    // Asked one at a time from then on, each answer followed by quiet.
    connect(&poller, &PositionPoller::unaskedDuringRound, this,
            [this] { exchanger.setCareful(true); });

    stopTime.setSingleShot(true);
    stopTime.setInterval(answerTimeout);
    connect(&stopTime, &QTimer::timeout, this, [this] {
        if (!stopRound)
            return;
        QList<Exchanger::Seen> seen;
        const bool answered = exchanger.waitForAnswers(QDeadlineTimer(0), seen);
        const PaneHold hold(driverUi);
        showSeen(seen);
        finishStops(answered ? StopEnd::Answered : StopEnd::TimeOver);
    });
    motionWatch.setInterval(std::chrono::seconds(1));
    connect(&motionWatch, &QTimer::timeout, this, &LvDriver::checkMotion);

    InputMoment::watch();
}

LvDriver::~LvDriver()
{
    // A connected socket announces `disconnected` from its own destructor, after this body has
    // run; cut it off so that a half-destroyed link starts no new attempt.
    socket.disconnect(this);
    retryTimer.stop();
    stateTimer.stop();
    lineEndTimer.stop();
    stopTime.stop();
    motionWatch.stop();
    poller.connectionEnded();
}

void LvDriver::tryConnect()
{
    // Read strictly, so that an address the system would take for another host (127.0.0.020
    // as octal, a host name to look up) is never tried; the constructor reported it.
    const QHostAddress address = numericAddress(host);
    if (address.isNull())
        return;
    const auto state = socket.state();
    if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState) {
        socket.abort();
        noteConnectionEnd(tr("timed out after %1 s").arg(retryInterval.count() / 1000));
    }
    if (socket.state() != QAbstractSocket::UnconnectedState)
        return;
    // A port outside 16 bits must not wrap round to another service of the host; port 0
    // cannot connect, so the link keeps retrying as for any other bad address.
    const quint16 wirePort = port >= 0 && port <= 0xffff ? quint16(port) : 0;
    socket.connectToHost(address, wirePort, QIODeviceBase::ReadWrite);
    retryTimer.start();
}

void LvDriver::setUpSocket()
{
    // Without a limit Qt reads whatever the controller sends into memory.
    socket.setReadBufferSize(readBufferLimit);
    // A peer that vanished without a word (power cut, cable pulled, packets dropped) would
    // otherwise show as connected for as long as nothing is sent, and for many minutes after.
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef Q_OS_LINUX
    const int fd = int(socket.socketDescriptor());
    if (fd < 0)
        return;
    const int idle = int(keepAliveIdle.count());
    const int interval = int(keepAliveInterval.count());
    const int count = keepAliveCount;
    const unsigned int unacknowledged = unsigned(
        std::chrono::duration_cast<std::chrono::milliseconds>(unacknowledgedLimit).count());
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0
        || ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0
        || ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0
        || ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged)
               != 0)
        qDebug("keepalive settings refused: %s", std::strerror(errno));
#endif
}

void LvDriver::tcpConnected()
{
    const PaneHold hold(driverUi);
    connectedFor.start();
    reasonSaid.clear();
    reason = tr("%1:%2: connected at %3")
                 .arg(host)
                 .arg(port)
                 .arg(QLocale().toString(QTime::currentTime(), QStringLiteral("HH:mm:ss")));
    driverUi.setStateReason(reason);
    exchanger.reset();
    paneNotes = {};
    fastReadBackEnd.invalidate();
    setUpSocket();
    emit newStat();
    if (exchange(commands::identify()))
        refreshAxes();
    else
        emptyFields(0);
    if (socket.state() == QAbstractSocket::ConnectedState)
        poller.connectionStarted();
}

void LvDriver::tcpDisConnected()
{
    if (stopRound) {
        const PaneHold hold(driverUi);
        finishStops(StopEnd::Closed);
    }
    poller.connectionEnded();
    for (int axis = 1; axis <= axisCount; ++axis)
        recordChange(axis, records[size_t(axis - 1)].connectionEnded());
    for (LvCtrlUi &panel : ctrlUi)
        panel.markNotCurrent();
    lineEndTimer.stop();
    emit newStat();
    // A controller that accepts and hangs up at once would otherwise be called again at once,
    // thousands of times a minute.
    if (connectedFor.isValid() && connectedFor.elapsed() < retryInterval.count()) {
        connectedFor.invalidate();
        retryTimer.start();
        return;
    }
    connectedFor.invalidate();
    // Queued, so that the new attempt never starts inside the socket's own disconnect handling
    // (which runs in the middle of an exchange's wait and still clears socket fields afterwards).
    QMetaObject::invokeMethod(this, &LvDriver::tryConnect, Qt::QueuedConnection);
}

void LvDriver::tcpReadyRead()
{
    // An exchange takes its own input.
    if (exchangesRunning == 0)
        readIdle();
}

void LvDriver::readIdle()
{
    if (exchangesRunning > 0)
        return;
    const PaneHold hold(driverUi);
    for (int pass = 0; pass < 4 && exchanger.pull(); ++pass) {
    }
    // Poll answers first; what is left nobody waits for: it is shown and let go, so that a
    // controller talking to nobody fills neither memory nor, in time, the next answer.
    QList<Exchanger::Seen> seen;
    takeStopAnswers(seen);
    QByteArrayList unasked;
    poller.takeIdleInput(seen, unasked);
    showSeen(seen);
    noteHabits();
    if (!unasked.isEmpty()) {
        // A line within the answer timeout of a read-back may be the answer of its last query,
        // and the answers taken may each be the one before's: it is read again, each answer
        // followed by quiet.
        if (!exchanger.careful() && fastReadBackEnd.isValid()
            && fastReadBackEnd.elapsed() < answerTimeout.count()) {
            exchanger.setCareful(true);
            fastReadBackEnd.invalidate();
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (socket.state() == QAbstractSocket::ConnectedState)
                        refreshAxes();
                },
                Qt::QueuedConnection);
        }
    }
    // No more bytes may come to end a line that ends in a CR alone.
    if (exchanger.crPending())
        lineEndTimer.start(exchanger.untilLineEnd() + std::chrono::milliseconds(1));
}

void LvDriver::watchState()
{
    // A connection stands, but the controller behind it does not answer (a serial bridge whose
    // device is off); only polling asks often enough to tell.
    if (socket.state() == QAbstractSocket::ConnectedState && pollingPaused())
        driverUi.setNotAnswering();
    else
        driverUi.setState(socket.state());
}

void LvDriver::noteConnectionEnd(const QString &why)
{
    const QString where = QStringLiteral("%1:%2: %3").arg(host).arg(port).arg(why);
    reason = tr("%1, at %2")
                 .arg(where, QLocale().toString(QTime::currentTime(), QStringLiteral("HH:mm:ss")));
    driverUi.setStateReason(reason);
    if (why == reasonSaid)
        return;
    reasonSaid = why;
    qDebug().noquote() << QStringLiteral("%1: %2").arg(logText(name), logText(where));
}

void LvDriver::noteHabits()
{
    for (const QString &piece : paneText::ofHabits(exchanger.takeNewHabits(), exchanger.prompt()))
        emit newMsg(piece);
}

void LvDriver::showSeen(const QList<Exchanger::Seen> &seen)
{
    for (const QString &piece : paneText::ofSeen(seen, paneNotes))
        emit newMsg(piece);
}

void LvDriver::showOutcome(const Exchanger::Outcome &outcome, const QString &cmd)
{
    for (const QString &piece : paneText::ofOutcome(outcome, cmd, paneNotes))
        emit newMsg(piece);
}

Exchanger::Outcome LvDriver::runExchange(const QString &cmd)
{
    const PaneHold hold(driverUi);
    const QScopedValueRollback running(exchangesRunning, exchangesRunning + 1);
    // Answers to stops and position questions still on their way are taken first: never this
    // command's.
    yieldStops();
    showSeen(poller.yieldLink());
    const Exchanger::Outcome outcome = exchanger.exchange(cmd);
    showOutcome(outcome, cmd);
    noteHabits();
    // A controller that answers commands again may be asked for positions again.
    if (outcome.result == Exchanger::Outcome::Result::Answered && !outcome.answer.isEmpty())
        poller.resume();
    return outcome;
}

QString LvDriver::sendCmd(const QString &cmd)
{
    return exchange(cmd).value_or(QString());
}

std::optional<QString> LvDriver::exchange(const QString &cmd)
{
    const Exchanger::Outcome outcome = runExchange(cmd);
    if (outcome.result != Exchanger::Outcome::Result::Answered)
        return std::nullopt;
    return outcome.answer;
}

void LvDriver::emptyReadings()
{
    for (int axis = 1; axis <= axisCount; ++axis) {
        for (const AxisRecord::Part part :
             {AxisRecord::Position, AxisRecord::Acceleration, AxisRecord::Velocity})
            clearReading(axis, part);
    }
}

void LvDriver::emptyFields(int fromQuery)
{
    for (int query = fromQuery; query < 3 * axisCount; ++query)
        clearReading(query / 3 + 1, queryPart(query));
    if (fromQuery < 3 * axisCount)
        emit newMsg(tr("Read-back stopped: the fields not read back are empty\n"));
}

// The twelve queries in turn, up to the first that gets no answer: an answer that missed its
// bound may still come, and would be taken for the next query's.
LvDriver::ReadBack LvDriver::readBackPass()
{

    ReadBack pass;
    for (int query = 0; query < 3 * axisCount; ++query) {
        const commands::AxisQueries &axis = commands::queries(query / 3 + 1);
        const QString &asked = query % 3 == 0   ? axis.position
                               : query % 3 == 1 ? axis.acceleration
                                                : axis.velocity;
        const Exchanger::Outcome outcome = runExchange(asked);
        pass.unasked = pass.unasked || outcome.unasked();
        for (const QList<Exchanger::Seen> *seen : {&outcome.before, &outcome.during}) {
            for (const Exchanger::Seen &line : *seen) {
                if (!line.late && !line.echo)
                    pass.strays.append(line.skipped > 0 ? QByteArray() : line.bytes);
            }
        }
        if (outcome.result != Exchanger::Outcome::Result::Answered)
            break;
        // Any line in the quiet after a careful answer but the controller's usual one may be
        // the answer itself, come after a line nobody asked for.
        if (!exchanger.onlyTrailer(outcome.unaskedAfter()))
            pass.unasked = true;
        pass.answers[query] = outcome.answer;
        ++pass.answered;
    }
    return pass;
}

void LvDriver::refreshAxes()
{
    const PaneHold hold(driverUi);
    // Queries that cannot go out are not shown as sent; the fields empty all the same, since
    // nothing the controller said stands behind the old readings any more.
    if (socket.state() != QAbstractSocket::ConnectedState) {
        emptyReadings();
        return;
    }
    const bool wasCareful = exchanger.careful();
    if (wasCareful) {
        const QScopedValueRollback running(exchangesRunning, exchangesRunning + 1);
        bool quiet = false;
        showSeen(exchanger.waitForQuiet(Exchanger::carefulQuiet, quiet));
    }
    ReadBack pass = readBackPass();
    // A line nobody asked for came during the run: its answers may each be the one before's.
    if (pass.unasked && !wasCareful) {
        exchanger.learnTrailer(pass.strays);
        exchanger.setCareful(true);
        {
            const QScopedValueRollback running(exchangesRunning, exchangesRunning + 1);
            bool quiet = false;
            showSeen(exchanger.settle(quiet));
        }
        pass = readBackPass();
    }
    if (pass.unasked) {
        emptyReadings();
        emit newMsg(tr("Read-back not shown: the controller sent lines it was not asked for\n"));
        return;
    }
    for (int query = 0; query < pass.answered; ++query)
        readInto(query / 3 + 1, queryPart(query), pass.answers[query]);
    if (pass.answered < 3 * axisCount) {
        clearReading(pass.answered / 3 + 1, queryPart(pass.answered));
        emptyFields(pass.answered + 1);
        return;
    }
    if (!exchanger.careful())
        fastReadBackEnd.start();
}

void LvDriver::showPosition(int axis, const QString &answer)
{
    readInto(axis, AxisRecord::Position, answer);
}

void LvDriver::readInto(int axis, AxisRecord::Part which, const QString &answer)
{
    recordChange(axis, records[size_t(axis - 1)].read(
                           which, answer, QDateTime::currentMSecsSinceEpoch(), steadyNow()));
}

void LvDriver::clearReading(int axis, AxisRecord::Part which)
{
    recordChange(axis, records[size_t(axis - 1)].clear(which));
}

void LvDriver::recordChange(int axis, unsigned parts)
{
    if (parts == 0)
        return;
    const AxisRecord &record = records[size_t(axis - 1)];
    LvCtrlUi &panel = ctrlUi[axis - 1];
    if (parts & AxisRecord::Position)
        showReading(panel, panel.Value, record.position().answer);
    if (parts & AxisRecord::Velocity)
        showReading(panel, panel.Vel, record.velocity().answer);
    if (parts & AxisRecord::Acceleration)
        showReading(panel, panel.Acc, record.acceleration().answer);
    if (parts & AxisRecord::Motion) {
        panel.setMoving(record.moving());
        const bool anyMoving = std::any_of(records.cbegin(), records.cend(),
                                           [](const AxisRecord &each) { return each.moving(); });
        poller.setTracking(anyMoving);
        if (anyMoving && !motionWatch.isActive())
            motionWatch.start();
        else if (!anyMoving)
            motionWatch.stop();
    }
    emit recordChanged(axis, parts);
}

void LvDriver::checkMotion()
{
    const qint64 now = steadyNow();
    for (int axis = 1; axis <= axisCount; ++axis) {
        bool ended = false;
        const unsigned parts = records[size_t(axis - 1)].expireMotion(now, ended);
        if (!ended)
            continue;
        emit newMsg(tr("Axis %1 has not settled %2 s after its move: no longer shown as moving\n")
                        .arg(axis)
                        .arg(std::chrono::seconds(AxisRecord::settleBound).count()));
        recordChange(axis, parts);
    }
}

void LvDriver::setTracksMotion(bool tracks)
{
    for (AxisRecord &record : records)
        record.setTracksMotion(tracks);
}

int LvDriver::senderAxis() const
{
    const QObject *from = sender();
    for (int i = 0; i < axisCount; ++i) {
        if (from == &ctrlUi[i])
            return i + 1;
    }
    return 0;
}

bool LvDriver::readNumber(const QString &text, double &number)
{
    // A typo must not turn into a move to 0 or a velocity of 0 on real hardware.
    bool ok = false;
    number = text.toDouble(&ok);
    if (ok && std::isfinite(number))
        return true;
    emit newMsg(tr("Not sent: \"%1\" is not a number\n").arg(visibleText(text.trimmed())));
    return false;
}

void LvDriver::axisCommand(int axis, const QString &templ, QLineEdit *Ui_LvCtrlUi::*field,
                           double sign, Move move)
{
    QLineEdit *const edit = ctrlUi[axis - 1].*field;
    double value = 0;
    if (!readNumber(edit->text(), value)) {
        // The pane's note alone does not say which row refused, least of all while the
        // controller panels are hidden.
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        return;
    }
    if (sign != 0)
        value = sign * std::abs(value);
    const QString number = wireNumber(value);
    const QString cmd = commands::of(templ, axis, number);
    // The number checked is the number the command carries.
    if (!withinLimits(axis, move, number.toDouble(), cmd)) {
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        return;
    }
    const PaneHold hold(driverUi);
    MoveSent moved{0, std::nullopt};
    if (move != Move::None)
        moved = {axis, moveTarget(axis, move, number.toDouble())};
    if (sendOrNote(cmd, Whenever::No, moved))
        refreshAxes();
}

void LvDriver::moveTo(int axis, double value)
{
    const QString number = wireNumber(value);
    const QString cmd = commands::of(commands::moveAbsolute(), axis, number);
    const PaneHold hold(driverUi);
    if (withinLimits(axis, Move::Absolute, number.toDouble(), cmd)
        && sendOrNote(cmd, Whenever::No, {axis, number.toDouble()}))
        refreshAxes();
}

QString LvDriver::limitsRefusal(int axis, double value) const
{
    return limits.breach(axis, wireNumber(value).toDouble());
}

void LvDriver::setLimits(int axis, double min, double max, const QString &axisName)
{
    limits.set(axis, min, max, axisName);
}

AxesLimits::From LvDriver::standing(int axis) const
{
    if (axis < 1 || axis > axisCount)
        return {};
    const AxisRecord &record = records[size_t(axis - 1)];
    return {record.knownPosition(), record.sentTarget()};
}

bool LvDriver::withinLimits(int axis, Move move, double sent, const QString &cmd)
{
    if (move == Move::None)
        return true;
    const QString refusal = limits.refusal(axis, move == Move::Absolute, sent, standing(axis), cmd);
    if (refusal.isEmpty())
        return true;
    emit newMsg(refusal);
    return false;
}

std::optional<double> LvDriver::moveTarget(int axis, Move move, double sent) const
{
    if (move == Move::Absolute)
        return sent;
    if (move == Move::Relative) {
        const AxisRecord &record = records[size_t(axis - 1)];
        if (const std::optional<double> from =
                record.sentTarget() ? record.sentTarget() : record.knownPosition())
            return *from + sent;
    }
    return std::nullopt;
}

bool LvDriver::madeBeforeConnection() const
{
    // A click that waited in the queue while the window was blocked reaches the link only now;
    // what the operator saw when making it was another connection, or none.
    const std::optional<std::chrono::milliseconds> made = InputMoment::age();
    return made && connectedFor.isValid()
           && *made > std::chrono::milliseconds(connectedFor.elapsed()) + inputClockSlack;
}

bool LvDriver::sendOrNote(const QString &cmd, Whenever anyConnection, const MoveSent &move)
{
    // Shown as an exchange, a command that never went out would look as if the controller had
    // taken it and said nothing.
    if (socket.state() != QAbstractSocket::ConnectedState) {
        emit newMsg(tr("Not sent, not connected: %1\n").arg(cmd));
        return true;
    }
    if (anyConnection == Whenever::No && madeBeforeConnection()) {
        emit newMsg(tr("Not sent, made before this connection: %1\n").arg(logText(cmd)));
        return false;
    }
    // Moving from the moment it goes: a client that asks at once must not see it at rest.
    if (move.axis != 0)
        recordChange(move.axis, records[size_t(move.axis - 1)].moveSent(move.target, steadyNow()));
    sendCmd(cmd);
    return true;
}

QString LvDriver::remoteRequest(int axis, Remote what, double value)
{
    const PaneHold hold(driverUi);
    if (what == Remote::Stop) {
        if (stopTemplate.isEmpty())
            return tr("no stop command is configured");
        return sendStops({axis}, StopReadBack::Link) ? QString() : tr("not connected");
    }
    if (!std::isfinite(value)) {
        emit newMsg(tr("Not sent: \"%1\" is not a number\n").arg(value));
        return tr("not a number");
    }
    const QString number = wireNumber(value);
    const QString &templ = what == Remote::MoveTo     ? commands::moveAbsolute()
                           : what == Remote::Velocity ? commands::setVelocity()
                                                      : commands::setAcceleration();
    const QString cmd = commands::of(templ, axis, number);
    MoveSent moved{0, std::nullopt};
    if (what == Remote::MoveTo) {
        if (!withinLimits(axis, Move::Absolute, number.toDouble(), cmd)) {
            const TravelLimits &held = *limits.of(axis);
            return tr("outside the limits %1 to %2 of %3")
                .arg(wireNumber(held.min), wireNumber(held.max), held.axisName);
        }
        moved = {axis, number.toDouble()};
    }
    // Not the operator's input: a click still being delivered must not make it count as one
    // made before this connection, which would leave it unsent while its client heard it went.
    if (socket.state() != QAbstractSocket::ConnectedState) {
        emit newMsg(tr("Not sent, not connected: %1\n").arg(cmd));
        return tr("not connected");
    }
    if (moved.axis != 0)
        recordChange(axis, records[size_t(axis - 1)].moveSent(moved.target, steadyNow()));
    const Exchanger::Outcome outcome = runExchange(cmd);
    refreshAxes();
    // A client must not hear of success where the controller gave none.
    using Result = Exchanger::Outcome::Result;
    switch (outcome.result) {
    case Result::Answered:
        break;
    case Result::NoAnswer:
        return tr("no answer in time");
    case Result::Closed:
        return tr("no answer, the connection closed");
    case Result::KeepsSending:
        return tr("not sent, the controller keeps sending");
    case Result::NotConnected:
    case Result::ClosedSettling:
    case Result::ClosedBefore:
        return tr("not connected");
    }
    if (what == Remote::MoveTo)
        return QString();
    // A setting holds once it reads back as it went out; a refusal ("ERR bad value") reads
    // back the value before.
    const AxisRecord::Reading &back =
        what == Remote::Velocity ? record(axis).velocity() : record(axis).acceleration();
    const auto sixDigits = [](double x) { return QString::number(x, 'g', 6); };
    if (back.number && sixDigits(*back.number) == sixDigits(number.toDouble()))
        return QString();
    return tr("the controller answered %1 and reads back %2")
        .arg(logText(outcome.answer.trimmed()),
             back.answer.isEmpty() ? tr("nothing") : logText(back.answer.trimmed()));
}

void LvDriver::go()
{
    if (const int axis = senderAxis()) {
        const bool absolute = ctrlUi[axis - 1].GoAbs->isChecked();
        axisCommand(axis, absolute ? commands::moveAbsolute() : commands::moveRelative(),
                    &Ui_LvCtrlUi::ValueToGo, 0, absolute ? Move::Absolute : Move::Relative);
    }
}

void LvDriver::newVel()
{
    if (const int axis = senderAxis())
        axisCommand(axis, commands::setVelocity(), &Ui_LvCtrlUi::Vel);
}

void LvDriver::newAcc()
{
    if (const int axis = senderAxis())
        axisCommand(axis, commands::setAcceleration(), &Ui_LvCtrlUi::Acc);
}

void LvDriver::jogP()
{
    if (const int axis = senderAxis())
        axisCommand(axis, commands::moveRelative(), &Ui_LvCtrlUi::JogV, +1, Move::Relative);
}

void LvDriver::jogN()
{
    if (const int axis = senderAxis())
        axisCommand(axis, commands::moveRelative(), &Ui_LvCtrlUi::JogV, -1, Move::Relative);
}

void LvDriver::stop()
{
    if (stopTemplate.isEmpty()) {
        qDebug() << "stop";
        return;
    }
    if (const int axis = senderAxis())
        sendStops({axis}, StopReadBack::Link);
}

void LvDriver::setStopCommand(const QString &templ)
{
    stopTemplate = templ;
}

void LvDriver::setAxisConfigured(int axis)
{
    if (axis >= 1 && axis <= axisCount) {
        configuredAxes[axis - 1] = true;
        poller.setAxisAsked(axis);
    }
}

bool LvDriver::stopAxes()
{
    QList<int> axes;
    for (int axis = 1; axis <= axisCount; ++axis) {
        if (configuredAxes[axis - 1])
            axes << axis;
    }
    return sendStops(axes, StopReadBack::Caller);
}

bool LvDriver::sendStops(const QList<int> &axes, StopReadBack readBack)
{
    if (stopTemplate.isEmpty() || axes.isEmpty())
        return false;
    QStringList lines;
    for (const int axis : axes)
        lines << stopTemplate.arg(axis);
    const PaneHold hold(driverUi);
    // Whatever connection a stop reaches, the operator wanted the axes stopped.
    if (socket.state() != QAbstractSocket::ConnectedState) {
        for (const QString &line : std::as_const(lines))
            emit newMsg(tr("Not sent, not connected: %1\n").arg(logText(line)));
        return false;
    }
    // Answers still due to earlier stops or position questions are taken before the stops'.
    if (stopRound)
        finishStops(StopEnd::Superseded);
    poller.handOver();
    if (exchanger.askBehind(lines)) {
        stopRound = StopRound{lines, readBack};
        stopTime.start();
    } else {
        exchanger.sendOutOfStep(lines);
        for (const QString &line : std::as_const(lines)) {
            emit newMsg(line);
            emit newMsg(tr(" (sent at once, while earlier answers were due: what comes next is "
                           "shown as it comes)\n"));
        }
    }
    for (const int axis : axes)
        recordChange(axis, records[size_t(axis - 1)].stopSent());
    if (!stopRound)
        stopsFinished(false, readBack);
    return true;
}

void LvDriver::takeStopAnswers(QList<Exchanger::Seen> &seen)
{
    if (!stopRound || !exchanger.takeAnswers(seen))
        return;
    showSeen(std::exchange(seen, {}));
    finishStops(StopEnd::Answered);
}

void LvDriver::yieldStops()
{
    if (!stopRound)
        return;
    QList<Exchanger::Seen> seen;
    const bool answered = exchanger.waitForAnswers(
        QDeadlineTimer(std::max(stopTime.remainingTimeAsDuration(), std::chrono::milliseconds(0))),
        seen);
    showSeen(seen);
    finishStops(answered ? StopEnd::Answered : StopEnd::TimeOver);
}

void LvDriver::finishStops(StopEnd end)
{
    const StopRound round = *std::exchange(stopRound, std::nullopt);
    stopTime.stop();
    const bool answered = end == StopEnd::Answered;
    const QByteArrayList answers = answered ? exchanger.finishAsking() : exchanger.answers();
    // Superseded, the next stops are asked behind these.
    if (!answered && end != StopEnd::Superseded)
        exchanger.abandonAsking();
    for (qsizetype i = 0; i < round.lines.size(); ++i) {
        emit newMsg(round.lines.at(i));
        if (i < answers.size()) {
            emit newMsg(shownText(QString::fromUtf8(answers.at(i))));
            continue;
        }
        emit newMsg(QString());
        emit newMsg(end == StopEnd::Closed       ? tr(" (no answer, the connection closed)\n")
                    : end == StopEnd::Superseded ? tr(" (no answer before the next stop)\n")
                                                 : tr(" (no answer in time)\n"));
    }
    // A stop that is answered shows the controller answers again, as a command does.
    if (answered && !answers.isEmpty() && !answers.constLast().isEmpty())
        poller.resume();
    if (end != StopEnd::Superseded)
        stopsFinished(answered, round.readBack);
}

void LvDriver::stopsFinished(bool answered, StopReadBack readBack)
{
    // Queued: this may run inside a command's exchange, which must end before any read-back.
    QMetaObject::invokeMethod(
        this,
        [this, answered, readBack] {
            emit stopsDone(answered);
            if (readBack == StopReadBack::Link && !stopRound
                && socket.state() == QAbstractSocket::ConnectedState)
                refreshAxes();
        },
        Qt::QueuedConnection);
}

void LvDriver::setPollPeriod(std::chrono::milliseconds period)
{
    poller.setPeriod(period);
    if (socket.state() == QAbstractSocket::ConnectedState)
        poller.connectionStarted();
}

std::chrono::milliseconds LvDriver::pollPeriod() const
{
    return poller.period();
}

void LvDriver::newCmd(QString cmd)
{
    // A line end in a pasted line would make the controller take it as several commands.
    if (holdsControlCharacter(cmd)) {
        emit newMsg(tr("Not sent: the line holds a control character: %1\n").arg(visibleText(cmd)));
        return;
    }
    // What the pane shows must be what the controller reads: a minus sign pasted from a
    // document would go out as "?", a soft hyphen would split a number that looks whole.
    if (const std::optional<Unsendable> found = unsendableCharacter(cmd)) {
        emit newMsg((found->invisible
                         ? tr("Not sent: the line holds an invisible character, %1: %2\n")
                         : tr("Not sent: the line holds a character the controller cannot "
                              "receive, %1: %2\n"))
                        .arg(unicodeName(found->code), markedUnsendable(cmd)));
        return;
    }
    // A move typed for an axis with limits is held to them as a row's would be; one that
    // cannot be read for certain is not sent at all where any axis has limits.
    const ConsoleMove typed = readConsoleMove(cmd);
    if (const QString refusal = limits.consoleRefusal(typed, standing(typed.axis), cmd);
        !refusal.isEmpty()) {
        emit newMsg(refusal);
        return;
    }
    MoveSent moved{0, std::nullopt};
    if (typed.kind == ConsoleMove::Kind::NotANumber)
        moved.axis = typed.axis;
    else if (typed.kind == ConsoleMove::Kind::Move)
        moved = {
            typed.axis,
            moveTarget(typed.axis, typed.absolute ? Move::Absolute : Move::Relative, typed.value)};
    const bool goesOut =
        socket.state() == QAbstractSocket::ConnectedState && !madeBeforeConnection();
    sendOrNote(cmd, Whenever::No, moved);
    if (goesOut)
        driverUi.rememberSent(cmd);
}

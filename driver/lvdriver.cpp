// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lvdriver.h"

#include "inputmoment.h"
#include "logtext.h"
#include "problems.h"
#include "wireformat.h"

#include <QDebug>
#include <QHostAddress>
#include <QLocale>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QTime>

#include <array>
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

struct AxisQueries
{
    QString position, acc, vel;
};

// Built once: every command reads all axes back, and polling asks positions many times a second.
const std::array<AxisQueries, LvDriver::axisCount> &axisQueries()
{
    static const auto queries = [] {
        std::array<AxisQueries, LvDriver::axisCount> made;
        for (int axis = 1; axis <= LvDriver::axisCount; ++axis)
            made[axis - 1] = {QStringLiteral("%1TP?").arg(axis), QStringLiteral("%1AC?").arg(axis),
                              QStringLiteral("%1VA?").arg(axis)};
        return made;
    }();
    return queries;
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
        forgetMotion();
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
    driverUi.setStateReason(
        tr("%1:%2: connected at %3")
            .arg(host)
            .arg(port)
            .arg(QLocale().toString(QTime::currentTime(), QStringLiteral("HH:mm:ss"))));
    exchanger.reset();
    unaskedNoted = false;
    fastReadBackEnd.invalidate();
    setUpSocket();
    emit newStat();
    if (exchange(QStringLiteral("*IDN?")))
        refreshAxes();
    else
        emptyFields(0);
    if (socket.state() == QAbstractSocket::ConnectedState)
        poller.connectionStarted();
}

void LvDriver::tcpDisConnected()
{
    poller.connectionEnded();
    forgetMotion();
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
    poller.takeAnswers(seen);
    const qsizetype answersSeen = seen.size();
    seen += exchanger.idleLines();
    showSeen(seen);
    const bool unasked = std::any_of(seen.cbegin() + answersSeen, seen.cend(),
                                     [](const Exchanger::Seen &line) { return !line.late; });
    if (unasked) {
        poller.unaskedLine();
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

void LvDriver::forgetMotion()
{
    for (int axis = 1; axis <= axisCount; ++axis) {
        ctrlUi[axis - 1].setMoving(false);
        polledPositions[size_t(axis - 1)].reset();
    }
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

void LvDriver::noteConnectionEnd(const QString &reason)
{
    const QString where = QStringLiteral("%1:%2: %3").arg(host).arg(port).arg(reason);
    driverUi.setStateReason(
        tr("%1, at %2")
            .arg(where, QLocale().toString(QTime::currentTime(), QStringLiteral("HH:mm:ss"))));
    if (reason == reasonSaid)
        return;
    reasonSaid = reason;
    qDebug().noquote() << QStringLiteral("%1: %2").arg(logText(name), logText(where));
}

void LvDriver::showSeen(const QList<Exchanger::Seen> &seen)
{
    for (const Exchanger::Seen &line : seen) {
        if (line.skipped > 0) {
            emit newMsg(tr("(%1 lines from the controller not shown)\n").arg(line.skipped));
            continue;
        }
        const QString text = QString::fromUtf8(line.bytes);
        if (!line.late && line.dropped == 0) {
            emit newMsg(shownText(text));
        } else {
            QString shown = logText(text);
            if (line.dropped > 0)
                shown += tr(" ... (%1 more bytes not kept)").arg(line.dropped);
            emit newMsg(line.late ? tr("Late: %1\n").arg(shown) : shown + u'\n');
        }
        // Said once per connection, since such a controller says it with every answer.
        if (!line.late && !unaskedNoted) {
            unaskedNoted = true;
            emit newMsg(tr("(The controller sends lines it was not asked for, the first: %1)\n")
                            .arg(logText(text)));
        }
    }
}

void LvDriver::showOutcome(const Exchanger::Outcome &outcome, const QString &cmd)
{
    using Result = Exchanger::Outcome::Result;
    showSeen(outcome.before);
    switch (outcome.result) {
    case Result::NotConnected:
        emit newMsg(cmd);
        emit newMsg(QString());
        return;
    case Result::KeepsSending:
        emit newMsg(tr("Not sent, the controller keeps sending: %1\n").arg(logText(cmd)));
        return;
    case Result::ClosedSettling:
        emit newMsg(tr("Not sent, not connected: %1\n").arg(logText(cmd)));
        return;
    case Result::ClosedBefore:
        emit newMsg(cmd);
        emit newMsg(QString());
        emit newMsg(tr(" (not sent, the connection closed)\n"));
        return;
    case Result::Answered:
        emit newMsg(cmd);
        showSeen(outcome.during);
        emit newMsg(shownText(outcome.answer));
        showSeen(outcome.after);
        return;
    case Result::NoAnswer:
    case Result::Closed:
        emit newMsg(cmd);
        showSeen(outcome.during);
        emit newMsg(QString());
        emit newMsg(outcome.result == Result::NoAnswer
                        ? tr(" (no answer in time)\n")
                        : tr(" (no answer, the connection closed)\n"));
        return;
    }
}

Exchanger::Outcome LvDriver::runExchange(const QString &cmd)
{
    const PaneHold hold(driverUi);
    const QScopedValueRollback running(exchangesRunning, exchangesRunning + 1);
    // Answers to position questions still on their way are taken first: never this command's.
    showSeen(poller.yieldLink());
    const Exchanger::Outcome outcome = exchanger.exchange(cmd);
    showOutcome(outcome, cmd);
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
    for (LvCtrlUi &panel : ctrlUi) {
        for (QLineEdit *field : {panel.Value, panel.Acc, panel.Vel})
            panel.showReading(field, QString());
    }
    knownPositions.fill(std::nullopt);
}

void LvDriver::emptyFields(int fromQuery)
{
    for (int query = fromQuery; query < 3 * axisCount; ++query) {
        LvCtrlUi &panel = ctrlUi[query / 3];
        QLineEdit *field = query % 3 == 0 ? panel.Value : query % 3 == 1 ? panel.Acc : panel.Vel;
        panel.showReading(field, QString());
    }
    if (fromQuery < 3 * axisCount)
        emit newMsg(tr("Read-back stopped: the fields not read back are empty\n"));
}

// The twelve queries in turn, up to the first that gets no answer: an answer that missed its
// bound may still come, and would be taken for the next query's.
LvDriver::ReadBack LvDriver::readBackPass()
{
    const auto &queries = axisQueries();
    ReadBack pass;
    for (int query = 0; query < 3 * axisCount; ++query) {
        const AxisQueries &axis = queries[query / 3];
        const QString &asked = query % 3 == 0   ? axis.position
                               : query % 3 == 1 ? axis.acc
                                                : axis.vel;
        const Exchanger::Outcome outcome = runExchange(asked);
        pass.unasked = pass.unasked || outcome.unasked();
        if (outcome.result != Exchanger::Outcome::Result::Answered)
            break;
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
    for (int query = 0; query < pass.answered; ++query) {
        LvCtrlUi &panel = ctrlUi[query / 3];
        showReading(panel,
                    query % 3 == 0   ? panel.Value
                    : query % 3 == 1 ? panel.Acc
                                     : panel.Vel,
                    pass.answers[query]);
        if (query % 3 == 0) {
            notePosition(query / 3 + 1, pass.answers[query]);
            emit positionShown(query / 3 + 1, pass.answers[query]);
        }
    }
    // A position not read back is not known any more.
    for (int axis = (pass.answered + 2) / 3 + 1; axis <= axisCount; ++axis)
        knownPositions[size_t(axis - 1)].reset();
    if (pass.answered < 3 * axisCount) {
        LvCtrlUi &panel = ctrlUi[pass.answered / 3];
        const int k = pass.answered % 3;
        panel.showReading(k == 0 ? panel.Value : k == 1 ? panel.Acc : panel.Vel, QString());
        emptyFields(pass.answered + 1);
        return;
    }
    if (!exchanger.careful())
        fastReadBackEnd.start();
}

void LvDriver::showPosition(int axis, const QString &answer)
{
    // Moving while two polled positions in a row differ; an answer that is no number says
    // nothing of motion.
    const std::optional<double> position = notePosition(axis, answer);
    std::optional<double> &last = polledPositions[size_t(axis - 1)];
    ctrlUi[axis - 1].setMoving(position && last && *last != *position);
    last = position;
    showReading(ctrlUi[axis - 1], ctrlUi[axis - 1].Value, answer);
    emit positionShown(axis, answer);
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
    const QString cmd = templ.arg(axis).arg(number);
    // The number checked is the number the command carries.
    if (!withinLimits(axis, move, number.toDouble(), cmd)) {
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        return;
    }
    const PaneHold hold(driverUi);
    if (sendOrNote(cmd))
        refreshAxes();
}

void LvDriver::moveTo(int axis, double value)
{
    const QString number = wireNumber(value);
    const QString cmd = QStringLiteral("%1PA%2").arg(axis).arg(number);
    const PaneHold hold(driverUi);
    if (withinLimits(axis, Move::Absolute, number.toDouble(), cmd) && sendOrNote(cmd))
        refreshAxes();
}

QString LvDriver::limitsRefusal(int axis, double value) const
{
    const std::optional<Limits> &held = limits[size_t(axis - 1)];
    const double sent = wireNumber(value).toDouble();
    if (!held || held->hold(sent))
        return QString();
    return tr("%1 within %2 to %3")
        .arg(logText(held->axisName), wireNumber(held->min), wireNumber(held->max));
}

void LvDriver::setLimits(int axis, double min, double max, const QString &axisName)
{
    if (axis >= 1 && axis <= axisCount && min <= max)
        limits[size_t(axis - 1)] = Limits{min, max, axisName};
}

bool LvDriver::withinLimits(int axis, Move move, double sent, const QString &cmd)
{
    const std::optional<Limits> &held = limits[size_t(axis - 1)];
    if (!held || move == Move::None)
        return true;
    const std::optional<double> &position = knownPositions[size_t(axis - 1)];
    if (move == Move::Relative && !position) {
        emit newMsg(tr("Not sent, position unknown and %1 has limits: %2\n")
                        .arg(logText(held->axisName), logText(cmd)));
        return false;
    }
    const double target = move == Move::Absolute ? sent : *position + sent;
    if (held->hold(target))
        return true;
    emit newMsg(tr("Not sent, outside the limits %1 to %2 of %3: %4\n")
                    .arg(wireNumber(held->min), wireNumber(held->max), logText(held->axisName),
                         logText(cmd)));
    return false;
}

std::optional<double> LvDriver::notePosition(int axis, const QString &answer)
{
    // An answer that is no number is no position.
    bool isNumber = false;
    const double position = answer.trimmed().toDouble(&isNumber);
    std::optional<double> &known = knownPositions[size_t(axis - 1)];
    if (isNumber && std::isfinite(position))
        known = position;
    else
        known.reset();
    return known;
}

bool LvDriver::madeBeforeConnection() const
{
    // A click that waited in the queue while the window was blocked reaches the link only now;
    // what the operator saw when making it was another connection, or none.
    const std::optional<std::chrono::milliseconds> made = InputMoment::age();
    return made && connectedFor.isValid()
           && *made > std::chrono::milliseconds(connectedFor.elapsed()) + inputClockSlack;
}

bool LvDriver::sendOrNote(const QString &cmd, Whenever anyConnection)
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
    sendCmd(cmd);
    return true;
}

LvDriver::Readings LvDriver::readings(int axis) const
{
    const LvCtrlUi &panel = ctrlUi[axis - 1];
    return {panel.Value->text(), panel.Vel->text(), panel.Acc->text(), panel.isMoving()};
}

QString LvDriver::remoteRequest(int axis, Remote what, double value)
{
    const PaneHold hold(driverUi);
    QString cmd;
    if (what == Remote::Stop) {
        if (stopTemplate.isEmpty())
            return tr("no stop command is configured");
        cmd = stopTemplate.arg(axis);
    } else {
        if (!std::isfinite(value)) {
            emit newMsg(tr("Not sent: \"%1\" is not a number\n").arg(value));
            return tr("not a number");
        }
        const QString number = wireNumber(value);
        const QString templ = what == Remote::MoveTo     ? QStringLiteral("%1PA%2")
                              : what == Remote::Velocity ? QStringLiteral("%1VA%2")
                                                         : QStringLiteral("%1AC%2");
        cmd = templ.arg(axis).arg(number);
        if (what == Remote::MoveTo && !withinLimits(axis, Move::Absolute, number.toDouble(), cmd)) {
            const Limits &held = *limits[size_t(axis - 1)];
            return tr("outside the limits %1 to %2 of %3")
                .arg(wireNumber(held.min), wireNumber(held.max), held.axisName);
        }
    }
    // Not the operator's input: a click still being delivered must not make it count as one
    // made before this connection, which would leave it unsent while its client heard it went.
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    sendOrNote(cmd, Whenever::Yes);
    if (!connected)
        return tr("not connected");
    refreshAxes();
    return QString();
}

void LvDriver::go()
{
    if (const int axis = senderAxis()) {
        const bool absolute = ctrlUi[axis - 1].GoAbs->isChecked();
        axisCommand(axis, absolute ? QStringLiteral("%1PA%2") : QStringLiteral("%1PR%2"),
                    &Ui_LvCtrlUi::ValueToGo, 0, absolute ? Move::Absolute : Move::Relative);
    }
}

void LvDriver::newVel()
{
    if (const int axis = senderAxis())
        axisCommand(axis, QStringLiteral("%1VA%2"), &Ui_LvCtrlUi::Vel);
}

void LvDriver::newAcc()
{
    if (const int axis = senderAxis())
        axisCommand(axis, QStringLiteral("%1AC%2"), &Ui_LvCtrlUi::Acc);
}

void LvDriver::jogP()
{
    if (const int axis = senderAxis())
        axisCommand(axis, QStringLiteral("%1PR%2"), &Ui_LvCtrlUi::JogV, +1, Move::Relative);
}

void LvDriver::jogN()
{
    if (const int axis = senderAxis())
        axisCommand(axis, QStringLiteral("%1PR%2"), &Ui_LvCtrlUi::JogV, -1, Move::Relative);
}

void LvDriver::stop()
{
    if (stopTemplate.isEmpty()) {
        qDebug() << "stop";
        return;
    }
    const int axis = senderAxis();
    if (!axis)
        return;
    const PaneHold hold(driverUi);
    // Whatever connection a stop reaches, the operator wanted the axes stopped.
    if (sendOrNote(stopTemplate.arg(axis), Whenever::Yes))
        refreshAxes();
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
    if (stopTemplate.isEmpty())
        return false;
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    const PaneHold hold(driverUi);
    for (int axis = 1; axis <= axisCount; ++axis) {
        if (configuredAxes[axis - 1])
            sendOrNote(stopTemplate.arg(axis), Whenever::Yes);
    }
    return connected;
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
    // A move typed for an axis with limits is held to them as a row's would be.
    static const QRegularExpression move(QStringLiteral("^([1-4])(PA|PR)(.*)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch typed = move.match(cmd); typed.hasMatch()) {
        const int axis = typed.captured(1).toInt();
        if (limits[size_t(axis - 1)]) {
            bool isNumber = false;
            const double value = typed.captured(3).toDouble(&isNumber);
            if (!isNumber || !std::isfinite(value)) {
                emit newMsg(tr("Not sent, %1 has limits and \"%2\" is not a number: %3\n")
                                .arg(logText(limits[size_t(axis - 1)]->axisName),
                                     logText(typed.captured(3)), logText(cmd)));
                return;
            }
            const Move kind = typed.captured(2).toUpper() == QLatin1String("PA") ? Move::Absolute
                                                                                 : Move::Relative;
            if (!withinLimits(axis, kind, value, cmd))
                return;
        }
    }
    const bool goesOut =
        socket.state() == QAbstractSocket::ConnectedState && !madeBeforeConnection();
    sendOrNote(cmd);
    if (goesOut)
        driverUi.rememberSent(cmd);
}

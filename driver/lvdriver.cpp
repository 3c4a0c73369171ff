// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lvdriver.h"

#include "inputmoment.h"
#include "logtext.h"
#include "wireformat.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QHostAddress>
#include <QScopedValueRollback>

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

bool isPrintableAscii(char c)
{
    return c >= 0x20 && c <= 0x7e;
}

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

// setText leaves the cursor at the end, and a field narrower than its number then shows only the
// last digits: "12.2818" as "2818". From the start, the leading digits show.
void showReading(QLineEdit *field, const QString &answer)
{
    field->setText(answer);
    field->setCursorPosition(0);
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
        qDebug().noquote()
            << QStringLiteral("lvdriver item has no numeric IPv4 or IPv6 address, never tried : ")
                   + logText(QStringList{this->name, this->host}.join(u' ').trimmed());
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

    stateTimer.setInterval(stateInterval);
    connect(&stateTimer, &QTimer::timeout, this, &LvDriver::watchState);
    stateTimer.start();

    retryTimer.setSingleShot(true);
    retryTimer.setInterval(retryInterval);
    connect(&retryTimer, &QTimer::timeout, this, &LvDriver::tryConnect);

    connect(&pollTimer, &QTimer::timeout, this, &LvDriver::pollPositions);

    InputMoment::watch();
}

LvDriver::~LvDriver()
{
    // A connected socket announces `disconnected` from its own destructor, after this body has
    // run; cut it off so that a half-destroyed link starts no new attempt.
    socket.disconnect(this);
    retryTimer.stop();
    stateTimer.stop();
    pollTimer.stop();
}

void LvDriver::tryConnect()
{
    // Read strictly, so that an address the system would take for another host (127.0.0.020
    // as octal, a host name to look up) is never tried; the constructor reported it.
    const QHostAddress address = numericAddress(host);
    if (address.isNull())
        return;
    const auto state = socket.state();
    if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState)
        socket.abort();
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
    resetInput();
    setUpSocket();
    emit newStat();
    if (exchange(QStringLiteral("*IDN?")))
        refreshAxes();
    else
        emptyFields(0);
    if (pollTimer.interval() > 0 && socket.state() == QAbstractSocket::ConnectedState)
        pollTimer.start();
}

void LvDriver::tcpDisConnected()
{
    pollTimer.stop();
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
    // An exchange takes its own input; between exchanges, what comes is shown and let go, so
    // that a controller talking to nobody fills neither memory nor, in time, the next answer.
    if (exchangesRunning > 0)
        return;
    const PaneHold hold(driverUi);
    for (int pass = 0; pass < 4 && takeInput(); ++pass) {
    }
    showLines(outOfStep);
    // No more bytes may come to end a line that ends in a CR alone.
    if (crSeen)
        QTimer::singleShot(lineEndGrace + std::chrono::milliseconds(1), this, [this] {
            if (exchangesRunning == 0 && crSeen && crDeadline.hasExpired()) {
                const PaneHold hold(driverUi);
                endLine();
                showLines(outOfStep);
            }
        });
}

void LvDriver::watchState()
{
    driverUi.setState(socket.state());
}

void LvDriver::resetInput()
{
    lines.clear();
    current = Line();
    crSeen = false;
    skipLf = false;
    outOfStep = false;
}

// Moves what Qt holds into lines; false when there was nothing to take.
bool LvDriver::takeInput()
{
    if (crSeen && crDeadline.hasExpired())
        endLine();
    const qint64 available = socket.bytesAvailable();
    if (available <= 0)
        return false;
    const QByteArray bytes = socket.read(std::min(available, readBufferLimit));
    for (const char c : bytes) {
        if (skipLf) {
            skipLf = false;
            if (c == '\n')
                continue;
        }
        if (crSeen) {
            if (c == '\n') {
                crSeen = false;
                current.bytes += c;
                endLine();
                continue;
            }
            endLine(); // a CR alone ended the line
            skipLf = false;
        }
        if (current.bytes.size() < lineLimit)
            current.bytes += c;
        else
            ++current.dropped;
        if (c == '\n') {
            endLine();
        } else if (c == '\r') {
            crSeen = true;
            crDeadline.setRemainingTime(lineEndGrace);
        }
    }
    if (crSeen && crDeadline.hasExpired())
        endLine();
    return true;
}

void LvDriver::endLine()
{
    skipLf = crSeen;
    crSeen = false;
    lines.push_back(std::move(current));
    current = Line();
}

void LvDriver::showLine(const Line &line, bool late)
{
    const QString text = QString::fromUtf8(line.bytes);
    if (!late && line.dropped == 0) {
        emit newMsg(text);
        return;
    }
    QString shown = logText(text);
    if (line.dropped > 0)
        shown += tr(" ... (%1 more bytes not kept)").arg(line.dropped);
    emit newMsg(late ? tr("Late: %1\n").arg(shown) : shown + u'\n');
}

void LvDriver::showLines(bool late)
{
    // The last lines are the ones worth reading; a flood in between is only counted.
    const qsizetype skipped = qsizetype(lines.size()) - shownLinesLimit;
    if (skipped > 0) {
        lines.erase(lines.begin(), lines.begin() + skipped);
        emit newMsg(tr("(%1 lines from the controller not shown)\n").arg(skipped));
    }
    for (const Line &line : lines)
        showLine(line, late || line.late);
    lines.clear();
}

void LvDriver::takeStaleInput()
{
    // Qt only notices bytes the system holds when asked; the zero wait pulls them in, so that
    // a greeting, a second line or a late answer is not taken for the next command's answer.
    takeInput();
    for (int pass = 0; pass < 16 && socket.state() == QAbstractSocket::ConnectedState
                       && socket.waitForReadyRead(0);
         ++pass)
        takeInput();
    showLines(false);
}

// Waits until the controller has been quiet for a while, showing what it sends; `late` after an
// exchange that went without a whole answer, whose answer may still be on its way.
bool LvDriver::settle(bool late)
{
    const QDeadlineTimer bound(settleBound);
    QDeadlineTimer quiet(settleQuiet);
    for (;;) {
        if (takeInput())
            quiet.setRemainingTime(settleQuiet);
        showLines(late);
        if (socket.state() != QAbstractSocket::ConnectedState)
            return false;
        if (quiet.hasExpired() && !crSeen) {
            outOfStep = false;
            return true;
        }
        if (bound.hasExpired())
            return false;
        const qint64 wait = std::min(quiet.remainingTime(), bound.remainingTime());
        socket.waitForReadyRead(int(std::max<qint64>(wait, 1)));
    }
}

// The next whole line that began after the command went out; stale lines on the way go to the
// pane. A line still incomplete at the deadline or the disconnect is no answer.
std::optional<LvDriver::Line> LvDriver::readAnswerLine(const QDeadlineTimer &deadline)
{
    for (;;) {
        takeInput();
        while (!lines.empty()) {
            Line line = std::move(lines.front());
            lines.pop_front();
            if (!line.stale && line.dropped == 0)
                return line;
            showLine(line, line.late);
        }
        if (socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
            break;
        // waitForReadyRead only returns for new bytes; a lone CR ends its line at its grace.
        qint64 wait = deadline.remainingTime();
        if (crSeen)
            wait = std::min(wait, crDeadline.remainingTime());
        if (!socket.waitForReadyRead(int(std::max<qint64>(wait, 0))) && !crSeen
            && deadline.hasExpired())
            break;
    }
    if (crSeen && socket.state() != QAbstractSocket::ConnectedState) {
        endLine();
        return readAnswerLine(deadline);
    }
    return std::nullopt;
}

void LvDriver::startExchange()
{
    // Whatever has begun to arrive before the command goes out cannot be its answer.
    if (crSeen)
        endLine();
    for (Line &line : lines)
        line.stale = true;
    if (!current.bytes.isEmpty())
        current.stale = true;
}

QString LvDriver::sendCmd(const QString &cmd)
{
    return exchange(cmd).value_or(QString());
}

std::optional<QString> LvDriver::exchange(const QString &cmd, bool quiet)
{
    const PaneHold hold(driverUi);
    const QScopedValueRollback running(exchangesRunning, exchangesRunning + 1);
    // Writing or waiting while not connected would queue the command for a later connection.
    if (socket.state() != QAbstractSocket::ConnectedState) {
        if (!quiet) {
            emit newMsg(cmd);
            emit newMsg(QString());
        }
        return std::nullopt;
    }
    // A line already under way when the command would go out could end in what looks like
    // its answer: the controller has to fall quiet first.
    const bool midLine = !current.bytes.isEmpty() || current.dropped > 0;
    if ((outOfStep || midLine) && !settle(outOfStep)) {
        if (socket.state() == QAbstractSocket::ConnectedState)
            emit newMsg(tr("Not sent, the controller keeps sending: %1\n").arg(logText(cmd)));
        else
            emit newMsg(tr("Not sent, not connected: %1\n").arg(logText(cmd)));
        return std::nullopt;
    }
    takeStaleInput();
    if (!quiet)
        emit newMsg(cmd);
    if (socket.state() != QAbstractSocket::ConnectedState) {
        if (!quiet) {
            emit newMsg(QString());
            emit newMsg(tr(" (not sent, the connection closed)\n"));
        }
        return std::nullopt;
    }
    startExchange();
    // Flushed at once: left in Qt's buffer, the line would only go out from inside the wait.
    socket.write(cmd.toLatin1() + "\r\n");
    socket.flush();
    std::optional<Line> answer = readAnswerLine(QDeadlineTimer(answerTimeout));
    if (answer && !answer->bytes.isEmpty() && !isPrintableAscii(answer->bytes.at(0))) {
        if (std::optional<Line> next = readAnswerLine(QDeadlineTimer(answerTimeout)))
            answer = std::move(next);
    }
    // Bytes of a line still on its way belong to no exchange that is yet to come.
    if (!current.bytes.isEmpty() || current.dropped > 0 || crSeen) {
        current.stale = true;
        current.late = !answer;
    }
    if (!answer) {
        outOfStep = true;
        if (!quiet) {
            emit newMsg(QString());
            emit newMsg(socket.state() == QAbstractSocket::ConnectedState
                            ? tr(" (no answer in time)\n")
                            : tr(" (no answer, the connection closed)\n"));
        }
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(answer->bytes);
    if (!quiet) {
        emit newMsg(text);
        // A controller that answers commands again may be asked for positions again.
        if (pollPaused && !answer->bytes.isEmpty()) {
            pollPaused = false;
            emit newMsg(tr("Polling resumed\n"));
        }
    }
    return text;
}

void LvDriver::emptyFields(int fromQuery)
{
    for (int query = fromQuery; query < 3 * axisCount; ++query) {
        LvCtrlUi &panel = ctrlUi[query / 3];
        QLineEdit *field = query % 3 == 0 ? panel.Value : query % 3 == 1 ? panel.Acc : panel.Vel;
        field->clear();
    }
    if (fromQuery < 3 * axisCount)
        emit newMsg(tr("Read-back stopped: the fields not read back are empty\n"));
}

void LvDriver::refreshAxes()
{
    const auto &queries = axisQueries();
    const PaneHold hold(driverUi);
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    for (int i = 0; i < axisCount; ++i) {
        LvCtrlUi &panel = ctrlUi[i];
        const std::array<std::pair<QLineEdit *, const QString *>, 3> asked = {
            {{panel.Value, &queries[i].position},
             {panel.Acc, &queries[i].acc},
             {panel.Vel, &queries[i].vel}}};
        for (int k = 0; k < 3; ++k) {
            // Queries that cannot go out are not shown as sent; the fields empty all the same,
            // since nothing the controller said stands behind the old readings any more.
            if (!connected) {
                showReading(asked[k].first, QString());
                continue;
            }
            const std::optional<QString> answer = exchange(*asked[k].second);
            showReading(asked[k].first, answer.value_or(QString()));
            // An answer that missed its bound may still come, and would be taken for the next
            // query's: the rest of the run is not asked.
            if (!answer) {
                emptyFields(3 * i + k + 1);
                return;
            }
        }
    }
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
                           double sign)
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
    const PaneHold hold(driverUi);
    if (sendOrNote(templ.arg(axis).arg(wireNumber(value))))
        refreshAxes();
}

bool LvDriver::madeBeforeConnection() const
{
    // A click that waited in the queue while the window was blocked reaches the link only now;
    // what the operator saw when making it was another connection, or none.
    const std::optional<std::chrono::milliseconds> made = InputMoment::age();
    return made && connectedFor.isValid()
           && *made > std::chrono::milliseconds(connectedFor.elapsed()) + inputClockSlack;
}

bool LvDriver::sendOrNote(const QString &cmd)
{
    // Shown as an exchange, a command that never went out would look as if the controller had
    // taken it and said nothing.
    if (socket.state() != QAbstractSocket::ConnectedState) {
        emit newMsg(tr("Not sent, not connected: %1\n").arg(cmd));
        return true;
    }
    if (madeBeforeConnection()) {
        emit newMsg(tr("Not sent, made before this connection: %1\n").arg(logText(cmd)));
        return false;
    }
    sendCmd(cmd);
    return true;
}

void LvDriver::go()
{
    if (const int axis = senderAxis()) {
        const bool absolute = ctrlUi[axis - 1].GoAbs->isChecked();
        axisCommand(axis, absolute ? QStringLiteral("%1PA%2") : QStringLiteral("%1PR%2"),
                    &Ui_LvCtrlUi::ValueToGo);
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
        axisCommand(axis, QStringLiteral("%1PR%2"), &Ui_LvCtrlUi::JogV, +1);
}

void LvDriver::jogN()
{
    if (const int axis = senderAxis())
        axisCommand(axis, QStringLiteral("%1PR%2"), &Ui_LvCtrlUi::JogV, -1);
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
    if (sendOrNote(stopTemplate.arg(axis)))
        refreshAxes();
}

void LvDriver::setStopCommand(const QString &templ)
{
    stopTemplate = templ;
}

void LvDriver::setAxisConfigured(int axis)
{
    if (axis >= 1 && axis <= axisCount)
        configuredAxes[axis - 1] = true;
}

bool LvDriver::stopAxes()
{
    if (stopTemplate.isEmpty())
        return false;
    bool connected = socket.state() == QAbstractSocket::ConnectedState;
    const PaneHold hold(driverUi);
    for (int axis = 1; axis <= axisCount; ++axis) {
        if (!configuredAxes[axis - 1])
            continue;
        if (!sendOrNote(stopTemplate.arg(axis)))
            connected = false;
    }
    return connected;
}

void LvDriver::setPollPeriod(std::chrono::milliseconds period)
{
    if (period != period.zero() && (period < minPollPeriod || period > maxPollPeriod))
        return;
    pollTimer.setInterval(period);
    if (period == period.zero())
        pollTimer.stop();
    else if (socket.state() == QAbstractSocket::ConnectedState)
        pollTimer.start();
}

std::chrono::milliseconds LvDriver::pollPeriod() const
{
    return pollTimer.intervalAsDuration();
}

void LvDriver::pollPositions()
{
    // An exchange never runs inside another; the timer is stopped while not connected, and the
    // state is checked all the same so that no query can wait for a later connection.
    if (pollPaused || exchangesRunning > 0 || socket.state() != QAbstractSocket::ConnectedState)
        return;
    for (int axis = 1; axis <= axisCount; ++axis) {
        if (!configuredAxes[axis - 1])
            continue;
        const QString &query = axisQueries()[axis - 1].position;
        const QString answer = exchange(query, true).value_or(QString());
        if (socket.state() != QAbstractSocket::ConnectedState)
            return;
        if (answer.isEmpty()) {
            // Asking on would cost the answer timeout per axis per period.
            pollPaused = true;
            emit newMsg(tr("Polling paused: no answer to %1\n").arg(query));
            return;
        }
        // An axis at rest gives the same answer period after period; setting it again would
        // repaint the field and move the cursor of an operator who is reading it.
        QLineEdit *value = ctrlUi[axis - 1].Value;
        if (value->text() != answer)
            showReading(value, answer);
    }
}

void LvDriver::newCmd(QString cmd)
{
    // A line end in a pasted line would make the controller take it as several commands.
    if (holdsControlCharacter(cmd)) {
        emit newMsg(tr("Not sent: the line holds a control character: %1\n").arg(visibleText(cmd)));
        return;
    }
    sendOrNote(cmd);
}

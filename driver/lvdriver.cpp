// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lvdriver.h"

#include "logtext.h"
#include "wireformat.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QHostAddress>

#include <array>
#include <cmath>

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

    stateTimer.setInterval(stateInterval);
    connect(&stateTimer, &QTimer::timeout, this, &LvDriver::watchState);
    stateTimer.start();

    retryTimer.setSingleShot(true);
    retryTimer.setInterval(retryInterval);
    connect(&retryTimer, &QTimer::timeout, this, &LvDriver::tryConnect);

    connect(&pollTimer, &QTimer::timeout, this, &LvDriver::pollPositions);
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

void LvDriver::tcpConnected()
{
    const PaneHold hold(driverUi);
    emit newStat();
    sendCmd(QStringLiteral("*IDN?"));
    refreshAxes();
    if (pollTimer.interval() > 0 && socket.state() == QAbstractSocket::ConnectedState)
        pollTimer.start();
}

void LvDriver::tcpDisConnected()
{
    pollTimer.stop();
    emit newStat();
    // Queued, so that the new attempt never starts inside the socket's own disconnect handling
    // (which runs in the middle of an exchange's wait and still clears socket fields afterwards).
    QMetaObject::invokeMethod(this, &LvDriver::tryConnect, Qt::QueuedConnection);
}

void LvDriver::tcpReadyRead()
{
    while (socket.bytesAvailable() > 0)
        socket.readLine();
}

void LvDriver::watchState()
{
    driverUi.setState(socket.state());
}

void LvDriver::takeStaleInput()
{
    // Qt only notices bytes the system holds when asked; the zero wait pulls them in, so that
    // a greeting, a second line or a late answer is not taken for the next command's answer.
    // readAll() sets aside a 16 KiB chunk before it knows there is nothing to read.
    const auto takeBuffered = [this] {
        return socket.bytesAvailable() > 0 ? socket.readAll() : QByteArray();
    };
    QByteArray stale = takeBuffered();
    for (int pass = 0; pass < 16 && socket.state() == QAbstractSocket::ConnectedState
                       && socket.waitForReadyRead(0);
         ++pass)
        stale += takeBuffered();
    if (!stale.isEmpty())
        emit newMsg(QString::fromUtf8(stale));
}

QByteArray LvDriver::readAnswerLine(std::chrono::milliseconds timeout)
{
    // Waits for a whole line, so that an answer split across segments is not cut; waitForReadyRead
    // only returns for new bytes, so a line already buffered is taken without waiting.
    const QDeadlineTimer deadline(timeout);
    while (!socket.canReadLine() && socket.state() == QAbstractSocket::ConnectedState
           && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    // Bounded by what is buffered, readLine() takes the same bytes without first setting
    // aside a 16 KiB chunk and shrinking it again.
    const qint64 buffered = socket.bytesAvailable();
    return buffered > 0 ? socket.readLine(buffered + 1) : QByteArray();
}

QString LvDriver::sendCmd(const QString &cmd)
{
    return exchange(cmd, false);
}

QString LvDriver::exchange(const QString &cmd, bool quiet)
{
    const PaneHold hold(driverUi);
    ++exchangesRunning;
    // Writing or waiting while not connected would queue the command for a later connection.
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    if (connected)
        takeStaleInput();

    if (!quiet)
        emit newMsg(cmd);

    QByteArray answer;
    if (connected && socket.state() == QAbstractSocket::ConnectedState) {
        // Flushed at once: left in Qt's buffer, the line would only go out from inside the wait.
        socket.write(cmd.toLatin1() + "\r\n");
        socket.flush();
        answer = readAnswerLine(answerTimeout);
        if (!answer.isEmpty() && !isPrintableAscii(answer.at(0))) {
            const QByteArray next = readAnswerLine(answerTimeout);
            if (!next.isEmpty())
                answer = next;
        }
    }
    --exchangesRunning;

    const QString text = QString::fromUtf8(answer);
    if (!quiet) {
        emit newMsg(text);
        // A controller that answers commands again may be asked for positions again.
        if (pollPaused && !answer.isEmpty()) {
            pollPaused = false;
            emit newMsg(tr("Polling resumed\n"));
        }
    }
    return text;
}

void LvDriver::refreshAxes()
{
    // Built once: every command reads all axes back.
    struct Queries
    {
        QString position, acc, vel;
    };
    static const auto queries = [] {
        std::array<Queries, axisCount> made;
        for (int axis = 1; axis <= axisCount; ++axis)
            made[axis - 1] = {QStringLiteral("%1TP?").arg(axis), QStringLiteral("%1AC?").arg(axis),
                              QStringLiteral("%1VA?").arg(axis)};
        return made;
    }();
    // A query that cannot go out is not shown as sent; its field empties all the same, since
    // nothing the controller said stands behind the old reading any more.
    const auto readBack = [this](QLineEdit *field, const QString &query) {
        showReading(field,
                    socket.state() == QAbstractSocket::ConnectedState ? sendCmd(query) : QString());
    };
    for (int i = 0; i < axisCount; ++i) {
        LvCtrlUi &panel = ctrlUi[i];
        readBack(panel.Value, queries[i].position);
        readBack(panel.Acc, queries[i].acc);
        readBack(panel.Vel, queries[i].vel);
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
    sendOrNote(templ.arg(axis).arg(wireNumber(value)));
    refreshAxes();
}

void LvDriver::sendOrNote(const QString &cmd)
{
    // Shown as an exchange, a command that never went out would look as if the controller had
    // taken it and said nothing.
    if (socket.state() == QAbstractSocket::ConnectedState)
        sendCmd(cmd);
    else
        emit newMsg(tr("Not sent, not connected: %1\n").arg(cmd));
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
    sendOrNote(stopTemplate.arg(axis));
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
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    const PaneHold hold(driverUi);
    for (int axis = 1; axis <= axisCount; ++axis) {
        if (!configuredAxes[axis - 1])
            continue;
        sendOrNote(stopTemplate.arg(axis));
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
        const QString query = QStringLiteral("%1TP?").arg(axis);
        const QString answer = exchange(query, true);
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

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "simcontroller.h"

#include <QTcpSocket>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cctype>
#include <cmath>

namespace {

using namespace std::chrono_literals;

constexpr auto relistenRetry = 100ms;
// Flood lines are written while less than this is waiting in the socket, so that a reader
// that does not keep up slows the flood down instead of filling our memory.
constexpr qint64 floodBacklog = 64 * 1024;

QByteArray formatValue(double value)
{
    // Adding 0.0 turns -0 into 0, which %g would print as "-0".
    return QByteArray::number(value + 0.0, 'g', 6);
}

} // namespace

SimController::SimController(const SimOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    m_clock.start();
    m_refuseTimer.setSingleShot(true);
    m_sendTimer.setSingleShot(true);
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_server, &QTcpServer::newConnection, this, &SimController::acceptNext);
    connect(&m_refuseTimer, &QTimer::timeout, this, &SimController::resumeListening);
    connect(&m_sendTimer, &QTimer::timeout, this, &SimController::sendDue);
    connect(&m_statusTimer, &QTimer::timeout, this, &SimController::sendStatus);
}

void SimController::setOptions(const SimOptions &options)
{
    m_options = options;
    if (m_socket && m_options.statusEvery > std::chrono::milliseconds(0))
        m_statusTimer.start(m_options.statusEvery);
    else
        m_statusTimer.stop();
}

void SimController::sendStatus()
{
    if (m_socket && !m_closing)
        queue(QByteArray(m_options.statusText).replace("%1", QByteArray::number(++m_statusSent))
                  + "\r\n",
              {});
}

SimController::~SimController()
{
    // The socket would otherwise report its end to this half-destroyed object while the
    // server member deletes it.
    if (m_socket) {
        m_socket->disconnect(this);
        delete m_socket;
    }
}

bool SimController::listen(const QHostAddress &address, quint16 port)
{
    m_address = address;
    if (!m_server.listen(address, port))
        return false;
    m_port = m_server.serverPort();
    if (m_options.refuseFor > 0ms)
        startRefusing();
    return true;
}

void SimController::closeConnection()
{
    if (m_socket)
        m_socket->abort();
    connectionEnded(); // in case abort() did not report it
}

bool SimController::allDelivered() const
{
    if (!m_outbox.empty())
        return false;
    if (!m_socket)
        return true;
    // What the system has sent and not yet seen acknowledged, or not sent at all.
    int unacknowledged = 0;
    return m_socket->bytesToWrite() == 0
           && ::ioctl(int(m_socket->socketDescriptor()), SIOCOUTQ, &unacknowledged) == 0
           && unacknowledged == 0;
}

void SimController::acceptNext()
{
    if (m_socket)
        return; // the newcomer waits in the server's queue until this connection ends
    while (m_server.hasPendingConnections()) {
        QTcpSocket *socket = m_server.nextPendingConnection();
        if (socket->state() == QAbstractSocket::ConnectedState) {
            m_socket = socket;
            // Qt would otherwise take in all the client sends, however much, before it is read.
            m_socket->setReadBufferSize(64 * 1024);
            m_line.clear();
            break;
        }
        socket->deleteLater(); // a client that gave up while it waited for its turn
    }
    if (!m_socket) {
        if (m_server.isListening())
            m_server.resumeAccepting();
        return;
    }
    m_server.pauseAccepting();

    m_outbox.clear();
    m_commandCount = 0;
    m_floodSent = 0;
    m_closing = false;
    m_endlessFlood = false;
    connect(m_socket, &QTcpSocket::readyRead, this, &SimController::readCommands);
    connect(m_socket, &QTcpSocket::disconnected, this, &SimController::connectionEnded);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &SimController::floodMore);
    emit connectionOpened();
    if (m_options.closeAtOnce) {
        m_socket->disconnectFromHost();
        return;
    }

    if (!m_options.greeting.isEmpty())
        queue(m_options.greeting + "\r\n", 0ms);
    if (!m_options.prompt.isEmpty())
        queue(m_options.prompt, 0ms);
    if (m_options.statusEvery > 0ms)
        m_statusTimer.start(m_options.statusEvery);
    else
        m_statusTimer.stop();
    if (m_options.longLine > 0)
        queue(QByteArray(m_options.longLine, '#'), 0ms);
    floodMore();
    // What a queued client sent before its turn raised no readyRead that reached us.
    readCommands();
}

void SimController::connectionEnded()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->deleteLater();
    m_socket = nullptr;
    m_outbox.clear();
    m_sendTimer.stop();
    m_statusTimer.stop();
    emit connectionClosed();
    if (m_options.refuseFor > 0ms)
        startRefusing();
    else
        acceptNext();
}

void SimController::startRefusing()
{
    // With no listening socket the system itself refuses connection attempts; clients still
    // waiting for their turn are dropped with it.
    m_server.close();
    m_refuseTimer.start(m_options.refuseFor);
}

void SimController::resumeListening()
{
    if (!m_server.listen(m_address, m_port)) {
        qWarning("lorvex-sim: cannot listen again on port %u: %s", unsigned(m_port),
                 qPrintable(m_server.errorString()));
        m_refuseTimer.start(relistenRetry);
    }
}

void SimController::readCommands()
{
    // Read in pieces, never a whole line at once: a client that never ends a line must not take
    // the memory the line would.
    while (m_socket && !m_closing && m_socket->bytesAvailable() > 0) {
        char piece[4096];
        const qint64 got = m_socket->read(piece, sizeof piece);
        if (got <= 0)
            break;
        for (qint64 i = 0; i < got && m_socket && !m_closing; ++i) {
            if (piece[i] == '\n') {
                m_line += '\n';
                runCommand(std::exchange(m_line, QByteArray()));
            } else if (m_line.size() < lineLimit) {
                m_line += piece[i];
            }
        }
    }
}

void SimController::runCommand(const QByteArray &line)
{
    {
        emit lineReceived(line);
        // LF ends a line; the CR before it is optional, so that a person can type commands.
        QByteArray command = line.chopped(1);
        if (command.endsWith('\r'))
            command.chop(1);

        const QByteArray answer = execute(command);
        if (m_options.echo)
            queue(command + "\r\n", 0ms);
        ++m_commandCount;
        m_closing = m_options.closeAfter > 0 && m_commandCount >= m_options.closeAfter;
        const bool flood = m_options.floodAfter > 0 && m_commandCount == m_options.floodAfter;
        const bool extraLater = m_options.doubleAnswer && m_options.extraAfter > 0ms;
        queue(frame(command, answer), m_options.answerDelay, m_closing && !extraLater, flood);
        // Queued behind the answer: what comes after it waits for it, as on a controller that
        // works through its commands one at a time.
        if (extraLater && !frame(command, answer).isEmpty())
            queue(QByteArray("EXTRA") + (m_options.crOnly ? "\r" : "\r\n"),
                  m_options.answerDelay + m_options.extraAfter, m_closing);
    }
}

QByteArray SimController::execute(const QByteArray &command)
{
    if (command == "*IDN?")
        return identification;

    // An axis command: the axis digit, a two-letter mnemonic, then "?" or a value.
    qsizetype digits = 0;
    while (digits < command.size() && std::isdigit(static_cast<unsigned char>(command[digits])))
        ++digits;
    const QByteArray axisText = command.left(digits);
    const QByteArray mnemonic = command.mid(digits, 2);
    const QByteArray argument = command.mid(digits + 2);
    const bool query = argument == "?";
    const bool isMove = mnemonic == "PA" || mnemonic == "PR";
    const bool isLimit = mnemonic == "VA" || mnemonic == "AC";
    const bool isStop = mnemonic == "ST" && argument.isEmpty();
    if (!(mnemonic == "TP" && query) && !(isMove && !query) && !isLimit && !isStop)
        return "ERR unknown command";

    if (axisText.size() != 1 || axisText[0] < '1' || axisText[0] > '0' + axisCount)
        return "ERR bad axis";
    SimAxis &axis = m_axes[axisText[0] - '1'];
    const double now = seconds();

    if (isStop) {
        axis.stop(now);
        return "OK";
    }
    if (query) {
        if (mnemonic == "TP")
            return formatValue(axis.position(now));
        return formatValue(mnemonic == "VA" ? axis.velocity() : axis.acceleration());
    }

    bool ok = false;
    const double value = argument.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return "ERR bad value";
    if (isMove) {
        // A relative move counts from the commanded target, so that steps sent while the
        // axis still moves add up to exactly their sum; some controllers count from where the
        // axis is.
        const double from = m_options.relativeFromPosition ? axis.position(now) : axis.target();
        const double target = mnemonic == "PA" ? value : from + value;
        if (!std::isfinite(target))
            return "ERR bad value";
        axis.moveTo(target, now);
        return "OK";
    }
    if (value <= 0.0)
        return "ERR bad value";
    if (mnemonic == "VA")
        axis.setVelocity(value);
    else
        axis.setAcceleration(value);
    return "OK";
}

// The bytes that go on the wire for one answer, the fault modes applied; empty for none.
QByteArray SimController::frame(const QByteArray &command, const QByteArray &answer) const
{
    if (m_options.silent || (m_options.noSetAnswer && !command.endsWith('?')))
        return {};
    QByteArray bytes;
    if (m_options.blankLineFirst)
        bytes += "\r\n";
    bytes += answer;
    if (m_options.invalidUtf8)
        bytes += "\xC3\x28\xFF\xFE"; // a broken two-byte sequence, then bytes UTF-8 never uses
    if (m_options.controlBytes)
        bytes += QByteArray("\0\x01\x07\x1B\x7F", 5);
    const char *lineEnd = m_options.crOnly ? "\r" : "\r\n";
    bytes += lineEnd;
    if (m_options.doubleAnswer && m_options.extraAfter <= 0ms)
        bytes += QByteArray("EXTRA") + lineEnd;
    if (m_options.crOnly && m_options.blankLineFirst)
        bytes.replace(0, 2, "\r");
    return bytes + m_options.prompt;
}

void SimController::queue(const QByteArray &bytes, std::chrono::milliseconds delay, bool closeAfter,
                          bool floodAfter)
{
    if (bytes.isEmpty() && !closeAfter && !floodAfter)
        return;
    m_outbox.push_back({m_clock.elapsed() + delay.count(), bytes, closeAfter, floodAfter});
    if (!m_sendTimer.isActive())
        sendDue();
}

// Writes what is due, in order; a later answer never overtakes an earlier one.
void SimController::sendDue()
{
    while (m_socket && !m_outbox.empty()) {
        Outgoing &next = m_outbox.front();
        const qint64 wait = next.due - m_clock.elapsed();
        if (wait > 0) {
            m_sendTimer.start(std::chrono::milliseconds(wait));
            return;
        }
        QByteArray piece;
        bool close = false;
        bool flood = false;
        qsizetype split = m_options.splitBytes;
        if (m_options.splitKeepsLineEnds && split > 0 && next.bytes.size() > split
            && next.bytes.at(split - 1) == '\r' && next.bytes.at(split) == '\n')
            ++split;
        if (split > 0 && next.bytes.size() > split) {
            piece = next.bytes.left(split);
            next.bytes.remove(0, split);
            next.due = m_clock.elapsed() + m_options.splitGap.count();
        } else {
            piece = next.bytes;
            close = next.closeAfter;
            flood = next.floodAfter;
            m_outbox.pop_front();
        }
        // A write can end the connection there and then, which empties the outbox.
        m_socket->write(piece);
        m_socket->flush();
        if (close && m_socket) {
            m_socket->disconnectFromHost(); // sends what is still buffered first
            return;
        }
        if (flood && m_socket) {
            m_endlessFlood = true;
            floodMore();
        }
    }
}

void SimController::floodMore()
{
    while (m_socket && m_floodSent < m_options.flood && m_socket->bytesToWrite() < floodBacklog)
        m_socket->write("FLOOD " + QByteArray::number(++m_floodSent) + "\r\n");
    static const QByteArray hashes(4096, '#');
    while (m_socket && m_endlessFlood && m_socket->bytesToWrite() < floodBacklog)
        m_socket->write(hashes);
}

#include "simcontroller.h"

#include <QTcpSocket>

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
    : QObject(parent), m_options(options)
{
    m_clock.start();
    m_refuseTimer.setSingleShot(true);
    m_sendTimer.setSingleShot(true);
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_server, &QTcpServer::newConnection, this, &SimController::acceptNext);
    connect(&m_refuseTimer, &QTimer::timeout, this, &SimController::resumeListening);
    connect(&m_sendTimer, &QTimer::timeout, this, &SimController::sendDue);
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

void SimController::acceptNext()
{
    while (!m_socket && m_server.hasPendingConnections()) {
        QTcpSocket *socket = m_server.nextPendingConnection();
        // A client that gave up while it waited for its turn.
        if (socket->state() != QAbstractSocket::ConnectedState) {
            socket->deleteLater();
            continue;
        }
        m_socket = socket;
    }
    if (!m_socket) {
        m_server.resumeAccepting();
        return;
    }
    // One connection at a time: further clients wait in the listen queue until this ends.
    m_server.pauseAccepting();
    if (sender() != &m_server && sender() != nullptr)
        return;

    m_outbox.clear();
    m_commandCount = 0;
    m_floodSent = 0;
    m_closing = false;
    connect(m_socket, &QTcpSocket::readyRead, this, &SimController::readCommands);
    connect(m_socket, &QTcpSocket::disconnected, this, &SimController::connectionEnded);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &SimController::floodMore);
    emit connectionOpened();

    if (!m_options.greeting.isEmpty())
        queue(m_options.greeting + "\r\n", 0ms);
    if (m_options.longLine > 0)
        queue(QByteArray(m_options.longLine, '#'), 0ms);
    floodMore();
    // Commands that arrived while the client waited in the queue raise no readyRead again.
    readCommands();
}

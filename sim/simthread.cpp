// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "simthread.h"

#include "simcontroller.h"

#include <QMetaObject>
#include <QMutexLocker>

// Hosts a SimController on a private thread and gives blocking callers a synchronous way to drive
// it. start() builds the controller, moves it to the thread and has it listen there; setOptions(),
// closeConnection() and allDelivered() run on that thread too, while the caller waits. Received
// lines come back through two lists under m_mutex. stop() ends the thread and may be called
// repeatedly.
SimThread::SimThread()
{
    m_thread.setObjectName(QStringLiteral("lorvex-sim"));
}

SimThread::~SimThread()
{
    stop();
}

quint16 SimThread::start(const SimOptions &options, const QHostAddress &address, quint16 port)
{
    // Joining the old thread first means no handler of an earlier run can add to the lists or the
    // count after they are reset.
    stop();
    clearReceived();
    m_connections = 0;

    m_controller = new SimController(options);
    // Direct connections: these run on the controller's thread, as the signals are emitted.
    QObject::connect(m_controller, &SimController::lineReceived, m_controller,
                     [this](const QByteArray &line) {
                         // Stamped before locking, so a wait for the mutex does not count as
                         // arrival time.
                         const auto now = std::chrono::steady_clock::now();
                         QMutexLocker locker(&m_mutex);
                         m_received.append(line);
                         m_arrivals.append(now);
                     });
    QObject::connect(m_controller, &SimController::connectionOpened, m_controller,
                     [this] { ++m_connections; });
    // The controller has no parent, which moveToThread() requires; its server and timers are its
    // children and move along.
    m_controller->moveToThread(&m_thread);
    m_thread.start();

    bool listening = false;
    SimController *controller = m_controller;
    // The call stays queued until the new thread's event loop runs. Blocking keeps the captured
    // locals alive and makes the results ready to read afterwards.
    QMetaObject::invokeMethod(
        m_controller,
        [&] {
            listening = controller->listen(address, port);
            m_port = listening ? controller->serverPort() : 0;
            m_errorString = listening ? QString() : controller->errorString();
        },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        QString error = m_errorString;
        stop();
        m_errorString = error;
    }
    return m_port;
}

void SimThread::stop()
{
    if (m_controller) {
        // Deleted on its own thread, which runs deferred deletions as it finishes.
        m_controller->deleteLater();
        m_controller = nullptr;
    }
    m_thread.quit();
    m_thread.wait();
    m_port = 0;
}

QList<QByteArray> SimThread::received() const
{
    QMutexLocker locker(&m_mutex);
    return m_received;
}

QList<std::chrono::steady_clock::time_point> SimThread::arrivals() const
{
    // Entries match received() by index, but a line can arrive between the two calls and leave one
    // copy longer.
    QMutexLocker locker(&m_mutex);
    return m_arrivals;
}

void SimThread::clearReceived()
{
    QMutexLocker locker(&m_mutex);
    m_received.clear();
    m_arrivals.clear();
}

void SimThread::setOptions(const SimOptions &options)
{
    if (!m_controller)
        return;
    SimController *controller = m_controller;
    QMetaObject::invokeMethod(
        controller, [controller, options] { controller->setOptions(options); },
        Qt::BlockingQueuedConnection);
}

void SimThread::closeConnection()
{
    if (!m_controller)
        return;
    SimController *controller = m_controller;
    QMetaObject::invokeMethod(
        controller, [controller] { controller->closeConnection(); }, Qt::BlockingQueuedConnection);
}

bool SimThread::allDelivered() const
{
    if (!m_controller)
        return true;
    bool delivered = false;
    SimController *controller = m_controller;
    QMetaObject::invokeMethod(
        controller, [&] { delivered = controller->allDelivered(); }, Qt::BlockingQueuedConnection);
    return delivered;
}

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "simoptions.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>

class SimController;

// Runs a SimController on a thread of its own, so that code which blocks its thread while it
// waits for an answer can talk to it in the same process. All functions are called from the
// thread that owns the SimThread; received() and connectionCount() from any thread.
class SimThread
{
public:
    SimThread();
    ~SimThread();
    SimThread(const SimThread &) = delete;
    SimThread &operator=(const SimThread &) = delete;

    // Returns the bound port, or 0 when the controller cannot listen (see errorString()).
    quint16 start(const SimOptions &options = {},
                  const QHostAddress &address = QHostAddress(QHostAddress::LocalHost),
                  quint16 port = 0);
    void stop();
    bool isRunning() const { return m_controller != nullptr; }
    quint16 port() const { return m_port; }
    QString errorString() const { return m_errorString; }

    // Every line received since start or the last clearReceived(), line ends included.
    QList<QByteArray> received() const;
    // When each of those lines arrived, on the steady clock.
    QList<std::chrono::steady_clock::time_point> arrivals() const;
    void clearReceived();
    // Connections served since start.
    int connectionCount() const { return m_connections.load(); }

    void setOptions(const SimOptions &options);
    // See SimController::allDelivered().
    bool allDelivered() const;
    // Drops the current connection; with SimOptions::refuseFor set, the controller then
    // refuses connections for that long, as one that restarts does.
    void closeConnection();

private:
    QThread m_thread;
    SimController *m_controller = nullptr; // lives on m_thread
    quint16 m_port = 0;
    QString m_errorString;
    mutable QMutex m_mutex;
    QList<QByteArray> m_received;                            // guarded by m_mutex
    QList<std::chrono::steady_clock::time_point> m_arrivals; // guarded by m_mutex
    std::atomic<int> m_connections{0};
};

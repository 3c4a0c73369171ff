// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Reconnect: the time from the controller closing an established connection to the link being
// connected again, with the controller accepting at once, beside the same for a bare QTcpSocket
// that connects again on its disconnected signal (queued, as the link does). Both times take
// in noticing the drop. The link's retry interval (2000 ms) must play no part in it. A
// connection that lasted less than that interval is retried only after it, so each of the
// link's connections is kept longer than that before the controller closes it, outside the
// timed part.

#include "benchrun.h"
#include "figures.h"
#include "linkrig.h"

#include <QScopeGuard>

#include "lvdriver.h"
#include "simthread.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Well above any reconnect that does not wait for the retry timer, and below that timer.
constexpr auto reconnectBound = std::chrono::milliseconds(1500);
constexpr auto acceptBound = std::chrono::seconds(2);
// Longer than the retry interval, after which a dropped connection counts as established.
constexpr auto establishedFor = std::chrono::milliseconds(2100);

LinkRig *rig = nullptr;

void driverReconnect(benchmark::State &state)
{
    LvDriver &link = rig->makeLink();
    SimThread *controller = &rig->controller();
    // The controller serves one connection at a time: the plain client's waits for this to end.
    const auto release = qScopeGuard([] { rig->dropLink(); });
    bool connected = false;
    Clock::time_point connectedAt;
    // newStat comes first thing when the socket reports the new connection, before the
    // greeting exchanges that follow it.
    QObject::connect(&link, &LvDriver::newStat, [&] {
        if (link.state() == QAbstractSocket::ConnectedState && !connected) {
            connected = true;
            connectedAt = Clock::now();
        }
    });
    if (!rig->connectAndWait()) {
        state.SkipWithError("the link did not connect");
        return;
    }

    for (auto _ : state) {
        while (Clock::now() - connectedAt < establishedFor)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        connected = false;
        const int before = controller->connectionCount();
        const auto closedAt = Clock::now();
        controller->closeConnection();
        const QDeadlineTimer deadline(reconnectBound);
        while (!connected && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!connected) {
            state.SkipWithError("the link did not reconnect before its retry timer");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(connectedAt - closedAt).count());
        // The greeting exchanges ran inside the connected notice; the controller has counted
        // the connection by then.
        if (controller->connectionCount() != before + 1) {
            state.SkipWithError("the controller did not see exactly one new connection");
            return;
        }
    }
}

bool waitForConnections(int count)
{
    const QDeadlineTimer deadline(acceptBound);
    while (rig->controller().connectionCount() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return rig->controller().connectionCount() >= count;
}

void bareReconnect(benchmark::State &state)
{
    SimThread *controller = &rig->controller();
    QTcpSocket socket;
    bool connected = false;
    Clock::time_point connectedAt;
    const auto connectAgain = [&] {
        socket.connectToHost(QHostAddress::LocalHost, controller->port());
    };
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        connected = true;
        connectedAt = Clock::now();
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &socket, connectAgain,
                     Qt::QueuedConnection);
    const int first = controller->connectionCount() + 1;
    connectAgain();
    // The controller serves one connection at a time: it has this one once it counts it.
    if (!waitForConnections(first)) {
        state.SkipWithError("the bare socket did not connect");
        return;
    }

    for (auto _ : state) {
        connected = false;
        const int before = controller->connectionCount();
        const auto closedAt = Clock::now();
        controller->closeConnection();
        const QDeadlineTimer deadline(reconnectBound);
        while (!connected && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!connected) {
            state.SkipWithError("the bare socket did not reconnect");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(connectedAt - closedAt).count());
        // The next close must find this connection taken by the controller.
        if (!waitForConnections(before + 1)) {
            state.SkipWithError("the controller did not take the new connection");
            return;
        }
    }
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.abort();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    LinkRig bench;
    if (bench.startController() == 0)
        return 1;
    rig = &bench;

    // Timed by hand, each reconnect after waiting out the interval: a fixed count keeps the run
    // short, where a minimum time would be reached only by hundreds of them.
    benchmark::RegisterBenchmark("driver", driverReconnect)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("bare socket", bareReconnect)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);

    const auto medians = runBenchmarks(
        argc, argv,
        {QStringLiteral("--benchmark_repetitions=9"), QStringLiteral("--benchmark_min_time=0.05"),
         QStringLiteral("--benchmark_enable_random_interleaving=true"),
         QStringLiteral("--benchmark_report_aggregates_only=true")});
    if (!medians)
        return 1;
    const QString driver = QStringLiteral("driver");
    const QString plain = QStringLiteral("bare socket");
    if (medians->contains(driver) && medians->contains(plain))
        reportExcess(QStringLiteral("reconnect after the controller closes"),
                     medians->value(driver), medians->value(plain), Quantity::Seconds, 3e-3);
    return 0;
}

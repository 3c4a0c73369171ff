// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Position polling: the share of time the event loop of the main window is free, with 64
// controllers of four axis rows each polled every 500 ms, beside the same window without
// polling. The controllers are simulated, each on a thread of its own on port 23 of its own
// loopback address, so that the benchmark runs in a private network namespace.

#include "figures.h"
#include "mainwindowrig.h"
#include "showwindow.h"

#include "body.h"
#include "config.h"
#include "lvdriver.h"
#include "simthread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int controllers = 64;
constexpr auto pollPeriod = 500ms;
constexpr auto settle = 1s; // after every link has connected and read back
constexpr auto window = 4s; // measured, eight poll periods
constexpr int repetitions = 5;

QString address(int index)
{
    return QStringLiteral("127.0.1.%1").arg(index + 1);
}

void configure(bool polling)
{
    configureControllers(controllers, address);
    if (polling) {
        const QString period = QString::number(pollPeriod.count());
        config.addItem(QStringLiteral("poll"), period, QLatin1Char(' ') + period, QString());
    }
}

bool runFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    return loop.exec() == 0;
}

// Times every event the window's loop hands out, outermost only: what the loop spends on work,
// and so not on waiting for the next event.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // notify() also runs for the events of the simulated controllers' threads; counted,
        // they would add their own work to the window's, and race on the counters.
        if (depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++depth;
        const qint64 began = clock.nsecsElapsed();
        const bool result = QApplication::notify(receiver, event);
        busy += clock.nsecsElapsed() - began;
        --depth;
        return result;
    }

    // Runs the event loop for `duration` and returns the share of it not spent on events.
    double freeShare(std::chrono::milliseconds duration)
    {
        clock.start();
        busy = 0;
        runFor(duration);
        const qint64 total = clock.nsecsElapsed();
        return 1.0 - double(busy) / double(total);
    }

private:
    QElapsedTimer clock;
    qint64 busy = 0;
    int depth = 0;
};

// The free share of the window as configured, or -1 when its links did not all connect.
double measureWindow(bool polling, bool &anyPaused)
{
    configure(polling);
    Body body;
    if (!showAndPaint(body))
        return -1;
    QElapsedTimer waited;
    waited.start();
    const auto allConnected = [&body] {
        return std::all_of(body.links().cbegin(), body.links().cend(), [](const LvDriver *link) {
            return link->state() == QAbstractSocket::ConnectedState;
        });
    };
    while (!allConnected()) {
        if (waited.elapsed() > 20000)
            return -1;
        runFor(50ms);
    }
    runFor(settle);
    const double share = static_cast<TimedApplication *>(qApp)->freeShare(window);
    // A paused link asks nothing, and would make the figure look better than polling is.
    anyPaused = std::any_of(body.links().cbegin(), body.links().cend(),
                            [](const LvDriver *link) { return link->pollingPaused(); });
    return share;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    TimedApplication app(argc, argv);
    std::vector<std::unique_ptr<SimThread>> sims;
    for (int i = 0; i < controllers; ++i) {
        sims.push_back(std::make_unique<SimThread>());
        if (sims.back()->start({}, QHostAddress(address(i)), 23) != 23) {
            std::fprintf(stderr, "cannot start a simulated controller on %s port 23: %s\n",
                         qPrintable(address(i)), qPrintable(sims.back()->errorString()));
            return 1;
        }
    }

    std::vector<double> polled;
    std::vector<double> plain;
    std::vector<double> queriesPerSecond;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        // Alternating, so that both see the machine's quiet and busy moments alike.
        for (const bool polling : {repetition % 2 == 0, repetition % 2 != 0}) {
            bool paused = false;
            for (const auto &sim : sims)
                sim->clearReceived();
            const double share = measureWindow(polling, paused);
            if (share < 0 || paused) {
                std::fprintf(stderr, "the window's links did not all connect, or a poll paused\n");
                return 1;
            }
            qsizetype queries = 0;
            for (const auto &sim : sims)
                queries += sim->received().count("1TP?\r\n");
            std::fprintf(stderr, "%s: free %.4f, %lld position queries of axis 1\n",
                         polling ? "polling" : "no polling", share, qlonglong(queries));
            (polling ? polled : plain).push_back(share);
        }
    }
    const double free = median(polled);
    const double baseline = median(plain);
    reportAtLeast(QStringLiteral("event loop free, 64 controllers x 4 axes polled every 500 ms"),
                  free, baseline, 0.95);
    // What one period costs: the time the window is not free, over the same without polling.
    const double periods = double(window / pollPeriod);
    const double seconds = std::chrono::duration<double>(window).count();
    reportOnly(QStringLiteral("busy per poll period, 64 controllers x 4 axes"),
               (1 - free) * seconds / periods, (1 - baseline) * seconds / periods,
               Quantity::Seconds);
    reportOnly(QStringLiteral("busy per poll query (one axis), beyond the window without polling"),
               (baseline - free) * seconds / periods / (controllers * LvDriver::axisCount), 0,
               Quantity::Seconds);
    config = Config();
    return 0;
}

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What Tango clients cost the window: its event loop timed for 10 s with nobody reading, then
// for 10 s with 20 PyTango clients reading Position at 100 Hz each. Runs in a private network
// namespace, a simulated controller on 127.0.0.1 port 23.

#include "body.h"
#include "config.h"
#include "figures.h"
#include "lvdriver.h"
#include "simthread.h"
#include "timedapplication.h"
#include "windowrig.h"

#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr quint16 tangoPort = 10211;
constexpr auto span = 10s;

const char *const client = R"(
import sys, time, tango
d = tango.DeviceProxy("tango://127.0.0.1:%1/lorvex/stage1/1#dbase=no")
end = time.monotonic() + %2
next_read = time.monotonic()
while time.monotonic() < end:
    d.read_attribute("Position")
    next_read += 0.01
    time.sleep(max(0, next_read - time.monotonic()))
)";

struct Loop
{
    double busyShare = 0;
    double longest = 0; // seconds
};

Loop timeLoop(TimedApplication &app)
{
    app.startTiming();
    QEventLoop wait;
    QTimer::singleShot(span, &wait, &QEventLoop::quit);
    wait.exec();
    return {double(app.busy) / double(app.elapsed()), double(app.longest) / 1e9};
}

} // namespace

int main(int argc, char **argv)
{
    TimedApplication app(argc, argv);
    SimThread controller;
    if (controller.start({}, QHostAddress(QStringLiteral("127.0.0.1")), 23) == 0) {
        std::fprintf(stderr, "bench_tango_loop: no simulated controller on port 23\n");
        return 1;
    }
    WindowRig rig;
    if (!rig.configure(QStringLiteral("lvdriver stage1 127.0.0.1\nchannel stage1 0 X\npoll 100\n"
                                      "tango loopbench %1\n")
                           .arg(tangoPort)
                           .toUtf8()))
        return 1;
    Body &body = rig.build();
    body.show();
    QEventLoop settle;
    QTimer::singleShot(2s, &settle, &QEventLoop::quit);
    settle.exec();

    const Loop idle = timeLoop(app);
    std::vector<std::unique_ptr<QProcess>> clients;
    const QString script = QString::fromLatin1(client).arg(tangoPort).arg(
        std::chrono::duration_cast<std::chrono::seconds>(span).count() + 3);
    for (int i = 0; i < 20; ++i) {
        clients.push_back(std::make_unique<QProcess>());
        clients.back()->start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    }
    QEventLoop connecting;
    QTimer::singleShot(2s, &connecting, &QEventLoop::quit);
    connecting.exec();
    const Loop read = timeLoop(app);
    for (auto &process : clients)
        process->waitForFinished(10000);

    reportShareExcess(QStringLiteral("Tango, 20 clients at 100 Hz: event loop busy share"),
                      read.busyShare, idle.busyShare, 0.02);
    reportAtMost(QStringLiteral("Tango, 20 clients at 100 Hz: longest event"), read.longest,
                 idle.longest, Quantity::Seconds, 0.016);
    rig.reset();
    std::fflush(nullptr);
    // A Tango server ran, whose threads do not survive the normal end of a process.
    std::_Exit(0);
}

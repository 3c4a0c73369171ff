// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Command round trip: one axis command and its twelve read-back exchanges through LvDriver,
// beside the same thirteen exchanges made by a plain blocking socket client. Both talk to one
// simulated controller that answers at once on a thread of its own, one connection at a time.

#include "benchrun.h"
#include "figures.h"
#include "linkrig.h"

#include "plainclient.h"
#include <QScopeGuard>

#include "lvdriver.h"
#include "simthread.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

LinkRig *rig = nullptr;

// What a click on Go with an absolute target of 1 on the first axis sends.
const QByteArray exchanges[] = {"1PA1", "1TP?", "1AC?", "1VA?", "2TP?", "2AC?", "2VA?",
                                "3TP?", "3AC?", "3VA?", "4TP?", "4AC?", "4VA?"};
constexpr int exchangeCount = int(std::size(exchanges));

void driverRoundTrip(benchmark::State &state)
{
    LvDriver &link = rig->makeLink();
    SimThread *controller = &rig->controller();
    // The controller serves one connection at a time: the plain client's waits for this to end.
    const auto release = qScopeGuard([] { rig->dropLink(); });
    if (!rig->connectAndWait()) {
        state.SkipWithError("the link did not connect");
        return;
    }
    LvCtrlUi &axis = link.ctrlUi[0];
    auto *target = axis.findChild<QLineEdit *>(QStringLiteral("ValueToGo"));
    auto *absolute = axis.findChild<QCheckBox *>(QStringLiteral("GoAbs"));
    auto *go = axis.findChild<QAbstractButton *>(QStringLiteral("Go"));
    if (!target || !absolute || !go) {
        state.SkipWithError("the axis panel lacks ValueToGo, GoAbs or Go");
        return;
    }
    target->setText(QStringLiteral("1"));
    absolute->setChecked(true);

    controller->clearReceived();
    // Each click is followed by one pass of the event loop, as an operator's click is, so that
    // work the program leaves for later is counted too.
    for (auto _ : state) {
        go->click();
        QCoreApplication::processEvents();
    }

    const QList<QByteArray> received = controller->received();
    if (received.size() != exchangeCount * state.iterations()
        || received.value(0) != exchanges[0] + "\r\n")
        state.SkipWithError("the controller did not receive the expected command lines");
}

void plainRoundTrip(benchmark::State &state)
{
    SimThread *controller = &rig->controller();
    PlainClient client;
    // The greeting waits until the controller has let the previous connection go.
    if (!client.connectTo(controller->port()) || !client.exchange("*IDN?")) {
        state.SkipWithError("the plain client could not reach the controller");
        return;
    }
    controller->clearReceived();
    for (auto _ : state) {
        for (const QByteArray &command : exchanges) {
            if (!client.exchange(command)) {
                state.SkipWithError("the plain client lost its answer");
                return;
            }
        }
    }
    if (controller->received().size() != exchangeCount * state.iterations())
        state.SkipWithError("the controller did not receive the expected command lines");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    LinkRig bench;
    if (bench.startController() == 0)
        return 1;
    rig = &bench;

    benchmark::RegisterBenchmark("driver", driverRoundTrip)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("plain socket", plainRoundTrip)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);

    const auto medians = runBenchmarks(
        argc, argv,
        {QStringLiteral("--benchmark_repetitions=15"), QStringLiteral("--benchmark_min_time=0.2"),
         QStringLiteral("--benchmark_enable_random_interleaving=true"),
         QStringLiteral("--benchmark_report_aggregates_only=true")});
    if (!medians)
        return 1;
    const QString driver = QStringLiteral("driver");
    const QString plain = QStringLiteral("plain socket");
    if (!medians->contains(driver) || !medians->contains(plain))
        return 0;
    const double driverTime = medians->value(driver);
    const double plainTime = medians->value(plain);
    // Both sides wait for the same simulated controller, so this ratio moves with its reply
    // time: it is shown, and the goals are set on what the program adds per click and on the
    // work its own thread does.
    reportOnly(QStringLiteral("command round trip, 1 command + 12 read-backs"), driverTime,
               plainTime, Quantity::Seconds);
    reportAtMost(QStringLiteral("command round trip, the program's own time per click"),
                 driverTime - plainTime, plainTime, Quantity::Seconds, 150e-6);
    reportRatio(QStringLiteral("command round trip, main-thread CPU time per click"),
                medians->value(driver + cpuSuffix), medians->value(plain + cpuSuffix),
                Quantity::Seconds, 1.5);
    return 0;
}

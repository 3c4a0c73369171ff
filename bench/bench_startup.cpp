// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up scale: constructing and showing the main window with 1, 16, 64 and 256 configured
// controllers of four axis rows each, beside a plain grid of the same widgets built and shown
// by Qt alone. The controllers' addresses are on loopback with nothing listening there (the
// script runs this inside a private network namespace), so every link is refused at once.

#include "benchrun.h"
#include "figures.h"
#include "mainwindowinventory.h"
#include "showwindow.h"
#include "widgetinventory.h"
#include "windowrig.h"

#include "body.h"

#include <QApplication>
#include <QHash>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

const int sizes[] = {1, 16, 64, 256};
QHash<int, WidgetInventory> inventories;

void mainWindow(benchmark::State &state, int controllers)
{
    WindowRig rig;
    if (!rig.configure(controllersConfig(controllers))) {
        state.SkipWithError("the configuration cannot be written");
        return;
    }
    for (auto _ : state) {
        std::chrono::steady_clock::time_point end;
        const auto start = std::chrono::steady_clock::now();
        {
            Body body;
            if (!showAndPaint(body)) {
                state.SkipWithError("the main window was never painted");
                break;
            }
            end = std::chrono::steady_clock::now();
            if (body.links().size() != controllers) {
                state.SkipWithError("the main window has the wrong number of links");
                break;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        drainEvents();
    }
}

void plainGrid(benchmark::State &state, int controllers)
{
    const WidgetInventory &inventory = inventories[controllers];
    for (auto _ : state) {
        std::chrono::steady_clock::time_point end;
        const auto start = std::chrono::steady_clock::now();
        {
            QFrame window;
            inventory.build(window);
            if (!showAndPaint(window)) {
                state.SkipWithError("the grid was never painted");
                break;
            }
            end = std::chrono::steady_clock::now();
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        drainEvents();
    }
}

QString bodyCase(int controllers)
{
    return QStringLiteral("main window/%1").arg(controllers);
}

QString gridCase(int controllers)
{
    return QStringLiteral("plain grid/%1").arg(controllers);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);

    for (int controllers : sizes) {
        inventories.insert(controllers, mainWindowInventory(controllers));
        std::fprintf(stderr, "%d controllers: %d widgets, %d of them shown\n", controllers,
                     inventories[controllers].total(), inventories[controllers].visibleCount());
        benchmark::RegisterBenchmark(bodyCase(controllers).toStdString().c_str(), mainWindow,
                                     controllers)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(gridCase(controllers).toStdString().c_str(), plainGrid,
                                     controllers)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }

    const auto medians = runBenchmarks(
        argc, argv,
        {QStringLiteral("--benchmark_repetitions=9"), QStringLiteral("--benchmark_min_time=0.1"),
         QStringLiteral("--benchmark_enable_random_interleaving=true"),
         QStringLiteral("--benchmark_report_aggregates_only=true")});
    if (!medians)
        return 1;

    for (int controllers : sizes) {
        const QString body = bodyCase(controllers);
        const QString grid = gridCase(controllers);
        if (medians->contains(body) && medians->contains(grid))
            // Reported only: the forms' own style sheets and texts set this cost; what must
            // hold is that it grows no faster than the number of controllers.
            reportOnly(QStringLiteral("start-up, %1 controllers").arg(controllers),
                       medians->value(body), medians->value(grid), Quantity::Seconds);
    }
    const QString small = bodyCase(16);
    const QString large = bodyCase(256);
    if (medians->contains(small) && medians->contains(large))
        reportRatio(QStringLiteral("start-up per controller, 256 against 16"),
                    medians->value(large) / 256, medians->value(small) / 16, Quantity::Seconds,
                    1.3);
    return 0;
}

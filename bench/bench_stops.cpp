// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How soon stops reach the controllers: the main window with 16 simulated controllers of four
// axes each (port 23 of 127.0.0.1 to 127.0.0.16, so in a private network namespace), Escape
// pressed and a row's Stop clicked again and again. The figure is the time from the key press
// to the arrival of the last stop line at its controller, beside the first stop line's in the
// same press: with every stop written before any answer is awaited, the two lie close, whatever
// the controllers answer. Cases: all answer, all answer queries only, one silent in the middle.

#include "figures.h"
#include "linkrig.h"
#include "showwindow.h"
#include "windowrig.h"

#include "body.h"
#include "config.h"
#include "lvdriver.h"
#include "simthread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHostAddress>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int controllerCount = 16;
constexpr int presses = 9;
constexpr auto connectBound = 60s;
constexpr auto readBackBound = 30s;

QHostAddress address(int index)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(index + 1));
}

double seconds(Clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Waits until every controller has received `lines` lines and then nothing more for a while.
bool waitForLines(const std::vector<std::unique_ptr<SimThread>> &controllers,
                  const std::vector<qsizetype> &lines)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool all = true;
        for (size_t i = 0; i < controllers.size(); ++i)
            all = all && controllers[i]->received().size() >= lines[i];
        if (all)
            break;
        if (clock.elapsed() > readBackBound / 1ms)
            return false;
        QTest::qWait(5);
    }
    QTest::qWait(200);
    return true;
}

struct Arrivals
{
    double first = 0;
    double last = 0;
};

// The first and the last stop line's arrival after `pressed`, over the controllers given.
Arrivals arrivals(const std::vector<std::unique_ptr<SimThread>> &controllers,
                  const std::vector<int> &stopped, qsizetype stopsEach, Clock::time_point pressed)
{
    Arrivals seen{1e9, 0};
    for (const int i : stopped) {
        const QList<Clock::time_point> times = controllers[size_t(i)]->arrivals();
        for (qsizetype k = 0; k < stopsEach && k < times.size(); ++k) {
            const double after = seconds(times.at(k) - pressed);
            seen.first = std::min(seen.first, after);
            seen.last = std::max(seen.last, after);
        }
    }
    return seen;
}

struct Case
{
    const char *name;
    SimOptions all;
    bool oneSilent;
};

bool runCase(const Case &shape)
{
    const auto controllers = startControllers(controllerCount, address, 23, shape.all);
    if (controllers.empty())
        return false;
    WindowRig rig;
    if (!rig.configure(
            controllersConfig(controllerCount, [](int i) { return address(i).toString(); })
            + "stop %1ST\n"))
        return false;
    Body body;
    if (!showAndPaint(body))
        return false;
    for (LvDriver *link : body.links()) {
        if (!waitUntilConnected(*link, connectBound)) {
            std::fprintf(stderr, "%s: a link did not connect\n", shape.name);
            return false;
        }
    }
    QTest::qWait(300);
    if (shape.oneSilent) {
        SimOptions silent = shape.all;
        silent.silent = true;
        controllers[controllerCount / 2]->setOptions(silent);
    }
    const auto *grid = body.findChild<QGridLayout *>(QStringLiteral("CtrlLayout"));

    std::vector<double> escapeFirst, escapeLast, rowStop;
    for (int press = 0; press < presses; ++press) {
        for (const auto &controller : controllers)
            controller->clearReceived();
        std::vector<int> all(controllerCount);
        for (int i = 0; i < controllerCount; ++i)
            all[size_t(i)] = i;
        const Clock::time_point pressed = Clock::now();
        QTest::keyClick(&body, Qt::Key_Escape);
        std::vector<qsizetype> lines(controllers.size(), 4);
        if (!waitForLines(controllers, lines))
            return false;
        const Arrivals seen = arrivals(controllers, all, 4, pressed);
        escapeFirst.push_back(seen.first);
        escapeLast.push_back(seen.last);
        // The read-backs, before the next press.
        for (size_t i = 0; i < controllers.size(); ++i)
            lines[i] = shape.oneSilent && i == controllerCount / 2 ? 4 + 1 : 4 + 12;
        if (!waitForLines(controllers, lines))
            return false;

        // A row's Stop: the row of the controller after the silent one, its first axis.
        for (const auto &controller : controllers)
            controller->clearReceived();
        const int link = controllerCount / 2 + 1;
        const QLayoutItem *cell = grid->itemAtPosition(4 * link, 7);
        auto *stop = cell ? qobject_cast<QToolButton *>(cell->widget()) : nullptr;
        if (!stop)
            return false;
        const Clock::time_point clicked = Clock::now();
        QTest::mouseClick(stop, Qt::LeftButton);
        std::vector<qsizetype> one(controllers.size(), 0);
        one[size_t(link)] = 1;
        if (!waitForLines(controllers, one))
            return false;
        rowStop.push_back(arrivals(controllers, {link}, 1, clicked).last);
        one[size_t(link)] = 1 + 12;
        if (!waitForLines(controllers, one))
            return false;
    }
    const QString name = QString::fromLatin1(shape.name);
    reportExcess(QStringLiteral("stops: Escape, last of 64 against the first, %1").arg(name),
                 median(escapeLast), median(escapeFirst), Quantity::Seconds, 0.005);
    reportAtMost(QStringLiteral("stops: a row's Stop after the click, %1").arg(name),
                 median(rowStop), median(escapeFirst), Quantity::Seconds, 0.002);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    SimOptions queriesOnly;
    queriesOnly.noSetAnswer = true;
    const Case cases[] = {
        {"all answer", {}, false}, {"queries only", queriesOnly, false}, {"one silent", {}, true}};
    bool ran = true;
    for (const Case &shape : cases) {
        std::fprintf(stderr, "bench_stops: %s\n", shape.name);
        ran = runCase(shape) && ran;
        drainEvents();
    }
    return ran ? 0 : 1;
}

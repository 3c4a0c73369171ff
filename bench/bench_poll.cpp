// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Position polling as the operator feels it: how much of the time the main window's event loop
// is free, its longest stall, its CPU time and how old a shown position is, beside a floor: a
// bare client that does only the same polling of the same simulated controllers from one event
// loop, with no window. The controllers answer after a delay, as real ones behind a serial
// bridge do, each on a thread of its own on port 23 of its own loopback address, so that the
// benchmark runs in a private network namespace. Each case runs with the axes at rest, where
// the window shows nothing new and only polling costs, and with every axis creeping at 1 unit/s,
// where every answer changes a field and a shown position tells when the controller read it.

#include "figures.h"
#include "linkrig.h"
#include "procstat.h"
#include "showwindow.h"
#include "windowrig.h"

#include "body.h"
#include "config.h"
#include "lvdriver.h"
#include "positionpoller.h"
#include "simthread.h"

#include "timedapplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QLineEdit>
#include <QScrollArea>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto answerDelay = 5ms;
constexpr auto lateDelay = 900ms; // of the late controller: inside the answer timeout
constexpr auto settle = 1500ms;   // after every link has connected and read back
constexpr auto measured = 4s;
constexpr auto sampleInterval = 20ms;
constexpr auto latenessInterval = 4ms;
constexpr auto connectBound = 120s;
constexpr int repetitions = 3; // at rest; creeping, once
constexpr int axes = LvDriver::axisCount;

struct Case
{
    const char *name;
    int controllers;
    std::chrono::milliseconds period;
    bool faulty; // controller 0 silent, controller 1 late
};

QHostAddress address(int index)
{
    return QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + index / 250).arg(1 + index % 250));
}

qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool runFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    return loop.exec() == 0;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TimedApplication *timedApp()
{
    return static_cast<TimedApplication *>(qApp);
}

struct Figures
{
    double free = 0;    // share of the time
    double longest = 0; // s
    double p99 = 0;     // s, of how late a timer that should fire every few ms fires
    double cpu = 0;     // s of main-thread CPU per s
    double ageMax = 0;  // s, of the answering controllers
    double ageMedian = 0;
    qint64 resident = 0; // bytes, at the end of the measurement
};

// Where each creeping axis stood when: its position reads as the seconds since its move began.
struct Creep
{
    std::vector<qint64> movedAt; // per controller, on monotonicNanoseconds()
};

// Sets every axis creeping, or only asks where they are; false when a controller does not
// answer.
bool startCreep(int controllers, bool moving, Creep &creep)
{
    creep.movedAt.assign(size_t(controllers), 0);
    for (int i = 0; i < controllers; ++i) {
        QTcpSocket socket;
        socket.connectToHost(address(i), 23);
        if (!socket.waitForConnected(3000))
            return false;
        QByteArray setUp;
        for (int axis = 1; axis <= axes; ++axis)
            setUp += QByteArray::number(axis) + "AC1000\r\n" + QByteArray::number(axis) + "VA1\r\n";
        QByteArray moves;
        for (int axis = 1; axis <= axes; ++axis)
            moves += QByteArray::number(axis) + (moving ? "PA100000\r\n" : "TP?\r\n");
        socket.write(setUp);
        socket.flush();
        int answers = 0;
        const auto take = [&](int until) {
            const QDeadlineTimer deadline(3s);
            while (answers < until && !deadline.hasExpired()) {
                while (socket.canReadLine()) {
                    socket.readLine();
                    ++answers;
                }
                if (answers < until)
                    socket.waitForReadyRead(100);
            }
            return answers >= until;
        };
        if (!take(2 * axes))
            return false;
        creep.movedAt[size_t(i)] = monotonicNanoseconds();
        if (!qEnvironmentVariableIsSet("AT_REST"))
            socket.write(moves);
        else
            socket.write("1TP?\r\n2TP?\r\n3TP?\r\n4TP?\r\n");
        socket.flush();
        if (!take(3 * axes))
            return false;
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(1000);
    }
    return true;
}

// How old the positions shown now are, for the controllers given: seconds since each was read.
void sampleAges(const Creep &creep, const std::function<QString(int, int)> &shown,
                const std::vector<int> &answering, std::vector<double> &ages)
{
    const qint64 now = monotonicNanoseconds();
    for (const int i : answering) {
        for (int axis = 1; axis <= axes; ++axis) {
            bool ok = false;
            const double position = shown(i, axis).trimmed().toDouble(&ok);
            // Acceleration to 1 unit/s takes a millisecond; the position counts from there.
            if (ok)
                ages.push_back(double(now - creep.movedAt[size_t(i)]) * 1e-9 - position - 0.0005);
        }
    }
}

// Runs the measured window with probes that sample the shown positions.
Figures measure(const Creep &creep, const std::function<QString(int, int)> &shown,
                const std::vector<int> &answering)
{
    std::vector<double> ages;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &sampler,
                     [&] { sampleAges(creep, shown, answering, ages); });
    timedApp()->probe = &sampler;
    sampler.start(sampleInterval);
    // What an operator's key press would wait for: how late a precise timer fires, as a
    // distribution rather than only the longest event.
    std::vector<double> late;
    QTimer lateness;
    lateness.setTimerType(Qt::PreciseTimer);
    QElapsedTimer since;
    QObject::connect(&lateness, &QTimer::timeout, &lateness, [&] {
        const qint64 now = since.nsecsElapsed();
        late.push_back(std::max<double>(0, double(now - latenessInterval.count() * 1000000))
                       * 1e-9);
        since.start();
    });
    timedApp()->lateness = &lateness;
    since.start();
    lateness.start(latenessInterval);
    const qint64 cpuBefore = threadCpuNanoseconds();
    timedApp()->startTiming();
    runFor(measured);
    const qint64 total = timedApp()->elapsed();
    Figures figures;
    figures.cpu = double(threadCpuNanoseconds() - cpuBefore) / double(total);
    figures.free = 1.0 - double(timedApp()->busy) / double(total);
    figures.longest = double(timedApp()->longest) * 1e-9;
    figures.resident = residentBytes();
    sampler.stop();
    lateness.stop();
    timedApp()->probe = nullptr;
    timedApp()->lateness = nullptr;
    if (!late.empty()) {
        std::sort(late.begin(), late.end());
        figures.p99 = late[std::min(late.size() - 1, late.size() * 99 / 100)];
    }
    if (!ages.empty()) {
        figures.ageMax = *std::max_element(ages.begin(), ages.end());
        figures.ageMedian = median(ages);
    }
    return figures;
}

// The window as an operator has it, every axis a row; false when its links do not connect.
bool measureWindow(const Case &shape, bool polling, const Creep &creep,
                   const std::vector<int> &answering, Figures &figures)
{
    WindowRig rig;
    if (!rig.configure(
            controllersConfig(shape.controllers, [](int i) { return address(i).toString(); })
            + (polling ? "poll " + QByteArray::number(qint64(shape.period.count())) + '\n'
                       : QByteArray())))
        return false;
    Body body;
    if (!showAndPaint(body))
        return false;
    const QList<LvDriver *> links = body.links();
    for (LvDriver *link : links) {
        if (!waitUntilConnected(*link, connectBound))
            return false;
    }
    runFor(settle);
    // The rows' position fields, in the order of the rows: controller by controller, axis by
    // axis, as the configuration lists them.
    const QList<QLineEdit *> values = body.findChildren<QLineEdit *>(QStringLiteral("Value"));
    if (values.size() != shape.controllers * axes)
        return false;
    // What the operator sees: rows scrolled out of the window show their readings only once
    // scrolled in, so only the rows in view count.
    const auto *area = body.findChild<QScrollArea *>(QStringLiteral("ContentScroll"));
    const auto shown = [&values, area](int i, int axis) {
        QLineEdit *const field = values.at(i * axes + axis - 1);
        if (area) {
            const QRect seen(-area->widget()->pos(), area->viewport()->size());
            if (!QRect(field->mapTo(area->widget(), QPoint()), field->size()).intersects(seen))
                return QString();
        }
        return field->text();
    };
    figures = measure(creep, shown, answering);
    for (const int i : answering) {
        if (links.at(i)->pollingPaused()) {
            std::fprintf(stderr, "polling paused on an answering controller\n");
            return false;
        }
    }
    return true;
}

// The floor: one socket per controller asking the same questions every period, all together,
// and keeping the answers; nothing shown, nothing else asked.
class FloorClient : public QObject
{
public:
    struct Link
    {
        QTcpSocket socket;
        QTimer timer;
        int awaiting = 0;
        std::array<QString, axes> values;
    };

    FloorClient(int controllers, std::chrono::milliseconds period)
    {
        static const QByteArray questions = "1TP?\r\n2TP?\r\n3TP?\r\n4TP?\r\n";
        for (int i = 0; i < controllers; ++i) {
            links.push_back(std::make_unique<Link>());
            Link *link = links.back().get();
            link->timer.setInterval(period);
            QObject::connect(&link->timer, &QTimer::timeout, this, [link] {
                if (link->awaiting > 0)
                    return;
                link->awaiting = axes;
                link->socket.write(questions);
                link->socket.flush();
            });
            QObject::connect(&link->socket, &QTcpSocket::readyRead, this, [link] {
                while (link->socket.canReadLine()) {
                    const QByteArray line = link->socket.readLine();
                    if (link->awaiting > 0) {
                        link->values[size_t(axes - link->awaiting)] = QString::fromUtf8(line);
                        --link->awaiting;
                    }
                }
            });
            QObject::connect(&link->socket, &QTcpSocket::connected, &link->timer,
                             qOverload<>(&QTimer::start));
            link->socket.connectToHost(address(i), 23);
        }
    }

    bool connectAll()
    {
        const QDeadlineTimer deadline(connectBound);
        while (!deadline.hasExpired()) {
            if (std::all_of(links.cbegin(), links.cend(), [](const auto &link) {
                    return link->socket.state() == QAbstractSocket::ConnectedState;
                }))
                return true;
            runFor(50ms);
        }
        return false;
    }

    QString value(int i, int axis) const { return links[size_t(i)]->values[size_t(axis - 1)]; }

    std::vector<std::unique_ptr<Link>> links;
};

bool measureFloor(const Case &shape, bool moving, const Creep &creep,
                  const std::vector<int> &answering, Figures &figures)
{
    // The window asks a controller whose axes move every trackPeriod; so does the floor then.
    const auto period =
        moving ? std::min(shape.period, std::chrono::milliseconds(PositionPoller::trackPeriod))
               : shape.period;
    FloorClient floor(shape.controllers, period);
    if (!floor.connectAll())
        return false;
    runFor(settle);
    figures = measure(
        creep, [&floor](int i, int axis) { return floor.value(i, axis); }, answering);
    return true;
}

struct CaseFigures
{
    Figures window;
    Figures floor;
};

Figures medianOf(const std::vector<Figures> &runs)
{
    const auto of = [&runs](double Figures::*member) {
        std::vector<double> values;
        for (const Figures &run : runs)
            values.push_back(run.*member);
        return median(values);
    };
    Figures result;
    result.free = of(&Figures::free);
    result.longest = of(&Figures::longest);
    result.p99 = of(&Figures::p99);
    result.cpu = of(&Figures::cpu);
    result.ageMax = of(&Figures::ageMax);
    result.ageMedian = of(&Figures::ageMedian);
    std::vector<double> resident;
    for (const Figures &run : runs)
        resident.push_back(double(run.resident));
    result.resident = qint64(median(resident));
    return result;
}

void print(const char *what, const Figures &figures)
{
    std::fprintf(stderr,
                 "  %s: free %.4f, longest %.2f ms, p99 late %.2f ms, cpu %.4f, age max %.1f ms "
                 "median %.1f ms, resident %.1f MiB\n",
                 what, figures.free, figures.longest * 1e3, figures.p99 * 1e3, figures.cpu,
                 figures.ageMax * 1e3, figures.ageMedian * 1e3,
                 double(figures.resident) / (1024 * 1024));
}

// Runs one case; false when it could not be measured. `unpolledResident`, when given, also
// measures the same window without polling.
bool runCase(const Case &shape, bool moving, CaseFigures &result, qint64 *unpolledResident)
{
    std::fprintf(stderr, "== %s, axes %s\n", shape.name, moving ? "creeping" : "at rest");
    SimOptions options;
    options.answerDelay = answerDelay;
    const auto controllers = startControllers(shape.controllers, address, 23, options);
    if (controllers.empty())
        return false;
    Creep creep;
    if (!startCreep(shape.controllers, moving, creep)) {
        std::fprintf(stderr, "a controller did not take the creep commands\n");
        return false;
    }
    std::vector<int> answering;
    for (int i = 0; i < shape.controllers; ++i) {
        if (!shape.faulty || i > 1)
            answering.push_back(i);
    }
    if (shape.faulty) {
        SimOptions silent = options;
        silent.silent = true;
        controllers[0]->setOptions(silent);
        SimOptions late = options;
        late.answerDelay = lateDelay;
        controllers[1]->setOptions(late);
    }

    std::vector<Figures> windows;
    std::vector<Figures> floors;
    for (int repetition = 0; repetition < (moving ? 1 : repetitions); ++repetition) {
        // Alternating, so that both see the machine's quiet and busy moments alike.
        for (const bool window : {repetition % 2 == 0, repetition % 2 != 0}) {
            Figures figures;
            const bool ok = window ? measureWindow(shape, true, creep, answering, figures)
                                   : measureFloor(shape, moving, creep, answering, figures);
            if (!ok) {
                std::fprintf(stderr, "the %s did not connect to every controller\n",
                             window ? "window" : "floor client");
                return false;
            }
            print(window ? "window" : "floor ", figures);
            (window ? windows : floors).push_back(figures);
            drainEvents();
        }
    }
    result.window = medianOf(windows);
    result.floor = medianOf(floors);
    if (unpolledResident) {
        Figures unpolled;
        if (!measureWindow(shape, false, creep, answering, unpolled))
            return false;
        print("window without polling", unpolled);
        *unpolledResident = unpolled.resident;
    }
    return true;
}

void reportCase(const Case &shape, const CaseFigures &atRest, const CaseFigures &creeping)
{
    const QString name = QString::fromLatin1(shape.name);
    // A thousand controllers' questions and answers alone take about a tenth of the loop.
    const double freeGoal = shape.controllers >= 1000 ? 0.95 : 0.97;
    reportShareAtLeast(QStringLiteral("polling %1, at rest: event loop free").arg(name),
                       atRest.window.free, atRest.floor.free, freeGoal);
    reportAtMost(QStringLiteral("polling %1, at rest: longest stall").arg(name),
                 atRest.window.longest, atRest.floor.longest, Quantity::Seconds, 0.004);
    reportRatio(QStringLiteral("polling %1, at rest: main-thread CPU").arg(name), atRest.window.cpu,
                atRest.floor.cpu, Quantity::Seconds, 1.5);
    reportShareAtLeast(QStringLiteral("polling %1, creeping: event loop free").arg(name),
                       creeping.window.free, creeping.floor.free, freeGoal);
    reportAtMost(QStringLiteral("polling %1, creeping: longest stall").arg(name),
                 creeping.window.longest, creeping.floor.longest, Quantity::Seconds, 0.016);
    reportAtMost(QStringLiteral("polling %1, creeping: p99 of a 4 ms timer's lateness").arg(name),
                 creeping.window.p99, creeping.floor.p99, Quantity::Seconds, 0.016);
    reportRatio(QStringLiteral("polling %1, creeping: main-thread CPU").arg(name),
                creeping.window.cpu, creeping.floor.cpu, Quantity::Seconds, 1.5);
    const double ageLimit = std::chrono::duration<double>(2 * shape.period + answerDelay).count();
    reportAtMost(QStringLiteral("polling %1, creeping: oldest shown position").arg(name),
                 creeping.window.ageMax, creeping.floor.ageMax, Quantity::Seconds, ageLimit);
}

} // namespace

int main(int argc, char **argv)
{
    // Every controller costs this process a few descriptors on each side of its connection.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    TimedApplication app(argc, argv);

    const Case plain{"64 x 4 every 100 ms", 64, 100ms, false};
    const Case many{"256 x 4 every 250 ms", 256, 250ms, false};
    const Case faulty{"64 x 4 every 100 ms, one silent, one late", 64, 100ms, true};
    const Case huge{"1000 x 4 every 250 ms", 1000, 250ms, false};

    struct Run
    {
        const Case &shape;
        CaseFigures atRest;
        CaseFigures creeping;
    };
    Run runs[] = {{plain, {}, {}}, {many, {}, {}}, {faulty, {}, {}}, {huge, {}, {}}};
    qint64 unpolledResident = 0;
    // A case number, 1 to 4, runs that case alone, without the figures that compare cases.
    const int only = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    for (Run &run : runs) {
        if (only > 0 && &run != &runs[only - 1])
            continue;
        const bool memory = &run.shape == &many;
        if (!runCase(run.shape, false, run.atRest, memory ? &unpolledResident : nullptr)
            || !runCase(run.shape, true, run.creeping, nullptr)) {
            config = Config();
            return 1;
        }
    }
    if (only > 0) {
        reportCase(runs[only - 1].shape, runs[only - 1].atRest, runs[only - 1].creeping);
        config = Config();
        return 0;
    }
    for (const Run &run : runs)
        reportCase(run.shape, run.atRest, run.creeping);
    // The answering controllers' figures with a silent and a late one beside them, against the
    // same without.
    reportShareOnly(QStringLiteral("polling, one silent and one late: event loop free, at rest"),
                    runs[2].atRest.window.free, runs[0].atRest.window.free);
    reportOnly(QStringLiteral("polling, one silent and one late: others' oldest position"),
               runs[2].creeping.window.ageMax, runs[0].creeping.window.ageMax, Quantity::Seconds);
    reportOnly(QStringLiteral("polling, one silent and one late: others' median position age"),
               runs[2].creeping.window.ageMedian, runs[0].creeping.window.ageMedian,
               Quantity::Seconds);
    reportRatio(QStringLiteral("polling 256 x 4, at rest: resident set against no polling"),
                double(runs[1].atRest.window.resident), double(unpolledResident), Quantity::Bytes,
                1.10);

    config = Config();
    return 0;
}

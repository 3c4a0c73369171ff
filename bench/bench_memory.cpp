// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Memory: the peak resident memory per controller of the main window with 64 controllers (not
// listening), beside a plain grid of the same widgets, and the growth of a link's memory over
// 10,000 commands against the simulated controller, with the pane's text beside it: the pane
// is the one part that keeps what it is given.
//
// Each window is measured in a child process of its own, so that one does not live in memory
// the other freed; the child prints its reading and the parent reports the figures.

#include "figures.h"
#include "linkrig.h"
#include "mainwindowinventory.h"
#include "procstat.h"
#include "showwindow.h"
#include "widgetinventory.h"
#include "windowrig.h"

#include "body.h"
#include "lvdriver.h"
#include "simthread.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QProcess>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>
#include <optional>

namespace {

constexpr int controllers = 64;
constexpr int commandCount = 10000;
// Commands before the count starts, so that buffers and pools that reach their working size
// once are not taken for growth.
constexpr int warmUpCommands = 500;
// Growth outside the pane over all the commands that is still not growth per command: what
// malloc keeps in its free lists and rounding, far below one byte per command.
constexpr double outsidePaneLimit = 64 * 1024;
constexpr int childTimeoutMs = 120000;

const QString childFlag = QStringLiteral("--measure");

const QByteArray queries[] = {"1TP?", "1AC?", "1VA?", "2TP?", "2AC?", "2VA?",
                              "3TP?", "3AC?", "3VA?", "4TP?", "4AC?", "4VA?"};

// Fonts, style and plugins come with the first widget a process shows; they are no
// controller's cost.
void warmUp()
{
    QFrame window;
    new QLineEdit(&window);
    new QTextEdit(&window);
    showAndPaint(window);
}

// Resident growth while `build` makes and shows a window, at its peak.
qint64 peakGrowth(const std::function<void(QWidget *&)> &build)
{
    warmUp();
    drainEvents();
    const bool peakReset = resetPeakResident();
    const qint64 before = residentBytes();
    QWidget *window = nullptr;
    build(window);
    if (!window || !showAndPaint(*window))
        return -1;
    const qint64 after = peakReset ? peakResidentBytes() : residentBytes();
    delete window;
    return after - before;
}

int measureInChild(const QString &what, const QString &inventory)
{
    qint64 growth = -1;
    if (what == QLatin1String("window")) {
        WindowRig rig;
        if (rig.configure(controllersConfig(controllers)))
            growth = peakGrowth([](QWidget *&window) { window = new Body; });
    } else {
        const WidgetInventory widgets = WidgetInventory::fromText(inventory);
        growth = peakGrowth([&](QWidget *&window) {
            auto *frame = new QFrame;
            widgets.build(*frame);
            window = frame;
        });
    }
    if (growth < 0)
        return 1;
    std::printf("%lld\n", static_cast<long long>(growth));
    return 0;
}

std::optional<qint64> runChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(childTimeoutMs) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0)
        return std::nullopt;
    bool ok = false;
    const qint64 value = child.readAllStandardOutput().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

struct Growth
{
    qint64 resident = 0;
    qint64 heap = 0;
    qint64 heapOutsidePane = 0;
    qint64 paneBytes = 0;
};

// Sends `count` console commands through the link, the controller's record of them kept short.
bool sendCommands(LvDriver &link, SimThread &controller, int count)
{
    for (int i = 0; i < count; ++i) {
        if (link.sendCmd(QString::fromLatin1(queries[i % std::size(queries)])).isEmpty())
            return false;
        if (i % 100 == 99)
            controller.clearReceived();
    }
    controller.clearReceived();
    return true;
}

std::optional<Growth> commandGrowth()
{
    LinkRig rig;
    if (rig.startController() == 0)
        return std::nullopt;
    LvDriver &link = rig.makeLink();
    SimThread &controller = rig.controller();
    if (!rig.connectAndWait()) {
        std::fprintf(stderr, "the link did not connect\n");
        return std::nullopt;
    }
    auto *pane = link.driverUi.findChild<QTextEdit *>(QStringLiteral("Responce"));
    if (!pane || !sendCommands(link, controller, warmUpCommands))
        return std::nullopt;
    pane->clear();
    drainEvents();

    Growth growth;
    const qint64 residentBefore = residentBytes();
    const qint64 heapBefore = heapInUseBytes();
    if (!sendCommands(link, controller, commandCount)) {
        std::fprintf(stderr, "a command went unanswered\n");
        return std::nullopt;
    }
    drainEvents();
    growth.resident = residentBytes() - residentBefore;
    growth.heap = heapInUseBytes() - heapBefore;
    growth.paneBytes = pane->toPlainText().size() * qsizetype(sizeof(QChar));
    // The pane's document goes with all it holds (clear() keeps the capacity of its fragment
    // tables); what stays grew elsewhere.
    pane->setDocument(new QTextDocument(pane));
    drainEvents();
    growth.heapOutsidePane = heapInUseBytes() - heapBefore;
    return growth;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype flag = arguments.indexOf(childFlag);
    if (flag >= 0)
        return measureInChild(arguments.value(flag + 1), arguments.value(flag + 2));

    const WidgetInventory inventory = mainWindowInventory(controllers);
    std::fprintf(stderr, "%d controllers: %d widgets, %d of them shown\n", controllers,
                 inventory.total(), inventory.visibleCount());
    const auto window = runChild({childFlag, QStringLiteral("window")});
    const auto grid = runChild({childFlag, QStringLiteral("grid"), inventory.toText()});
    if (!window || !grid) {
        std::fprintf(stderr, "a measuring child process failed\n");
        return 1;
    }
    const auto growth = commandGrowth();
    if (!growth)
        return 1;

    reportOnly(QStringLiteral("peak resident per controller, %1 controllers").arg(controllers),
               double(*window) / controllers, double(*grid) / controllers, Quantity::Bytes);
    // Beside the pane's text: how much of what grew the pane holds.
    reportOnly(QStringLiteral("resident growth over %1 commands, against the pane's text")
                   .arg(commandCount),
               double(growth->resident), double(growth->paneBytes), Quantity::Bytes);
    reportOnly(
        QStringLiteral("heap growth over %1 commands, against the pane's text").arg(commandCount),
        double(growth->heap), double(growth->paneBytes), Quantity::Bytes);
    reportExcess(QStringLiteral("heap growth over %1 commands outside the pane").arg(commandCount),
                 double(growth->heapOutsidePane), 0, Quantity::Bytes, outsidePaneLimit);
    return 0;
}

// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Escape and a row's Stop in the real window, against eight simulated controllers of four axes
// on 127.0.0.1 to 127.0.0.8, port 23, one of which may have a habit of its own: every stop line
// reaches its controller moments after the key press or the click, whatever the others answer;
// each pane shows each stop with its answer, and each controller is read back once afterwards.

#include "body.h"
#include "config.h"
#include "lvdriver.h"
#include "problems.h"
#include "simthread.h"
#include "transcript.h"
#include "windowmanager.h"
#include "windowrig.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <array>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using transcript::readBackLines;

Q_DECLARE_METATYPE(SimOptions)

namespace {

constexpr int controllerCount = 8;
constexpr int oddOne = 3; // the controller with a habit, in the middle
constexpr auto windowBound = WindowRig::windowBound;
// Stops go out at once; this only leaves room for a busy machine and the sanitizers. Sent in
// turn, each waiting for its answer, the last stop would come seconds late.
constexpr auto stopBound = 500ms;
// A read-back of a controller that answers 900 ms late takes 12 of those.
constexpr auto readBackBound = 30s;

QHostAddress address(int index)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(index + 1));
}

QByteArray stopLine(int axis)
{
    return QByteArray::number(axis) + "ST\r\n";
}

} // namespace

class tst_Stops : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void stopsGoOutAtOnce_data();
    void stopsGoOutAtOnce();

private:
    void openWindow(const SimOptions &odd);
    QString pane(int link) const;

    WindowManager windowManager;
    std::array<SimThread, controllerCount> controllers;
    WindowRig window;
    Body *body = nullptr; // the rig's, while it has one
};

void tst_Stops::initTestCase()
{
    QVERIFY2(windowManager.start(), qPrintable(windowManager.errorString()));
}

void tst_Stops::cleanup()
{
    window.reset();
    body = nullptr;
    for (SimThread &controller : controllers)
        controller.stop();
}

void tst_Stops::openWindow(const SimOptions &odd)
{
    QByteArray text = "stop %1ST\n";
    for (int i = 0; i < controllerCount; ++i) {
        const quint16 port = controllers[size_t(i)].start({}, address(i), 23);
        QVERIFY2(port == 23, qPrintable(controllers[size_t(i)].errorString()));
        text +=
            "lvdriver c" + QByteArray::number(i) + ' ' + address(i).toString().toLatin1() + '\n';
        for (int channel = 0; channel < 4; ++channel)
            text += "channel c" + QByteArray::number(i) + ' ' + QByteArray::number(channel) + " A"
                    + QByteArray::number(4 * i + channel) + '\n';
    }
    QVERIFY(window.configure(text));
    body = &window.build();
    QVERIFY(window.show());
    for (int i = 0; i < controllerCount; ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(controllers[size_t(i)].received(), transcript::connectLines(),
                                  int(windowBound / 1ms));
        controllers[size_t(i)].clearReceived();
    }
    controllers[oddOne].setOptions(odd);
}

QString tst_Stops::pane(int link) const
{
    return body->links()
        .at(link)
        ->driverUi.findChild<QTextEdit *>(QStringLiteral("Responce"))
        ->toPlainText();
}

void tst_Stops::stopsGoOutAtOnce_data()
{
    QTest::addColumn<SimOptions>("odd");
    QTest::addColumn<bool>("escape");       // or a row's Stop
    QTest::addColumn<QString>("oddAnswer"); // what the odd one's pane shows after each stop
    QTest::addColumn<bool>("allQueriesOnly");

    SimOptions o;
    const QString ok = QStringLiteral("OK");
    const QString none = QStringLiteral(" (no answer in time)");
    for (const bool escape : {true, false}) {
        const char *how = escape ? "Escape" : "row Stop";
        o = {};
        QTest::addRow("%s, all answer", how) << o << escape << ok << false;
        o = {};
        o.noSetAnswer = true;
        QTest::addRow("%s, all answer queries only", how) << o << escape << none << true;
        o = {};
        o.silent = true;
        QTest::addRow("%s, one silent in the middle", how) << o << escape << none << false;
        o = {};
        o.answerDelay = 900ms;
        QTest::addRow("%s, one 900 ms late", how) << o << escape << ok << false;
    }
}

void tst_Stops::stopsGoOutAtOnce()
{
    QFETCH(SimOptions, odd);
    QFETCH(bool, escape);
    QFETCH(QString, oddAnswer);
    QFETCH(bool, allQueriesOnly);
    openWindow(odd);
    if (QTest::currentTestFailed())
        return;
    if (allQueriesOnly) {
        for (SimThread &controller : controllers)
            controller.setOptions(odd);
    }

    // The odd one's row first, then the next controller's: the second click must not wait
    // for the odd one's answer.
    QList<int> stopped; // controllers sent to, in order
    const auto pressed = std::chrono::steady_clock::now();
    if (escape) {
        QTest::keyClick(body, Qt::Key_Escape);
        for (int i = 0; i < controllerCount; ++i)
            stopped << i;
    } else {
        const auto *grid = body->findChild<QGridLayout *>(QStringLiteral("CtrlLayout"));
        QVERIFY(grid);
        for (const int link : {oddOne, oddOne + 1}) {
            // The row of the controller's axis 2; Stop follows Go.
            const QLayoutItem *cell = grid->itemAtPosition(4 * link + 1, 7);
            auto *stop = cell ? qobject_cast<QToolButton *>(cell->widget()) : nullptr;
            QVERIFY(stop && stop->objectName() == QLatin1String("Stop"));
            QTest::mouseClick(stop, Qt::LeftButton);
            stopped << link;
        }
    }

    for (const int i : std::as_const(stopped)) {
        SimThread &controller = controllers[size_t(i)];
        const QByteArrayList stops =
            escape ? QByteArrayList{stopLine(1), stopLine(2), stopLine(3), stopLine(4)}
                   : QByteArrayList{stopLine(2)};
        QTRY_VERIFY_WITH_TIMEOUT(controller.received().size() >= stops.size(), 5000);
        QCOMPARE(controller.received().mid(0, stops.size()), stops);
        for (qsizetype k = 0; k < stops.size(); ++k) {
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                controller.arrivals().at(k) - pressed);
            QVERIFY2(took <= stopBound, qPrintable(QStringLiteral("controller %1, stop %2: %3 ms")
                                                       .arg(i)
                                                       .arg(k + 1)
                                                       .arg(took.count())));
        }
    }

    // Then one read-back each; a silent controller leaves its first question unanswered.
    for (const int i : std::as_const(stopped)) {
        const qsizetype stops = escape ? 4 : 1;
        const QByteArrayList after =
            i == oddOne && odd.silent ? QByteArrayList{"1TP?\r\n"} : readBackLines();
        QTRY_COMPARE_WITH_TIMEOUT(controllers[size_t(i)].received().mid(stops), after,
                                  int(readBackBound / 1ms));
        const QString answer = i == oddOne || allQueriesOnly ? oddAnswer : QStringLiteral("OK");
        for (int axis = 1; axis <= 4; ++axis) {
            if (!escape && axis != 2)
                continue;
            const QString shown = QStringLiteral("%1ST%2\n").arg(axis).arg(answer);
            QVERIFY2(pane(i).contains(shown), qPrintable(pane(i).right(400)));
        }
    }
    // Nothing went to a controller that was not stopped.
    for (int i = 0; i < controllerCount; ++i) {
        if (!stopped.contains(i))
            QCOMPARE(controllers[size_t(i)].received(), QByteArrayList());
    }
}

QTEST_MAIN(tst_Stops)
#include "tst_stops.moc"

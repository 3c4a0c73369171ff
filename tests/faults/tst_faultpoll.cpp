// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Position polling under the faults a controller link meets: no field ever shows a line that
// was not its own answer, polling says nothing in the pane but that it paused or resumed, an
// operator's command still gets its own answer, and the link ends healthy.

#include "linkrig.h"
#include "lvdriver.h"
#include "simcontroller.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SimOptions)

namespace {

constexpr auto pollPeriod = 100ms;
constexpr auto underFault = 1500ms;

void pollAxes(LvDriver &link, int axes = LvDriver::axisCount)
{
    link.setPollPeriod(pollPeriod);
    for (int axis = 1; axis <= axes; ++axis)
        link.setAxisConfigured(axis);
}

// What polling may put in the pane: that it paused on a question, or resumed. Its questions
// are never reported as not sent.
bool pollingSaysOnlyItsTwoLines(const QString &pane)
{
    static const QRegularExpression unwanted(
        QStringLiteral("^(Not sent.*TP\\?.*|(?!Polling paused: no answer to [1-4]TP\\?$|Polling "
                       "resumed$)Polling.*)$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch found = unwanted.match(pane);
    if (found.hasMatch())
        qWarning("the pane says: %s", qPrintable(found.captured()));
    return !found.hasMatch();
}

} // namespace

class tst_FaultPoll : public QObject
{
    Q_OBJECT

private slots:
    void pollingUnderFaults_data();
    void pollingUnderFaults();
    void floodIsNotReportedAsPolling();
    void commandWaitsForPollAnswers();
    void dropDuringAQuestionIsNoPause();
    void statusLinesNeverBecomePositions();
};

void tst_FaultPoll::pollingUnderFaults_data()
{
    QTest::addColumn<SimOptions>("options");
    QTest::addColumn<bool>("fromConnect"); // the fault is there when the link connects
    QTest::addColumn<QString>("lineEnd");  // of the controller's answers
    QTest::addColumn<bool>("pauses");      // polling must pause on it
    QTest::addColumn<int>("axes");         // polled

    SimOptions o;
    o.flood = 5000;
    QTest::newRow("flood of unsolicited lines") << o << true << "\r\n" << false << 4;
    o = {};
    o.answerDelay = 1200ms;
    QTest::newRow("late answers") << o << false << "\r\n" << true << 4;
    // The connection's "*IDN?" goes unanswered: its answer, 1.2 s late, comes after the first
    // position question could go out, and must not be taken for its answer.
    QTest::newRow("late answers from the start") << o << true << "\r\n" << true << 1;
    o = {};
    o.silent = true;
    QTest::newRow("silent") << o << false << "\r\n" << true << 4;
    o = {};
    o.crOnly = true;
    QTest::newRow("lone CR line ends") << o << true << "\r" << false << 4;
    o = {};
    o.longLine = 200000;
    QTest::newRow("long line on connect") << o << true << "\r\n" << false << 4;
    o = {};
    o.doubleAnswer = true;
    QTest::newRow("second line with each answer") << o << true << "\r\n" << false << 4;
    o.extraAfter = 5ms;
    QTest::newRow("second line 5 ms after each answer") << o << true << "\r\n" << false << 4;
    o = {};
    o.splitBytes = 1;
    o.splitGap = 3ms;
    o.splitKeepsLineEnds = true;
    QTest::newRow("answers in single bytes") << o << false << "\r\n" << false << 4;
    o = {};
    o.blankLineFirst = true;
    QTest::newRow("blank line before answers") << o << false << "\r\n" << false << 4;
    o = {};
    o.closeAfter = 40;
    QTest::newRow("drops after 40 commands") << o << false << "\r\n" << false << 4;
    o = {};
    o.echo = true;
    QTest::newRow("echo") << o << true << "\r\n" << false << 4;
    o = {};
    o.prompt = "> ";
    QTest::newRow("prompt") << o << true << "\r\n" << false << 4;
    o.echo = true;
    QTest::newRow("prompt and echo") << o << true << "\r\n" << false << 4;
    o = {};
    o.statusEvery = 100ms;
    QTest::newRow("status line every 100 ms") << o << false << "\r\n" << false << 4;
    o.statusText = "%1";
    o.statusEvery = 30ms;
    QTest::newRow("numbers every 30 ms") << o << true << "\r\n" << false << 4;
}

void tst_FaultPoll::pollingUnderFaults()
{
    QFETCH(SimOptions, options);
    QFETCH(bool, fromConnect);
    QFETCH(QString, lineEnd);
    QFETCH(bool, pauses);
    QFETCH(int, axes);

    LinkRig rig;
    QVERIFY(rig.startController(fromConnect ? options : SimOptions()));
    rig.makeLink();
    pollAxes(rig.link(), axes);
    rig.showPanels();
    FieldWatch watch(rig);
    RIG_CHECK(rig.connectLink());
    if (!fromConnect)
        rig.controller().setOptions(options);
    QTest::qWait(int(underFault.count()));

    // An axis at rest: its own answers, and nothing else, ever.
    const QStringList own{QStringLiteral("0") + lineEnd, QStringLiteral("100") + lineEnd,
                          QStringLiteral("10") + lineEnd};
    QVERIFY(watch.onlyHeld(own));
    QVERIFY(pollingSaysOnlyItsTwoLines(rig.pane()));
    const qsizetype paused = rig.pane().count(QStringLiteral("Polling paused"));
    QCOMPARE(paused, qsizetype(pauses ? 1 : 0));
    QVERIFY(rig.link().pollingPaused() == pauses);
    // A connection that stands but does not answer shows so.
    auto *state = rig.link().driverUi.findChild<QLabel *>(QStringLiteral("State"));
    if (pauses)
        QCOMPARE(state->text(), QStringLiteral("Connected, not answering"));
    else if (rig.link().state() == QAbstractSocket::ConnectedState)
        QCOMPARE(state->text(), QStringLiteral("Connected"));

    // Behaving again, it answers the operator, and so polls again.
    rig.controller().setOptions({});
    RIG_CHECK(rig.endsHealthy());
    QTRY_VERIFY(!rig.link().pollingPaused());
    QTRY_COMPARE(state->text(), QStringLiteral("Connected"));
    rig.controller().clearReceived();
    const QByteArray last = QByteArray::number(axes) + "TP?\r\n";
    QTRY_VERIFY_WITH_TIMEOUT(rig.controller().received().count(last) >= 2, 3000);
    QVERIFY(watch.onlyHeld(own + QStringList{QStringLiteral("0\r\n")}));
}

// A controller that never falls quiet gets no question, and polling says nothing of it: no
// question is reported as not sent, nor as unanswered.
void tst_FaultPoll::floodIsNotReportedAsPolling()
{
    LinkRig rig;
    SimOptions flood;
    flood.floodAfter = 13; // the last answer of the connection's read-back
    QVERIFY(rig.startController(flood));
    rig.makeLink();
    pollAxes(rig.link());
    RIG_CHECK(rig.connectLink());
    RIG_CHECK(rig.expectReceived(transcript::connectLines()));
    QTest::qWait(1000);
    QCOMPARE(rig.controller().received(), QList<QByteArray>());
    QVERIFY2(!rig.pane().contains(QStringLiteral("Not sent")), qPrintable(rig.pane().right(300)));
    QVERIFY2(!rig.pane().contains(QStringLiteral("Polling")), qPrintable(rig.pane().right(300)));

    rig.controller().setOptions({});
    rig.controller().closeConnection();
    QTRY_COMPARE_WITH_TIMEOUT(rig.controller().connectionCount(), 2, 6000);
    RIG_CHECK(rig.endsHealthy());
}

// An operator's command that comes while position questions wait for their answers gets its
// own answer; the position answers reach neither the pane nor another field.
void tst_FaultPoll::commandWaitsForPollAnswers()
{
    LinkRig rig;
    QVERIFY(rig.startController());
    rig.makeLink();
    pollAxes(rig.link());
    rig.showPanels();
    FieldWatch watch(rig, {QStringLiteral("Acc"), QStringLiteral("Vel")});
    RIG_CHECK(rig.connectLink());
    SimOptions slow;
    slow.answerDelay = 300ms;
    rig.controller().setOptions(slow);
    // A round goes out within a period; the console line follows it at once.
    rig.controller().clearReceived();
    QTRY_VERIFY_WITH_TIMEOUT(rig.controller().received().contains("4TP?\r\n"), 3000);
    rig.markPane();
    QElapsedTimer clock;
    clock.start();
    rig.typeConsole(QStringLiteral("2VA?"));
    QCOMPARE(rig.paneSinceMark(), QStringLiteral("2VA?10\n"));
    // The round's answers were waited for first, each 300 ms late, then the command's.
    QVERIFY2(clock.elapsed() >= 300 && clock.elapsed() < 2500,
             qPrintable(QString::number(clock.elapsed())));
    QVERIFY(watch.onlyHeld({fresh::acceleration, fresh::velocity}));
    QVERIFY(!rig.link().pollingPaused());
    rig.controller().setOptions({});
    RIG_CHECK(rig.endsHealthy());
}

// A connection that ends while a question waits takes the question with it: no pause.
void tst_FaultPoll::dropDuringAQuestionIsNoPause()
{
    LinkRig rig;
    QVERIFY(rig.startController());
    rig.makeLink();
    pollAxes(rig.link());
    RIG_CHECK(rig.connectLink());
    SimOptions silent;
    silent.silent = true;
    rig.controller().setOptions(silent);
    rig.controller().clearReceived();
    QTRY_VERIFY_WITH_TIMEOUT(rig.controller().received().contains("1TP?\r\n"), 3000);
    rig.controller().setOptions({});
    rig.controller().closeConnection();
    QTRY_COMPARE_WITH_TIMEOUT(rig.controller().connectionCount(), 2, 6000);
    QTest::qWait(1500);
    QVERIFY2(!rig.pane().contains(QStringLiteral("Polling")), qPrintable(rig.pane().right(300)));
    RIG_CHECK(rig.endsHealthy());
}

// Numbers nobody asked for, every 30 ms: none is ever taken for a position, so that no jog goes
// out whose end the limits would refuse from the true position.
void tst_FaultPoll::statusLinesNeverBecomePositions()
{
    SimOptions numbers;
    numbers.statusText = "-%1";
    numbers.statusEvery = 30ms;
    LinkRig rig;
    QVERIFY(rig.startController());
    rig.makeLink();
    pollAxes(rig.link());
    rig.link().setLimits(1, -10, 50, QStringLiteral("X"));
    rig.showPanels();
    FieldWatch watch(rig);
    RIG_CHECK(rig.connectLink());
    rig.controller().setOptions(numbers);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000) {
        rig.clickJog(1, true, QStringLiteral("55"));
        QTest::qWait(100);
    }
    QVERIFY(!rig.controller().received().contains("1PR55\r\n"));
    QVERIFY(watch.onlyHeld(
        {QStringLiteral("0\r\n"), QStringLiteral("100\r\n"), QStringLiteral("10\r\n")}));
    rig.controller().setOptions({});
    RIG_CHECK(rig.endsHealthy());
}

QTEST_MAIN(tst_FaultPoll)
#include "tst_faultpoll.moc"

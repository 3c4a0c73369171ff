// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Controllers whose answers come in odd shapes or carry hostile bytes: whatever arrives is shown
// as plain text, nothing crashes, and once the odd input is over every answer lands in the field
// of the query that asked for it.

#include "linkrig.h"
#include "lvdriver.h"
#include "simcontroller.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SimOptions)

namespace {

enum class Retake { Never, Always, Maybe };

SimOptions with(void (*change)(SimOptions &))
{
    SimOptions options;
    change(options);
    return options;
}

} // namespace

class tst_FaultAnswers : public QObject
{
    Q_OBJECT

private slots:
    void answerShapes_data();
    void answerShapes();
};

void tst_FaultAnswers::answerShapes_data()
{
    QTest::addColumn<SimOptions>("options");
    QTest::addColumn<QString>("tail");       // what every answer text carries before its CR LF
    QTest::addColumn<QByteArray>("extra");   // a line that follows every answer
    QTest::addColumn<bool>("setAnswered");   // whether "2VA5" gets an answer
    QTest::addColumn<QString>("staleFirst"); // what may be left over from the connection's start
    QTest::addColumn<QString>("inPane");     // shown literally after the connection's start
    QTest::addColumn<int>("settle");         // ms of event loop after connecting
    // Whether the connection's read-back is taken again: lines nobody asked for came during it,
    // so that its answers may each have been the one before's. A greeting comes before or
    // after "*IDN?" goes out, as the machine's timing has it.
    QTest::addColumn<int>("retaken");
    QTest::addColumn<bool>("echo"); // every command comes back before its answer

    const QString none;
    const QString identification = QLatin1String(SimController::identification);
    // A greeting that arrives after "*IDN?" went out is taken for its answer, and the last
    // answer of the connection's read-back then waits for the next exchange.
    const QString lateByOne = QStringLiteral("(10\r\n)?");
    QTest::newRow("well-behaved") << SimOptions() << none << QByteArray() << true << none
                                  << identification << 0 << int(Retake::Never) << false;
    // The echo is shown, the line after it is the answer; noted once, at the connection.
    QTest::newRow("echo") << with([](SimOptions &o) { o.echo = true; }) << none << QByteArray()
                          << true << none
                          << QStringLiteral("(The controller echoes each command: the echo is "
                                            "shown, the line after it is the answer)\n1TP?1TP?"
                                            "\n0\n")
                          << 0 << int(Retake::Never) << true;
    // A prompt without line end before each answer is no part of it, and nobody's line.
    QTest::newRow("prompt") << with([](SimOptions &o) { o.prompt = "> "; }) << none << QByteArray()
                            << true << none
                            << QStringLiteral("(The controller writes a prompt before its "
                                              "answers, > : it is not part of them)\n")
                            << 0 << int(Retake::Never) << false;
    QTest::newRow("prompt and echo") << with([](SimOptions &o) {
        o.prompt = "stage3:";
        o.echo = true;
    }) << none << QByteArray() << true
                                     << none << QStringLiteral("answers, stage3:: it is not part")
                                     << 0 << int(Retake::Never) << true;
    QTest::newRow("answers in single bytes") << with([](SimOptions &o) {
        o.splitBytes = 1;
        o.splitGap = 10ms;
        o.splitKeepsLineEnds = true;
    }) << none << QByteArray() << true << none
                                             << identification << 0 << int(Retake::Never) << false;
    QTest::newRow("two lines per answer")
        << with([](SimOptions &o) { o.doubleAnswer = true; }) << none << QByteArray("EXTRA\r\n")
        << true << QStringLiteral("EXTRA\r\n") << QStringLiteral("EXTRA") << 0
        << int(Retake::Always) << false;
    // As some firmware does: a prompt or status line a few milliseconds after each answer.
    QTest::newRow("second line 5 ms after each answer") << with([](SimOptions &o) {
        o.doubleAnswer = true;
        o.extraAfter = 5ms;
    }) << none << QByteArray("EXTRA\r\n") << true << QStringLiteral("EXTRA\r\n")
                                                        << QStringLiteral("EXTRA") << 0
                                                        << int(Retake::Always) << false;
    QTest::newRow("greeting on connect")
        << with([](SimOptions &o) { o.greeting = "Welcome to stage 3"; }) << none << QByteArray()
        << true << lateByOne << QStringLiteral("Welcome to stage 3") << 0 << int(Retake::Maybe)
        << false;
    QTest::newRow("markup in the greeting")
        << with([](SimOptions &o) { o.greeting = "<b>bold</b> &amp; <a href=\"x\">x</a>"; }) << none
        << QByteArray() << true << lateByOne
        << QStringLiteral("<b>bold</b> &amp; <a href=\"x\">x</a>") << 0 << int(Retake::Maybe)
        << false;
    QTest::newRow("blank line before answers")
        << with([](SimOptions &o) { o.blankLineFirst = true; }) << none << QByteArray() << true
        << none << identification << 0 << int(Retake::Never) << false;
    QTest::newRow("no answer to settings")
        << with([](SimOptions &o) { o.noSetAnswer = true; }) << none << QByteArray() << false
        << none << identification << 0 << int(Retake::Never) << false;
    QTest::newRow("invalid UTF-8") << with([](SimOptions &o) { o.invalidUtf8 = true; })
                                   << QStringLiteral("\uFFFD(\uFFFD\uFFFD") << QByteArray() << true
                                   << none << identification + QStringLiteral("\uFFFD(\uFFFD\uFFFD")
                                   << 0 << int(Retake::Never) << false;
    QTest::newRow("NUL and control bytes")
        << with([](SimOptions &o) { o.controlBytes = true; })
        << QString::fromLatin1("\0\x01\x07\x1B\x7F", 5) << QByteArray() << true << none
        << identification << 0 << int(Retake::Never) << false;
    QTest::newRow("flood of unsolicited lines")
        << with([](SimOptions &o) { o.flood = 20000; }) << none << QByteArray()
        << true
        // The flood pushes the connection's own read-back answers out of step, so late answers
        // of that read-back may wait among the flood lines.
        << QStringLiteral("((FLOOD \\d+|0|100|10)\r\n)*") << QStringLiteral("FLOOD 20000\n") << 500
        << int(Retake::Always) << false;
}

void tst_FaultAnswers::answerShapes()
{
    QFETCH(SimOptions, options);
    QFETCH(QString, tail);
    // Control characters from the controller show written out, the line end as it came.
    const QString shownTail = QTest::currentDataTag() == QLatin1String("NUL and control bytes")
                                  ? QStringLiteral("\\x00\\x01\\x07\\x1b\\x7f")
                                  : tail;
    QFETCH(QByteArray, extra);
    QFETCH(bool, setAnswered);
    QFETCH(QString, staleFirst);
    QFETCH(QString, inPane);
    QFETCH(int, settle);
    QFETCH(int, retaken);
    QFETCH(bool, echo);

    LinkRig rig;
    QVERIFY(rig.startController(options));
    rig.makeLink();
    rig.showPanels();
    QElapsedTimer connecting;
    connecting.start();
    RIG_CHECK(rig.connectLink());
    // Thirteen exchanges, each well inside its bound, however the bytes came.
    QVERIFY2(connecting.elapsed() < 8000, qPrintable(QString::number(connecting.elapsed())));
    QList<QByteArray> connectSent = transcript::connectLines();
    if (Retake(retaken) == Retake::Always)
        connectSent += transcript::readBackLines();
    if (Retake(retaken) == Retake::Maybe) {
        // Whether it is taken again shows only once a retake, each answer followed by quiet,
        // would be over.
        QTest::qWait(2000);
        if (rig.controller().received().size() > connectSent.size())
            connectSent += transcript::readBackLines();
    }
    RIG_CHECK(rig.expectReceived(connectSent, std::chrono::milliseconds(6000)));
    QTest::qWait(settle);
    // Shown as it arrived: no markup is interpreted, nothing is cut.
    QVERIFY2(rig.pane().contains(inPane), qPrintable(rig.pane().right(200)));

    QSignalSpy shown(&rig.link(), &LvDriver::newMsg);
    rig.enterVelocity(2, QStringLiteral("5"));

    // The messages of the velocity setting and its read-back: each query's own answer, with
    // whatever else arrived shown on its own line of text between the exchanges.
    QStringList messages;
    for (const QList<QVariant> &message : std::as_const(shown))
        messages.append(message.at(0).toString());
    if (!messages.isEmpty() && messages.first() != QStringLiteral("2VA5")) {
        const QRegularExpression stale(QRegularExpression::anchoredPattern(staleFirst));
        QVERIFY2(!staleFirst.isEmpty() && stale.match(messages.first()).hasMatch(),
                 qPrintable(messages.first().left(200)));
        messages.removeFirst();
    }
    QStringList expected;
    const auto exchange = [&](const QString &command, const QString &answer, bool answered) {
        expected << command;
        if (echo)
            expected << command + QStringLiteral("\r\n");
        expected << (answered ? answer + shownTail + QStringLiteral("\r\n") : QString());
        if (!answered)
            expected << QStringLiteral(" (no answer in time)\n");
        if (answered && !extra.isEmpty())
            expected << QString::fromLatin1(extra);
    };
    exchange(QStringLiteral("2VA5"), QStringLiteral("OK"), setAnswered);
    for (int axis = 1; axis <= LvDriver::axisCount; ++axis) {
        exchange(QStringLiteral("%1TP?").arg(axis), QStringLiteral("0"), true);
        exchange(QStringLiteral("%1AC?").arg(axis), QStringLiteral("100"), true);
        exchange(QStringLiteral("%1VA?").arg(axis), axis == 2 ? QStringLiteral("5") : "10", true);
    }
    QCOMPARE(messages, expected);

    const QString lineEnd = shownTail + QStringLiteral("\r\n");
    for (int axis = 1; axis <= LvDriver::axisCount; ++axis) {
        QCOMPARE(rig.value(axis), QStringLiteral("0") + lineEnd);
        QCOMPARE(rig.acc(axis), QStringLiteral("100") + lineEnd);
        QCOMPARE(rig.vel(axis), (axis == 2 ? QStringLiteral("5") : "10") + lineEnd);
    }
    RIG_CHECK(rig.expectReceived(LinkRig::lines({"2VA5"}) + transcript::readBackLines()));
    RIG_CHECK(rig.endsHealthy());
}

QTEST_MAIN(tst_FaultAnswers)

#include "tst_faultanswers.moc"

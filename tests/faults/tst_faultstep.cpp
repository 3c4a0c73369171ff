// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Controllers that answer late, in pieces, not at all, with a bare CR, without end, or that
// freeze or vanish: no answer is ever shown under a query that did not ask for it, what comes
// late is shown as late, memory stays bounded and the link recovers. Runs in a private network
// namespace, where the packet filter is ours alone.

#include "linkrig.h"
#include "lvdriver.h"
#include "packetdrop.h"
#include "simcontroller.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SimOptions)

namespace {

const QString readBackStopped =
    QStringLiteral("Read-back stopped: the fields not read back are empty\n");

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    const auto match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

class tst_FaultStep : public QObject
{
    Q_OBJECT

private slots:
    void lateAnswers_data();
    void lateAnswers();
    void stoppedController();
    void peerBehaviour_data();
    void peerBehaviour();
    void deadPeer();
};

void tst_FaultStep::lateAnswers_data()
{
    QTest::addColumn<SimOptions>("options");
    QTest::addColumn<SimOptions>("moveOptions"); // while the move and its read-back run
    QTest::addColumn<int>("settleMs");           // until everything late has come

    SimOptions late;
    late.answerDelay = 1030ms;
    QTest::newRow("every answer 30 ms after its bound") << late << late << 2500;
    SimOptions pieces;
    pieces.splitBytes = 8;
    pieces.splitGap = 1100ms;
    // One byte at a time and a CR alone at the end: the last byte out ends the last line.
    SimOptions smallPieces = pieces;
    smallPieces.splitBytes = 1;
    smallPieces.crOnly = true;
    QTest::newRow("answers in pieces 1100 ms apart") << pieces << smallPieces << 8000;
}

void tst_FaultStep::lateAnswers()
{
    QFETCH(SimOptions, options);
    QFETCH(SimOptions, moveOptions);
    QFETCH(int, settleMs);

    LinkRig rig;
    QVERIFY(rig.startController(options));
    rig.makeLink();
    FieldWatch watch(rig);

    // The identification gets no whole answer in time: nothing else is asked on this
    // connection, and what comes later is shown as late.
    RIG_CHECK(rig.connectLink());
    RIG_CHECK(rig.expectReceived(LinkRig::lines({"*IDN?"})));
    QVERIFY2(rig.pane().startsWith(QStringLiteral("*IDN? (no answer in time)\n") + readBackStopped),
             qPrintable(rig.pane()));
    QCOMPARE(rig.readings(), fresh::readings(0));
    const QString lateIdentification =
        QStringLiteral("Late: %1\\r\\n\n").arg(QLatin1String(SimController::identification));
    QTRY_VERIFY_WITH_TIMEOUT(rig.pane().contains(lateIdentification), settleMs);

    // A move still goes out; its answer is late, so the read-back stops at its first query,
    // and both answers end up in the pane as late.
    rig.controller().setOptions(moveOptions);
    rig.markPane();
    rig.clickGo(1, QStringLiteral("2"), true);
    RIG_CHECK(rig.expectReceived(LinkRig::lines({"1PA2", "1TP?"}), 4000ms));
    QCOMPARE(rig.readings(), fresh::readings(0));
    const QRegularExpression bothLate(
        QStringLiteral("Late: OK\\\\r(\\\\n)?\n.*Late: [-0-9.e+]+\\\\r(\\\\n)?\n"),
        QRegularExpression::DotMatchesEverythingOption);
    QTRY_VERIFY_WITH_TIMEOUT(bothLate.match(rig.paneSinceMark()).hasMatch(), settleMs);

    // Once the controller keeps time again, every answer is the one asked for.
    rig.controller().setOptions({});
    rig.markPane();
    rig.enterVelocity(3, QStringLiteral("4"));
    RIG_CHECK(rig.expectReceived(LinkRig::lines({"3VA4"}) + transcript::readBackLines(), 4000ms));
    QCOMPARE(rig.value(1), QStringLiteral("2\r\n"));
    QCOMPARE(rig.vel(3), QStringLiteral("4\r\n"));
    QCOMPARE(rig.acc(2), fresh::acceleration);
    // "4" is the operator's own typing.
    QVERIFY(watch.onlyHeld({QStringLiteral("2\r\n"), QStringLiteral("4\r\n"), QStringLiteral("4"),
                            fresh::position, fresh::acceleration, fresh::velocity}));
    RIG_CHECK(rig.endsHealthy());
}

void tst_FaultStep::stoppedController()
{
    // A real controller process, frozen with SIGSTOP in the middle of a move and resumed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("received"));
    QProcess sim;
    sim.start(QStringLiteral(LORVEX_SIM),
              {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log"), log});
    QVERIFY(sim.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 5000);
    const auto listening = QRegularExpression(QStringLiteral("listening on 127.0.0.1:(\\d+)"))
                               .match(QString::fromLatin1(sim.readLine()));
    QVERIFY(listening.hasMatch());

    LinkRig rig;
    rig.makeLink(quint16(listening.captured(1).toUInt()));
    FieldWatch watch(rig);
    RIG_CHECK(rig.connectLink());
    QCOMPARE(rig.acc(1), fresh::acceleration);

    ::kill(pid_t(sim.processId()), SIGSTOP);
    rig.markPane();
    rig.clickGo(1, QStringLiteral("1"), true);
    QCOMPARE(rig.readings(), fresh::readings(0));
    ::kill(pid_t(sim.processId()), SIGCONT);
    // The frozen controller catches up: its answers arrive while nobody asks, and are late.
    QTRY_VERIFY_WITH_TIMEOUT(rig.paneSinceMark().contains(QStringLiteral("Late: OK\\r\\n\n")),
                             3000);
    QCOMPARE(rig.readings(), fresh::readings(0));

    rig.markPane();
    rig.clickGo(1, QStringLiteral("1"), true);
    QVERIFY2(!rig.paneSinceMark().contains(QStringLiteral("no answer")),
             qPrintable(rig.paneSinceMark()));
    QCOMPARE(rig.acc(1), fresh::acceleration);
    QCOMPARE(rig.vel(4), fresh::velocity);
    QVERIFY(rig.value(1).endsWith(QStringLiteral("\r\n")));
    QVERIFY(watch.onlyHeld({rig.value(1), QStringLiteral("1\r\n"), fresh::position,
                            fresh::acceleration, fresh::velocity}));

    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QFile received(log);
    QVERIFY(received.open(QIODevice::ReadOnly));
    const QByteArray expected = (transcript::connectLines() + LinkRig::lines({"1PA1", "1TP?"})
                                 + LinkRig::lines({"1PA1"}) + transcript::readBackLines())
                                    .join();
    QCOMPARE(received.readAll(), expected);
}

void tst_FaultStep::peerBehaviour_data()
{
    QTest::addColumn<SimOptions>("options");
    QTest::addColumn<QString>("action");       // after connecting: "go AXIS TARGET abs|rel"
    QTest::addColumn<QByteArrayList>("wire");  // what the controller received, connecting and after
    QTest::addColumn<QStringList>("pane");     // what the pane says, each part after the one before
    QTest::addColumn<QStringList>("readings"); // the fields in the end
    QTest::addColumn<int>("minMs");            // how long connecting and the action took
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<QStringList>("recovered"); // the fields once it behaves again
    QTest::addColumn<bool>("sendsOn");          // without end: memory is watched a while

    const QByteArrayList connecting(transcript::connectLines());
    SimOptions silent;
    silent.silent = true;
    // One unanswered query per connection, not thirteen.
    QTest::newRow("silent, connecting")
        << silent << QString() << QByteArrayList(LinkRig::lines({"*IDN?"}))
        << QStringList{QStringLiteral("*IDN? (no answer in time)\n") + readBackStopped}
        << fresh::readings(0) << 900 << 2500 << fresh::readings() << false;
    // A move may legitimately go unanswered, so its read-back is tried; the first unanswered
    // query ends it: two waits, not thirteen. The controller took the move.
    QStringList moved = fresh::readings();
    moved[3] = QStringLiteral("2TP? 1\r\n");
    QTest::newRow("silent, a relative move")
        << silent << QStringLiteral("go 2 1 rel")
        << QByteArrayList(LinkRig::lines({"*IDN?", "2PR1", "1TP?"}))
        << QStringList{QStringLiteral("2PR1 (no answer in time)\n1TP? (no answer in time)\n")
                       + readBackStopped}
        << fresh::readings(0) << 2900 << 6500 << moved << false;
    // Thirteen exchanges, each ended by its CR within a fraction of the answer bound.
    SimOptions cr;
    cr.crOnly = true;
    QStringList crReadings = fresh::readings();
    for (QString &reading : crReadings)
        reading.chop(1);
    QTest::newRow("lines ended by CR alone")
        << cr << QString() << connecting << QStringList() << crReadings << 0 << 2000
        << fresh::readings() << false;
    // A controller that never falls quiet gets no command: its answer could not be told apart.
    SimOptions flood;
    flood.floodAfter = 13;
    QTest::newRow("floods after its greeting's answers")
        << flood << QStringLiteral("go 1 3 abs") << connecting
        << QStringList{QStringLiteral("Not sent, the controller keeps sending: 1PA3\n"),
                       QStringLiteral("Not sent, the controller keeps sending: 1TP?\n")
                           + readBackStopped}
        << fresh::readings(0) << 0 << 4000 << fresh::readings() << true;
    // The identification comes glued to a line far longer than any answer: it is no answer.
    SimOptions longLine;
    longLine.longLine = 1 << 20;
    QTest::newRow("sends a line of a megabyte")
        << longLine << QString() << QByteArrayList(LinkRig::lines({"*IDN?"}))
        << QStringList{QStringLiteral(" more bytes not kept)")} << fresh::readings(0) << 0 << 4000
        << fresh::readings() << false;
}

// A controller that behaves oddly, and what the operator does with it: the lines it gets, what
// the pane says, what the fields show, how long it all takes. What it sends is read and let go:
// memory and the pane stay bounded however long it lasts, and nothing the link could not tell
// apart is taken for an answer. Once it behaves, the next connection is as any other.
void tst_FaultStep::peerBehaviour()
{
    QFETCH(SimOptions, options);
    QFETCH(QString, action);
    QFETCH(QByteArrayList, wire);
    QFETCH(QStringList, pane);
    QFETCH(QStringList, readings);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    QFETCH(QStringList, recovered);
    QFETCH(bool, sendsOn);

    LinkRig rig;
    QVERIFY(rig.startController(options));
    rig.makeLink();
    rig.showPanels();
    const qint64 before = residentKiB();
    QVERIFY(before > 0);
    QElapsedTimer clock;
    clock.start();
    RIG_CHECK(rig.connectLink());
    if (const QStringList words = action.split(u' ', Qt::SkipEmptyParts); !words.isEmpty()) {
        QCOMPARE(words.size(), 4);
        QCOMPARE(words.at(0), QStringLiteral("go"));
        rig.clickGo(words.at(1).toInt(), words.at(2), words.at(3) == QLatin1String("abs"));
    }
    const qint64 took = clock.elapsed();
    QVERIFY2(took >= minMs && took < maxMs, qPrintable(QString::number(took)));
    RIG_CHECK(rig.expectReceived(wire));
    QCOMPARE(rig.readings(), readings);

    if (sendsOn)
        QTest::qWait(3000);
    // Said in order, within the pane's bound.
    const auto said = [&pane](const QString &shown) {
        qsizetype from = 0;
        for (const QString &part : pane) {
            if ((from = shown.indexOf(part, from)) < 0)
                return false;
        }
        return true;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(said(rig.pane()), qPrintable(rig.pane().right(400)), 3000);
    QVERIFY2(rig.pane().size() < 64 * 1024, qPrintable(QString::number(rig.pane().size())));
    const qint64 grown = residentKiB() - before;
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer holds freed memory back in its quarantine, so RSS says nothing there.
    QVERIFY2(grown < 16 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(grown)));
#else
    Q_UNUSED(grown);
#endif
    QCOMPARE(rig.controller().received(), QList<QByteArray>());
    QCOMPARE(rig.readings(), readings);

    rig.controller().setOptions({});
    rig.controller().closeConnection();
    QTRY_COMPARE_WITH_TIMEOUT(rig.controller().connectionCount(), 2, 6000);
    RIG_CHECK(rig.expectReceived(transcript::connectLines()));
    RIG_CHECK(rig.endsHealthy());
    QCOMPARE(rig.readings(), recovered);
}

void tst_FaultStep::deadPeer()
{
    LinkRig rig;
    const quint16 port = rig.startController();
    QVERIFY(port);
    rig.makeLink();
    RIG_CHECK(rig.connectLink());
    RIG_CHECK(rig.expectReceived(transcript::connectLines()));

    // Every packet lost, both ways, with the link idle: keepalive gives the peer up.
    PacketDrop drop(port);
    QVERIFY2(drop.installed(), qPrintable(drop.error()));
    QElapsedTimer clock;
    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(rig.stateLabel(), QStringLiteral("UnConnected"), 30000);
    QVERIFY2(clock.elapsed() < 25000, qPrintable(QString::number(clock.elapsed())));
    drop.lift();
    rig.controller().closeConnection();
    QTRY_COMPARE_WITH_TIMEOUT(rig.controller().connectionCount(), 2, 6000);
    RIG_CHECK(rig.expectReceived(transcript::connectLines()));
    RIG_CHECK(rig.endsHealthy());
}

QTEST_MAIN(tst_FaultStep)

#include "tst_faultstep.moc"

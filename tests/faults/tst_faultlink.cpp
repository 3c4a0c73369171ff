// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The life of the connection when the controller is absent, refuses, drops the line or never
// answers the connection request. Runs in a private network namespace: the packet filter that
// swallows connection requests is ours alone there.

#include "linkrig.h"
#include "lvdriver.h"
#include "packetdrop.h"
#include "simcontroller.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTest>

#include <atomic>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SimOptions)

namespace {

// What a fresh controller's greeting exchange leaves in the console pane.
QString greetingPane()
{
    QString pane = QStringLiteral("*IDN?%1\n").arg(QLatin1String(SimController::identification));
    for (int axis = 1; axis <= LvDriver::axisCount; ++axis)
        pane += QStringLiteral("%1TP?0\n%1AC?100\n%1VA?10\n").arg(axis);
    return pane;
}

// The read-back's queries as the pane shows them when none is answered.
QString notSentPane(const QString &command)
{
    return QStringLiteral("Not sent, not connected: %1\n").arg(command);
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// A first connection as both ends see it: a green label, the greeting in the pane, fresh
// fields, and the greeting exchange alone on one connection.
void verifyFirstConnection(LinkRig &rig)
{
    QCOMPARE(rig.stateLabel(), QStringLiteral("Connected"));
    QCOMPARE(rig.pane(), greetingPane());
    QCOMPARE(rig.readings(), fresh::readings());
    RIG_CHECK(rig.expectReceived(transcript::connectLines()));
    QCOMPARE(rig.controller().connectionCount(), 1);
}

// Swallows every connection request to one port, as a controller behind a dead route or a
// firewall does, and records the source port of each so that attempts can be counted.
class SynDrop
{
public:
    explicit SynDrop(quint16 port)
    {
        QTemporaryFile rules;
        if (!rules.open())
            return;
        rules.write(QStringLiteral("table inet %1 {\n"
                                   "    set attempts { type inet_service; flags dynamic; }\n"
                                   "    chain input {\n"
                                   "        type filter hook input priority 0; policy accept;\n"
                                   "        tcp dport %2 tcp flags & (syn | ack) == syn"
                                   " add @attempts { tcp sport } drop\n"
                                   "    }\n"
                                   "}\n")
                        .arg(QLatin1String(table))
                        .arg(port)
                        .toLatin1());
        rules.close();
        m_installed = nft({QStringLiteral("-f"), rules.fileName()}, &m_error);
    }
    ~SynDrop() { lift(); }

    bool installed() const { return m_installed; }
    QString error() const { return m_error; }

    void lift()
    {
        if (m_installed)
            nft({QStringLiteral("delete"), QStringLiteral("table"), QStringLiteral("inet"),
                 QLatin1String(table)});
        m_installed = false;
    }

    // Connection attempts seen so far; a retransmitted request keeps its port and counts once.
    int attempts() const
    {
        QString out;
        if (!nft({QStringLiteral("list"), QStringLiteral("set"), QStringLiteral("inet"),
                  QLatin1String(table), QStringLiteral("attempts")},
                 nullptr, &out))
            return -1;
        const auto elements =
            QRegularExpression(QStringLiteral("elements = \\{([^}]*)\\}")).match(out);
        return elements.hasMatch() ? int(elements.captured(1).split(u',').size()) : 0;
    }

private:
    static constexpr const char *table = "lorvex_fault";

    static bool nft(const QStringList &arguments, QString *error = nullptr,
                    QString *output = nullptr)
    {
        QProcess process;
        process.start(QStringLiteral("nft"), arguments);
        const bool ok = process.waitForFinished(5000)
                        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (error && !ok)
            *error = process.error() == QProcess::FailedToStart
                         ? QStringLiteral("nft is missing (Debian package nftables)")
                         : QString::fromLocal8Bit(process.readAllStandardError());
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput());
        return ok;
    }

    bool m_installed = false;
    QString m_error;
};

} // namespace

class tst_FaultLink : public QObject
{
    Q_OBJECT

private slots:
    void controllerThatComesLater_data();
    void controllerThatComesLater();
    void hangingUpAtOnce_data();
    void hangingUpAtOnce();
    void readBackCutShort_data();
    void readBackCutShort();
    void shortLossKeepsTheLink();
    void shortConnectionAfterASlowConnect();
    void restartWhileCommandInFlight();
    void connectRequestUnanswered();
    void actionsWhileNotConnected_data();
    void actionsWhileNotConnected();
};

void tst_FaultLink::controllerThatComesLater_data()
{
    QTest::addColumn<int>("refusingMs"); // 0: nothing listens until the controller starts

    QTest::newRow("absent, then appearing") << 0;
    // Refused at 0 s and 2 s, accepted by the attempt at 4 s.
    QTest::newRow("refusing, then accepting") << 2500;
}

// Every attempt is refused at once: the panel shows it and the pane shows nothing. Attempts
// follow each other 2 s apart, so the first after the controller takes connections finds it, and
// the connection is a first connection as both ends see it.
void tst_FaultLink::controllerThatComesLater()
{
    QFETCH(int, refusingMs);

    LinkRig rig;
    quint16 port = 0;
    if (refusingMs > 0) {
        SimOptions refusing;
        refusing.refuseFor = std::chrono::milliseconds(refusingMs);
        port = rig.startController(refusing);
    } else {
        port = freePort();
    }
    QVERIFY(port);
    rig.makeLink(port);
    QElapsedTimer started;
    started.start();
    rig.link().tryConnect();
    QTRY_COMPARE_WITH_TIMEOUT(rig.stateLabel(), QStringLiteral("UnConnected"), 1500);
    QCOMPARE(rig.controller().connectionCount(), 0);
    if (refusingMs == 0) {
        QTest::qWait(2500);
        QCOMPARE(rig.link().state(), QAbstractSocket::UnconnectedState);
        QVERIFY(rig.startController({}, port));
    }
    const qint64 accepting = refusingMs > 0 ? refusingMs : started.elapsed();
    QCOMPARE(rig.pane(), QString());

    QTRY_COMPARE_WITH_TIMEOUT(rig.link().state(), QAbstractSocket::ConnectedState, 6000);
    const qint64 found = started.elapsed() - accepting;
    QVERIFY2(found >= -100 && found < 3000, qPrintable(QString::number(found)));
    RIG_CHECK(verifyFirstConnection(rig));
    RIG_CHECK(rig.endsHealthy());
}

void tst_FaultLink::hangingUpAtOnce_data()
{
    QTest::addColumn<SimOptions>("options");
    QTest::addColumn<QByteArray>("wire"); // every line a connection gets; empty: not looked at
    QTest::addColumn<QString>("pane");    // what the pane says of each; empty: not looked at

    SimOptions onConnecting;
    onConnecting.closeAtOnce = true;
    QTest::newRow("as it connects") << onConnecting << QByteArray() << QString();
    // No read-back follows a dropped identification query: the controller only ever sees
    // "*IDN?", and the operator sees why the fields are empty.
    SimOptions afterALine;
    afterALine.silent = true;
    afterALine.closeAfter = 1;
    QTest::newRow("after the first line, without a word")
        << afterALine << QByteArray("*IDN?\r\n")
        << QStringLiteral("*IDN? (no answer, the connection closed)\n"
                          "Read-back stopped: the fields not read back are empty\n");
}

// A controller that hangs up on every connection: each connection lasts less than the retry
// interval, so each next attempt waits it instead of hammering the controller. Once the
// controller keeps the line, the link settles on it.
void tst_FaultLink::hangingUpAtOnce()
{
    QFETCH(SimOptions, options);
    QFETCH(QByteArray, wire);
    QFETCH(QString, pane);

    LinkRig rig;
    QVERIFY(rig.startController(options));
    rig.makeLink();
    QElapsedTimer started;
    started.start();
    rig.link().tryConnect();
    QTRY_VERIFY_WITH_TIMEOUT(rig.controller().connectionCount() >= 2, 4000);
    QVERIFY2(started.elapsed() >= 1700, qPrintable(QString::number(started.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(rig.controller().connectionCount() >= 3, 4000);
    QVERIFY2(started.elapsed() >= 3400, qPrintable(QString::number(started.elapsed())));
    QVERIFY(rig.controller().connectionCount() <= 4);

    const QList<QByteArray> received = rig.controller().received();
    if (!wire.isEmpty()) {
        QVERIFY(!received.isEmpty());
        QCOMPARE(received.count(wire), received.size());
    }
    if (!pane.isEmpty())
        QVERIFY2(rig.pane().startsWith(pane + pane), qPrintable(rig.pane().left(300)));
    QCOMPARE(rig.readings(), fresh::readings(0));

    rig.controller().setOptions({});
    QTRY_COMPARE_WITH_TIMEOUT(rig.link().state(), QAbstractSocket::ConnectedState, 4000);
    QTest::qWait(int(LinkRig::quietPeriod.count()));
    const QList<QByteArray> settled = rig.controller().received();
    const qsizetype closed = settled.size() - transcript::connectLines().size();
    QVERIFY(closed >= 0);
    QCOMPARE(settled.mid(closed), transcript::connectLines());
    QCOMPARE(settled.first(closed).count("*IDN?\r\n"), closed);
    QVERIFY(rig.pane().endsWith(greetingPane()));
    QCOMPARE(rig.readings(), fresh::readings());
    rig.controller().clearReceived();
    RIG_CHECK(rig.endsHealthy());
}

// A few hundred milliseconds in which the network drops every packet, as a busy switch does:
// TCP sends again, and the link, whose peer is given 15 s to acknowledge, stays as it is.
void tst_FaultLink::shortLossKeepsTheLink()
{
    LinkRig rig;
    QVERIFY(rig.startController());
    rig.makeLink();
    RIG_CHECK(rig.connectLink());
    PacketDrop loss(rig.controller().port(), PacketDrop::Way::ToPort);
    QVERIFY2(loss.installed(), qPrintable(loss.error()));
    // The window is blocked in the exchange meanwhile: the loss ends from another thread.
    std::thread ends([&loss] {
        // Long enough for two of TCP's resends to be lost, the second 600 ms on.
        std::this_thread::sleep_for(800ms);
        loss.lift();
    });
    rig.enterVelocity(2, QStringLiteral("5"));
    ends.join();
    QTest::qWait(3000);
    QCOMPARE(rig.link().state(), QAbstractSocket::ConnectedState);
    QCOMPARE(rig.controller().connectionCount(), 1);
    rig.controller().clearReceived();
    RIG_CHECK(rig.endsHealthy());
}

// A connect whose first requests are lost takes seconds; the connection it gives ends at once.
// The link tries again, 2 s later, as after any connection that lasted less than that.
void tst_FaultLink::shortConnectionAfterASlowConnect()
{
    LinkRig rig;
    SimOptions hangsUp;
    hangsUp.closeAtOnce = true;
    QVERIFY(rig.startController(hangsUp));
    rig.makeLink();
    PacketDrop lost(rig.controller().port(), PacketDrop::Way::ToPort);
    QVERIFY2(lost.installed(), qPrintable(lost.error()));
    rig.link().tryConnect();
    // The first attempt is given up at 2 s; the second's first request is lost, its resend 1 s
    // later gets through.
    QTest::qWait(2500);
    lost.lift();
    QTRY_VERIFY_WITH_TIMEOUT(rig.controller().connectionCount() >= 1, 4000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.controller().connectionCount() >= 2, 5000);
}

void tst_FaultLink::readBackCutShort_data()
{
    QTest::addColumn<int>("closeAfter");      // lines the controller takes, then it hangs up
    QTest::addColumn<QString>("velocity");    // set on axis 1 once connected; none: not connected
    QTest::addColumn<QByteArrayList>("wire"); // what it received on that connection
    QTest::addColumn<QString>("pane");        // what the pane shows of it, up to the lost query
    QTest::addColumn<int>("answered");        // read-back queries whose fields keep their answer

    const QString greeting = QStringLiteral("*IDN?%1\n1TP?0\n1AC?100\n1VA?10\n")
                                 .arg(QLatin1String(SimController::identification));
    QTest::newRow("at the greeting's fifth query")
        << 5 << QString() << LinkRig::lines({"*IDN?", "1TP?", "1AC?", "1VA?", "2TP?"})
        << greeting + QStringLiteral("2TP?0\n2AC?") << 4;
    // The velocity after an unanswered acceleration is emptied too.
    QList<QByteArray> afterSetting = transcript::connectLines();
    afterSetting += LinkRig::lines({"1VA5", "1TP?"});
    QTest::newRow("at the acceleration after a setting")
        << int(afterSetting.size()) << QStringLiteral("5") << QByteArrayList(afterSetting)
        << QStringLiteral("1VA5OK\n1TP?0\n1AC?") << 1;
}

// Fields read before stay as read; from the query that got no answer on, every field of the read
// back is empty. Nothing is sent after the line dropped, nor kept back for the next connection,
// which reads everything back once the controller is back after its reset.
void tst_FaultLink::readBackCutShort()
{
    QFETCH(int, closeAfter);
    QFETCH(QString, velocity);
    QFETCH(QByteArrayList, wire);
    QFETCH(QString, pane);
    QFETCH(int, answered);

    LinkRig rig;
    SimOptions resetting;
    resetting.closeAfter = closeAfter;
    resetting.refuseFor = 1500ms;
    QVERIFY(rig.startController(resetting));
    rig.makeLink();
    if (velocity.isEmpty()) {
        rig.link().tryConnect();
    } else {
        RIG_CHECK(rig.connectLink());
        rig.markPane();
        rig.enterVelocity(1, velocity);
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.controller().connectionCount(), 1, 3000);
    RIG_CHECK(rig.expectReceived(wire));
    rig.controller().setOptions({});
    QTRY_COMPARE_WITH_TIMEOUT(rig.stateLabel(), QStringLiteral("UnConnected"), 1500);
    // Whether the hang-up is seen before the next query goes out or only while its answer is
    // awaited depends on when the controller's FIN arrives; either way the pane says so.
    const QString shown = velocity.isEmpty() ? rig.pane() : rig.paneSinceMark();
    const QString after =
        QStringLiteral(", the connection closed)\nRead-back stopped: the fields not read back "
                       "are empty\n");
    QVERIFY2(shown == pane + QStringLiteral(" (not sent") + after
                 || shown == pane + QStringLiteral(" (no answer") + after,
             qPrintable(shown));
    QCOMPARE(rig.readings(), fresh::readings(answered));

    // The controller kept the setting it took.
    QString greeting = greetingPane();
    QStringList back = fresh::readings();
    if (!velocity.isEmpty()) {
        greeting.replace(QStringLiteral("1VA?") + fresh::velocity.trimmed(),
                         QStringLiteral("1VA?") + velocity);
        back[2] = QStringLiteral("1VA? ") + velocity + QStringLiteral("\r\n");
    }
    rig.markPane();
    QTRY_COMPARE_WITH_TIMEOUT(rig.link().state(), QAbstractSocket::ConnectedState, 4000);
    QCOMPARE(rig.paneSinceMark(), greeting);
    QCOMPARE(rig.readings(), back);
    RIG_CHECK(rig.expectReceived(transcript::connectLines()));
    QCOMPARE(rig.controller().connectionCount(), 2);
    RIG_CHECK(rig.endsHealthy());
}

void tst_FaultLink::restartWhileCommandInFlight()
{
    LinkRig rig;
    QVERIFY(rig.startController());
    rig.makeLink();
    RIG_CHECK(rig.connectLink());
    RIG_CHECK(rig.expectReceived(transcript::connectLines()));

    // The controller takes the move, then restarts before it answers and refuses for a second.
    SimOptions restarting;
    restarting.answerDelay = 400ms;
    restarting.refuseFor = 1000ms;
    rig.controller().setOptions(restarting);

    // The link blocks this thread while it waits, so the restart comes from another one. The
    // calls only post to the controller's own thread and wait; this thread leaves the
    // controller alone until the helper has finished.
    std::atomic<bool> restarted{false};
    std::thread power([&rig, &restarted] {
        const QDeadlineTimer deadline(3s);
        while (!rig.controller().received().contains("2PR3\r\n") && !deadline.hasExpired())
            std::this_thread::sleep_for(2ms);
        rig.controller().closeConnection();
        rig.controller().setOptions({});
        restarted = true;
    });

    rig.markPane();
    QElapsedTimer exchange;
    exchange.start();
    rig.clickGo(2, QStringLiteral("3"), false);
    const qint64 took = exchange.elapsed();
    power.join();
    QVERIFY(restarted);
    // The wait ended with the connection, not at the 1 s bound, and the read-back went nowhere.
    QVERIFY2(took < 800, qPrintable(QString::number(took)));
    // Its read-back's queries are not shown as sent.
    QCOMPARE(rig.paneSinceMark(), QStringLiteral("2PR3 (no answer, the connection closed)\n"));
    QCOMPARE(rig.readings(), fresh::readings(0));
    RIG_CHECK(rig.expectReceived(LinkRig::lines({"2PR3"})));
    QTRY_COMPARE_WITH_TIMEOUT(rig.stateLabel(), QStringLiteral("UnConnected"), 1500);

    // Back again: the read-back follows, and the move is not sent a second time.
    QTRY_COMPARE_WITH_TIMEOUT(rig.link().state(), QAbstractSocket::ConnectedState, 4000);
    RIG_CHECK(rig.expectReceived(transcript::connectLines()));
    QCOMPARE(rig.controller().connectionCount(), 2);
    // The relative move of 3 units takes about 0.4 s: the position climbs to 3 and ends there.
    QList<QByteArray> asked;
    QString position;
    QElapsedTimer moving;
    moving.start();
    while (position != QStringLiteral("3")) {
        rig.markPane();
        rig.typeConsole(QStringLiteral("2TP?"));
        asked << "2TP?";
        const QString shown = rig.paneSinceMark();
        QVERIFY2(shown.startsWith(QStringLiteral("2TP?")) && shown.endsWith(u'\n'),
                 qPrintable(shown));
        position = shown.mid(4).chopped(1);
        bool ok = false;
        const double now = position.toDouble(&ok);
        QVERIFY2(ok && now >= 0 && now <= 3, qPrintable(shown));
        if (position != QStringLiteral("3")) {
            QVERIFY2(moving.elapsed() < 5000, qPrintable(shown));
            QTest::qWait(100);
        }
    }
    RIG_CHECK(rig.expectReceived(LinkRig::lines(asked)));
    RIG_CHECK(rig.endsHealthy());
}

void tst_FaultLink::connectRequestUnanswered()
{
    LinkRig rig;
    const quint16 port = rig.startController();
    QVERIFY(port);
    SynDrop drop(port);
    QVERIFY2(drop.installed(), qPrintable(drop.error()));
    rig.makeLink();

    QElapsedTimer started;
    started.start();
    rig.link().tryConnect();

    // Each attempt is aborted 2 s after it began and the next one starts at once.
    qint64 seen[3] = {-1, -1, -1};
    const QDeadlineTimer deadline(8s);
    while (seen[2] < 0 && !deadline.hasExpired()) {
        const int attempts = drop.attempts();
        QVERIFY2(attempts >= 0, "cannot read the packet filter");
        for (int i = 0; i < std::min(attempts, 3); ++i) {
            if (seen[i] < 0)
                seen[i] = started.elapsed();
        }
        QTest::qWait(20);
    }
    QVERIFY2(seen[2] >= 0, "fewer than three connection attempts in 8 s");
    for (int i = 1; i < 3; ++i) {
        const qint64 gap = seen[i] - seen[i - 1];
        QVERIFY2(gap >= 1700 && gap <= 2600, qPrintable(QString::number(gap)));
    }
    QCOMPARE(rig.link().state(), QAbstractSocket::ConnectingState);
    QCOMPARE(rig.stateLabel(), QStringLiteral("Connecting"));
    QCOMPARE(rig.controller().connectionCount(), 0);
    QCOMPARE(rig.pane(), QString());

    drop.lift();
    QTRY_COMPARE_WITH_TIMEOUT(rig.link().state(), QAbstractSocket::ConnectedState, 4000);
    RIG_CHECK(verifyFirstConnection(rig));
    RIG_CHECK(rig.endsHealthy());
}

void tst_FaultLink::actionsWhileNotConnected_data()
{
    QTest::addColumn<bool>("requestSwallowed");
    QTest::addColumn<QString>("label");
    QTest::newRow("controller absent") << false << QStringLiteral("UnConnected");
    QTest::newRow("connection request unanswered") << true << QStringLiteral("Connecting");
}

void tst_FaultLink::actionsWhileNotConnected()
{
    QFETCH(bool, requestSwallowed);
    QFETCH(QString, label);

    LinkRig rig;
    const quint16 port = requestSwallowed ? rig.startController() : freePort();
    QVERIFY(port);
    std::optional<SynDrop> drop;
    if (requestSwallowed) {
        drop.emplace(port);
        QVERIFY2(drop->installed(), qPrintable(drop->error()));
    }
    rig.makeLink(port);
    rig.link().tryConnect();
    QTRY_COMPARE_WITH_TIMEOUT(rig.stateLabel(), label, 1500);

    // Every axis action and the console line put one note in the pane, all at once; the
    // read-back empties the fields without showing queries that were never sent.
    QElapsedTimer actions;
    actions.start();
    rig.clickGo(1, QStringLiteral("5"), true);
    rig.clickJog(2, true, QStringLiteral("1"));
    rig.clickJog(3, false, QStringLiteral("1"));
    rig.enterVelocity(4, QStringLiteral("7"));
    rig.enterAcceleration(1, QStringLiteral("50"));
    rig.typeConsole(QStringLiteral("1PA99"));
    QVERIFY2(actions.elapsed() < 1000, qPrintable(QString::number(actions.elapsed())));
    QCOMPARE(rig.pane(),
             notSentPane(QStringLiteral("1PA5")) + notSentPane(QStringLiteral("2PR1"))
                 + notSentPane(QStringLiteral("3PR-1")) + notSentPane(QStringLiteral("4VA7"))
                 + notSentPane(QStringLiteral("1AC50")) + notSentPane(QStringLiteral("1PA99")));
    QCOMPARE(rig.readings(), fresh::readings(0));

    // The controller becomes reachable: it gets the greeting exchange and nothing from before,
    // so no axis has moved and no setting has changed.
    rig.markPane();
    if (drop)
        drop->lift();
    else
        QVERIFY(rig.startController({}, port));
    QTRY_COMPARE_WITH_TIMEOUT(rig.link().state(), QAbstractSocket::ConnectedState, 4000);
    QCOMPARE(rig.paneSinceMark(), greetingPane());
    QCOMPARE(rig.readings(), fresh::readings());
    RIG_CHECK(rig.expectReceived(transcript::connectLines()));
    RIG_CHECK(rig.endsHealthy());
}

QTEST_MAIN(tst_FaultLink)

#include "tst_faultlink.moc"

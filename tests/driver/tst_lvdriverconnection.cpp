// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The life of the controller link's connection: attempts, retries, drops and what may travel
// while no connection is up. The timing rules are checked with generous bounds.

#include "linktest.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSet>
#include <QTextEdit>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using namespace linktest;

namespace {

// Local ports of the connection requests to `port` that are waiting for a reply (state
// SYN_SENT in the system's table of this network namespace).
QSet<quint16> pendingRequestsTo(quint16 port)
{
    QSet<quint16> ports;
    std::ifstream table("/proc/net/tcp");
    std::string row;
    std::getline(table, row); // header
    while (std::getline(table, row)) {
        std::istringstream fields(row);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto portOf = [](const std::string &endpoint) {
            return quint16(std::stoul(endpoint.substr(endpoint.find(':') + 1), nullptr, 16));
        };
        if (state == "02" && portOf(remote) == port)
            ports.insert(portOf(local));
    }
    return ports;
}

} // namespace

class tst_LvDriverConnection : public QObject
{
    Q_OBJECT

private slots:
    void construction_data();
    void construction();
    void noAttemptBeforeTryConnect();
    void unusableAddressReachesNothing_data();
    void unusableAddressReachesNothing();
    void nonNumericAddressIsNeverTried_data();
    void nonNumericAddressIsNeverTried();
    void tryConnectWhileConnectedChangesNothing();
    void commandsDuringAttemptNeverReachController();
    void reconnectsAfterDrop_data();
    void reconnectsAfterDrop();
    void reconnectsAfterDropInsideExchange();
    void retriesEveryTwoSecondsWhileRefused();
    void tryConnectDuringAttemptStartsAnew();
    void attemptWithoutReplyIsAbortedAfterTwoSeconds();
    void halfALineBeforeTheCommandIsNotItsAnswer_data();
    void halfALineBeforeTheCommandIsNotItsAnswer();
    void loneCrAnswers_data();
    void loneCrAnswers();
    void whyItIsNotConnectedIsToldOnce_data();
    void whyItIsNotConnectedIsToldOnce();

private:
    SimThread sim;
};

void tst_LvDriverConnection::construction_data()
{
    QTest::addColumn<QString>("portText");
    QTest::addColumn<int>("port");

    QTest::newRow("telnet") << "23" << 23;
    QTest::newRow("not decimal") << "x23" << 0;
    QTest::newRow("out of range") << "99999999999" << 0;
}

void tst_LvDriverConnection::construction()
{
    QFETCH(QString, portText);
    QFETCH(int, port);

    LvDriver link(QStringLiteral("stage"), QStringLiteral("127.0.0.2"), portText);
    QCOMPARE(link.port, port);
    QCOMPARE(widget<QLabel>(link.driverUi, "Name")->text(), QStringLiteral("stage"));
    QCOMPARE(widget<QLabel>(link.driverUi, "Ip")->text(), QStringLiteral("127.0.0.2"));
    QCOMPARE(widget<QLabel>(link.driverUi, "Port")->text(), QString::number(port));

    LvDriver defaults;
    QCOMPARE(defaults.name, QString());
    QCOMPARE(defaults.port, 23);
    QCOMPARE(defaults.state(), QAbstractSocket::UnconnectedState);
    auto *state = widget<QLabel>(defaults.driverUi, "State");
    QCOMPARE(state->text(), QStringLiteral("UnConnected"));
    QCOMPARE(state->styleSheet(), QStringLiteral("background-color: rgb(176, 192, 192);"));
}

void tst_LvDriverConnection::noAttemptBeforeTryConnect()
{
    QVERIFY(sim.start() != 0);
    LvDriver link(QString(), QStringLiteral("127.0.0.1"), portText(sim));
    QTest::qWait(100);
    QCOMPARE(link.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(sim.connectionCount(), 0);
}

void tst_LvDriverConnection::unusableAddressReachesNothing_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("portOffset");

    // Cut to 16 bits, these ports would name the controller's port.
    QTest::newRow("port above 16 bits") << "127.0.0.1" << 0x10000;
    QTest::newRow("negative port") << "127.0.0.1" << -0x10000;
    // The address is never looked up as a host name.
    QTest::newRow("host name") << "localhost" << 0;
}

void tst_LvDriverConnection::unusableAddressReachesNothing()
{
    QFETCH(QString, host);
    QFETCH(int, portOffset);

    QVERIFY(sim.start() != 0);
    const QString configured = QString::number(int(sim.port()) + portOffset);
    LvDriver link(QString(), host, configured);
    QCOMPARE(widget<QLabel>(link.driverUi, "Port")->text(), configured);

    link.tryConnect();
    QTest::qWait(300);
    QCOMPARE(sim.connectionCount(), 0);
    QVERIFY(link.state() != QAbstractSocket::ConnectedState);
}

void tst_LvDriverConnection::nonNumericAddressIsNeverTried_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("reachedBefore"); // where a looser reading of the text went

    QTest::newRow("octal part") << "127.0.0.020"
                                << "127.0.0.16";
    QTest::newRow("hexadecimal part") << "127.0.0.0x10"
                                      << "127.0.0.16";
    QTest::newRow("leading zero") << "127.0.0.01"
                                  << "127.0.0.1";
    QTest::newRow("short form") << "127.1"
                                << "127.0.0.1";
    QTest::newRow("one number") << "2130706433"
                                << "127.0.0.1";
    QTest::newRow("host name") << "localhost"
                               << "127.0.0.1";
    QTest::newRow("with port") << "127.0.0.1:23"
                               << "127.0.0.1";
    QTest::newRow("typo") << "127.0.0.l"
                          << "127.0.0.1";
    QTest::newRow("empty") << ""
                           << "127.0.0.1";
}

// Such an address would connect to another host than the panel shows, or look a name up and
// flicker through LookingUpHost every two seconds: the link says so once and never tries.
void tst_LvDriverConnection::nonNumericAddressIsNeverTried()
{
    QFETCH(QString, host);
    QFETCH(QString, reachedBefore);

    QVERIFY2(sim.start({}, QHostAddress(reachedBefore)) != 0, qPrintable(sim.errorString()));
    const QString item = QStringLiteral("stage %1").arg(host).trimmed();
    QTest::ignoreMessage(
        QtDebugMsg,
        qPrintable("lvdriver item has no numeric IPv4 or IPv6 address, never tried : " + item));
    LvDriver link(QStringLiteral("stage"), host, portText(sim));
    QCOMPARE(widget<QLabel>(link.driverUi, "Ip")->text(), host);

    link.tryConnect();
    QCOMPARE(link.state(), QAbstractSocket::UnconnectedState);
    QTest::qWait(300);
    QCOMPARE(link.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(sim.connectionCount(), 0);
    QCOMPARE(widget<QLabel>(link.driverUi, "State")->text(), QStringLiteral("UnConnected"));
}

void tst_LvDriverConnection::tryConnectWhileConnectedChangesNothing()
{
    QVERIFY(sim.start() != 0);
    LvDriver link(QString(), QStringLiteral("127.0.0.1"), portText(sim));
    QVERIFY(connectLink(link));
    sim.clearReceived();

    link.tryConnect();

    QCOMPARE(link.state(), QAbstractSocket::ConnectedState);
    link.sendCmd(QStringLiteral("1TP?"));
    QCOMPARE(sim.received(), QByteArrayList{"1TP?\r\n"});
    QCOMPARE(sim.connectionCount(), 1);
}

// Bytes written while an attempt is under way would be sent once it succeeds, and a wait then
// would run the connected handler inside the exchange.
void tst_LvDriverConnection::commandsDuringAttemptNeverReachController()
{
    QVERIFY(sim.start() != 0);
    LvDriver link(QString(), QStringLiteral("127.0.0.1"), portText(sim));
    LvCtrlUi &axis = link.ctrlUi[1];
    field(axis, "ValueToGo")->setText(QStringLiteral("100"));
    widget<QCheckBox>(axis, "GoAbs")->setChecked(true);
    QSignalSpy stat(&link, &LvDriver::newStat);
    QSignalSpy messages(&link, &LvDriver::newMsg);

    link.tryConnect();
    QCOMPARE(link.state(), QAbstractSocket::ConnectingState);
    QVERIFY(QMetaObject::invokeMethod(&axis, "go"));
    QVERIFY(QMetaObject::invokeMethod(&link.driverUi, "newCmd", Q_ARG(QString, "3TP?")));
    link.sendCmd(QStringLiteral("4PR1"));

    QCOMPARE(link.state(), QAbstractSocket::ConnectingState);
    QVERIFY(stat.isEmpty());
    QCOMPARE(texts(messages), (QStringList{QStringLiteral("Not sent, not connected: 2PA100\n"),
                                           QStringLiteral("Not sent, not connected: 3TP?\n"),
                                           QStringLiteral("4PR1"), QString()}));

    QTRY_COMPARE_WITH_TIMEOUT(stat.size(), 1, 3000);
    QCOMPARE(link.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(sim.received(), connectLines());
    QCOMPARE(field(axis, "Vel")->text(), fresh::velocity);
}

void tst_LvDriverConnection::reconnectsAfterDrop_data()
{
    QTest::addColumn<int>("livedMs");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    // A connection that lasted the retry interval is followed at once; a shorter one, as from
    // a controller that hangs up as soon as it accepts, waits the interval.
    QTest::newRow("long-lived") << 2300 << 0 << 1000;
    QTest::newRow("short-lived") << 0 << 1700 << 3500;
}

void tst_LvDriverConnection::reconnectsAfterDrop()
{
    QFETCH(int, livedMs);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    QVERIFY(sim.start() != 0);
    LvDriver link(QString(), QStringLiteral("127.0.0.1"), portText(sim));
    QVERIFY(connectLink(link));
    sim.clearReceived();
    QTest::qWait(livedMs); // the connection's age is what the link looks at
    QSignalSpy stat(&link, &LvDriver::newStat);

    QElapsedTimer clock;
    clock.start();
    sim.closeConnection();
    QTRY_COMPARE_WITH_TIMEOUT(stat.size(), 2, 5000); // disconnected, connected again

    QVERIFY2(clock.elapsed() >= minMs && clock.elapsed() < maxMs,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(sim.connectionCount(), 2);
    QCOMPARE(link.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(sim.received(), connectLines());
}

// The link's own disconnect handling runs inside the exchange's wait; the rest of the read-back
// must stay off the wire and the new connection must come up clean.
void tst_LvDriverConnection::reconnectsAfterDropInsideExchange()
{
    SimOptions closing;
    closing.closeAfter = 3;
    QVERIFY(sim.start(closing) != 0);
    LvDriver link(QString(), QStringLiteral("127.0.0.1"), portText(sim));
    QSignalSpy stat(&link, &LvDriver::newStat);
    connect(&link, &LvDriver::newStat, this, [&] {
        if (stat.size() == 2)
            sim.setOptions({}); // the controller behaves from the next connection on
    });

    QElapsedTimer clock;
    clock.start();
    link.tryConnect();
    QTRY_COMPARE_WITH_TIMEOUT(stat.size(), 3, 5000); // connected, dropped, connected again

    // The connection lasted less than the retry interval, so the next attempt waits it.
    QVERIFY2(clock.elapsed() >= 1700 && clock.elapsed() < 3500,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(link.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(sim.connectionCount(), 2);
    QCOMPARE(sim.received(), connectLines().mid(0, 3) + connectLines());
    for (LvCtrlUi &panel : link.ctrlUi)
        QCOMPARE(field(panel, "Vel")->text(), fresh::velocity);
}

void tst_LvDriverConnection::retriesEveryTwoSecondsWhileRefused()
{
    QVERIFY(sim.start() != 0);
    LvDriver link(QString(), QStringLiteral("127.0.0.1"), portText(sim));
    QVERIFY(connectLink(link));
    // After the drop the controller refuses long enough for the immediate attempt and the
    // first retry to fail; the second retry, about 4 s after the drop, gets through.
    SimOptions restarting;
    restarting.refuseFor = 2500ms;
    sim.setOptions(restarting);
    QSignalSpy stat(&link, &LvDriver::newStat);
    auto *state = widget<QLabel>(link.driverUi, "State");

    QElapsedTimer clock;
    clock.start();
    sim.closeConnection();
    QTRY_COMPARE_WITH_TIMEOUT(stat.size(), 1, 1000);
    // The socket is down (an attempt under way is refused); the label shows it within a second.
    QTRY_COMPARE_WITH_TIMEOUT(link.state(), QAbstractSocket::UnconnectedState, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("UnConnected"), 1500);
    QTRY_COMPARE_WITH_TIMEOUT(stat.size(), 2, 7000);

    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 3500 && elapsed <= 6000, qPrintable(QString::number(elapsed)));
    QCOMPARE(sim.connectionCount(), 2);
    QCOMPARE(state->text(), QStringLiteral("Connected"));
}

void tst_LvDriverConnection::tryConnectDuringAttemptStartsAnew()
{
    SilentListener listener;
    QVERIFY(listener.port() != 0);
    LvDriver link(QString(), QStringLiteral("127.0.0.1"), QString::number(listener.port()));

    link.tryConnect();
    QCOMPARE(link.state(), QAbstractSocket::ConnectingState);
    const QSet<quint16> first = pendingRequestsTo(listener.port());
    QCOMPARE(first.size(), 1);

    link.tryConnect();
    QCOMPARE(link.state(), QAbstractSocket::ConnectingState);
    const QSet<quint16> second = pendingRequestsTo(listener.port());
    QCOMPARE(second.size(), 1);
    QVERIFY(second != first);
}

void tst_LvDriverConnection::attemptWithoutReplyIsAbortedAfterTwoSeconds()
{
    SilentListener listener;
    QVERIFY(listener.port() != 0);
    LvDriver link(QString(), QStringLiteral("127.0.0.1"), QString::number(listener.port()));
    // A link never asked to connect must not retry on its own: it stays put all along.
    SilentListener idleListener;
    QVERIFY(idleListener.port() != 0);
    LvDriver idle(QString(), QStringLiteral("127.0.0.1"), QString::number(idleListener.port()));

    QElapsedTimer clock;
    clock.start();
    link.tryConnect();
    const QSet<quint16> first = pendingRequestsTo(listener.port());
    QCOMPARE(first.size(), 1);

    // Until its retry time the attempt stays; then it is replaced by a new one at once.
    QSet<quint16> now = first;
    while (now == first && clock.elapsed() < 4000) {
        QTest::qWait(20);
        now = pendingRequestsTo(listener.port());
        QCOMPARE(link.state(), QAbstractSocket::ConnectingState);
    }
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 1500 && elapsed <= 3500, qPrintable(QString::number(elapsed)));
    QCOMPARE(now.size(), 1);
    QVERIFY(!now.intersects(first));

    QTest::qWait(300); // the coarse timers may fire a little apart
    QVERIFY(pendingRequestsTo(idleListener.port()).isEmpty());
    QCOMPARE(idle.state(), QAbstractSocket::UnconnectedState);
}

namespace {

// Answers the connection's queries with "0", then says `afterConnect`, with the last answer or
// `apart` after it (`said` then), and answers the next command by `reply`, which writes to the
// connection as it likes and says whether it left it open.
ScriptedPeer::Script afterGreeting(QByteArray afterConnect, std::function<bool(int)> reply,
                                   std::atomic<bool> &said, std::chrono::milliseconds apart = {})
{
    const int greeting = int(connectLines().size());
    return [=, &said](int connection, const QByteArray &, int index) {
        if (index < greeting - 1) {
            ScriptedPeer::send(connection, "0\r\n");
        } else if (index == greeting - 1) {
            ScriptedPeer::send(connection, apart.count() == 0 ? "0\r\n" + afterConnect : "0\r\n");
            if (apart.count() > 0) {
                std::this_thread::sleep_for(apart);
                ScriptedPeer::send(connection, afterConnect);
            }
            said = true;
        } else if (index == greeting) {
            return reply(connection);
        }
        return true;
    };
}

QStringList debugLines;
void keepDebugLines(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        debugLines << message;
}

} // namespace

void tst_LvDriverConnection::whyItIsNotConnectedIsToldOnce_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused") << "refused"
                             << "connection refused";
    QTest::newRow("no reply") << "silent"
                              << "timed out after 2 s";
    QTest::newRow("dropped") << "dropped"
                             << "the remote host closed the connection";
}

// A line that had begun before a command went out is not that command's answer, however it
// ends: the answer is the line that follows. The half line comes with the last answer of the
// read-back, or apart, while the link is idle.
void tst_LvDriverConnection::halfALineBeforeTheCommandIsNotItsAnswer_data()
{
    QTest::addColumn<int>("apartMs");
    QTest::newRow("with the read-back's last answer") << 0;
    QTest::newRow("100 ms after it") << 100;
}

void tst_LvDriverConnection::halfALineBeforeTheCommandIsNotItsAnswer()
{
    QFETCH(int, apartMs);
    std::atomic<bool> said = false;
    ScriptedPeer peer(afterGreeting(
        "STATUS ",
        [](int connection) {
            ScriptedPeer::send(connection, "DONE\r\n12.5\r\n");
            return true;
        },
        said, std::chrono::milliseconds(apartMs)));
    QVERIFY(peer.port() != 0);
    LvDriver link(QString(), QStringLiteral("127.0.0.1"), QString::number(peer.port()));
    QVERIFY(connectLink(link));
    QTRY_VERIFY_WITH_TIMEOUT(said, 5000);
    QTest::qWait(apartMs); // and the link has been idle with the half line as long
    const std::optional<QString> answer = link.exchange(QStringLiteral("1TP?"));
    QVERIFY(answer);
    QCOMPARE(*answer, QStringLiteral("12.5\r\n"));
}

// A controller that ends its lines with CR alone: the answer stands when it hangs up at once
// after it, and an LF that follows long after the CR adds no line to the pane.
void tst_LvDriverConnection::loneCrAnswers_data()
{
    QTest::addColumn<bool>("hangsUp");
    QTest::newRow("hangs up right after the answer") << true;
    QTest::newRow("LF 150 ms after the CR") << false;
}

void tst_LvDriverConnection::loneCrAnswers()
{
    QFETCH(bool, hangsUp);
    std::atomic<bool> said = false;
    ScriptedPeer peer(afterGreeting(
        "",
        [hangsUp](int connection) {
            ScriptedPeer::send(connection, "12.5\r");
            if (hangsUp)
                return false;
            std::this_thread::sleep_for(150ms);
            ScriptedPeer::send(connection, "\n");
            return true;
        },
        said));
    QVERIFY(peer.port() != 0);
    LvDriver link(QString(), QStringLiteral("127.0.0.1"), QString::number(peer.port()));
    QVERIFY(connectLink(link));
    auto *pane = widget<QTextEdit>(link.driverUi, "Responce");
    const QString before = pane->toPlainText();
    const std::optional<QString> answer = link.exchange(QStringLiteral("1TP?"));
    QVERIFY(answer);
    QCOMPARE(*answer, QStringLiteral("12.5\r"));
    QTest::qWait(400);
    const QString shown = pane->toPlainText().mid(before.size());
    QVERIFY2(shown.startsWith(QStringLiteral("1TP?12.5")), qPrintable(shown));
    QVERIFY2(!shown.contains(QStringLiteral("\n\n")), qPrintable(shown));
}

// The state label's tooltip says why it is not connected, with the address and the time; the
// debug output says it once, however often the attempt fails the same way.
void tst_LvDriverConnection::whyItIsNotConnectedIsToldOnce()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);

    SilentListener silent;
    quint16 port = 0;
    if (fault == QLatin1String("silent")) {
        port = silent.port();
    } else {
        QVERIFY(sim.start() != 0);
        port = sim.port();
    }
    LvDriver link(QStringLiteral("stage1"), QStringLiteral("127.0.0.1"), QString::number(port));
    if (fault == QLatin1String("refused")) {
        sim.stop();
    } else if (fault == QLatin1String("dropped")) {
        QVERIFY(connectLink(link));
        SimOptions refusing;
        refusing.refuseFor = 60s;
        sim.setOptions(refusing);
    }
    auto *state = widget<QLabel>(link.driverUi, "State");
    debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepDebugLines);
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    if (fault == QLatin1String("dropped"))
        sim.closeConnection();
    else
        link.tryConnect();

    const QString where = QStringLiteral("127.0.0.1:%1: %2").arg(port).arg(reason);
    static const QRegularExpression at(QStringLiteral(", at \\d\\d:\\d\\d:\\d\\d$"));
    QTRY_VERIFY_WITH_TIMEOUT(state->toolTip().startsWith(where), 4000);
    QVERIFY2(at.match(state->toolTip()).hasMatch(), qPrintable(state->toolTip()));
    // Two more attempts fail the same way; a dropped link's retries are refused, which is said
    // once too.
    QTest::qWait(4500);
    QStringList expected{QStringLiteral("stage1: ") + where};
    if (fault == QLatin1String("dropped"))
        expected << QStringLiteral("stage1: 127.0.0.1:%1: connection refused").arg(port);
    QCOMPARE(debugLines.filter(QStringLiteral("stage1: ")), expected);
}

QTEST_MAIN(tst_LvDriverConnection)
#include "tst_lvdriverconnection.moc"

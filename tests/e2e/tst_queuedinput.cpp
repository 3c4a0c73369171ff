// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Real input from the X server that waits in the queue while the window is blocked by a slow
// controller, aimed at a controller that shows "Connecting" and connects during the wait. The
// test runs in a private network namespace, where port 23 and the packet filter are ours, under
// Xvfb with a window manager.

#include "body.h"
#include "config.h"
#include "lvdriver.h"
#include "simthread.h"
#include "transcript.h"
#include "windowmanager.h"
#include "windowrig.h"

#include <QFile>
#include <QGridLayout>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr quint16 controllerPort = 23;
const QString table = QStringLiteral("lorvex_queued");

bool nft(const QString &command)
{
    QProcess process;
    process.start(QStringLiteral("nft"), command.split(u' '));
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

QString lines(const QStringList &list)
{
    return list.join(QStringLiteral(" && "));
}

} // namespace

class TestQueuedInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void inputForAControllerThatConnectsDuringTheWait_data();
    void inputForAControllerThatConnectsDuringTheWait();

private:
    // The window's axis grid, one row per link here.
    static constexpr int targetColumn = 4;
    static constexpr int goColumn = 6;
    QWidget *cell(int row, int column) const;
    QPoint goOnScreen(int row) const;

    WindowManager windowManager;
    SimThread slow;    // 127.0.0.1: answers each command just within its second
    SimThread waiting; // 127.0.0.2: its connection requests are dropped until the rule goes
    WindowRig window;
    Body *body = nullptr; // the rig's, while it has one
};

void TestQueuedInput::initTestCase()
{
    QVERIFY2(windowManager.start(), qPrintable(windowManager.errorString()));
}

void TestQueuedInput::cleanup()
{
    window.reset();
    body = nullptr;
    slow.stop();
    waiting.stop();
    nft(QStringLiteral("delete table inet %1").arg(table));
}

QWidget *TestQueuedInput::cell(int row, int column) const
{
    const auto *grid = body->findChild<QGridLayout *>(QStringLiteral("CtrlLayout"));
    const QLayoutItem *item = grid ? grid->itemAtPosition(row, column) : nullptr;
    return item ? item->widget() : nullptr;
}

QPoint TestQueuedInput::goOnScreen(int row) const
{
    QWidget *go = cell(row, goColumn);
    return go->mapToGlobal(go->rect().center());
}

void TestQueuedInput::inputForAControllerThatConnectsDuringTheWait_data()
{
    QTest::addColumn<bool>("escape"); // else Go in each row
    QTest::addColumn<QByteArrayList>("slowHears");
    QTest::addColumn<QByteArrayList>("waitingHears");
    QTest::addColumn<QString>("notSent");

    QTest::newRow("Go") << false << QByteArrayList{"1PR100\r\n"} + transcript::readBackLines()
                        << transcript::connectLines()
                        << QStringLiteral("Not sent, made before this connection: 1PR100\n");
    // Both Escapes stop the slow controller, which was connected when each was made. A stop
    // is never refused: the second Escape, made while the other was still connecting, stops it
    // on the connection it reaches.
    const QByteArrayList stop = QByteArrayList{"1ST\r\n"} + transcript::readBackLines();
    QTest::newRow("Escape") << true << stop + stop << transcript::connectLines() + stop
                            << QString();
}

// A Go (or Escape) on the slow controller blocks the window for about twelve seconds. A second
// later the operator clicks Go on the other controller (or presses Escape again), which still
// shows "Connecting", and a second after that its connection requests get through.
void TestQueuedInput::inputForAControllerThatConnectsDuringTheWait()
{
    QFETCH(bool, escape);
    QFETCH(QByteArrayList, slowHears);
    QFETCH(QByteArrayList, waitingHears);
    QFETCH(QString, notSent);

    QCOMPARE(slow.start({}, QHostAddress(QStringLiteral("127.0.0.1")), controllerPort),
             controllerPort);
    QCOMPARE(waiting.start({}, QHostAddress(QStringLiteral("127.0.0.2")), controllerPort),
             controllerPort);
    QVERIFY(nft(QStringLiteral("add table inet %1").arg(table)));
    QVERIFY(nft(
        QStringLiteral("add chain inet %1 c { type filter hook input priority 0 ; }").arg(table)));
    QVERIFY(nft(QStringLiteral("add rule inet %1 c ip daddr 127.0.0.2 tcp dport %2 drop")
                    .arg(table)
                    .arg(controllerPort)));

    QVERIFY(window.configure("lvdriver slow 127.0.0.1\n"
                             "lvdriver waiting 127.0.0.2\n"
                             "stop %1ST\n"
                             "channel slow 0 X\n"
                             "channel waiting 0 Y\n"));
    body = &window.build();
    QVERIFY(window.show());
    LvDriver &waitingLink = *body->links().at(1);
    QTRY_COMPARE_WITH_TIMEOUT(slow.received(), transcript::connectLines(), 5000);
    slow.clearReceived();
    QCOMPARE(waitingLink.state(), QAbstractSocket::ConnectingState);
    for (int row = 0; row < 2; ++row) {
        auto *target = qobject_cast<QLineEdit *>(cell(row, targetColumn));
        QVERIFY(target && target->objectName() == QLatin1String("ValueToGo"));
        target->setText(QStringLiteral("100"));
        QCOMPARE(cell(row, goColumn)->objectName(), QStringLiteral("Go"));
    }
    SimOptions late;
    late.answerDelay = 900ms;
    slow.setOptions(late);
    auto *pane = waitingLink.driverUi.findChild<QTextEdit *>(QStringLiteral("Responce"));
    const qsizetype paneMark = pane->toPlainText().size();

    // The input comes from the X server while this thread is blocked in the slow exchanges.
    const auto click = [](QPoint at) {
        return QStringLiteral("xdotool mousemove %1 %2 click 1").arg(at.x()).arg(at.y());
    };
    const QString first = escape ? QStringLiteral("xdotool key Escape") : click(goOnScreen(0));
    const QString second = escape ? QStringLiteral("xdotool key Escape") : click(goOnScreen(1));
    QVERIFY(WindowManager::activate(QString::number(body->winId())));
    QProcess operatorHand;
    operatorHand.start(QStringLiteral("sh"),
                       {QStringLiteral("-c"),
                        lines({first, QStringLiteral("sleep 1"), second, QStringLiteral("sleep 1"),
                               QStringLiteral("nft delete table inet %1").arg(table)})});
    QVERIFY(operatorHand.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(operatorHand.state() == QProcess::NotRunning, 60000);
    QCOMPARE(operatorHand.exitCode(), 0);

    // The slow controller's input was made on its connection: carried out.
    QTRY_VERIFY_WITH_TIMEOUT(slow.received().size() >= slowHears.size(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(waitingLink.state(), QAbstractSocket::ConnectedState, 10000);
    QTest::qWait(300); // long enough for a command to arrive if one were sent
    QCOMPARE(slow.received(), slowHears);
    // The other hears its connection queries, and a stop, nothing else.
    // The first Escape finds the other controller still connecting.
    const QString said = pane->toPlainText().mid(paneMark);
    if (said.count(QLatin1String("Not sent, not connected: ")) > (escape ? 1 : 0))
        QSKIP("the input was handled before the connection was; nothing to tell apart");
    QTRY_COMPARE_WITH_TIMEOUT(waiting.received(), waitingHears, 5000);
    if (notSent.isEmpty())
        QVERIFY2(!said.contains(QLatin1String("made before")), qPrintable(said));
    else
        QVERIFY2(said.contains(notSent), qPrintable(said));
}

QTEST_MAIN(TestQueuedInput)
#include "tst_queuedinput.moc"

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Real clicks from the X server that wait in the queue while the window is blocked: one on a
// controller that shows "Connecting" and connects during the wait. Runs under Xvfb in a private
// network namespace, where the packet filter is ours alone.

#include "linkrig.h"
#include "lvdriver.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString table = QStringLiteral("lorvex_click");

bool nft(const QString &command)
{
    QProcess process;
    process.start(QStringLiteral("nft"), command.split(u' '));
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

QPoint goButtonOnScreen(LvCtrlUi &panel)
{
    auto *go = panel.findChild<QPushButton *>(QStringLiteral("Go"));
    return go->mapToGlobal(go->rect().center());
}

void prepareGo(LvCtrlUi &panel)
{
    panel.findChild<QLineEdit *>(QStringLiteral("ValueToGo"))->setText(QStringLiteral("100"));
    panel.findChild<QCheckBox *>(QStringLiteral("GoAbs"))->setChecked(false);
}

} // namespace

class tst_FaultQueuedClick : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { nft(QStringLiteral("delete table inet %1").arg(table)); }
    void clickWaitingForAnotherConnection();
};

// A answers each command just within its second, so that a Go on it blocks the window for
// about twelve seconds; B's connection requests are dropped until the rule is lifted during
// that wait. The click on B was made while B had no connection.
void tst_FaultQueuedClick::clickWaitingForAnotherConnection()
{
    LinkRig slow;
    LinkRig waiting;
    QVERIFY(slow.startController());
    const quint16 waitingPort = waiting.startController();
    QVERIFY(waitingPort);
    QVERIFY(nft(QStringLiteral("add table inet %1").arg(table)));
    QVERIFY(nft(
        QStringLiteral("add chain inet %1 c { type filter hook input priority 0 ; }").arg(table)));
    QVERIFY(
        nft(QStringLiteral("add rule inet %1 c tcp dport %2 drop").arg(table).arg(waitingPort)));

    slow.makeLink();
    waiting.makeLink();
    LvCtrlUi &slowAxis = slow.link().ctrlUi[0];
    LvCtrlUi &waitingAxis = waiting.link().ctrlUi[0];
    slowAxis.move(20, 20);
    waitingAxis.move(20, 320);
    for (LvCtrlUi *panel : {&slowAxis, &waitingAxis}) {
        prepareGo(*panel);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
    }

    RIG_CHECK(slow.connectLink());
    RIG_CHECK(slow.expectReceived(transcript::connectLines()));
    SimOptions late;
    late.answerDelay = 900ms;
    slow.controller().setOptions(late);
    waiting.link().tryConnect();
    QTRY_COMPARE(waiting.link().state(), QAbstractSocket::ConnectingState);
    waiting.markPane();

    // The clicks come from the X server, while this thread is blocked in the slow exchanges.
    const QPoint a = goButtonOnScreen(slowAxis);
    const QPoint b = goButtonOnScreen(waitingAxis);
    QProcess operatorHand;
    operatorHand.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("xdotool mousemove %1 %2 click 1 && sleep 1 && "
                                              "xdotool mousemove %3 %4 click 1 && sleep 1 && "
                                              "nft delete table inet %5")
                                   .arg(a.x())
                                   .arg(a.y())
                                   .arg(b.x())
                                   .arg(b.y())
                                   .arg(table)});
    QVERIFY(operatorHand.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(operatorHand.state() == QProcess::NotRunning, 30000);
    QCOMPARE(operatorHand.exitCode(), 0);

    // A's click was made on A's connection: carried out.
    RIG_CHECK(
        slow.expectReceived(LinkRig::lines({"1PR100"}) + transcript::readBackLines(), 20000ms));
    QTRY_COMPARE_WITH_TIMEOUT(waiting.link().state(), QAbstractSocket::ConnectedState, 10000);
    // B hears its connection queries and nothing else.
    RIG_CHECK(waiting.expectReceived(transcript::connectLines()));
    const QString pane = waiting.paneSinceMark();
    if (pane.contains(QLatin1String("Not sent, not connected: 1PR100")))
        QSKIP("B connected only after its click was handled; nothing to tell apart");
    QVERIFY2(pane.contains(QLatin1String("Not sent, made before this connection: 1PR100\n")),
             qPrintable(pane));
    slow.controller().setOptions({});
}

QTEST_MAIN(tst_FaultQueuedClick)
#include "tst_faultqueuedclick.moc"

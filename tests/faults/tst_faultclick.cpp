// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Input that waited in the queue while the window was blocked: a click or a Return made before
// the link's current connection began is not carried out on it. Real mouse and key events with
// chosen timestamps are delivered to the panels' windows, the way the window system delivers
// them, on a display clock that may be minutes off the program's; the controller says what
// reached it.

#include "linkrig.h"
#include "lvdriver.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Input event times: milliseconds cut to 32 bits on the display's clock, which runs `ahead` of
// the program's monotonic one.
quint32 stampNow(std::chrono::milliseconds ahead)
{
    using namespace std::chrono;
    return quint32(
        (duration_cast<milliseconds>(steady_clock::now().time_since_epoch()) + ahead).count());
}

// The mouse moving over `target` just now, as it does before any click.
void moveOver(QWidget *target, quint32 stamp)
{
    const QPointF at = target->mapTo(target->window(), target->rect().center());
    QMouseEvent move(QEvent::MouseMove, at, at, target->mapToGlobal(target->rect().center()),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    move.setTimestamp(stamp);
    QCoreApplication::sendEvent(target->window()->windowHandle(), &move);
}

// A press and a release on `target`, the release at `stamp`, delivered to its window as the window
// system does.
void click(QWidget *target, quint32 stamp)
{
    QWindow *window = target->window()->windowHandle();
    const QPointF at = target->mapTo(target->window(), target->rect().center());
    const QPointF global = target->mapToGlobal(target->rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    press.setTimestamp(stamp == 0 ? 0 : stamp - 80);
    QCoreApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    release.setTimestamp(stamp);
    QCoreApplication::sendEvent(window, &release);
}

void pressReturn(QWidget *focused, quint32 stamp)
{
    QWindow *window = focused->window()->windowHandle();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    press.setTimestamp(stamp == 0 ? 0 : stamp - 60);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    release.setTimestamp(stamp);
    QCoreApplication::sendEvent(window, &release);
}

enum class Made { BeforeConnection, BeforeReconnect, AfterConnection, Unstamped, FromTheFuture };
enum class Action { Go, Stop, ConsoleReturn, ConsoleLeftByClick };

} // namespace

Q_DECLARE_METATYPE(Made)
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(std::chrono::milliseconds)

class tst_FaultClick : public QObject
{
    Q_OBJECT

private slots:
    void inputMadeBeforeTheConnection_data();
    void inputMadeBeforeTheConnection();
};

void tst_FaultClick::inputMadeBeforeTheConnection_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<Made>("made");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<std::chrono::milliseconds>("displayAhead");

    // A display on another machine: its clock minutes behind or ahead of the program's. The rows
    // share one process, which learns the display's clock from the input it sees; each row
    // changes that clock to one behind the last, or by more than input ever waits in the queue,
    // as a new display would. So these come first.
    constexpr std::chrono::milliseconds aLittleBehind = -5min;
    QTest::newRow("Go, made while connected, display clock 5 min behind")
        << Action::Go << Made::AfterConnection << true << aLittleBehind;
    QTest::newRow("Go, made before the connection, display clock 5 min behind")
        << Action::Go << Made::BeforeConnection << false << aLittleBehind;
    QTest::newRow("Go, made before the connection")
        << Action::Go << Made::BeforeConnection << false << 0ms;
    QTest::newRow("Go, made on a connection that dropped and came back")
        << Action::Go << Made::BeforeReconnect << false << 0ms;
    QTest::newRow("Go, made while connected") << Action::Go << Made::AfterConnection << true << 0ms;
    QTest::newRow("Go, no timestamp") << Action::Go << Made::Unstamped << true << 0ms;
    QTest::newRow("Go, timestamp on another clock")
        << Action::Go << Made::FromTheFuture << true << 0ms;
    // Whatever connection a stop reaches, the operator wanted the axes stopped.
    QTest::newRow("Stop, made before the connection")
        << Action::Stop << Made::BeforeConnection << true << 0ms;
    QTest::newRow("Stop, made on a connection that dropped and came back")
        << Action::Stop << Made::BeforeReconnect << true << 0ms;
    QTest::newRow("console Return, made before the connection")
        << Action::ConsoleReturn << Made::BeforeConnection << false << 0ms;
    QTest::newRow("console Return, made while connected")
        << Action::ConsoleReturn << Made::AfterConnection << true << 0ms;
    QTest::newRow("console Return, timestamp on another clock")
        << Action::ConsoleReturn << Made::FromTheFuture << true << 0ms;
    // Only Return sends a console line: leaving it sends nothing, whenever the click was made.
    QTest::newRow("console left by a click made before the connection")
        << Action::ConsoleLeftByClick << Made::BeforeConnection << false << 0ms;
    QTest::newRow("console left by a click made while connected")
        << Action::ConsoleLeftByClick << Made::AfterConnection << false << 0ms;
    constexpr std::chrono::milliseconds behind = -20min;
    constexpr std::chrono::milliseconds ahead = 20min;
    QTest::newRow("Go, made before the connection, display clock behind")
        << Action::Go << Made::BeforeConnection << false << behind;
    QTest::newRow("Go, made while connected, display clock behind")
        << Action::Go << Made::AfterConnection << true << behind;
    QTest::newRow("Go, made before the connection, display clock ahead")
        << Action::Go << Made::BeforeConnection << false << ahead;
    QTest::newRow("Go, made while connected, display clock ahead")
        << Action::Go << Made::AfterConnection << true << ahead;
    QTest::newRow("console Return, made before the connection, display clock ahead")
        << Action::ConsoleReturn << Made::BeforeConnection << false << ahead;
    QTest::newRow("console Return, made while connected, display clock behind")
        << Action::ConsoleReturn << Made::AfterConnection << true << behind;
}

void tst_FaultClick::inputMadeBeforeTheConnection()
{
    QFETCH(Action, action);
    QFETCH(Made, made);
    QFETCH(bool, sent);
    QFETCH(std::chrono::milliseconds, displayAhead);
    const auto displayNow = [displayAhead] { return stampNow(displayAhead); };

    LinkRig rig;
    QVERIFY(rig.startController());
    LvDriver &link = rig.makeLink();
    link.setStopCommand(QStringLiteral("%1ST"));
    rig.showPanels();
    LvCtrlUi &axis = link.ctrlUi[0];
    QVERIFY(QTest::qWaitForWindowExposed(&axis));
    QVERIFY(QTest::qWaitForWindowExposed(&link.driverUi));

    const quint32 beforeConnection = displayNow() - 500;
    RIG_CHECK(rig.connectLink());
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.controller().received().size() >= qsizetype(transcript::connectLines().size()), 3000);
    RIG_CHECK(rig.expectReceived(transcript::connectLines()));
    quint32 stamp = 0;
    switch (made) {
    case Made::BeforeConnection:
        stamp = beforeConnection;
        break;
    case Made::BeforeReconnect: {
        stamp = displayNow();
        const int connections = rig.controller().connectionCount();
        rig.controller().closeConnection();
        QTRY_VERIFY_WITH_TIMEOUT(rig.controller().connectionCount() > connections, 6000);
        QTRY_COMPARE_WITH_TIMEOUT(link.state(), QAbstractSocket::ConnectedState, 6000);
        RIG_CHECK(rig.expectReceived(transcript::connectLines()));
        break;
    }
    case Made::AfterConnection:
        stamp = displayNow();
        break;
    case Made::Unstamped:
        break;
    case Made::FromTheFuture:
        stamp = displayNow() + 3'600'000;
        break;
    }

    QByteArray command;
    rig.markPane();
    if (action == Action::Go) {
        axis.findChild<QLineEdit *>(QStringLiteral("ValueToGo"))->setText(QStringLiteral("100"));
        axis.findChild<QCheckBox *>(QStringLiteral("GoAbs"))->setChecked(false);
        command = "1PR100";
        auto *go = axis.findChild<QPushButton *>(QStringLiteral("Go"));
        moveOver(go, displayNow());
        click(go, stamp);
    } else if (action == Action::Stop) {
        command = "1ST";
        auto *stop = axis.findChild<QAbstractButton *>(QStringLiteral("Stop"));
        moveOver(stop, displayNow());
        click(stop, stamp);
    } else {
        auto *input = link.driverUi.findChild<QLineEdit *>(QStringLiteral("Input"));
        input->setText(QStringLiteral("2TP?"));
        command = "2TP?";
        link.driverUi.activateWindow();
        input->setFocus(Qt::OtherFocusReason);
        QVERIFY(QTest::qWaitForWindowActive(&link.driverUi));
        QTRY_VERIFY(input->hasFocus());
        rig.markPane();
        auto *pane = link.driverUi.findChild<QTextEdit *>(QStringLiteral("Responce"));
        moveOver(pane, displayNow());
        if (action == Action::ConsoleReturn)
            pressReturn(input, stamp);
        else
            click(pane, stamp);
    }

    if (sent) {
        QList<QByteArray> expected = LinkRig::lines({command});
        if (action == Action::Go || action == Action::Stop)
            expected += transcript::readBackLines();
        RIG_CHECK(rig.expectReceived(expected));
        QVERIFY2(rig.paneSinceMark().startsWith(QString::fromLatin1(command)),
                 qPrintable(rig.paneSinceMark()));
    } else if (action == Action::ConsoleLeftByClick) {
        RIG_CHECK(rig.expectReceived({}));
        QCOMPARE(rig.paneSinceMark(), QString());
    } else {
        RIG_CHECK(rig.expectReceived({}));
        QCOMPARE(rig.paneSinceMark(), QStringLiteral("Not sent, made before this connection: %1\n")
                                          .arg(QLatin1String(command)));
    }
    // The next action, made now, goes out as ever.
    RIG_CHECK(rig.endsHealthy());
}

QTEST_MAIN(tst_FaultClick)
#include "tst_faultclick.moc"

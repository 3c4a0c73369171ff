// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The stop command and position polling of the controller link, against the simulated
// controller on a thread of its own.

#include "linktest.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

using namespace linktest;

namespace {

// The polling period of these tests, and how long polling is given to show itself.
constexpr auto pollPeriod = 100ms;
constexpr auto severalPeriods = 5 * pollPeriod;
// Bounds a wait for something that takes a few periods.
constexpr auto pollBound = 5s;

QString paneOf(LvDriver &link)
{
    return widget<QTextEdit>(link.driverUi, "Responce")->toPlainText();
}

QByteArrayList linesOf(const QByteArrayList &received, const QByteArray &line)
{
    QByteArrayList found;
    for (const QByteArray &one : received) {
        if (one == line)
            found << one;
    }
    return found;
}

} // namespace

class tst_LvDriverExtras : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Stop
    void stopButtonSendsStopAndReadsBack();
    void stopEndsAMoveShort();
    void stopWhileNotConnected();
    void stopAxesStopsConfiguredAxesOnly();
    void stopWhileAnswersAreDue();

    // Polling
    void pollFollowsAMove();
    void pollAsksConfiguredAxesOnly();
    void softLimits_data();
    void softLimits();
    void motionShown_data();
    void motionShown();
    void pollPausesOnSilenceAndResumes();
    void noPollWhileNotConnected();
    void pollPeriodBounds_data();
    void pollPeriodBounds();

private:
    void makeLink(const SimOptions &options = {});

    LinkRig rig;
    SimThread &sim = rig.controller();
    LvDriver *link = nullptr; // the rig's
};

void tst_LvDriverExtras::init()
{
    makeLink();
}

void tst_LvDriverExtras::cleanup()
{
    link = nullptr;
    rig.reset();
}

void tst_LvDriverExtras::makeLink(const SimOptions &options)
{
    link = nullptr;
    rig.reset();
    QVERIFY(rig.startController(options) != 0);
    link = &rig.makeLink(0, QStringLiteral("xy"));
}

void tst_LvDriverExtras::stopButtonSendsStopAndReadsBack()
{
    link->setStopCommand(QStringLiteral("%1ST"));
    QVERIFY(connectLink(*link));
    sim.clearReceived();
    const QString before = paneOf(*link);

    widget<QAbstractButton>(link->ctrlUi[1], "Stop")->click();
    // Written at once; its answer and the read-back come without the click waiting for them.
    QCOMPARE(paneOf(*link), before);
    QVERIFY(link->stopsPending());

    QTRY_COMPARE(sim.received(), QByteArrayList{"2ST\r\n"} + readBackLines());
    QVERIFY(paneOf(*link).startsWith(before + QStringLiteral("2STOK\n1TP?0\n")));
}

void tst_LvDriverExtras::stopEndsAMoveShort()
{
    link->setStopCommand(QStringLiteral("%1ST"));
    QVERIFY(connectLink(*link));
    LvCtrlUi &axis = link->ctrlUi[0];
    // At the default velocity of 10 a move to 100 takes ten seconds.
    field(axis, "ValueToGo")->setText(QStringLiteral("100"));
    widget<QCheckBox>(axis, "GoAbs")->setChecked(true);
    widget<QAbstractButton>(axis, "Go")->click();
    QTest::qWait(300);
    widget<QAbstractButton>(axis, "Stop")->click();

    // Braking from 10 at 100 takes 0.1 s; then the axis must stay where it came to rest.
    QTest::qWait(300);
    link->refreshAxes();
    const QString first = field(axis, "Value")->text();
    QTest::qWait(500);
    link->refreshAxes();
    const QString second = field(axis, "Value")->text();
    bool ok = false;
    const double rest = first.trimmed().toDouble(&ok);
    QVERIFY2(ok && rest > 0 && rest < 100, qPrintable(first));
    QCOMPARE(second, first);
}

void tst_LvDriverExtras::stopWhileNotConnected()
{
    link->setStopCommand(QStringLiteral("%1ST"));
    QSignalSpy messages(link, &LvDriver::newMsg);
    widget<QAbstractButton>(link->ctrlUi[1], "Stop")->click();
    QCOMPARE(texts(messages), QStringList{"Not sent, not connected: 2ST\n"});

    // Nor is it carried out once a connection is made.
    QVERIFY(connectLink(*link));
    QTest::qWait(100);
    QCOMPARE(sim.received(), connectLines());
}

void tst_LvDriverExtras::stopAxesStopsConfiguredAxesOnly()
{
    QVERIFY(!link->stopAxes()); // no stop command: nothing to do
    link->setStopCommand(QStringLiteral("S%1"));
    link->setAxisConfigured(1);
    link->setAxisConfigured(3);
    link->setAxisConfigured(5); // no such axis: ignored
    QSignalSpy messages(link, &LvDriver::newMsg);
    QVERIFY(!link->stopAxes());
    QCOMPARE(texts(messages),
             QStringList({"Not sent, not connected: S1\n", "Not sent, not connected: S3\n"}));

    QVERIFY(connectLink(*link));
    sim.clearReceived();
    QSignalSpy done(link, &LvDriver::stopsDone);
    QVERIFY(link->stopAxes());
    QTRY_COMPARE(sim.received(), QByteArrayList({"S1\r\n", "S3\r\n"}));
    // The simulator does not know these: it answers each with an error line, an answer all
    // the same. The caller reads back.
    QTRY_COMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QTest::qWait(100);
    QCOMPARE(sim.received(), QByteArrayList({"S1\r\n", "S3\r\n"}));
}

// Position answers are on their way when Escape comes: the stops go out at once all the same,
// and what comes after them lands in no field it does not belong to.
void tst_LvDriverExtras::stopWhileAnswersAreDue()
{
    link->setStopCommand(QStringLiteral("%1ST"));
    link->setPollPeriod(pollPeriod);
    link->setAxisConfigured(1);
    link->setAxisConfigured(2);
    QVERIFY(connectLink(*link));
    SimOptions slow;
    slow.answerDelay = 300ms;
    sim.setOptions(slow);
    QStringList shown;
    for (LvCtrlUi &axis : link->ctrlUi) {
        connect(field(axis, "Value"), &QLineEdit::textChanged, this,
                [&shown](const QString &text) { shown << text; });
    }
    sim.clearReceived();
    QTRY_VERIFY_WITH_TIMEOUT(sim.received().contains("2TP?\r\n"), int(pollBound / 1ms));
    const auto asked = std::chrono::steady_clock::now();

    QVERIFY(link->stopAxes());
    QTRY_VERIFY(sim.received().contains("2ST\r\n"));
    const qsizetype at = sim.received().indexOf("1ST\r\n");
    QCOMPARE(sim.received().mid(at, 2), QByteArrayList({"1ST\r\n", "2ST\r\n"}));
    QVERIFY2(sim.arrivals().at(at + 1) - asked < slow.answerDelay,
             "the stops waited for the answers due");
    // The position answers due come first, shown as late; then the stops' own.
    const QString stops = QStringLiteral("1STOK\n2STOK\n");
    QTRY_VERIFY_WITH_TIMEOUT(paneOf(*link).contains(stops), int(pollBound / 1ms));
    const QString pane = paneOf(*link);
    QCOMPARE(pane.mid(pane.indexOf(stops) - 2 * int(strlen("Late: 0\\r\\n\n")), 5),
             QStringLiteral("Late:"));

    // The read-back of the caller: every field a position.
    link->refreshAxes();
    sim.setOptions({});
    QTest::qWait(severalPeriods.count());
    for (const QString &text : std::as_const(shown))
        QVERIFY2(text.isEmpty() || text == fresh::position, qPrintable(text));
    QCOMPARE(field(link->ctrlUi[0], "Value")->text(), fresh::position);
}

void tst_LvDriverExtras::pollFollowsAMove()
{
    link->setPollPeriod(pollPeriod);
    link->setAxisConfigured(1);
    QVERIFY(connectLink(*link));
    LvCtrlUi &axis = link->ctrlUi[0];
    QLineEdit *value = field(axis, "Value");
    // A move to 10 at velocity 10 and acceleration 100 takes 1.1 s.
    field(axis, "ValueToGo")->setText(QStringLiteral("10"));
    widget<QCheckBox>(axis, "GoAbs")->setChecked(true);
    widget<QAbstractButton>(axis, "Go")->click();
    const QString afterGo = paneOf(*link);
    QSignalSpy shown(value, &QLineEdit::textChanged);
    QElapsedTimer clock;
    clock.start();

    QTRY_COMPARE_WITH_TIMEOUT(value->text(), QStringLiteral("10\r\n"), int(pollBound / 1ms));
    QVERIFY2(clock.elapsed() > 500, "the move ended sooner than the controller moves");
    QStringList during;
    for (const QList<QVariant> &change : shown) {
        const QString text = change.at(0).toString();
        if (text != value->text() && !during.contains(text))
            during << text;
    }
    QVERIFY2(during.size() >= 2, qPrintable(during.join(u'|')));
    QCOMPARE(value->cursorPosition(), 0);
    // Nothing of the polling in the record.
    QTest::qWait(severalPeriods.count());
    QCOMPARE(paneOf(*link), afterGo);
}

enum class Way { Absolute, Relative, JogForward, JogBack, Console };
// What happened just before: nothing, a move to 45 that is still on its way, five jogs of 10
// in a row, or a new connection whose read-back gave no position.
enum class Before { Rest, Travelling, Jogged, Reconnected };

void tst_LvDriverExtras::softLimits_data()
{
    QTest::addColumn<bool>("fromPosition"); // the controller counts relative moves so
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("positionKnown");
    QTest::addColumn<QByteArray>("sent"); // empty: not sent
    QTest::addColumn<QString>("note");

    const auto outside = [](const char *cmd) {
        return QStringLiteral("Not sent, outside the limits -10 to 50 of X: %1\n").arg(cmd);
    };
    const auto unchecked = [](const char *cmd) {
        return QStringLiteral("Not sent, a move the limits cannot check: %1\n").arg(cmd);
    };
    const auto unknown = [](const char *cmd) {
        return QStringLiteral("Not sent, position unknown and X has limits: %1\n").arg(cmd);
    };
    for (const bool fromPosition : {false, true}) {
        const char *counting = fromPosition ? "from position" : "from target";
        const auto row = [counting, fromPosition](const char *name, Before before, Way way,
                                                  const char *typed) -> QTestData & {
            return QTest::addRow("%s, %s", counting, name)
                   << fromPosition << int(before) << int(way) << QString::fromLatin1(typed);
        };
        // Limits -10 to 50 on X, axis 1, which stands at 0.
        row("absolute at the top", Before::Rest, Way::Absolute, "50")
            << true << QByteArray("1PA50") << QString();
        row("absolute above", Before::Rest, Way::Absolute, "60")
            << true << QByteArray() << outside("1PA60");
        row("absolute below", Before::Rest, Way::Absolute, "-10.5")
            << true << QByteArray() << outside("1PA-10.5");
        // The number checked is the one that goes out.
        row("absolute, as it goes out", Before::Rest, Way::Absolute, "50.0000000000000001")
            << true << QByteArray("1PA50") << QString();
        row("relative inside", Before::Rest, Way::Relative, "-10")
            << true << QByteArray("1PR-10") << QString();
        row("relative beyond", Before::Rest, Way::Relative, "51")
            << true << QByteArray() << outside("1PR51");
        row("jog forward beyond", Before::Rest, Way::JogForward, "60")
            << true << QByteArray() << outside("1PR60");
        row("jog back inside", Before::Rest, Way::JogBack, "10")
            << true << QByteArray("1PR-10") << QString();
        row("console absolute beyond, any case", Before::Rest, Way::Console, "1pa60")
            << true << QByteArray() << outside("1pa60");
        row("console relative inside", Before::Rest, Way::Console, "1PR5")
            << true << QByteArray("1PR5") << QString();
        row("console value no number", Before::Rest, Way::Console, "1PAx")
            << true << QByteArray()
            << QStringLiteral("Not sent, X has limits and \"x\" is not a number: 1PAx\n");
        row("console, axis without limits", Before::Rest, Way::Console, "2PA60")
            << true << QByteArray("2PA60") << QString();
        row("console, another command", Before::Rest, Way::Console, "1VA60")
            << true << QByteArray("1VA60") << QString();
        for (const char *spelling :
             {"1 PA 60", " 1PA60", "01PA60", "3PA0;1PA60", "1PA+60", "1PA60 ", "2 pr 60"})
            row(spelling, Before::Rest, Way::Console, spelling)
                << true << QByteArray() << unchecked(spelling);
        row("relative, position unknown", Before::Rest, Way::Relative, "5")
            << false << QByteArray() << unknown("1PR5");
        row("jog, position unknown", Before::Rest, Way::JogForward, "1")
            << false << QByteArray() << unknown("1PR1");
        row("absolute, position unknown", Before::Rest, Way::Absolute, "5")
            << false << QByteArray("1PA5") << QString();
        // Read at the start of its way to 45: from its target, 40 more reach 85.
        row("relative while travelling", Before::Travelling, Way::Relative, "40")
            << true << QByteArray() << outside("1PR40");
        row("console relative while travelling", Before::Travelling, Way::Console, "1PR40")
            << true << QByteArray() << outside("1PR40");
        row("small step while travelling", Before::Travelling, Way::Relative, "4")
            << true << QByteArray("1PR4") << QString();
        // Five quick jogs of 10 add up to 50, wherever the axis was read.
        row("jogs that add up", Before::Jogged, Way::JogForward, "10")
            << true << QByteArray() << outside("1PR10");
        row("jog back after jogs", Before::Jogged, Way::JogBack, "10")
            << true << QByteArray("1PR-10") << QString();
        // The position of the connection before is not this one's.
        row("jog after a reconnect", Before::Reconnected, Way::JogForward, "5")
            << true << QByteArray() << unknown("1PR5");
        row("absolute after a reconnect", Before::Reconnected, Way::Absolute, "5")
            << true << QByteArray("1PA5") << QString();
    }
}

void tst_LvDriverExtras::softLimits()
{
    QFETCH(bool, fromPosition);
    QFETCH(int, before);
    QFETCH(int, way);
    QFETCH(QString, typed);
    QFETCH(bool, positionKnown);
    QFETCH(QByteArray, sent);
    QFETCH(QString, note);

    // A position answer that is no number leaves the position unknown.
    SimOptions options;
    options.relativeFromPosition = fromPosition;
    options.controlBytes = !positionKnown;
    makeLink(options);
    link->setLimits(1, -10, 50, QStringLiteral("X"));
    QVERIFY(connectLink(*link));
    LvCtrlUi &axis = link->ctrlUi[0];
    switch (Before(before)) {
    case Before::Rest:
        break;
    case Before::Travelling:
        field(axis, "ValueToGo")->setText(QStringLiteral("45"));
        widget<QCheckBox>(axis, "GoAbs")->setChecked(true);
        widget<QAbstractButton>(axis, "Go")->click();
        break;
    case Before::Jogged:
        field(axis, "JogV")->setText(QStringLiteral("10"));
        for (int jog = 0; jog < 5; ++jog)
            widget<QAbstractButton>(axis, "JogP")->click();
        break;
    case Before::Reconnected: {
        // The new connection's greeting goes unanswered, so nothing is read back on it.
        SimOptions silent = options;
        silent.silent = true;
        sim.setOptions(silent);
        const int connections = sim.connectionCount();
        sim.clearReceived();
        sim.closeConnection();
        QTRY_VERIFY_WITH_TIMEOUT(sim.connectionCount() > connections, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(sim.received().contains("*IDN?\r\n"), 10000);
        QTest::qWait(int(LvDriver::answerTimeout.count()) + 300);
        QCOMPARE(link->state(), QAbstractSocket::ConnectedState);
        break;
    }
    }
    sim.clearReceived();
    QSignalSpy shown(link, &LvDriver::newMsg);
    QLineEdit *edit = nullptr;
    switch (Way(way)) {
    case Way::Absolute:
    case Way::Relative:
        edit = field(axis, "ValueToGo");
        edit->setText(typed);
        widget<QCheckBox>(axis, "GoAbs")->setChecked(Way(way) == Way::Absolute);
        widget<QAbstractButton>(axis, "Go")->click();
        break;
    case Way::JogForward:
    case Way::JogBack:
        edit = field(axis, "JogV");
        edit->setText(typed);
        widget<QAbstractButton>(axis, Way(way) == Way::JogForward ? "JogP" : "JogN")->click();
        break;
    case Way::Console:
        link->newCmd(typed);
        break;
    }
    if (sent.isEmpty()) {
        QCOMPARE(texts(shown), QStringList{note});
        QTest::qWait(100);
        QCOMPARE(sim.received(), QByteArrayList());
        // The row that refused says so where the operator looks.
        if (edit) {
            QCOMPARE(edit->selectedText(), typed);
        } else {
            // A line not sent is no line of the history that Up brings back.
            auto *input = link->driverUi.findChild<QLineEdit *>(QStringLiteral("Input"));
            QVERIFY(input);
            input->clear();
            QTest::keyClick(input, Qt::Key_Up);
            QCOMPARE(input->text(), QString());
        }
        return;
    }
    QTRY_VERIFY(!sim.received().isEmpty());
    QCOMPARE(sim.received().constFirst(), sent + "\r\n");
}

void tst_LvDriverExtras::motionShown_data()
{
    QTest::addColumn<bool>("polling");
    QTest::newRow("polled") << true;
    QTest::newRow("not polled") << false;
}

// While polled positions change, the field says "moving", by a symbol and to assistive tools,
// and stops saying so once two answers in a row agree. Nothing is shown as moving unpolled.
void tst_LvDriverExtras::motionShown()
{
    QFETCH(bool, polling);
    if (polling) {
        link->setPollPeriod(pollPeriod);
        link->setTracksMotion(true);
    }
    link->setAxisConfigured(1);
    QVERIFY(connectLink(*link));
    LvCtrlUi &axis = link->ctrlUi[0];
    QLineEdit *value = field(axis, "Value");
    const auto saysMoving = [value] {
        const QList<QAction *> marks = value->actions();
        const bool marked = std::any_of(marks.cbegin(), marks.cend(), [](const QAction *mark) {
            return mark->text() == QLatin1String("moving") && !mark->icon().isNull();
        });
        return marked && value->accessibleName() == QLatin1String("moving");
    };
    QTest::qWait(severalPeriods.count());
    QVERIFY(!saysMoving());

    // A move to 5 at velocity 10 and acceleration 100 takes 0.6 s.
    field(axis, "ValueToGo")->setText(QStringLiteral("5"));
    widget<QCheckBox>(axis, "GoAbs")->setChecked(true);
    bool seen = false;
    QElapsedTimer clock;
    clock.start();
    widget<QAbstractButton>(axis, "Go")->click();
    if (polling) {
        // From the moment the move went out.
        QVERIFY(saysMoving());
        QTRY_COMPARE_WITH_TIMEOUT(value->text(), QStringLiteral("5\r\n"), int(pollBound / 1ms));
        QTRY_VERIFY_WITH_TIMEOUT(!saysMoving(), int(pollBound / 1ms));
        QVERIFY(value->accessibleName().isEmpty());
        return;
    }
    while (clock.elapsed() < 1500) {
        seen = seen || saysMoving();
        QTest::qWait(20);
    }
    QVERIFY(!seen);
}

void tst_LvDriverExtras::pollAsksConfiguredAxesOnly()
{
    link->setPollPeriod(pollPeriod);
    link->setAxisConfigured(2);
    link->setAxisConfigured(4);
    QVERIFY(connectLink(*link));
    sim.clearReceived();
    QTRY_VERIFY_WITH_TIMEOUT(sim.received().size() >= 6, int(pollBound / 1ms));
    const QByteArrayList received = sim.received();
    for (int i = 0; i < 6; ++i)
        QCOMPARE(received.at(i), i % 2 ? QByteArray("4TP?\r\n") : QByteArray("2TP?\r\n"));
    QCOMPARE(field(link->ctrlUi[1], "Value")->text(), fresh::position);
}

void tst_LvDriverExtras::pollPausesOnSilenceAndResumes()
{
    link->setPollPeriod(pollPeriod);
    link->setAxisConfigured(1);
    link->setAxisConfigured(2);
    QVERIFY(connectLink(*link));
    QTRY_VERIFY_WITH_TIMEOUT(!linesOf(sim.received(), "2TP?\r\n").isEmpty(), int(pollBound / 1ms));

    SimOptions silent;
    silent.silent = true;
    sim.setOptions(silent);
    sim.clearReceived();
    const QString paused = QStringLiteral("Polling paused: no answer to 1TP?\n");
    QTRY_VERIFY_WITH_TIMEOUT(paneOf(*link).endsWith(paused), int(pollBound / 1ms));
    // One round of questions goes unanswered, then none is asked in later periods.
    QTest::qWait(severalPeriods.count());
    const QByteArrayList round{"1TP?\r\n", "2TP?\r\n"};
    QCOMPARE(sim.received(), round);
    QVERIFY(link->pollingPaused());
    QCOMPARE(paneOf(*link).count(QStringLiteral("Polling paused")), 1);

    // An unanswered command does not resume it; an answered one does.
    link->newCmd(QStringLiteral("1VA?"));
    QTest::qWait(severalPeriods.count());
    QCOMPARE(sim.received(), round + QByteArrayList{"1VA?\r\n"});
    sim.setOptions({});
    link->newCmd(QStringLiteral("1VA?"));
    QVERIFY(!link->pollingPaused());
    QVERIFY(paneOf(*link).endsWith(QStringLiteral("1VA?10\nPolling resumed\n")));
    QTRY_VERIFY_WITH_TIMEOUT(linesOf(sim.received(), "2TP?\r\n").size() >= 1, int(pollBound / 1ms));
}

void tst_LvDriverExtras::noPollWhileNotConnected()
{
    // The controller refuses for a number of periods after every connection ends.
    SimOptions restarting;
    restarting.refuseFor = 1500ms;
    makeLink(restarting);
    link->setPollPeriod(pollPeriod);
    link->setAxisConfigured(1);
    link->tryConnect();
    // Refused, then retried every 2 s.
    QTRY_COMPARE_WITH_TIMEOUT(link->state(), QAbstractSocket::ConnectedState, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!linesOf(sim.received(), "1TP?\r\n").isEmpty(), int(pollBound / 1ms));

    sim.closeConnection();
    QTRY_VERIFY(link->state() != QAbstractSocket::ConnectedState);
    sim.clearReceived();
    QTRY_COMPARE_WITH_TIMEOUT(link->state(), QAbstractSocket::ConnectedState, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(sim.received().size() > connectLines().size(), int(pollBound / 1ms));
    // The new connection begins with its greeting: no query was left waiting for it.
    QCOMPARE(sim.received().mid(0, connectLines().size()), connectLines());
}

void tst_LvDriverExtras::pollPeriodBounds_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("kept");
    QTest::newRow("lowest") << 100 << 100;
    QTest::newRow("highest") << 60000 << 60000;
    QTest::newRow("too short") << 99 << 0;
    QTest::newRow("too long") << 60001 << 0;
    QTest::newRow("negative") << -100 << 0;
    QTest::newRow("off") << 0 << 0;
}

void tst_LvDriverExtras::pollPeriodBounds()
{
    QFETCH(int, period);
    QFETCH(int, kept);
    link->setPollPeriod(std::chrono::milliseconds(period));
    QCOMPARE(link->pollPeriod(), std::chrono::milliseconds(kept));
}

QTEST_MAIN(tst_LvDriverExtras)
#include "tst_lvdriverextras.moc"

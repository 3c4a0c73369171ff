// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window with its links, driven through its real widgets while simulated controllers
// listen on 127.0.0.1 and 127.0.0.2, port 23. The test runs in a private network namespace, under
// Xvfb with a window manager, so that activation, focus and clicks behave as on a desktop.

#include "body.h"
#include "config.h"
#include "lvdriver.h"
#include "simthread.h"
#include "transcript.h"
#include "windowmanager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArrayList>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <chrono>
#include <memory>

namespace {

using transcript::connectLines;
using transcript::readBackLines;

using namespace std::chrono_literals;

constexpr quint16 controllerPort = 23;
constexpr int controllerCount = 2;
// A link on loopback connects and reads back in milliseconds; this only bounds a failure.
constexpr auto connectBound = 5s;
constexpr auto retryInterval = LvDriver::retryInterval;
// Long enough for a command to reach a controller if one were to be sent.
constexpr auto quietPeriod = 300ms;

const QString connectedStyle = QStringLiteral("background-color: rgb(211, 255, 241);");

const QStringList gridColumns = {
    QStringLiteral("Drv"),   QStringLiteral("Ch"),        QStringLiteral("AxName"),
    QStringLiteral("Value"), QStringLiteral("ValueToGo"), QStringLiteral("GoAbs"),
    QStringLiteral("Go"),    QStringLiteral("JogN"),      QStringLiteral("JogV"),
    QStringLiteral("JogP"),  QStringLiteral("Vel"),       QStringLiteral("Acc")};

// Two links, and channel items that must give rows 0 (stage1 0 X), 1 (stage1 01 Y) and
// 2 (stage2 abc Theta) only.
const QByteArray standardConfig = "lvdriver stage1 127.0.0.1\n"
                                  "lvdriver stage2 127.0.0.2\n"
                                  "channel stage1 0 X\n"
                                  "channel Stage1 1 WrongCase\n"
                                  "channel nowhere 0 NoLink\n"
                                  "channel stage1 01 Y\n"
                                  "channel stage2 4 Beyond\n"
                                  "channel stage2 abc Theta\n"
                                  "channel stage1 -1 Below\n";

QHostAddress controllerAddress(int index)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(index + 1));
}

int ms(std::chrono::milliseconds duration)
{
    return int(duration.count());
}

// A check box toggles only when the click lands on its indicator or its text, not anywhere in
// the width the layout gives it.
void clickCheckBox(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

// Replaces the text of a field as an operator does: click into it, select all, type.
void typeInto(QLineEdit *field, const QString &text)
{
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void rowsFollowChannelItems();
    void channelReachesFirstLinkOfThatName();
    void axisRowSendsCommandThenReadsBack_data();
    void axisRowSendsCommandThenReadsBack();
    void readBackShowsMovingAxis();
    void consoleLineReachesOnlyItsController();
    void showDriversShowsPanelsInConfigurationOrder();
    void lostControllerLeavesGreenAndIsRetried();
    void droppedConnectionIsReplacedAtOnce();
    void absentControllerIsTriedEveryTwoSeconds_data();
    void absentControllerIsTriedEveryTwoSeconds();
    void destroyedWindowStartsNoNewAttempt();

    // With a stop item
    void stopColumnFollowsGo();
    void escapeStopsEveryConfiguredAxis_data();
    void escapeStopsEveryConfiguredAxis();
    void escapeWithASilentController();

private:
    void openStopWindow();
    void startController(int index);
    void openWindow(const QByteArray &configText);
    void openStandardWindow();
    void waitForConnectLines(int index);
    QWidget *cell(int row, const QString &column) const;
    template <typename Widget> Widget *cellAs(int row, const QString &column) const
    {
        return qobject_cast<Widget *>(cell(row, column));
    }
    template <typename Widget> Widget *panelWidget(int link, const char *name) const
    {
        return body->links().at(link)->driverUi.findChild<Widget *>(QString::fromLatin1(name));
    }

    WindowManager windowManager;
    QStringList columns = gridColumns; // of the window under test
    SimThread controllers[controllerCount];
    QTemporaryDir configDir;
    std::unique_ptr<Body> body;
};

#define RETURN_IF_FAILED()                                                                         \
    do {                                                                                           \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

void TestWindow::initTestCase()
{
    QVERIFY2(windowManager.start(), qPrintable(windowManager.errorString()));
    QVERIFY(configDir.isValid());
}

void TestWindow::cleanup()
{
    body.reset();
    config = Config();
    columns = gridColumns;
    for (SimThread &controller : controllers)
        controller.stop();
}

void TestWindow::startController(int index)
{
    const quint16 port = controllers[index].start({}, controllerAddress(index), controllerPort);
    QVERIFY2(port == controllerPort, qPrintable(controllers[index].errorString()));
}

void TestWindow::openWindow(const QByteArray &configText)
{
    const QString path = configDir.filePath(QStringLiteral("config.cfg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(configText);
    file.close();

    config = Config();
    QVERIFY(config.readFile(path));
    body = std::make_unique<Body>();
    body->show();
    QVERIFY(QTest::qWaitForWindowActive(body.get()));
}

void TestWindow::waitForConnectLines(int index)
{
    QTRY_VERIFY_WITH_TIMEOUT(controllers[index].received().size() >= connectLines().size(),
                             ms(connectBound));
    QCOMPARE(controllers[index].received(), connectLines());
    controllers[index].clearReceived();
}

void TestWindow::openStandardWindow()
{
    for (int i = 0; i < controllerCount; ++i) {
        startController(i);
        RETURN_IF_FAILED();
    }
    // Out-of-range channels are reported, each naming its item; the other skips are silent.
    QTest::ignoreMessage(QtDebugMsg,
                         "channel item names no axis 0 to 3, skipped : stage2 4 Beyond");
    QTest::ignoreMessage(QtDebugMsg,
                         "channel item names no axis 0 to 3, skipped : stage1 -1 Below");
    openWindow(standardConfig);
    RETURN_IF_FAILED();
    for (int i = 0; i < controllerCount; ++i) {
        waitForConnectLines(i);
        RETURN_IF_FAILED();
    }
}

QWidget *TestWindow::cell(int row, const QString &column) const
{
    const auto *grid = body->findChild<QGridLayout *>(QStringLiteral("CtrlLayout"));
    if (!grid)
        return nullptr;
    const QLayoutItem *item = grid->itemAtPosition(row, int(columns.indexOf(column)));
    return item ? item->widget() : nullptr;
}

void TestWindow::rowsFollowChannelItems()
{
    openStandardWindow();
    RETURN_IF_FAILED();

    // Skipped items leave no empty rows behind.
    const auto *grid = body->findChild<QGridLayout *>(QStringLiteral("CtrlLayout"));
    QVERIFY(grid);
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(grid->count(), 3 * int(gridColumns.size()));
    for (int row = 0; row < 3; ++row) {
        for (const QString &column : gridColumns) {
            const QWidget *widget = cell(row, column);
            QVERIFY2(widget, qPrintable(QStringLiteral("row %1, %2").arg(row).arg(column)));
            QCOMPARE(widget->objectName(), column);
            QVERIFY(widget->isVisible());
        }
    }

    struct Row
    {
        const char *drv;
        const char *ch;
        const char *axis;
    };
    const Row rows[] = {{"stage1", "0", "X"}, {"stage1", "01", "Y"}, {"stage2", "abc", "Theta"}};
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(cellAs<QLabel>(row, QStringLiteral("Drv"))->text(), QString(rows[row].drv));
        QCOMPARE(cellAs<QLabel>(row, QStringLiteral("Ch"))->text(), QString(rows[row].ch));
        QCOMPARE(cellAs<QLineEdit>(row, QStringLiteral("AxName"))->text(), QString(rows[row].axis));
    }

    // The panels' Stop buttons stay behind in the panels, which are never shown.
    QVERIFY(body->findChildren<QToolButton *>(QStringLiteral("Stop")).isEmpty());
}

void TestWindow::channelReachesFirstLinkOfThatName()
{
    for (int i = 0; i < controllerCount; ++i) {
        startController(i);
        RETURN_IF_FAILED();
    }
    openWindow("lvdriver twin 127.0.0.1\n"
               "lvdriver twin 127.0.0.2\n"
               "channel twin 1 A\n");
    RETURN_IF_FAILED();
    // Both links connect, each to its own controller.
    for (int i = 0; i < controllerCount; ++i) {
        waitForConnectLines(i);
        RETURN_IF_FAILED();
    }

    QTest::mouseClick(cell(0, QStringLiteral("Go")), Qt::LeftButton);
    QCOMPARE(controllers[0].received(), QByteArrayList{"2PR100\r\n"} + readBackLines());
    QTest::qWait(ms(quietPeriod));
    QCOMPARE(controllers[1].received(), QByteArrayList());
}

void TestWindow::axisRowSendsCommandThenReadsBack_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<QString>("trigger"); // a button of the row, or Return in the field
    QTest::addColumn<int>("controller");
    QTest::addColumn<QByteArray>("command");

    const QString go = QStringLiteral("Go");
    const QString target = QStringLiteral("ValueToGo");
    const QString step = QStringLiteral("JogV");
    QTest::newRow("Go with Abs ticked")
        << 0 << target << "12.5" << true << go << 0 << QByteArray("1PA12.5");
    QTest::newRow("Go, relative, channel 01 is axis 2")
        << 1 << target << "-3" << false << go << 0 << QByteArray("2PR-3");
    QTest::newRow("Go, channel abc is axis 1 of stage2")
        << 2 << target << "7" << false << go << 1 << QByteArray("1PR7");
    QTest::newRow("JogP drops the sign of the step")
        << 0 << step << "-0.5" << false << "JogP" << 0 << QByteArray("1PR0.5");
    QTest::newRow("JogN moves back by the step")
        << 2 << step << "2" << false << "JogN" << 1 << QByteArray("1PR-2");
    QTest::newRow("Return in Vel") << 0 << "Vel"
                                   << "25" << false << "Return" << 0 << QByteArray("1VA25");
    QTest::newRow("Return in Acc") << 1 << "Acc"
                                   << "250" << false << "Return" << 0 << QByteArray("2AC250");
}

void TestWindow::axisRowSendsCommandThenReadsBack()
{
    QFETCH(int, row);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, absolute);
    QFETCH(QString, trigger);
    QFETCH(int, controller);
    QFETCH(QByteArray, command);

    openStandardWindow();
    RETURN_IF_FAILED();

    auto *edit = cellAs<QLineEdit>(row, field);
    QVERIFY(edit);
    typeInto(edit, text);
    QVERIFY(edit->hasFocus());
    if (absolute) {
        auto *box = cellAs<QCheckBox>(row, QStringLiteral("GoAbs"));
        clickCheckBox(box);
        QVERIFY(box->isChecked());
    }
    if (trigger == QLatin1String("Return"))
        QTest::keyClick(edit, Qt::Key_Return);
    else
        QTest::mouseClick(cell(row, trigger), Qt::LeftButton);

    // The exchange blocks the window until its last answer, so everything has arrived by now.
    QCOMPARE(controllers[controller].received(),
             QByteArrayList{command + "\r\n"} + readBackLines());
    if (trigger == QLatin1String("Return")) {
        // The read-back wrote the controller's new setting into the field.
        QCOMPARE(edit->text().trimmed(), text);
    }
    QTest::qWait(ms(quietPeriod));
    QCOMPARE(controllers[1 - controller].received(), QByteArrayList());
    QCOMPARE(controllers[controller].received().size(), 1 + readBackLines().size());
}

void TestWindow::readBackShowsMovingAxis()
{
    openStandardWindow();
    RETURN_IF_FAILED();

    // A move of 5 at the controller's default limits lasts about 0.6 s.
    auto *value = cellAs<QLineEdit>(0, QStringLiteral("Value"));
    typeInto(cellAs<QLineEdit>(0, QStringLiteral("ValueToGo")), QStringLiteral("5"));
    clickCheckBox(cellAs<QCheckBox>(0, QStringLiteral("GoAbs")));
    QTest::mouseClick(cell(0, QStringLiteral("Go")), Qt::LeftButton);
    bool ok = false;
    const double atStart = value->text().toDouble(&ok);
    QVERIFY2(ok, qPrintable(value->text()));
    QVERIFY2(atStart < 5, qPrintable(value->text()));

    QTest::qWait(1500);
    // Any command from the row reads the axes back; Return in Acc resends the unchanged value.
    auto *acc = cellAs<QLineEdit>(0, QStringLiteral("Acc"));
    QTest::mouseClick(acc, Qt::LeftButton);
    QTest::keyClick(acc, Qt::Key_Return);
    QCOMPARE(value->text(), QStringLiteral("5\r\n"));
}

void TestWindow::consoleLineReachesOnlyItsController()
{
    openStandardWindow();
    RETURN_IF_FAILED();
    clickCheckBox(body->findChild<QCheckBox *>(QStringLiteral("ShowDrivers")));

    auto *input = panelWidget<QLineEdit>(1, "Input");
    QVERIFY(input);
    QTRY_VERIFY(input->isVisible());
    typeInto(input, QStringLiteral("3TP?"));
    QTest::keyClick(input, Qt::Key_Return);

    // A console line gets no read-back.
    QCOMPARE(controllers[1].received(), QByteArrayList{"3TP?\r\n"});
    QVERIFY2(panelWidget<QTextEdit>(1, "Responce")
                 ->toPlainText()
                 .contains(QRegularExpression(QStringLiteral("3TP\\?0\\s*$"))),
             qPrintable(panelWidget<QTextEdit>(1, "Responce")->toPlainText().right(40)));
    QTest::qWait(ms(quietPeriod));
    QCOMPARE(controllers[0].received(), QByteArrayList());
    QCOMPARE(controllers[1].received(), QByteArrayList{"3TP?\r\n"});
}

void TestWindow::showDriversShowsPanelsInConfigurationOrder()
{
    openStandardWindow();
    RETURN_IF_FAILED();

    auto *frame = body->findChild<QFrame *>(QStringLiteral("DriversFrame"));
    auto *box = body->findChild<QCheckBox *>(QStringLiteral("ShowDrivers"));
    QVERIFY(frame && box);
    QVERIFY(!frame->isVisible());

    clickCheckBox(box);
    QVERIFY(box->isChecked());
    QTRY_VERIFY(frame->isVisible());
    const LvDriverUi &first = body->links().at(0)->driverUi;
    const LvDriverUi &second = body->links().at(1)->driverUi;
    QVERIFY(first.isVisible() && second.isVisible());
    QCOMPARE(first.parentWidget(), frame);
    QCOMPARE(second.parentWidget(), frame);
    QVERIFY(first.geometry().bottom() < second.geometry().top());
    QCOMPARE(panelWidget<QLabel>(0, "Name")->text(), QStringLiteral("stage1"));
    QCOMPARE(panelWidget<QLabel>(1, "Name")->text(), QStringLiteral("stage2"));
    QCOMPARE(panelWidget<QLabel>(0, "State")->styleSheet(), connectedStyle);
    QCOMPARE(panelWidget<QLabel>(1, "State")->styleSheet(), connectedStyle);

    clickCheckBox(box);
    QTRY_VERIFY(!frame->isVisible());
}

void TestWindow::lostControllerLeavesGreenAndIsRetried()
{
    startController(0);
    RETURN_IF_FAILED();
    openWindow("lvdriver stage1 127.0.0.1\nchannel stage1 0 X\n");
    RETURN_IF_FAILED();
    waitForConnectLines(0);
    RETURN_IF_FAILED();
    auto *state = panelWidget<QLabel>(0, "State");
    QTRY_COMPARE_WITH_TIMEOUT(state->styleSheet(), connectedStyle, 1000);

    controllers[0].stop();
    QTRY_VERIFY_WITH_TIMEOUT(state->styleSheet() != connectedStyle, 1000);
    QVERIFY(body->links().at(0)->state() != QAbstractSocket::ConnectedState);

    // Back after a second: the next attempt of the 2 s loop finds it.
    QTest::qWait(1000);
    startController(0);
    RETURN_IF_FAILED();
    QTRY_VERIFY_WITH_TIMEOUT(controllers[0].connectionCount() == 1, ms(retryInterval + 1s));
    waitForConnectLines(0);
    RETURN_IF_FAILED();
    QTRY_COMPARE_WITH_TIMEOUT(state->styleSheet(), connectedStyle, 1000);
}

void TestWindow::droppedConnectionIsReplacedAtOnce()
{
    startController(0);
    RETURN_IF_FAILED();
    openWindow("lvdriver stage1 127.0.0.1\n");
    RETURN_IF_FAILED();
    QElapsedTimer sinceConnect;
    waitForConnectLines(0);
    sinceConnect.start();
    RETURN_IF_FAILED();

    // Let the retry timer of the first attempt run out, so that only an immediate new attempt
    // can explain a reconnection within less than its interval.
    QTest::qWait(ms(retryInterval + 200ms) - int(sinceConnect.elapsed()));
    controllers[0].closeConnection();
    QTRY_VERIFY_WITH_TIMEOUT(controllers[0].connectionCount() == 2, ms(retryInterval / 2));
    waitForConnectLines(0);
}

void TestWindow::absentControllerIsTriedEveryTwoSeconds_data()
{
    QTest::addColumn<int>("appearsAfter");
    QTest::addColumn<int>("expectedConnect"); // the attempt after it, from the window's start

    QTest::newRow("second attempt") << 500 << ms(retryInterval);
    QTest::newRow("third attempt") << ms(retryInterval) + 500 << ms(2 * retryInterval);
}

void TestWindow::absentControllerIsTriedEveryTwoSeconds()
{
    QFETCH(int, appearsAfter);
    QFETCH(int, expectedConnect);

    QElapsedTimer clock;
    clock.start();
    openWindow("lvdriver stage1 127.0.0.1\nchannel stage1 0 X\n");
    RETURN_IF_FAILED();
    QVERIFY(clock.elapsed() < appearsAfter);
    QTest::qWait(appearsAfter - int(clock.elapsed()));

    startController(0);
    RETURN_IF_FAILED();
    QTRY_VERIFY_WITH_TIMEOUT(controllers[0].connectionCount() == 1, expectedConnect + 1000);
    const qint64 connectedAt = clock.elapsed();
    // Generous bounds: what matters is that it is neither the attempt before nor the one after.
    QVERIFY2(connectedAt > expectedConnect - 400 && connectedAt < expectedConnect + 800,
             qPrintable(QStringLiteral("connected after %1 ms").arg(connectedAt)));
    waitForConnectLines(0);
}

void TestWindow::destroyedWindowStartsNoNewAttempt()
{
    openStandardWindow();
    RETURN_IF_FAILED();

    // Connected sockets report their end while the links are destroyed.
    body->close();
    body.reset();
    QTest::qWait(ms(quietPeriod + 200ms));
    for (SimThread &controller : controllers) {
        QCOMPARE(controller.connectionCount(), 1);
        QCOMPARE(controller.received(), QByteArrayList());
    }
}

// Stop of stage1's axes 1 and 3 and stage2's axis 2, polling off.
void TestWindow::openStopWindow()
{
    for (int i = 0; i < controllerCount; ++i) {
        startController(i);
        RETURN_IF_FAILED();
    }
    columns = gridColumns;
    columns.insert(columns.indexOf(QStringLiteral("Go")) + 1, QStringLiteral("Stop"));
    openWindow("lvdriver stage1 127.0.0.1\n"
               "lvdriver stage2 127.0.0.2\n"
               "stop %1ST\n"
               "channel stage1 0 X\n"
               "channel stage2 1 Y\n"
               "channel stage1 2 Z\n");
    RETURN_IF_FAILED();
    for (int i = 0; i < controllerCount; ++i) {
        waitForConnectLines(i);
        RETURN_IF_FAILED();
    }
}

void TestWindow::stopColumnFollowsGo()
{
    openStopWindow();
    RETURN_IF_FAILED();
    const auto *grid = body->findChild<QGridLayout *>(QStringLiteral("CtrlLayout"));
    QCOMPARE(grid->count(), 3 * int(columns.size()));
    for (int row = 0; row < 3; ++row) {
        for (const QString &column : std::as_const(columns)) {
            const QWidget *widget = cell(row, column);
            QVERIFY2(widget, qPrintable(QStringLiteral("row %1, %2").arg(row).arg(column)));
            QCOMPARE(widget->objectName(), column);
            QVERIFY(widget->isVisible());
        }
    }
    auto *stop = cellAs<QToolButton>(1, QStringLiteral("Stop"));
    QVERIFY(stop->toolTip().contains(QStringLiteral("Escape")));
    QVERIFY(!stop->icon().isNull());

    QTest::mouseClick(stop, Qt::LeftButton);
    QCOMPARE(controllers[1].received(), QByteArrayList{"2ST\r\n"} + readBackLines());
    QTest::qWait(ms(quietPeriod));
    QCOMPARE(controllers[0].received(), QByteArrayList());
}

void TestWindow::escapeStopsEveryConfiguredAxis_data()
{
    QTest::addColumn<QString>("focus"); // where the keyboard is when Escape is pressed
    QTest::newRow("position field") << "Value";
    QTest::newRow("target field") << "ValueToGo";
    QTest::newRow("Go button") << "Go";
    QTest::newRow("console line") << "Input";
    QTest::newRow("response pane") << "Responce";
    QTest::newRow("Show Drivers") << "ShowDrivers";
}

void TestWindow::escapeStopsEveryConfiguredAxis()
{
    QFETCH(QString, focus);
    openStopWindow();
    RETURN_IF_FAILED();
    clickCheckBox(body->findChild<QCheckBox *>(QStringLiteral("ShowDrivers")));
    QWidget *target = nullptr;
    if (focus == "Input" || focus == "Responce")
        target = panelWidget<QWidget>(1, qPrintable(focus));
    else if (focus == "ShowDrivers")
        target = body->findChild<QWidget *>(focus);
    else
        target = cell(0, focus);
    QVERIFY(target && target->isVisible());
    target->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target->focusProxy() ? target->focusProxy() : target);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(controllers[0].received(), QByteArrayList({"1ST\r\n", "3ST\r\n"}) + readBackLines());
    QCOMPARE(controllers[1].received(), QByteArrayList{"2ST\r\n"} + readBackLines());
    // The console line keeps its role: Escape there is no console command.
    QTest::qWait(ms(quietPeriod));
    QCOMPARE(controllers[1].received().size(), 1 + readBackLines().size());
}

void TestWindow::escapeWithASilentController()
{
    openStopWindow();
    RETURN_IF_FAILED();
    SimOptions silent;
    silent.silent = true;
    controllers[1].setOptions(silent);

    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(body.get(), Qt::Key_Escape);
    const auto took = std::chrono::milliseconds(clock.elapsed());
    // stage2 leaves its stop and the first read-back query unanswered, each within the answer
    // timeout, and the read-back stops there; stage1 answers at once. The rest is room for a
    // busy machine.
    const auto bound = 2 * LvDriver::answerTimeout + LvDriver::settleBound + 3s;
    QVERIFY2(took <= bound, qPrintable(QString::number(took.count())));
    QCOMPARE(controllers[0].received(), QByteArrayList({"1ST\r\n", "3ST\r\n"}) + readBackLines());
    QCOMPARE(controllers[1].received(), (QByteArrayList{"2ST\r\n", "1TP?\r\n"}));
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"

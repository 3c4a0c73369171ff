// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window with its links, driven through its real widgets while simulated controllers
// listen on 127.0.0.1 and 127.0.0.2, port 23. The test runs in a private network namespace, under
// Xvfb with a window manager, so that activation, focus and clicks behave as on a desktop.

#include "body.h"
#include "config.h"
#include "linkrig.h"
#include "lvdriver.h"
#include "problems.h"
#include "simthread.h"
#include "transcript.h"
#include "windowmanager.h"
#include "windowrig.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QByteArrayList>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <chrono>
#include <limits>
#include <memory>

namespace {

using transcript::connectLines;
using transcript::readBackLines;

using namespace std::chrono_literals;

constexpr quint16 controllerPort = 23;
constexpr int controllerCount = 2;
constexpr auto connectBound = LinkRig::connectBound;
constexpr auto windowBound = WindowRig::windowBound;
// Every connection attempt gets 2 s before the next one starts.
constexpr auto retryInterval = 2000ms;
// Long enough for a command to reach a controller if one were to be sent.
constexpr auto quietPeriod = 300ms;

const QString connectedStyle = QStringLiteral("background-color: rgb(211, 255, 241);");

const QStringList gridColumns = {
    QStringLiteral("Drv"),   QStringLiteral("Ch"),        QStringLiteral("AxName"),
    QStringLiteral("Value"), QStringLiteral("ValueToGo"), QStringLiteral("GoAbs"),
    QStringLiteral("Go"),    QStringLiteral("JogN"),      QStringLiteral("JogV"),
    QStringLiteral("JogP"),  QStringLiteral("Vel"),       QStringLiteral("Acc")};

// Two links, and channel items that must give rows 0 (stage1 0 X), 1 (stage1 01 Y) and
// 2 (stage2 0 Theta) only.
const QByteArray standardConfig = "lvdriver stage1 127.0.0.1\n"
                                  "lvdriver stage2 127.0.0.2\n"
                                  "channel stage1 0 X\n"
                                  "channel Stage1 1 WrongCase\n"
                                  "channel nowhere 0 NoLink\n"
                                  "channel stage1 01 Y\n"
                                  "channel stage2 4 Beyond\n"
                                  "channel stage2 abc Typo\n"
                                  "channel stage2 0 Theta\n"
                                  "channel stage1 -1 Below\n";
// What the window reports about the standard configuration's skipped items.
const char *const standardSkips[] = {
    "channel item names no lvdriver, skipped : Stage1 1 WrongCase",
    "channel item names no lvdriver, skipped : nowhere 0 NoLink",
    "channel item names no axis 0 to 3, skipped : stage2 4 Beyond",
    "channel item names no axis 0 to 3, skipped : stage2 abc Typo",
    "channel item names no axis 0 to 3, skipped : stage1 -1 Below"};

// The standard links and rows without the skipped items.
QByteArray standardConfigWithoutSkips()
{
    QByteArray text;
    for (const QByteArray &line : standardConfig.split('\n')) {
        if (line.startsWith("lvdriver") || line.endsWith(" X") || line.endsWith(" Y")
            || line.endsWith(" Theta"))
            text += line + '\n';
    }
    return text;
}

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

// Whether a field shows `text` whole: with the cursor at its end and then at its start, the field
// scrolls its text only when the text does not fit, and then the two cursors stand less than
// the text's width apart. Painting is where the field decides how far it scrolls.
bool showsWhole(QLineEdit *field, const QString &text)
{
    field->setText(text);
    field->end(false);
    field->grab();
    const int end = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
    field->home(false);
    field->grab();
    const int start = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
    const qreal width = QFontMetricsF(field->font()).horizontalAdvance(text);
    if (end - start + 1 >= width)
        return true;
    qWarning("%s shows %d of %g pixels of \"%s\"", qPrintable(field->objectName()), end - start,
             width, qPrintable(text));
    return false;
}

// The lines of a file as it is now, an empty last one after its last line end; none when it
// cannot be read.
QByteArrayList fileLines(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QByteArrayList();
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
    void controllersBeyondTheFileLimitStayOff();

    // With a stop item
    void stopColumnFollowsGo();
    void escapeStopsEveryConfiguredAxis_data();
    void escapeStopsEveryConfiguredAxis();
    void escapeWithoutAStopCommand();
    void readingsOfAnEndedConnectionAreMarked();
    void configurationProblemsAreListedInTheWindow();
    void columnsHaveTitlesAndControlsTooltips_data();
    void columnsHaveTitlesAndControlsTooltips();
    void positionLogRecordsEveryShownPosition();
    void positionLogRecordsPolledPositions();
    void positionLogThatCannotBeWritten();
    void namedPositions();
    void stopWhileTheSaveDialogIsOpen();
    void stopWhileTheReplaceQuestionIsOpen();
    void escapeFromEveryWindow_data();
    void escapeFromEveryWindow();
    void escapeWithASilentController();
    void channelMistakesAreReported_data();
    void channelMistakesAreReported();
    void secondLimitsOfAnAxisAreReported();
    void limitsOfAnAxisPlacedTwiceNameItsRow();
    void problemsNoticeIsAnOrdinaryWidget_data();
    void problemsNoticeIsAnOrdinaryWidget();
    void configFileIsNamedAsTheOperatorKnowsIt();
    void windowWithoutAxisSaysWhy_data();
    void windowWithoutAxisSaysWhy();
    void readingsShowWholeNumbers_data();
    void readingsShowWholeNumbers();
    void contentBeyondTheScreenScrolls_data();
    void contentBeyondTheScreenScrolls();

private:
    void openStopWindow();
    void openSingleAxisWindow();
    QFileDialog *openTranscriptDialog();
    void stopAndEscapeStillStop();
    void startController(int index);
    void openWindow(const QByteArray &configText, bool readable = true,
                    qsizetype connectable = std::numeric_limits<qsizetype>::max());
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
    WindowRig window;
    Body *body = nullptr; // the rig's, while it has one
};

// A problem the program reports: its text, and where it was found after it when it was.
void ignoreProblem(const QString &text)
{
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression(QRegularExpression::anchoredPattern(
                             QRegularExpression::escape(text) + QStringLiteral("( \\[.*\\])?"))));
}

#define RETURN_IF_FAILED()                                                                         \
    do {                                                                                           \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

void TestWindow::initTestCase()
{
    QVERIFY2(windowManager.start(), qPrintable(windowManager.errorString()));
}

void TestWindow::cleanup()
{
    window.reset();
    body = nullptr;
    columns = gridColumns;
    for (SimThread &controller : controllers)
        controller.stop();
}

void TestWindow::startController(int index)
{
    const quint16 port = controllers[index].start({}, controllerAddress(index), controllerPort);
    QVERIFY2(port == controllerPort, qPrintable(controllers[index].errorString()));
}

void TestWindow::openWindow(const QByteArray &configText, bool readable, qsizetype connectable)
{
    QVERIFY(window.configure(configText));
    if (readable) {
        body = &window.build(connectable);
    } else {
        const QString path = window.configPath() + QStringLiteral(".none");
        ignoreProblem("Can't open config file : " + path);
        config = Config();
        QVERIFY(!config.readFile(path));
        body = &window.build(ConfigFileRead{path, false}, connectable);
    }
    QVERIFY(window.show(windowBound));
}

void TestWindow::waitForConnectLines(int index)
{
    QVERIFY(waitUntilConnected(*body->links().at(index), connectBound));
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
    // Every skipped item is reported, naming itself.
    for (const char *skip : standardSkips)
        ignoreProblem(QString::fromUtf8(skip));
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
    const Row rows[] = {{"stage1", "0", "X"}, {"stage1", "01", "Y"}, {"stage2", "0", "Theta"}};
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
    QTest::newRow("Go, channel 0 is axis 1 of stage2")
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

    // Any command from the row reads the axes back; Return in Acc resends the unchanged value.
    // Each read-back shows the axis on its way, until one finds it at the target.
    auto *acc = cellAs<QLineEdit>(0, QStringLiteral("Acc"));
    const auto readBack = [&] {
        QTest::mouseClick(acc, Qt::LeftButton);
        QTest::keyClick(acc, Qt::Key_Return);
        return value->text();
    };
    QElapsedTimer moving;
    moving.start();
    QString shown = readBack();
    while (shown != QStringLiteral("5\r\n") && moving.elapsed() < 5000) {
        const double now = shown.toDouble(&ok);
        QVERIFY2(ok && now >= atStart && now <= 5, qPrintable(shown));
        QTest::qWait(100);
        shown = readBack();
    }
    QCOMPARE(shown, QStringLiteral("5\r\n"));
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
    openSingleAxisWindow();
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
    window.reset();
    body = nullptr;
    QTest::qWait(ms(quietPeriod + 200ms));
    for (SimThread &controller : controllers) {
        QCOMPARE(controller.connectionCount(), 1);
        QCOMPARE(controller.received(), QByteArrayList());
    }
}

// Controllers the limit of open files leaves no room for are never tried, and the window says
// so; the others work as ever.
void TestWindow::controllersBeyondTheFileLimitStayOff()
{
    for (int i = 0; i < controllerCount; ++i) {
        startController(i);
        RETURN_IF_FAILED();
    }
    const QString message = QStringLiteral(
        "1 of 2 controllers are not connected: the limit of open files leaves room for 1; the "
        "first 1 are");
    QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
    openWindow("lvdriver stage1 127.0.0.1\n"
               "lvdriver stage2 127.0.0.2\n"
               "channel stage1 0 X\n"
               "channel stage2 1 Y\n",
               true, 1);
    RETURN_IF_FAILED();
    const auto *note = body->findChild<QLabel *>(QStringLiteral("TooManyControllers"));
    QVERIFY(note);
    QCOMPARE(note->text(), message);
    QVERIFY(waitUntilConnected(*body->links().at(0), connectBound));
    // Beyond a retry's period: the second was not tried, nor will be.
    QTest::qWait(ms(retryInterval + 500ms));
    QCOMPARE(controllers[1].connectionCount(), 0);
    QCOMPARE(body->links().at(1)->state(), QAbstractSocket::UnconnectedState);
}

// Stage1's axis 1 as the one row, connected.
void TestWindow::openSingleAxisWindow()
{
    startController(0);
    RETURN_IF_FAILED();
    openWindow("lvdriver stage1 127.0.0.1\nchannel stage1 0 X\n");
    RETURN_IF_FAILED();
    waitForConnectLines(0);
}

// The first controller's panel shown and its pane's Save Transcript chosen; null when the dialog
// did not show.
QFileDialog *TestWindow::openTranscriptDialog()
{
    clickCheckBox(body->findChild<QCheckBox *>(QStringLiteral("ShowDrivers")));
    auto *pane = panelWidget<QTextEdit>(0, "Responce");
    if (!QTest::qWaitFor([pane] { return pane->isVisible(); }))
        return nullptr;
    emit pane->customContextMenuRequested(QPoint(5, 5));
    QMenu *menu = nullptr;
    if (!QTest::qWaitFor(
            [&menu] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }))
        return nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == QLatin1String("Save Transcript..."))
            action->trigger();
    }
    menu->close();
    QFileDialog *dialog = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] { return (dialog = body->findChild<QFileDialog *>()) && dialog->isVisible(); });
    return shown ? dialog : nullptr;
}

// In the stop window, whatever else is open: the first row's Stop stops its axis, and Escape in
// the window every axis, each followed by its read-back.
void TestWindow::stopAndEscapeStillStop()
{
    QTest::mouseClick(cell(0, QStringLiteral("Stop")), Qt::LeftButton);
    QTRY_COMPARE(controllers[0].received(), QByteArrayList{"1ST\r\n"} + readBackLines());
    controllers[0].clearReceived();

    body->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(body, ms(windowBound)));
    QWidget *target = cell(0, QStringLiteral("ValueToGo"));
    target->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, Qt::Key_Escape);
    QTRY_COMPARE(controllers[0].received(),
                 QByteArrayList({"1ST\r\n", "3ST\r\n"}) + readBackLines());
    QTRY_COMPARE(controllers[1].received(), QByteArrayList{"2ST\r\n"} + readBackLines());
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
    QTRY_COMPARE(controllers[1].received(), QByteArrayList{"2ST\r\n"} + readBackLines());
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
    QTRY_COMPARE(controllers[0].received(),
                 QByteArrayList({"1ST\r\n", "3ST\r\n"}) + readBackLines());
    QTRY_COMPARE(controllers[1].received(), QByteArrayList{"2ST\r\n"} + readBackLines());
    // The console line keeps its role: Escape there is no console command.
    QTest::qWait(ms(quietPeriod));
    QCOMPARE(controllers[1].received().size(), 1 + readBackLines().size());
}

// The file chooser of Save Transcript keeps nothing else of the window from working: Stop and
// Escape stop while it is open.
void TestWindow::stopWhileTheSaveDialogIsOpen()
{
    openStopWindow();
    RETURN_IF_FAILED();
    QFileDialog *dialog = openTranscriptDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    RIG_CHECK(stopAndEscapeStillStop());
    QVERIFY(dialog->isVisible());

    // Saved, the window's status bar says where.
    const QString saved = window.filePath(QStringLiteral("stage1-transcript"));
    dialog->selectFile(saved);
    static_cast<QDialog *>(dialog)->accept(); // as its Save button does
    auto *status = body->findChild<QStatusBar *>(QStringLiteral("StatusBar"));
    QVERIFY(status);
    QTRY_COMPARE(status->currentMessage(),
                 QStringLiteral("Transcript of stage1 saved to %1.txt").arg(saved));
    QVERIFY(QFileInfo(saved + QStringLiteral(".txt")).isFile());
}

// Replacing a transcript is asked modal to the file dialog alone: Stop and Escape in the window
// keep working while the question waits.
void TestWindow::stopWhileTheReplaceQuestionIsOpen()
{
    openStopWindow();
    RETURN_IF_FAILED();
    const QString existing = window.filePath(QStringLiteral("earlier.txt"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("an earlier transcript\n");
    file.close();
    QFileDialog *dialog = openTranscriptDialog();
    QVERIFY(dialog);
    dialog->selectFile(existing);
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection); // as its Save button
    QMessageBox *question = nullptr;
    QTRY_VERIFY((question = dialog->findChild<QMessageBox *>(QStringLiteral("ReplaceTranscript")))
                && question->isVisible());
    QCOMPARE(question->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());

    RIG_CHECK(stopAndEscapeStillStop());

    // Answered, the file is replaced.
    question->button(QMessageBox::Yes)->click();
    QTRY_VERIFY(QFileInfo(existing).size() != qint64(strlen("an earlier transcript\n")));
}

void TestWindow::escapeFromEveryWindow_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("the pane's menu") << "pane menu";
    QTest::newRow("the Positions menu") << "positions menu";
    QTest::newRow("the problems list") << "problems";
}

// Wherever the keyboard is in the program, Escape stops every axis: an open menu closes as
// well, and the problems list keeps what Escape does there.
void TestWindow::escapeFromEveryWindow()
{
    QFETCH(QString, where);
    for (int i = 0; i < controllerCount; ++i) {
        startController(i);
        RETURN_IF_FAILED();
    }
    ignoreProblem(QStringLiteral("channel item names no lvdriver, skipped : stage9 0 Q"));
    openWindow("lvdriver stage1 127.0.0.1\nlvdriver stage2 127.0.0.2\nstop %1ST\n"
               "channel stage1 0 X\nchannel stage2 1 Y\nchannel stage9 0 Q\n"
               "position Load stage1 0 5\n");
    RETURN_IF_FAILED();
    for (int i = 0; i < controllerCount; ++i) {
        waitForConnectLines(i);
        RETURN_IF_FAILED();
    }
    QWidget *target = nullptr;
    if (where == QLatin1String("pane menu")) {
        clickCheckBox(body->findChild<QCheckBox *>(QStringLiteral("ShowDrivers")));
        auto *pane = panelWidget<QTextEdit>(0, "Responce");
        QTRY_VERIFY(pane->isVisible());
        emit pane->customContextMenuRequested(QPoint(5, 5));
        QTRY_VERIFY((target = QApplication::activePopupWidget()));
    } else if (where == QLatin1String("positions menu")) {
        cell(0, QStringLiteral("ValueToGo"))->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY((target = QApplication::activePopupWidget()));
    } else {
        auto *button = body->findChild<QPushButton *>(QStringLiteral("ProblemsButton"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QDialog *list = nullptr;
        QTRY_VERIFY((list = body->findChild<QDialog *>(QStringLiteral("ProblemList")))
                    && list->isVisible());
        list->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(list, ms(windowBound)));
        QTRY_VERIFY((target = QApplication::focusWidget()) && target->window() == list);
    }

    QTest::keyClick(target, Qt::Key_Escape);
    QTRY_COMPARE(controllers[0].received(), QByteArrayList{"1ST\r\n"} + readBackLines());
    QTRY_COMPARE(controllers[1].received(), QByteArrayList{"2ST\r\n"} + readBackLines());
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // One press, one stop each.
    QTest::qWait(ms(quietPeriod));
    QCOMPARE(controllers[0].received().count("1ST\r\n"), 1);
}

// A named position moves each of its axes in turn, each with its read-back; one that cannot
// go whole sends nothing, and the pane of the controller in the way says why.
void TestWindow::namedPositions()
{
    for (int i = 0; i < controllerCount; ++i) {
        startController(i);
        RETURN_IF_FAILED();
    }
    openWindow("lvdriver stage1 127.0.0.1\n"
               "lvdriver stage2 127.0.0.2\n"
               "channel stage1 0 X\n"
               "channel stage2 1 Y\n"
               "limits stage1 0 -10 50\n"
               "position Load stage1 0 5 stage2 1 -2\n"
               "position \"Too far\" stage2 1 1 stage1 0 60\n"
               "position Nowhere stage2 1 0 stage2 3 1\n");
    RETURN_IF_FAILED();
    for (int i = 0; i < controllerCount; ++i) {
        waitForConnectLines(i);
        RETURN_IF_FAILED();
    }
    auto *menu = body->findChild<QMenu *>(QStringLiteral("Positions"));
    QVERIFY(menu);
    QStringList labels;
    for (const QAction *action : menu->actions())
        labels << action->text();
    QCOMPARE(labels, (QStringList{QStringLiteral("Load"), QStringLiteral("Too far")}));
    // Alt+P opens it.
    cell(0, QStringLiteral("ValueToGo"))->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::AltModifier);
    QTRY_COMPARE(QApplication::activePopupWidget(), menu);
    menu->close();

    menu->actions().at(0)->trigger();
    QTRY_COMPARE(controllers[0].received(), QByteArrayList{"1PA5\r\n"} + readBackLines());
    QTRY_COMPARE(controllers[1].received(), QByteArrayList{"2PA-2\r\n"} + readBackLines());
    controllers[0].clearReceived();
    controllers[1].clearReceived();

    auto *pane = panelWidget<QTextEdit>(0, "Responce");
    menu->actions().at(1)->trigger();
    QTest::qWait(ms(quietPeriod));
    QCOMPARE(controllers[0].received(), QByteArrayList());
    QCOMPARE(controllers[1].received(), QByteArrayList());
    QVERIFY2(pane->toPlainText().endsWith(QStringLiteral(
                 "Not sent, position \"Too far\" needs X within -10 to 50: 1PA60\n")),
             qPrintable(pane->toPlainText().right(200)));

    controllers[1].stop();
    QTRY_VERIFY(body->links().at(1)->state() != QAbstractSocket::ConnectedState);
    menu->actions().at(0)->trigger();
    QTest::qWait(ms(quietPeriod));
    QCOMPARE(controllers[0].received(), QByteArrayList());
    QVERIFY(panelWidget<QTextEdit>(1, "Responce")
                ->toPlainText()
                .endsWith(QStringLiteral(
                    "Not sent, position \"Load\" needs stage2, which is not connected: 2PA-2\n")));
}

void TestWindow::columnsHaveTitlesAndControlsTooltips_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("without Stop") << false;
    QTest::newRow("with Stop") << true;
}

// Titles above the columns, outside the rows' cells, each over its own column; every control
// says what it does.
void TestWindow::columnsHaveTitlesAndControlsTooltips()
{
    QFETCH(bool, stop);
    openWindow(QByteArray("lvdriver stage1 127.0.0.9\nchannel stage1 0 X\nchannel stage1 2 "
                          "\"Production X\"\n")
               + (stop ? "stop %1ST\n" : ""));
    RETURN_IF_FAILED();
    if (stop)
        columns.insert(7, QStringLiteral("Stop"));
    // The rows keep their cells.
    QCOMPARE(cellAs<QLineEdit>(0, QStringLiteral("AxName"))->text(), QStringLiteral("X"));
    QCOMPARE(cellAs<QLineEdit>(1, QStringLiteral("AxName"))->text(),
             QStringLiteral("Production X"));

    const QList<QLabel *> titles = body->findChildren<QLabel *>(QStringLiteral("Header"));
    const QList<std::pair<QString, QString>> expected{
        {QStringLiteral("Controller"), QStringLiteral("Drv")},
        {QStringLiteral("Ch"), QStringLiteral("Ch")},
        {QStringLiteral("Axis"), QStringLiteral("AxName")},
        {QStringLiteral("Position"), QStringLiteral("Value")},
        {QStringLiteral("Target"), QStringLiteral("ValueToGo")},
        {QStringLiteral("Jog step"), QStringLiteral("JogN")},
        {QStringLiteral("Velocity"), QStringLiteral("Vel")},
        {QStringLiteral("Acceleration"), QStringLiteral("Acc")}};
    QCOMPARE(titles.size(), expected.size());
    // Right above the first row, whole, over their columns, with the panels hidden or shown.
    for (bool panels : {false, true}) {
        body->findChild<QCheckBox *>(QStringLiteral("ShowDrivers"))->setChecked(panels);
        QTest::qWait(100);
        for (qsizetype i = 0; i < titles.size(); ++i) {
            QLabel *title = titles.at(i);
            QCOMPARE(title->text(), expected.at(i).first);
            QTRY_VERIFY(title->isVisible());
            const QWidget *under = cell(0, expected.at(i).second);
            QCOMPARE(title->x(), under->x());
            QVERIFY2(title->geometry().bottom() < under->y()
                         && title->y() > under->y() - 2 * title->height(),
                     qPrintable(title->text()));
            QVERIFY(title->width() >= title->sizeHint().width());
            QVERIFY(!title->toolTip().isEmpty());
        }
    }
    for (const QString &column : std::as_const(columns)) {
        QWidget *control = cell(0, column);
        QVERIFY2(control && !control->toolTip().isEmpty(), qPrintable(column));
    }
    QVERIFY2(cell(1, QStringLiteral("Ch"))->toolTip().contains(QLatin1String("axis 3")),
             qPrintable(cell(1, QStringLiteral("Ch"))->toolTip()));
    // A long axis name shows whole, from its start.
    auto *name = cellAs<QLineEdit>(1, QStringLiteral("AxName"));
    QCOMPARE(name->cursorPosition(), 0);
    QVERIFY(name->width() > name->fontMetrics().horizontalAdvance(name->text()));
}

// Every problem of the configuration is counted above the rows and listed, with its file's full
// path and line; start-up adds those found once the window had asked for its items.
void TestWindow::configurationProblemsAreListedInTheWindow()
{
    startController(0);
    RETURN_IF_FAILED();
    const QString file = QDir(window.folder()).canonicalPath() + QStringLiteral("/config.cfg");
    ignoreProblem(QStringLiteral("lvdriver item names a controller already given, its rows go to "
                                 "the first : stage1 127.0.0.2"));
    ignoreProblem(QStringLiteral("channel item names no lvdriver, skipped : stage9 0 X"));
    openWindow("lvdriver stage1 127.0.0.1\n"
               "lvdriver stage1 127.0.0.2\n"
               "channel stage1 0 X\n"
               "channel stage9 0 X\n"
               "port 24\n");
    RETURN_IF_FAILED();
    waitForConnectLines(0);
    RETURN_IF_FAILED();
    auto *button = body->findChild<QPushButton *>(QStringLiteral("ProblemsButton"));
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QCOMPARE(button->text(), QStringLiteral("2 configuration problems: show"));
    // As start-up does once the window is built.
    ignoreProblem(QStringLiteral("Config item never read, ignored : port (%1 line 5)").arg(file));
    config.logUnreadItems();
    body->showProblems();
    QCOMPARE(button->text(), QStringLiteral("3 configuration problems: show"));

    QTest::mouseClick(button, Qt::LeftButton);
    auto *list = body->findChild<QDialog *>(QStringLiteral("ProblemList"));
    QVERIFY(list);
    QTRY_VERIFY(list->isVisible());
    const QStringList listed = list->findChild<QPlainTextEdit *>(QStringLiteral("ProblemsText"))
                                   ->toPlainText()
                                   .split(u'\n');
    QCOMPARE(listed,
             (QStringList{QStringLiteral("lvdriver item names a controller already given, its "
                                         "rows go to the first : stage1 127.0.0.2 [at %1 line 2; "
                                         "the first at %1 line 1]")
                              .arg(file),
                          QStringLiteral("channel item names no lvdriver, skipped : stage9 0 X "
                                         "[at %1 line 4]")
                              .arg(file),
                          QStringLiteral("Config item never read, ignored : port (%1 line 5) [the "
                                         "port is always 23]")
                              .arg(file)}));
    // Not modal: the rows still take the operator's clicks.
    QVERIFY(!list->isModal());
    list->close();
}

// Readings of a connection that ended are greyed and say so until they are read again.
void TestWindow::readingsOfAnEndedConnectionAreMarked()
{
    openSingleAxisWindow();
    RETURN_IF_FAILED();
    auto *position = cellAs<QLineEdit>(0, QStringLiteral("Value"));
    auto *velocity = cellAs<QLineEdit>(0, QStringLiteral("Vel"));
    const QString tip = position->toolTip();
    const QString sheet = position->styleSheet();
    QCOMPARE(position->text(), QStringLiteral("0\r\n"));

    controllers[0].closeConnection();
    QTRY_VERIFY_WITH_TIMEOUT(position->styleSheet() != sheet, ms(connectBound));
    for (QLineEdit *field : {position, velocity}) {
        QVERIFY2(field->styleSheet().contains(QLatin1String("color: rgb(128, 128, 128)")),
                 qPrintable(field->styleSheet()));
        static const QRegularExpression said(
            QStringLiteral("\nNot current: the connection ended\\. The last answer came at "
                           "\\d\\d:\\d\\d:\\d\\d\\.$"));
        QVERIFY2(said.match(field->toolTip()).hasMatch(), qPrintable(field->toolTip()));
    }
    // The text stays, as the controller gave it.
    QCOMPARE(position->text(), QStringLiteral("0\r\n"));

    // The link comes back and reads the axes again.
    QTRY_COMPARE_WITH_TIMEOUT(position->styleSheet(), sheet, ms(connectBound));
    QCOMPARE(position->toolTip(), tip);
}

// Each position a row shows, read back or polled, is a line of the log; axes without a row are
// not logged.
void TestWindow::positionLogRecordsEveryShownPosition()
{
    startController(0);
    RETURN_IF_FAILED();
    const QString log = window.filePath(QStringLiteral("positions.csv"));
    QFile::remove(log);
    openWindow("lvdriver stage1 127.0.0.1\n"
               "channel stage1 1 Y\n"
               "channel stage1 0 \"X, left\"\n"
               "positionlog \""
               + log.toUtf8() + "\"\n");
    RETURN_IF_FAILED();
    waitForConnectLines(0);
    RETURN_IF_FAILED();
    const auto logLines = [&log] { return fileLines(log); };
    // The header, a line for each row after the connection's read-back, and the empty rest.
    QTRY_COMPARE(logLines().size(), 4);

    auto *target = cellAs<QLineEdit>(1, QStringLiteral("ValueToGo"));
    target->setText(QStringLiteral("5"));
    cellAs<QCheckBox>(1, QStringLiteral("GoAbs"))->setChecked(true);
    QTest::mouseClick(cellAs<QPushButton>(1, QStringLiteral("Go")), Qt::LeftButton);
    QTRY_COMPARE(logLines().size(), 6);
    const QByteArrayList lines = logLines();
    QCOMPARE(lines.at(0), "time,controller,channel,axis,position");
    static const QRegularExpression line(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d,stage1,(.*)$"));
    QStringList rest;
    for (qsizetype i = 1; i < 5; ++i) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(lines.at(i)));
        QVERIFY2(match.hasMatch(), lines.at(i).constData());
        rest << match.captured(1);
    }
    // In the order of the axes read back; the position as the controller sent it.
    QCOMPARE(rest.mid(0, 3),
             (QStringList{QStringLiteral("0,\"X, left\",0"), QStringLiteral("1,Y,0"),
                          QStringLiteral("0,\"X, left\",")
                              + cellAs<QLineEdit>(1, QStringLiteral("Value"))->text().trimmed()}));
    QCOMPARE(rest.at(3), QStringLiteral("1,Y,0"));
    QCOMPARE(lines.at(5), QByteArray());
}

void TestWindow::positionLogRecordsPolledPositions()
{
    startController(0);
    RETURN_IF_FAILED();
    const QString log = window.filePath(QStringLiteral("polled.csv"));
    QFile::remove(log);
    openWindow("lvdriver stage1 127.0.0.1\nchannel stage1 0 X\npoll 100\npositionlog "
               + log.toUtf8() + "\n");
    RETURN_IF_FAILED();
    waitForConnectLines(0);
    RETURN_IF_FAILED();
    // The read-back's line, then one a period.
    const auto logLines = [&log] { return fileLines(log); };
    QTRY_VERIFY_WITH_TIMEOUT(logLines().size() >= 6, ms(connectBound));
    const QByteArrayList lines = logLines();
    for (qsizetype i = 1; i < lines.size() - 1; ++i)
        QVERIFY2(lines.at(i).endsWith(",stage1,0,X,0"), lines.at(i).constData());
    QVERIFY(controllers[0].received().contains("1TP?\r\n"));
}

// A log that cannot be written is said in the window and on the debug output, once; the
// controllers are driven as ever.
void TestWindow::positionLogThatCannotBeWritten()
{
    startController(0);
    RETURN_IF_FAILED();
    QTest::ignoreMessage(QtDebugMsg,
                         "Position log not written: /dev/full: No space left on device");
    openWindow("lvdriver stage1 127.0.0.1\nchannel stage1 0 X\npositionlog /dev/full\n");
    RETURN_IF_FAILED();
    waitForConnectLines(0);
    RETURN_IF_FAILED();
    QLabel *said = nullptr;
    QTRY_VERIFY((said = body->findChild<QLabel *>(QStringLiteral("LogProblem"))));
    QTRY_VERIFY(said->isVisible());
    QCOMPARE(said->text(),
             QStringLiteral("Position log not written: /dev/full: No space left on device"));
    QTest::mouseClick(cellAs<QPushButton>(0, QStringLiteral("Go")), Qt::LeftButton);
    QTRY_COMPARE(controllers[0].received(), QByteArrayList{"1PR100\r\n"} + readBackLines());
    QCOMPARE(body->findChildren<QLabel *>(QStringLiteral("LogProblem")).size(), 1);
}

// Without a stop command, Escape stops nothing, sends nothing, and the window says so.
void TestWindow::escapeWithoutAStopCommand()
{
    openSingleAxisWindow();
    RETURN_IF_FAILED();
    QVERIFY(!body->findChild<QLabel *>(QStringLiteral("NoStop")));
    cell(0, QStringLiteral("ValueToGo"))->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    auto *said = body->findChild<QLabel *>(QStringLiteral("NoStop"));
    QVERIFY(said);
    QTRY_VERIFY(said->isVisible());
    QVERIFY2(said->text().contains(QLatin1String("no stop command is configured")),
             qPrintable(said->text()));
    QTest::qWait(ms(quietPeriod));
    QCOMPARE(controllers[0].received(), QByteArrayList());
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
    QTest::keyClick(body, Qt::Key_Escape);
    // The key press waits for no answer.
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    // stage2 leaves its stop unanswered for the answer timeout, and the first read-back query
    // as long again, and the read-back stops there; stage1 answers at once and is read back
    // first. The rest is room for a busy machine.
    const auto bound = 2 * LvDriver::answerTimeout + LvDriver::settleBound + 3s;
    QTRY_COMPARE_WITH_TIMEOUT(controllers[1].received(), (QByteArrayList{"2ST\r\n", "1TP?\r\n"}),
                              ms(bound));
    QCOMPARE(controllers[0].received(), QByteArrayList({"1ST\r\n", "3ST\r\n"}) + readBackLines());
}

void TestWindow::channelMistakesAreReported_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("rows"); // axis names, row by row; empty for an empty row

    const QString noAxis = QStringLiteral("channel item names no axis 0 to 3, skipped : ");
    const QString noLink = QStringLiteral("channel item names no lvdriver, skipped : ");
    const QStringList unchanged{QStringLiteral("X")};
    QTest::newRow("letters") << QByteArray("channel stage1 x Z") << noAxis + "stage1 x Z"
                             << unchanged;
    QTest::newRow("fraction") << QByteArray("channel stage1 1.5 Z") << noAxis + "stage1 1.5 Z"
                              << unchanged;
    QTest::newRow("empty") << QByteArray("channel stage1") << noAxis + "stage1" << unchanged;
    QTest::newRow("beyond") << QByteArray("channel stage1 4 Z") << noAxis + "stage1 4 Z"
                            << unchanged;
    QTest::newRow("letter case") << QByteArray("channel Stage1 1 Z") << noLink + "Stage1 1 Z"
                                 << unchanged;
    QTest::newRow("no such link") << QByteArray("channel stage9 1 Z") << noLink + "stage9 1 Z"
                                  << unchanged;
    QTest::newRow("control characters") << QByteArray("channel stage1 \"1\x1b[2J\" Z")
                                        << noAxis + "stage1 \"1\\x1b[2J\" Z" << unchanged;
    // The later item takes the axis; its first row stays empty, as it always did.
    QTest::newRow("axis named twice")
        << QByteArray("channel stage1 00 Z")
        << QStringLiteral("channel item names an axis already placed, it moves to this item's "
                          "row : stage1 00 Z")
        << QStringList{QString(), QStringLiteral("Z")};
    // Limits need the row they hold: its controller and channel as the channel line writes them.
    const QString noRow = QStringLiteral("limits item names no channel line, ignored : ");
    QTest::newRow("limits of no row")
        << QByteArray("limits stage1 1 -10 50") << noRow + "stage1 1 -10 50" << unchanged;
    QTest::newRow("limits, channel written otherwise")
        << QByteArray("limits stage1 00 -10 50") << noRow + "stage1 00 -10 50" << unchanged;
    QTest::newRow("unit of no row")
        << QByteArray("unit stage1 1 mm")
        << QStringLiteral("unit item names no channel line, ignored : stage1 1 mm") << unchanged;
    QTest::newRow("unit without text")
        << QByteArray("unit stage1 0")
        << QStringLiteral("unit item needs NAME CHANNEL TEXT, ignored : stage1 0") << unchanged;
}

// A mistyped item must neither drive another axis nor pass without a word.
void TestWindow::channelMistakesAreReported()
{
    QFETCH(QByteArray, item);
    QFETCH(QString, message);
    QFETCH(QStringList, rows);

    ignoreProblem(message);
    openWindow("lvdriver stage1 127.0.0.9\nchannel stage1 0 X\n" + item + "\n");
    RETURN_IF_FAILED();

    for (int row = 0; row < rows.size(); ++row) {
        auto *axisName = cellAs<QLineEdit>(row, QStringLiteral("AxName"));
        QCOMPARE(axisName ? axisName->text() : QString(), rows.at(row));
    }
    QVERIFY(!cell(int(rows.size()), QStringLiteral("AxName")));
    // Only the first axis of the link is placed, whatever the item said: the others stay in
    // their panels, which are never shown.
    LvDriver *link = body->links().first();
    for (int axis = 1; axis < LvDriver::axisCount; ++axis)
        QVERIFY(link->ctrlUi[axis].findChild<QLineEdit *>(QStringLiteral("Value")));
    const auto *grid = body->findChild<QGridLayout *>(QStringLiteral("CtrlLayout"));
    QCOMPARE(grid->count(), int(gridColumns.size()));
}

// A second limits line for an axis, maybe from an included file, does not loosen the first.
void TestWindow::secondLimitsOfAnAxisAreReported()
{
    const QString path = window.filePath(QStringLiteral("config.cfg"));
    ignoreProblem(QStringLiteral("limits item for an axis that has limits already, the first "
                                 "hold : stage1 0 -100 100 [at %1 line 4; the first at %1 line 3]")
                      .arg(path));
    openWindow("lvdriver stage1 127.0.0.9\nchannel stage1 0 X\nlimits stage1 0 -10 50\n"
               "limits stage1 0 -100 100\n");
    RETURN_IF_FAILED();
    QCOMPARE(problems.count(), 1);
    QCOMPARE(body->links().first()->limitsRefusal(1, 60), QStringLiteral("X within -10 to 50"));
}

// The later channel line takes the axis; its limits speak of the row that shows it.
void TestWindow::limitsOfAnAxisPlacedTwiceNameItsRow()
{
    ignoreProblem(QStringLiteral("channel item names an axis already placed, it moves to this "
                                 "item's row : stage1 0 Z"));
    openWindow("lvdriver stage1 127.0.0.9\nchannel stage1 0 X\nchannel stage1 0 Z\n"
               "limits stage1 0 -10 50\n");
    RETURN_IF_FAILED();
    QCOMPARE(body->links().first()->limitsRefusal(1, 60), QStringLiteral("Z within -10 to 50"));
}

void TestWindow::problemsNoticeIsAnOrdinaryWidget_data()
{
    QTest::addColumn<QByteArray>("more"); // configuration besides the mistake
    QTest::newRow("alone") << QByteArray();
    QTest::newRow("beside the Positions menu") << QByteArray("position Load stage1 0 5\n");
}

// A screen reader learns that the configuration has mistakes, and the keyboard reaches the list.
void TestWindow::problemsNoticeIsAnOrdinaryWidget()
{
    QFETCH(QByteArray, more);
    ignoreProblem(QStringLiteral("channel item names no lvdriver, skipped : stage9 0 Q"));
    openWindow("lvdriver stage1 127.0.0.9\nchannel stage1 0 X\nchannel stage9 0 Q\n" + more);
    RETURN_IF_FAILED();
    auto *button = body->findChild<QPushButton *>(QStringLiteral("ProblemsButton"));
    QVERIFY(button && button->isVisible());
    // Above the rows.
    QVERIFY(button->mapTo(body, QPoint(0, button->height())).y()
            <= cell(0, QStringLiteral("Value"))->mapTo(body, QPoint(0, 0)).y());

    // In the window's accessibility tree, with its text.
    QAccessibleInterface *found = nullptr;
    QList<QAccessibleInterface *> todo{QAccessible::queryAccessibleInterface(body)};
    for (int visited = 0; !todo.isEmpty() && !found && visited < 10000; ++visited) {
        QAccessibleInterface *node = todo.takeFirst();
        if (node->object() == button)
            found = node;
        for (int i = 0; i < node->childCount(); ++i)
            todo.append(node->child(i));
    }
    QVERIFY2(found, "the notice is not in the window's accessibility tree");
    QCOMPARE(found->text(QAccessible::Name), QStringLiteral("1 configuration problem: show"));

    // Reached by Tab.
    QWidget *step = body;
    bool reached = false;
    for (int i = 0; i < 200 && !reached; ++i) {
        step = step->nextInFocusChain();
        reached = step == button;
    }
    QVERIFY(reached);
    QVERIFY(button->focusPolicy() & Qt::TabFocus);

    // Pressed with Return or Space.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        button->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, key);
        QDialog *list = nullptr;
        QTRY_VERIFY((list = body->findChild<QDialog *>(QStringLiteral("ProblemList")))
                    && list->isVisible());
        list->close();
        body->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(body, ms(windowBound)));
    }
}

// The installed program reads config.cfg from its folder, a link to the file under /etc that
// the operator edits; a file named on the command line is named as it was written.
void TestWindow::configFileIsNamedAsTheOperatorKnowsIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString top = QDir(dir.path()).canonicalPath();
    QVERIFY(QDir(top).mkpath(QStringLiteral("etc/lorvex")));
    QVERIFY(QDir(top).mkpath(QStringLiteral("usr/lib/lorvex")));
    QFile real(top + QStringLiteral("/etc/lorvex/config.cfg"));
    QVERIFY(real.open(QIODevice::WriteOnly));
    real.close();
    const QString link = top + QStringLiteral("/usr/lib/lorvex/config.cfg");
    QVERIFY(QFile::link(real.fileName(), link));

    const QString before = QDir::currentPath();
    const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });
    QVERIFY(QDir::setCurrent(top + QStringLiteral("/usr/lib/lorvex")));
    QCOMPARE(configFileAsKnown(QStringLiteral("config.cfg"), false), real.fileName());
    QCOMPARE(configFileAsKnown(QStringLiteral("config.cfg"), true), link);
    QCOMPARE(configFileAsKnown(link, true), link);
    QCOMPARE(configFileAsKnown(QStringLiteral("none.cfg"), false),
             top + QStringLiteral("/usr/lib/lorvex/none.cfg"));
}

void TestWindow::windowWithoutAxisSaysWhy_data()
{
    QTest::addColumn<QByteArray>("configText");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("shown"); // %1 is the file's path

    const QString read = QStringLiteral("No axis is configured in %1");
    QTest::newRow("empty file") << QByteArray() << true << read;
    QTest::newRow("links only") << QByteArray("lvdriver stage1 127.0.0.9\n") << true << read;
    QTest::newRow("markup in the name")
        << QByteArray("lvdriver <b>x</b> 127.0.0.9\n") << true << read;
    QTest::newRow("file not readable")
        << QByteArray() << false << QStringLiteral("No axis is configured: %1 could not be read");
}

// Started from a desktop menu, an empty window must say why it is empty.
void TestWindow::windowWithoutAxisSaysWhy()
{
    QFETCH(QByteArray, configText);
    QFETCH(bool, readable);
    QFETCH(QString, shown);

    openWindow(configText, readable);
    RETURN_IF_FAILED();
    QString path = window.filePath(QStringLiteral("config.cfg"));
    if (!readable)
        path += QStringLiteral(".none");

    const auto notes = body->findChildren<QLabel *>(QStringLiteral("NoAxis"));
    QCOMPARE(notes.size(), 1);
    QLabel *note = notes.first();
    QCOMPARE(note->text(), shown.arg(QDir::toNativeSeparators(path)));
    QCOMPARE(note->textFormat(), Qt::PlainText);
    QVERIFY(note->isVisible());
    QVERIFY(!note->wordWrap());
    // In the grid's place, below the box.
    QCOMPARE(note->parentWidget()->objectName(), QStringLiteral("CtrlFrame"));
    QVERIFY(note->mapTo(body, QPoint()).y()
            > body->findChild<QCheckBox *>(QStringLiteral("ShowDrivers"))->geometry().bottom());
    QVERIFY(body->rect().contains(QRect(note->mapTo(body, QPoint()), note->size())));
}

void TestWindow::readingsShowWholeNumbers_data()
{
    QTest::addColumn<int>("pixelsMore"); // on the window's font

    QTest::newRow("default font") << 0;
    QTest::newRow("larger font") << 6;
}

void TestWindow::readingsShowWholeNumbers()
{
    QFETCH(int, pixelsMore);

    // A desktop with larger type gives the program a larger font before any window is built.
    const QFont original = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(original); });
    QFont larger = original;
    larger.setPixelSize(QFontInfo(original).pixelSize() + pixelsMore);
    QApplication::setFont(larger);

    openWindow(standardConfigWithoutSkips());
    RETURN_IF_FAILED();
    // The window grows past its form's width where the grid needs it.
    QVERIFY(body->width() >= body->minimumSizeHint().width());
    for (int row = 0; row < 3; ++row) {
        for (const char *name : {"Value", "Vel", "Acc"}) {
            QLineEdit *reading = cellAs<QLineEdit>(row, QString::fromLatin1(name));
            QCOMPARE(QFontInfo(reading->font()).pixelSize(), QFontInfo(larger).pixelSize());
            // Nothing has answered yet: empty, not a sample that looks like a reading.
            QCOMPARE(reading->text(), QString());
            for (const char *number : {"-1.23457e+06", "2.6925e-06", "-0.000123457"})
                QVERIFY2(showsWhole(reading, QString::fromLatin1(number)), name);
        }
    }
}

void TestWindow::contentBeyondTheScreenScrolls_data()
{
    QTest::addColumn<int>("links");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("scrolls");

    QTest::newRow("fits") << 2 << 3 << false;
    QTest::newRow("rows beyond the screen") << 40 << 160 << true;
    QTest::newRow("panels beyond the screen") << 12 << 1 << true;
}

// Every row and every panel can be reached, however many there are; a window that fits keeps
// its plain layout.
void TestWindow::contentBeyondTheScreenScrolls()
{
    QFETCH(int, links);
    QFETCH(int, rows);
    QFETCH(bool, scrolls);

    QByteArray configText;
    for (int link = 0; link < links; ++link)
        configText += QByteArray("lvdriver s") + QByteArray::number(link) + " 127.0.0.9\n";
    for (int row = 0; row < rows; ++row) {
        configText += QByteArray("channel s") + QByteArray::number(row / 4) + ' '
                      + QByteArray::number(row % 4) + " A" + QByteArray::number(row) + '\n';
    }
    openWindow(configText);
    RETURN_IF_FAILED();

    auto *area = body->findChild<QScrollArea *>();
    QCOMPARE(area != nullptr, scrolls);
    auto *box = body->findChild<QCheckBox *>(QStringLiteral("ShowDrivers"));
    clickCheckBox(box);
    QVERIFY(box->isChecked());
    const QRect screen = body->screen()->availableGeometry();
    QTRY_VERIFY(screen.contains(body->frameGeometry()));
    if (!scrolls) {
        QVERIFY(body->findChild<QFrame *>(QStringLiteral("CtrlFrame"))->parentWidget() == body);
        return;
    }

    // A reading repaints while any of it is in view, and only then: one left out of repaints
    // in view would show an old number.
    const auto repaintsWhereSeen = [&] {
        const QRect seen(-area->widget()->pos(), area->viewport()->size());
        for (int row = 0; row < rows; ++row) {
            for (const QString &name :
                 {QStringLiteral("Value"), QStringLiteral("Vel"), QStringLiteral("Acc")}) {
                QWidget *const field = cell(row, name);
                const bool shown =
                    QRect(field->mapTo(area->widget(), QPoint()), field->size()).intersects(seen);
                if (field->updatesEnabled() != shown) {
                    qWarning("row %d %s: in view %d, repaints %d", row, qPrintable(name), shown,
                             field->updatesEnabled());
                    return false;
                }
            }
        }
        return true;
    };
    QTRY_VERIFY(repaintsWhereSeen());

    // The last row can be brought into view and operated.
    QWidget *lastGo = cell(rows - 1, QStringLiteral("Go"));
    QVERIFY(lastGo);
    area->ensureWidgetVisible(lastGo);
    QTRY_VERIFY(area->viewport()->rect().contains(
        QRect(lastGo->mapTo(area->viewport(), QPoint()), lastGo->size())));
    QVERIFY(body->rect().contains(QRect(lastGo->mapTo(body, QPoint()), lastGo->size())));
    QVERIFY(repaintsWhereSeen());
    QTest::mouseClick(lastGo, Qt::LeftButton);
    LvDriver *lastLink = body->links().at((rows - 1) / 4);
    QCOMPARE(lastLink->driverUi.findChild<QTextEdit *>(QStringLiteral("Responce"))->toPlainText(),
             QStringLiteral("Not sent, not connected: %1PR100\n").arg((rows - 1) % 4 + 1));
    // So can the last controller panel.
    QWidget *lastPanel = &body->links().last()->driverUi;
    area->ensureWidgetVisible(lastPanel);
    QTRY_VERIFY(area->viewport()->rect().intersects(
        QRect(lastPanel->mapTo(area->viewport(), QPoint()), lastPanel->size())));

    // The rows move down the page when the panels above them show, and up when they hide; the
    // view grows and shrinks with the window.
    if (rows < 4)
        return;
    area->verticalScrollBar()->setValue(0);
    QVERIFY(repaintsWhereSeen());
    clickCheckBox(box);
    QTRY_VERIFY(repaintsWhereSeen());
    body->resize(body->width() - 40, body->height() / 2);
    QTRY_VERIFY(repaintsWhereSeen());
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
    QVERIFY(repaintsWhereSeen());
    clickCheckBox(box);
    QTRY_VERIFY(repaintsWhereSeen());
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"

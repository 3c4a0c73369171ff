// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The real program, started as a person starts it: a copy of the binary in a folder of its own
// with its configuration files beside it, launched from another folder, under Xvfb with a window
// manager, in a private network namespace where simulated controllers listen on port 23.
// Controllers 127.0.0.1 to 127.0.0.3 are named by the program's own files; 127.0.0.4 only by
// decoy files of the same names in the folder it is started from.

#include "simthread.h"
#include "transcript.h"
#include "windowmanager.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

using transcript::connectLines;
using transcript::readBackLines;

using namespace std::chrono_literals;

constexpr quint16 controllerPort = 23;
constexpr int controllerCount = 4;
constexpr int decoyController = 3;
// The stand-alone simulated controller listens on an address of its own.
const QString simAddress = QStringLiteral("127.0.0.5");

constexpr auto startBound = 10s;    // until the window is mapped and the links have read back
constexpr auto exitBound = 10s;     // from the close request to the end of the process
constexpr auto quietPeriod = 500ms; // long enough for an attempt or a command to arrive
constexpr auto retryInterval = 2s;
// A move of the demo's first axis: 20 units or more, at the simulated axis's 10 units/s two
// seconds or more, some eight polls of the demo's period.
constexpr double demoMoveDistance = 40;
constexpr auto demoMoveBound = 30s;
constexpr auto samplePeriod = 50ms;
// From a key to the last line of the exchange it starts, on a busy machine.
constexpr auto keyBound = 5s;
// A row of the demo in the focus chain: AxName, Value, the target, Abs, Go, Stop, JogN, JogV,
// JogP, Vel, Acc.
constexpr int demoRowFocusStops = 11;
// Under valgrind everything is some twenty times slower.
constexpr auto valgrindBound = 90s;

const QString windowTitle = QStringLiteral("Lorvex");
// The background of a connected controller's state label.
const QRgb connectedColour = qRgb(211, 255, 241);
// A state label shows a few hundred pixels of its background; stray pixels of that colour in
// anti-aliased text do not reach this.
constexpr int labelPixels = 200;

using Files = QList<QPair<QString, QByteArray>>;

QByteArray link(int controller)
{
    return QStringLiteral("lvdriver c%1 127.0.0.%1\n").arg(controller + 1).toLatin1();
}

int ms(std::chrono::milliseconds duration)
{
    return int(duration.count());
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(content) == content.size();
}

QByteArrayList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList lines;
    while (!file.atEnd())
        lines << file.readLine();
    return lines;
}

int connectedPixels(const QImage &image)
{
    int count = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            count += qRgb(qRed(line[x]), qGreen(line[x]), qBlue(line[x])) == connectedColour;
    }
    return count;
}

// With polling, position queries come between exchanges at any time. Apart from them, `lines`
// must be exactly `exchange`, in one piece.
bool isExchangeAmidPolls(const QByteArrayList &lines, const QByteArrayList &exchange)
{
    static const QRegularExpression pollQuery(QStringLiteral("^[1-4]TP\\?\r\n$"));
    qsizetype at = 0;
    if (!exchange.isEmpty()) {
        at = lines.indexOf(exchange.first());
        if (at < 0 || lines.mid(at, exchange.size()) != exchange)
            return false;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool inExchange = i >= at && i < at + exchange.size();
        if (!inExchange && !pollQuery.match(QString::fromLatin1(lines[i])).hasMatch())
            return false;
    }
    return true;
}

QString showLines(const QByteArrayList &lines)
{
    return QString::fromLatin1(lines.join()).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
}

} // namespace

Q_DECLARE_METATYPE(Files)

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void readsItsConfigurationAndExits_data();
    void readsItsConfigurationAndExits();
    void hostileConfigurationStillOpensWindow_data();
    void hostileConfigurationStillOpensWindow();
    void keyboardDrivesConsoleAndRows();
    void windowPictures_data();
    void windowPictures();
    void killedControllerIsFoundWhenBack();
    void markupInNamesShowsAsText();
    void manyControllersUnderALowFileLimit_data();
    void manyControllersUnderALowFileLimit();
    void exitUnderValgrindIsClean();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void windowShowsItsOwnIcon();
    void demoShowsStopColumnAndLivePosition();

private:
    // Lays out a copy of the program with `files` beside it and starts it from another folder
    // that holds decoys of the same names. `wrapper` runs the program, valgrind for instance.
    // `fifos` are made beside the files as FIFOs that no one writes to.
    void startProgram(const Files &files, const QStringList &arguments,
                      const QStringList &wrapper = {}, const QStringList &fifos = {});
    void closeWindow(std::chrono::milliseconds exitWithin);
    // The program's window appears, and each `connected` controller hears "*IDN?", then the
    // read-back, each within startBound.
    void expectWindowAndConnections(const QList<int> &connected);
    QStringList debugLines() const;
    void startSim(QProcess &sim, const QString &logFile);
    void showDrivers();
    bool labelIsGreen() const;

    WindowManager windowManager;
    SimThread controllers[controllerCount];
    std::unique_ptr<QTemporaryDir> programDir;
    std::unique_ptr<QTemporaryDir> startDir;
    std::unique_ptr<QProcess> program;
    QString windowId;
    QByteArray debugOutput;
};

#define RETURN_IF_FAILED()                                                                         \
    do {                                                                                           \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

void TestProgram::initTestCase()
{
    QVERIFY2(QFile::exists(QStringLiteral(LORVEX_PROGRAM)), LORVEX_PROGRAM);
    QVERIFY2(windowManager.start(), qPrintable(windowManager.errorString()));
    for (int i = 0; i < controllerCount; ++i) {
        const QHostAddress address(QStringLiteral("127.0.0.%1").arg(i + 1));
        QVERIFY2(controllers[i].start({}, address, controllerPort) == controllerPort,
                 qPrintable(controllers[i].errorString()));
    }
}

void TestProgram::cleanup()
{
    if (program && program->state() != QProcess::NotRunning) {
        program->kill();
        program->waitForFinished();
    }
    if (QTest::currentTestFailed())
        qWarning().noquote() << "program's output:\n" + QString::fromUtf8(debugOutput);
    program.reset();
    programDir.reset();
    startDir.reset();
    windowId.clear();
    debugOutput.clear();
}

void TestProgram::expectWindowAndConnections(const QList<int> &connected)
{
    windowId = WindowManager::windowOf(program->processId(), windowTitle, startBound);
    QVERIFY2(!windowId.isEmpty(), "the program shows no window");
    for (int i : connected) {
        QTRY_VERIFY_WITH_TIMEOUT(controllers[i].received().size() >= connectLines().size(),
                                 ms(startBound));
        QCOMPARE(controllers[i].received(), connectLines());
    }
}

void TestProgram::startProgram(const Files &files, const QStringList &arguments,
                               const QStringList &wrapper, const QStringList &fifos)
{
    programDir = std::make_unique<QTemporaryDir>();
    startDir = std::make_unique<QTemporaryDir>();
    QVERIFY(programDir->isValid() && startDir->isValid());

    // A copy, not a link: the program finds its folder through the resolved executable path.
    const QString copy = programDir->filePath(QStringLiteral("lorvex"));
    QVERIFY(QFile::copy(QStringLiteral(LORVEX_PROGRAM), copy));
    for (const auto &[name, content] : files) {
        QVERIFY(writeFile(programDir->filePath(name), content));
        QVERIFY(writeFile(startDir->filePath(name), link(decoyController)));
    }
    for (const QString &name : fifos)
        QCOMPARE(mkfifo(QFile::encodeName(programDir->filePath(name)).constData(), 0600), 0);
    for (const char *name : {"config.cfg", "none.cfg"})
        QVERIFY(writeFile(startDir->filePath(QString::fromLatin1(name)), link(decoyController)));

    program = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Qt's debug output goes to stderr only when told so if stderr is not a terminal.
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
    program->setProcessEnvironment(environment);
    program->setWorkingDirectory(startDir->path());
    program->setProcessChannelMode(QProcess::MergedChannels);
    connect(program.get(), &QProcess::readyRead, this,
            [this] { debugOutput += program->readAll(); });
    if (wrapper.isEmpty())
        program->start(copy, arguments);
    else
        program->start(wrapper.first(), wrapper.mid(1) + QStringList{copy} + arguments);
    QVERIFY2(program->waitForStarted(), qPrintable(program->errorString()));
}

void TestProgram::closeWindow(std::chrono::milliseconds exitWithin)
{
    if (windowId.isEmpty())
        windowId = WindowManager::windowOf(program->processId(), windowTitle, startBound);
    QVERIFY2(!windowId.isEmpty(), "the program shows no window");
    QVERIFY(WindowManager::requestClose(windowId));
    QVERIFY2(program->waitForFinished(ms(exitWithin)), "still running after the close request");
    debugOutput += program->readAll();
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
}

QStringList TestProgram::debugLines() const
{
    return QString::fromUtf8(debugOutput).split(u'\n');
}

void TestProgram::readsItsConfigurationAndExits_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<int>>("connected");
    QTest::addColumn<QString>("message"); // a line the program must write to its debug output

    const QString none;
    QTest::newRow("config.cfg beside the program")
        << Files{{"config.cfg", link(0) + "channel c1 9 X\n"}} << QStringList() << QList<int>{0}
        << "channel item names no axis 0 to 3, skipped : c1 9 X";
    QTest::newRow("-c names the file") << Files{{"config.cfg", link(0)}, {"a.cfg", link(1)}}
                                       << QStringList{"-c", "a.cfg"} << QList<int>{1} << none;
    QTest::newRow("-C in upper case") << Files{{"config.cfg", link(0)}, {"a.cfg", link(1)}}
                                      << QStringList{"-C", "a.cfg"} << QList<int>{1} << none;
    const Files three{{"config.cfg", link(0)}, {"a.cfg", link(1)}, {"b.cfg", link(2)}};
    QTest::newRow("-config wins over -c")
        << three << QStringList{"-c", "a.cfg", "-config", "b.cfg"} << QList<int>{2} << none;
    QTest::newRow("-config wins when given first")
        << three << QStringList{"-config", "b.cfg", "-c", "a.cfg"} << QList<int>{2} << none;
    QTest::newRow("INCLUDE adds the links of another file")
        << Files{{"config.cfg", link(0) + "INCLUDE more.cfg\n"}, {"more.cfg", link(1) + link(2)}}
        << QStringList() << QList<int>{0, 1, 2} << none;
    QTest::newRow("%COMMENT block hides a link")
        << Files{{"config.cfg", link(0) + "%COMMENT 1\n" + link(1) + "%COMMENT 0\n" + link(2)}}
        << QStringList() << QList<int>{0, 2} << none;
    QTest::newRow("a file that includes itself is read once")
        << Files{{"config.cfg", link(0) + "INCLUDE config.cfg\n"}} << QStringList() << QList<int>{0}
        << "Config file includes itself, skipped : config.cfg";
    QTest::newRow("missing file") << Files{{"config.cfg", link(0)}} << QStringList{"-c", "none.cfg"}
                                  << QList<int>() << "Can't open config file : none.cfg";
    QTest::newRow("address the system would read as octal")
        << Files{{"config.cfg", "lvdriver c1 127.0.0.01\n"}} << QStringList() << QList<int>()
        << "lvdriver item has no numeric IPv4 or IPv6 address, never tried : c1 127.0.0.01";
    QTest::newRow("-c as the last word") << Files{{"config.cfg", link(0)}} << QStringList{"-c"}
                                         << QList<int>() << "Can't open config file : ";
}

void TestProgram::readsItsConfigurationAndExits()
{
    QFETCH(Files, files);
    QFETCH(QStringList, arguments);
    QFETCH(QList<int>, connected);
    QFETCH(QString, message);

    int before[controllerCount];
    for (int i = 0; i < controllerCount; ++i) {
        controllers[i].clearReceived();
        before[i] = controllers[i].connectionCount();
    }

    startProgram(files, arguments);
    RETURN_IF_FAILED();
    // Every controller that the configuration names hears "*IDN?", then the read-back.
    expectWindowAndConnections(connected);
    RETURN_IF_FAILED();
    for (int i : connected)
        QCOMPARE(controllers[i].connectionCount() - before[i], 1);
    // The others hear nothing: all links make their first attempt at once.
    QTest::qWait(ms(quietPeriod));
    for (int i = 0; i < controllerCount; ++i) {
        if (!connected.contains(i)) {
            QCOMPARE(controllers[i].connectionCount() - before[i], 0);
            QCOMPARE(controllers[i].received(), QByteArrayList());
        }
    }

    closeWindow(exitBound);
    RETURN_IF_FAILED();
    // Nothing reached a controller while the program shut down, nor afterwards.
    QTest::qWait(ms(quietPeriod));
    for (int i = 0; i < controllerCount; ++i) {
        const int expected = connected.contains(i) ? 1 : 0;
        QCOMPARE(controllers[i].connectionCount() - before[i], expected);
        QCOMPARE(controllers[i].received().size(), expected * connectLines().size());
    }

    const QStringList lines = debugLines();
    // The program's text, and where it was found after it when it was.
    if (!message.isEmpty())
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [&message](const QString &line) {
                                 return line == message
                                        || line.startsWith(message + QStringLiteral(" ["));
                             }),
                 qPrintable(message));
    if (!message.startsWith(QLatin1String("Can't open config file"))) {
        for (const QString &line : lines)
            QVERIFY2(!line.startsWith(QLatin1String("Can't open config file")), qPrintable(line));
    }
}

void TestProgram::hostileConfigurationStillOpensWindow_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("fifos");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<int>>("connected");
    QTest::addColumn<QStringList>("messages"); // how lines of the debug output begin
    QTest::addColumn<QString>("tried");        // the file that -c named, when it is not read

    QTest::newRow("INCLUDE of a FIFO")
        << Files{{"config.cfg", link(0) + "INCLUDE pipe\n" + link(1)}} << QStringList{"pipe"}
        << QStringList() << QList<int>{0, 1}
        << QStringList{"Config file is not a regular file, skipped : pipe"} << QString();
    QTest::newRow("-c names a FIFO")
        << Files{{"config.cfg", link(0)}} << QStringList{"pipe"} << QStringList{"-c", "pipe"}
        << QList<int>() << QStringList{"Config file is not a regular file, skipped : pipe"}
        << "pipe (not a regular file)";
    QTest::newRow("-c names a missing file")
        << Files{{"config.cfg", link(0)}} << QStringList() << QStringList{"-c", "none.cfg"}
        << QList<int>() << QStringList{"Can't open config file : none.cfg"}
        << "none.cfg (No such file or directory)";

    // 25 files of some 70 bytes, each including the next one twice: 2^25 readings unbounded.
    Files bomb{{"config.cfg", link(0) + "INCLUDE b0.cfg\n" + link(1)}};
    for (int i = 0; i < 25; ++i) {
        QByteArray content = "pad " + QByteArray(40, 'x') + '\n';
        if (i < 24)
            content += QStringLiteral("INCLUDE b%1.cfg\nINCLUDE b%1.cfg\n").arg(i + 1).toLatin1();
        bomb.append({QStringLiteral("b%1.cfg").arg(i), content});
    }
    QTest::newRow("include bomb")
        << bomb << QStringList() << QStringList() << QList<int>{0, 1}
        << QStringList{"Config reading stopped at its bound of 10000 files, the rest is skipped : ",
                       "Config item never read, ignored : pad (b0.cfg line 1)"}
        << QString();
    QTest::newRow("mistyped key and control characters")
        << Files{{"config.cfg", link(0) + "lvdrver c2 127.0.0.2\n\"\x1b]2;x\x07\" 1\n"}}
        << QStringList() << QStringList() << QList<int>{0}
        << QStringList{"Config item never read, ignored : lvdrver (config.cfg line 2)",
                       "Config item never read, ignored : \\x1b]2;x\\x07 (config.cfg line 3)"}
        << QString();
}

void TestProgram::manyControllersUnderALowFileLimit_data()
{
    QTest::addColumn<QString>("limit"); // as ulimit takes it
    QTest::addColumn<bool>("allFit");
    // The soft limit is raised to the hard one; a hard limit of 1024 leaves some out.
    QTest::newRow("soft limit 1024") << "-Sn 1024" << true;
    QTest::newRow("hard limit 1024") << "-n 1024" << false;
}

// 1100 controllers, none of them there: the window opens, those that fit the limit of open
// files are tried, and the window and standard error say how many are not.
void TestProgram::manyControllersUnderALowFileLimit()
{
    QFETCH(QString, limit);
    QFETCH(bool, allFit);
    QByteArray config;
    for (int i = 0; i < 1100; ++i)
        config += QStringLiteral("lvdriver c%1 127.0.%2.%3\n")
                      .arg(i)
                      .arg(10 + i / 250)
                      .arg(1 + i % 250)
                      .toLatin1();
    config += "channel c0 0 X\n";
    startProgram({{QStringLiteral("config.cfg"), config}}, {},
                 {QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("ulimit %1 && exec \"$0\" \"$@\"").arg(limit)});
    RETURN_IF_FAILED();
    // A thousand panels and links take their time to make and to end, under the sanitizers most.
    constexpr auto manyBound = 90s;
    windowId = WindowManager::windowOf(program->processId(), windowTitle, manyBound);
    QVERIFY2(!windowId.isEmpty(), "the program shows no window");
    closeWindow(manyBound);
    RETURN_IF_FAILED();
    const QStringList lines = debugLines();
    const auto notConnected = std::find_if(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.contains(
            QLatin1String(" controllers are not connected: the limit of open files"));
    });
    QCOMPARE(notConnected == lines.cend(), allFit);
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QLatin1String("Too many open files")), qPrintable(line));
}

void TestProgram::hostileConfigurationStillOpensWindow()
{
    QFETCH(Files, files);
    QFETCH(QStringList, fifos);
    QFETCH(QStringList, arguments);
    QFETCH(QList<int>, connected);
    QFETCH(QStringList, messages);
    QFETCH(QString, tried);

    for (SimThread &controller : controllers)
        controller.clearReceived();
    // The window appears within startBound, 10 s, as for any configuration: the reading neither
    // blocks on the FIFO nor follows the bomb beyond its bound.
    startProgram(files, arguments, {}, fifos);
    RETURN_IF_FAILED();
    expectWindowAndConnections(connected);
    RETURN_IF_FAILED();
    closeWindow(exitBound);
    RETURN_IF_FAILED();

    const QStringList lines = debugLines();
    for (const QString &message : messages) {
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [&message](const QString &line) { return line.startsWith(message); }),
                 qPrintable(message));
    }
    // Every diagnostic stays one short line that a terminal shows as text.
    for (const QString &line : lines) {
        QVERIFY2(line.size() < 500, qPrintable(line.left(100)));
        QVERIFY2(std::none_of(line.cbegin(), line.cend(), [](QChar c) { return c < u' '; }),
                 qPrintable(line));
    }
    const QString notRead = QStringLiteral("Config file not read : ");
    if (tried.isEmpty()) {
        for (const QString &line : lines)
            QVERIFY2(!line.startsWith(notRead), qPrintable(line));
    } else {
        // Right after the line about the file, the full path tried and the reason.
        const QString expected = notRead + programDir->filePath(tried);
        const qsizetype at = lines.indexOf(expected);
        QVERIFY2(at > 0, qPrintable(expected));
        QVERIFY(lines.at(at - 1).startsWith(messages.last()));
    }
}

void TestProgram::showDrivers()
{
    if (windowId.isEmpty())
        windowId = WindowManager::windowOf(program->processId(), windowTitle, startBound);
    QVERIFY2(!windowId.isEmpty(), "the program shows no window");
    QVERIFY(WindowManager::activate(windowId));
    // "Show Drivers" is first in the focus chain, so it has the focus in a window just activated.
    QVERIFY(WindowManager::pressKeys({QStringLiteral("space")}));
}

bool TestProgram::labelIsGreen() const
{
    const QImage image = WindowManager::grab(windowId);
    return !image.isNull() && connectedPixels(image) >= labelPixels;
}

void TestProgram::keyboardDrivesConsoleAndRows()
{
    for (SimThread &controller : controllers)
        controller.clearReceived();
    startProgram({{"config.cfg", link(0) + link(1) + "channel c1 0 X\nchannel c2 1 Y\n"}}, {});
    RETURN_IF_FAILED();
    for (int i = 0; i < 2; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(controllers[i].received().size() >= connectLines().size(),
                                 ms(startBound));
        QCOMPARE(controllers[i].received(), connectLines());
        controllers[i].clearReceived();
    }
    showDrivers();
    RETURN_IF_FAILED();

    // X key events through the whole focus chain: the box, the panels in configuration order,
    // then the rows. Tab selects a field's text, so typing replaces it.
    QVERIFY(WindowManager::pressKeys({QStringLiteral("Tab")}));
    QVERIFY(WindowManager::typeText(QStringLiteral("3TP?")));
    QVERIFY(WindowManager::pressKeys({QStringLiteral("Return")}));
    QTRY_COMPARE_WITH_TIMEOUT(controllers[0].received(), QByteArrayList{"3TP?\r\n"}, 2000);

    // Back from the console to the box, then on backwards into the last row: Acc, Vel, JogP,
    // JogV, JogN, Go, Abs, target. Focus leaves Acc and Vel, which the read-back has just
    // written, and that must send nothing.
    QStringList back(9, QStringLiteral("shift+Tab"));
    QVERIFY(WindowManager::pressKeys(back));
    QVERIFY(WindowManager::typeText(QStringLiteral("12.5")));
    QVERIFY(WindowManager::pressKeys({QStringLiteral("Tab"), QStringLiteral("space"),
                                      QStringLiteral("Tab"), QStringLiteral("space")}));
    const QByteArrayList move = QByteArrayList{"2PA12.5\r\n"} + readBackLines();
    QTRY_COMPARE_WITH_TIMEOUT(controllers[1].received(), move, 2000);

    // On to Vel; Return sends it, and leaving the field afterwards does not send it again.
    QVERIFY(WindowManager::pressKeys(QStringList(4, QStringLiteral("Tab"))));
    QVERIFY(WindowManager::typeText(QStringLiteral("20")));
    QVERIFY(WindowManager::pressKeys({QStringLiteral("Return"), QStringLiteral("Tab")}));
    const QByteArrayList velocity = move + QByteArrayList{"2VA20\r\n"} + readBackLines();
    QTRY_COMPARE_WITH_TIMEOUT(controllers[1].received(), velocity, 2000);

    QTest::qWait(ms(quietPeriod));
    QCOMPARE(controllers[0].received(), QByteArrayList{"3TP?\r\n"});
    QCOMPARE(controllers[1].received(), velocity);
    closeWindow(exitBound);
}

void TestProgram::windowPictures_data()
{
    QTest::addColumn<QByteArray>("configText");
    QTest::addColumn<QString>("picture");

    QTest::newRow("no axis configured") << link(0) << "window-no-axis.png";
    QTest::newRow("wide readings") << link(0) + "channel c1 0 X\n"
                                   << "window-readings.png";
}

// Pictures of the real window to look at, in $LORVEX_PROGRAM_PNG_DIR or the working directory:
// one whose configuration places no axis, and one row showing the widest readings.
void TestProgram::windowPictures()
{
    QFETCH(QByteArray, configText);
    QFETCH(QString, picture);

    controllers[0].clearReceived();
    startProgram({{"config.cfg", configText}}, {});
    RETURN_IF_FAILED();
    QTRY_VERIFY_WITH_TIMEOUT(controllers[0].received().size() >= connectLines().size(),
                             ms(startBound));
    controllers[0].clearReceived();
    windowId = WindowManager::windowOf(program->processId(), windowTitle, startBound);
    QVERIFY2(!windowId.isEmpty(), "the program shows no window");
    QVERIFY(WindowManager::activate(windowId));

    if (configText.contains("channel")) {
        // From the box: AxName, Value, the target; Abs, Go. Then on to Vel.
        QVERIFY(WindowManager::pressKeys(QStringList(3, QStringLiteral("Tab"))));
        QVERIFY(WindowManager::typeText(QStringLiteral("-2.6925e-06")));
        QVERIFY(WindowManager::pressKeys({QStringLiteral("Tab"), QStringLiteral("space"),
                                          QStringLiteral("Tab"), QStringLiteral("space")}));
        const QByteArrayList move = QByteArrayList{"1PA-2.6925e-06\r\n"} + readBackLines();
        QTRY_COMPARE_WITH_TIMEOUT(controllers[0].received(), move, 2000);
        QVERIFY(WindowManager::pressKeys(QStringList(4, QStringLiteral("Tab"))));
        QVERIFY(WindowManager::typeText(QStringLiteral("1234567")));
        QVERIFY(WindowManager::pressKeys({QStringLiteral("Return")}));
        const QByteArrayList velocity = move + QByteArrayList{"1VA1234567\r\n"} + readBackLines();
        QTRY_COMPARE_WITH_TIMEOUT(controllers[0].received(), velocity, 2000);
        QTest::qWait(ms(quietPeriod)); // the window repaints once the read-back has run
    }

    const QImage image = WindowManager::grab(windowId);
    QVERIFY(!image.isNull());
    // The form is 576 pixels wide; the row's readings need more.
    if (configText.contains("channel"))
        QVERIFY2(image.width() > 576, qPrintable(QString::number(image.width())));
    const QString folder = qEnvironmentVariable("LORVEX_PROGRAM_PNG_DIR", QDir::currentPath());
    QVERIFY(image.save(QDir(folder).filePath(picture)));
    closeWindow(exitBound);
}

void TestProgram::startSim(QProcess &sim, const QString &logFile)
{
    sim.start(QStringLiteral(LORVEX_SIM),
              {QStringLiteral("--listen"), simAddress, QStringLiteral("--port"),
               QString::number(controllerPort), QStringLiteral("--log"), logFile});
    QVERIFY2(sim.waitForStarted(), qPrintable(sim.errorString()));
    const QByteArray ready = "listening on " + simAddress.toLatin1() + ":23";
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += sim.readAllStandardOutput()).contains(ready)
                                 || sim.state() != QProcess::Running,
                             ms(startBound));
    QVERIFY2(sim.state() == QProcess::Running, sim.readAllStandardError().constData());
}

void TestProgram::killedControllerIsFoundWhenBack()
{
    QTemporaryDir logs;
    QVERIFY(logs.isValid());
    const QString firstLog = logs.filePath(QStringLiteral("first.log"));
    const QString secondLog = logs.filePath(QStringLiteral("second.log"));

    QProcess sim;
    startSim(sim, firstLog);
    RETURN_IF_FAILED();
    startProgram({{"config.cfg", "lvdriver rig " + simAddress.toLatin1() + "\nchannel rig 0 X\n"}},
                 {});
    RETURN_IF_FAILED();
    QTRY_COMPARE_WITH_TIMEOUT(fileLines(firstLog), connectLines(), ms(startBound));
    showDrivers();
    RETURN_IF_FAILED();
    QTRY_VERIFY_WITH_TIMEOUT(labelIsGreen(), 2000);

    // The label leaves green within a second; a grab takes a moment of its own.
    sim.kill();
    QElapsedTimer sinceKill;
    sinceKill.start();
    QVERIFY(sim.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(!labelIsGreen(), 3000);
    QVERIFY2(sinceKill.elapsed() < 1500,
             qPrintable(QStringLiteral("still green after %1 ms").arg(sinceKill.elapsed())));
    QTest::qWait(1000 - int(qMin<qint64>(sinceKill.elapsed(), 1000)));
    QCOMPARE(program->state(), QProcess::Running);

    // Found by the next attempt of the 2 s loop, and read back as on every new connection.
    startSim(sim, secondLog);
    RETURN_IF_FAILED();
    QTRY_COMPARE_WITH_TIMEOUT(fileLines(secondLog), connectLines(), ms(retryInterval + 1s));
    QTRY_VERIFY_WITH_TIMEOUT(labelIsGreen(), 2000);

    closeWindow(exitBound);
    RETURN_IF_FAILED();
    sim.terminate();
    QVERIFY(sim.waitForFinished());
    QCOMPARE(fileLines(secondLog), connectLines());
}

// A label that read its text as rich text would open the FIFO for the picture and block the
// program before its window painted.
void TestProgram::markupInNamesShowsAsText()
{
    QTemporaryDir pictures;
    QVERIFY(pictures.isValid());
    const QByteArray fifo = QFile::encodeName(pictures.filePath(QStringLiteral("pic.png")));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    const QByteArray name = "\"<img src=" + fifo + ">\"";
    controllers[0].clearReceived();
    const int before = controllers[0].connectionCount();

    startProgram(
        {{"config.cfg", "lvdriver " + name + " 127.0.0.1\nchannel " + name + " 0 " + name + "\n"}},
        {});
    RETURN_IF_FAILED();
    windowId = WindowManager::windowOf(program->processId(), windowTitle, startBound);
    QVERIFY2(!windowId.isEmpty(), "the program shows no window");
    QTRY_VERIFY_WITH_TIMEOUT(controllers[0].received().size() >= connectLines().size(),
                             ms(startBound));
    QCOMPARE(controllers[0].received(), connectLines());
    QCOMPARE(controllers[0].connectionCount() - before, 1);
    showDrivers();
    RETURN_IF_FAILED();
    QTRY_VERIFY_WITH_TIMEOUT(labelIsGreen(), 2000); // the panels have painted
    WindowManager::grab(windowId).save(QStringLiteral("markup-names.png"));

    // Nobody holds the FIFO open for reading: a writer finds no reader.
    errno = 0;
    const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    const int reason = errno;
    if (writer >= 0)
        ::close(writer);
    QCOMPARE(writer, -1);
    QCOMPARE(reason, ENXIO);
    closeWindow(exitBound);
}

void TestProgram::exitUnderValgrindIsClean()
{
#ifdef LORVEX_SANITIZED
    QSKIP("valgrind cannot run a program built with AddressSanitizer, which checks the same exit");
#endif
    const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
    QVERIFY2(!valgrind.isEmpty(), "valgrind is not installed; scripts/deps installs it");

    for (SimThread &controller : controllers)
        controller.clearReceived();
    const int before[] = {controllers[0].connectionCount(), controllers[1].connectionCount()};
    // Exit code 99 is valgrind's: an invalid read or write, a bad free, or a block definitely
    // lost at exit. libdbus forks a helper that never execs when no session bus is set; that
    // child's copy of the threads' memory is no leak of the program, so it stays silent.
    startProgram({{"config.cfg", link(0) + link(1) + "channel c1 0 X\nchannel c2 1 Y\n"}}, {},
                 {valgrind, QStringLiteral("--error-exitcode=99"), QStringLiteral("--quiet"),
                  QStringLiteral("--leak-check=full"), QStringLiteral("--show-leak-kinds=definite"),
                  QStringLiteral("--errors-for-leak-kinds=definite"),
                  QStringLiteral("--child-silent-after-fork=yes"),
                  QStringLiteral("--suppressions=" LORVEX_VALGRIND_SUPPRESSIONS)});
    RETURN_IF_FAILED();
    for (int i = 0; i < 2; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(controllers[i].received().size() >= connectLines().size(),
                                 ms(valgrindBound));
        QCOMPARE(controllers[i].received(), connectLines());
        controllers[i].clearReceived();
    }

    // A console query to the first controller and a move of the second one's axis, through
    // the keyboard as in keyboardDrivesConsoleAndRows.
    windowId = WindowManager::windowOf(program->processId(), windowTitle, valgrindBound);
    showDrivers();
    RETURN_IF_FAILED();
    QVERIFY(WindowManager::pressKeys({QStringLiteral("Tab")}));
    QVERIFY(WindowManager::typeText(QStringLiteral("1TP?")));
    QVERIFY(WindowManager::pressKeys({QStringLiteral("Return")}));
    QTRY_COMPARE_WITH_TIMEOUT(controllers[0].received(), QByteArrayList{"1TP?\r\n"},
                              ms(valgrindBound));
    QVERIFY(WindowManager::pressKeys(QStringList(9, QStringLiteral("shift+Tab"))));
    QVERIFY(WindowManager::typeText(QStringLiteral("4")));
    QVERIFY(WindowManager::pressKeys({QStringLiteral("Tab"), QStringLiteral("space"),
                                      QStringLiteral("Tab"), QStringLiteral("space")}));
    const QByteArrayList move = QByteArrayList{"2PA4\r\n"} + readBackLines();
    QTRY_COMPARE_WITH_TIMEOUT(controllers[1].received(), move, ms(valgrindBound));

    // Both links are connected while the window and the links are destroyed.
    closeWindow(valgrindBound);
    RETURN_IF_FAILED();
    for (int i = 0; i < 2; ++i)
        QCOMPARE(controllers[i].connectionCount() - before[i], 1);
    QCOMPARE(controllers[0].received(), QByteArrayList{"1TP?\r\n"});
    QCOMPARE(controllers[1].received(), move);
}

void TestProgram::helpAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("firstLine"); // empty: the program must fail for want of a display

    const QByteArray usage = "Usage: lorvex [-c FILE | -config FILE] [-e] [-j]";
    const QByteArray version = "lorvex " LORVEX_VERSION;
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    QTest::newRow("-h") << QStringList{"-h"} << usage;
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("--help after other words")
        << QStringList{"-c", "config.cfg", "-e", "-style", "fusion", "--help"} << usage;
    QTest::newRow("the first of the two wins") << QStringList{"--version", "-h"} << version;
    // Without them the program needs its display, so the rows above prove that no
    // QApplication was made.
    QTest::newRow("no such option") << QStringList{"-c", "config.cfg"} << QByteArray();
    QTest::newRow("--helper is an item") << QStringList{"--helper"} << QByteArray();
}

void TestProgram::helpAndVersionNeedNoDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, firstLine);

    int before[controllerCount];
    for (int i = 0; i < controllerCount; ++i) {
        controllers[i].clearReceived();
        before[i] = controllers[i].connectionCount();
    }
    // As in a terminal over ssh: no display of any kind, no platform chosen.
    startProgram({{"config.cfg", link(0) + link(1) + "channel c1 0 X\n"}}, arguments,
                 {QStringLiteral("env"), QStringLiteral("-u"), QStringLiteral("DISPLAY"),
                  QStringLiteral("-u"), QStringLiteral("WAYLAND_DISPLAY")});
    RETURN_IF_FAILED();
    QVERIFY2(program->waitForFinished(ms(exitBound)), "still running");
    debugOutput += program->readAll();
    const QByteArrayList lines = debugOutput.split('\n');
    if (firstLine.isEmpty()) {
        // Qt gives up (it aborts) in QApplication's constructor, before any window or link.
        QVERIFY2(debugOutput.contains("could not connect to display"), debugOutput.constData());
        QVERIFY(program->exitStatus() == QProcess::CrashExit || program->exitCode() != 0);
        QVERIFY(!debugOutput.contains("Usage: lorvex"));
    } else {
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);
        QVERIFY2(lines.first().startsWith(firstLine), debugOutput.constData());
        if (firstLine.startsWith("Usage")) {
            for (const char *option :
                 {"  -c FILE, -config FILE", "  -e ", "  -j ", "  -h, --help ", "  --version "}) {
                QVERIFY2(debugOutput.contains(option), option);
            }
        } else {
            QCOMPARE(lines, (QByteArrayList{firstLine, ""}));
        }
    }

    // A listening controller sees no connection, now or a moment later.
    QTest::qWait(ms(quietPeriod));
    for (int i = 0; i < controllerCount; ++i) {
        QCOMPARE(controllers[i].connectionCount() - before[i], 0);
        QCOMPARE(controllers[i].received(), QByteArrayList());
    }
}

void TestProgram::windowShowsItsOwnIcon()
{
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    QVERIFY2(!xprop.isEmpty(), "xprop is not installed; scripts/deps installs it (x11-utils)");
    startProgram({{"config.cfg", QByteArray()}}, {});
    RETURN_IF_FAILED();
    windowId = WindowManager::windowOf(program->processId(), windowTitle, startBound);
    QVERIFY2(!windowId.isEmpty(), "the program shows no window");

    // _NET_WM_ICON is what title bars and task switchers draw: width, height, then ARGB pixels,
    // for each size. A scalable icon is drawn at 16, 32, 64 and 128 pixels.
    QProcess query;
    query.start(xprop, {QStringLiteral("-id"), windowId, QStringLiteral("-notype"),
                        QStringLiteral("32c"), QStringLiteral("_NET_WM_ICON")});
    QVERIFY(query.waitForFinished(ms(exitBound)));
    const QString answer = QString::fromLatin1(query.readAllStandardOutput());
    QVERIFY2(answer.startsWith(QLatin1String("_NET_WM_ICON = ")), qPrintable(answer));
    QList<quint32> words;
    for (const QString &word : answer.mid(answer.indexOf(u'=') + 1).split(u','))
        words << word.trimmed().toUInt(nullptr, 0);
    QList<int> sizes;
    int opaque = 0;
    for (qsizetype at = 0; at + 2 <= words.size();) {
        const auto width = qsizetype(words[at]), height = qsizetype(words[at + 1]);
        QVERIFY(width > 0 && width == height && at + 2 + width * height <= words.size());
        sizes << int(width);
        for (qsizetype i = at + 2; i < at + 2 + width * height; ++i)
            opaque += qAlpha(words[i]) == 255;
        at += 2 + width * height;
    }
    QCOMPARE(sizes, (QList<int>{16, 32, 64, 128}));
    // The drawing, not an empty image: most of the icon's rounded tile is opaque.
    QVERIFY2(opaque > (16 * 16 + 32 * 32 + 64 * 64 + 128 * 128) / 2, qPrintable(answer.left(200)));
    closeWindow(exitBound);
}

// The README's demo configuration, driven as an operator drives it: a move started in the window
// shows in its Value field on the way and at its end, and every row's Stop comes right after its
// Go. The field is read as a person who copies it reads it, through the clipboard.
void TestProgram::demoShowsStopColumnAndLivePosition()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty(),
             "xclip is not installed; scripts/deps installs it");
    QProcess demoConfig;
    demoConfig.start(QStringLiteral(LORVEX_DEMO_CONFIG), QStringList());
    QVERIFY2(demoConfig.waitForFinished(ms(exitBound)), qPrintable(demoConfig.errorString()));
    QCOMPARE(demoConfig.exitCode(), 0);
    const QByteArray configText = demoConfig.readAllStandardOutput();

    // The rows in order, each as its controller and its axis number on the wire.
    QHash<QByteArray, int> controllerOf;
    QList<QPair<int, int>> rows;
    for (const QByteArray &line : configText.split('\n')) {
        const QByteArrayList words = line.simplified().split(' ');
        if (words.size() >= 3 && words[0] == "lvdriver" && words[2].startsWith("127.0.0."))
            controllerOf.insert(words[1], words[2].mid(8).toInt() - 1);
        else if (words.size() >= 3 && words[0] == "channel" && controllerOf.contains(words[1]))
            rows.append({controllerOf.value(words[1]), words[2].toInt() + 1});
    }
    QVERIFY2(!rows.isEmpty(), configText.constData());
    for (const auto &[controller, axis] : std::as_const(rows))
        QVERIFY2(controller >= 0 && controller < controllerCount, configText.constData());
    const auto [moving, movingAxis] = rows.first();

    for (SimThread &controller : controllers)
        controller.clearReceived();
    startProgram({{"config.cfg", configText}}, {});
    RETURN_IF_FAILED();
    for (int controller : controllerOf) {
        QTRY_VERIFY_WITH_TIMEOUT(controllers[controller].received().size() >= connectLines().size(),
                                 ms(startBound));
        QCOMPARE(controllers[controller].received().mid(0, connectLines().size()), connectLines());
    }
    windowId = WindowManager::windowOf(program->processId(), windowTitle, startBound);
    QVERIFY2(!windowId.isEmpty(), "the program shows no window");
    QVERIFY(WindowManager::activate(windowId));

    // From the box to the first row's Value field. A sample copies the field's text: the
    // controller's answer, whose line end goes.
    QVERIFY(WindowManager::pressKeys({QStringLiteral("Tab"), QStringLiteral("Tab")}));
    const auto shownValue = [] {
        if (!WindowManager::pressKeys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}))
            return QString();
        return WindowManager::clipboardText().trimmed();
    };
    QString startText;
    QTRY_VERIFY_WITH_TIMEOUT(!(startText = shownValue()).isEmpty(), ms(keyBound));
    bool isNumber = false;
    const double start = startText.toDouble(&isNumber);
    QVERIFY2(isNumber, qPrintable(startText));
    // A round target some way off, wherever earlier tests left the axis.
    const double target = start < demoMoveDistance / 2 ? demoMoveDistance : 0;
    const QString targetText = QString::number(target);

    // An absolute move typed into the target field and started with Go.
    for (int controller : controllerOf)
        controllers[controller].clearReceived();
    QVERIFY(WindowManager::pressKeys({QStringLiteral("Tab")}));
    QVERIFY(WindowManager::typeText(targetText));
    QVERIFY(WindowManager::pressKeys({QStringLiteral("Tab"), QStringLiteral("space"),
                                      QStringLiteral("Tab"), QStringLiteral("space")}));
    const QByteArrayList move =
        QByteArrayList{QByteArray::number(movingAxis) + "PA" + targetText.toLatin1() + "\r\n"}
        + readBackLines();
    QTRY_VERIFY2_WITH_TIMEOUT(isExchangeAmidPolls(controllers[moving].received(), move),
                              qPrintable(showLines(controllers[moving].received())), ms(keyBound));

    // Back to Value, sampled until it shows the target. The first sample comes after the move's
    // read-back; every change after it is the polling's. A copy that a poll overtakes leaves the
    // clipboard as it was, which counts as no change.
    QVERIFY(WindowManager::pressKeys(QStringList(3, QStringLiteral("shift+Tab"))));
    QStringList shown;
    const auto onTheWay = [&](const QString &text) {
        const double value = text.toDouble(&isNumber);
        return isNumber && (value - start) * (target - value) > 0;
    };
    const QDeadlineTimer deadline(demoMoveBound);
    while (!deadline.hasExpired() && (shown.isEmpty() || shown.last().toDouble() != target)) {
        const QString text = shownValue();
        if (!text.isEmpty() && (shown.isEmpty() || shown.last() != text)) {
            shown << text;
            if (shown.size() == 3 && onTheWay(shown[1]) && onTheWay(text)) {
                // A picture to look at, in $LORVEX_PROGRAM_PNG_DIR or the working directory.
                const QString folder =
                    qEnvironmentVariable("LORVEX_PROGRAM_PNG_DIR", QDir::currentPath());
                QVERIFY(WindowManager::grab(windowId).save(
                    QDir(folder).filePath(QStringLiteral("demo-moving.png"))));
            }
        }
        QTest::qWait(ms(samplePeriod));
    }
    // The first sample, at least two on the way from the start, the target.
    const QString seen =
        QStringLiteral("start %1, shown %2").arg(startText, shown.join(QStringLiteral(", ")));
    QVERIFY2(shown.size() >= 4 && shown.last().toDouble() == target, qPrintable(seen));
    for (qsizetype i = 1; i + 1 < shown.size(); ++i)
        QVERIFY2(onTheWay(shown[i]), qPrintable(seen));

    // From Value to the first row's Stop, then row by row: Stop answers to the key that
    // follows Go, and sends its axis's stop and the read-back, nothing else.
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const auto [controller, axis] = rows[row];
        for (int c : controllerOf)
            controllers[c].clearReceived();
        QVERIFY(WindowManager::pressKeys(
            QStringList(row == 0 ? 4 : demoRowFocusStops, QStringLiteral("Tab"))));
        QVERIFY(WindowManager::pressKeys({QStringLiteral("space")}));
        const QByteArrayList stop =
            QByteArrayList{QByteArray::number(axis) + "ST\r\n"} + readBackLines();
        QTRY_VERIFY2_WITH_TIMEOUT(
            isExchangeAmidPolls(controllers[controller].received(), stop),
            qPrintable(QStringLiteral("row %1: %2")
                           .arg(row)
                           .arg(showLines(controllers[controller].received()))),
            ms(keyBound));
        for (int other : controllerOf) {
            if (other != controller)
                QVERIFY2(isExchangeAmidPolls(controllers[other].received(), {}),
                         qPrintable(showLines(controllers[other].received())));
        }
    }
    closeWindow(exitBound);
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"

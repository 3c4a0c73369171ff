// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "windowmanager.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

using namespace std::chrono_literals;

// startBound covers the whole wait in start(), toolBound a single command. Deadlines are looked at
// only between commands, so a polling loop can overrun its own by one slow command.
constexpr auto startBound = 30s; // generous: a busy machine starts processes slowly
constexpr auto stopBound = 5s;
constexpr auto toolBound = 5s;
constexpr auto pollInterval = 50ms;

// Runs one command of an X tool to its end; false when it fails.
bool runTool(const QString &tool, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(tool, arguments);
    // Also false when the tool could not be started at all; kill() then has nothing to do.
    if (!process.waitForFinished(int(std::chrono::milliseconds(toolBound).count()))) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    // Filled even when the exit code is not 0, and left untouched after a timeout, so callers test
    // the result first.
    if (output)
        *output = process.readAllStandardOutput();
    // The exit code means something only after a normal exit, so a crashed tool is ruled out
    // first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool wmctrl(const QStringList &arguments, QByteArray *output = nullptr)
{
    return runTool(QStringLiteral("wmctrl"), arguments, output);
}

bool xdotool(const QStringList &arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments);
}

} // namespace

WindowManager::~WindowManager()
{
    stop();
}

bool WindowManager::start()
{
    // Checked up front to name the missing tool: without wmctrl, the loop below would poll for 30
    // s and then blame openbox.
    for (const char *tool : {"openbox", "wmctrl", "xdotool", "import"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            error = QStringLiteral("%1 is not installed; scripts/deps installs it")
                        .arg(QString::fromLatin1(tool));
            return false;
        }
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        error = QStringLiteral("no X display: run this test under scripts/in-xvfb");
        return false;
    }
    // Its complaints about a missing menu file are noise in the test log.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!process.waitForStarted()) {
        error = QStringLiteral("openbox does not start: %1").arg(process.errorString());
        return false;
    }
    // wmctrl -m succeeds once a window manager has announced itself on the root window.
    const QDeadlineTimer deadline(startBound);
    while (!deadline.hasExpired()) {
        // Looked at before wmctrl -m, which would also succeed for another window manager already
        // on the display.
        if (process.state() != QProcess::Running) {
            error = QStringLiteral("openbox ended at start-up");
            return false;
        }
        if (wmctrl({QStringLiteral("-m")}))
            return true;
        // Runs the event loop between polls, where QProcess can notice that openbox has ended.
        QTest::qWait(int(pollInterval.count()));
    }
    error = QStringLiteral("openbox did not come up within %1 s").arg(startBound.count());
    stop();
    return false;
}

void WindowManager::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop() or a failed
    // start().
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(int(std::chrono::milliseconds(stopBound).count()))) {
        // Unlike the request to terminate, this cannot be ignored, so the wait after it is for the
        // process to be reaped.
        process.kill();
        process.waitForFinished();
    }
}

// For the row quoted below, the captures are "0x00400006", "17470" and "Title". The desktop number
// may be negative, as it is -1 for a window on all desktops. Just one space is taken after the
// host, so further leading spaces stay in the title.
QString WindowManager::windowOf(qint64 pid, const QString &title, std::chrono::milliseconds timeout)
{
    // wmctrl -lp: "0x00400006  0 17470  host Title", the title being the rest of the line.
    static const QRegularExpression line(
        QStringLiteral("^(0x[0-9a-fA-F]+)\\s+-?\\d+\\s+(\\d+)\\s+\\S+\\s(.*)$"));
    const QDeadlineTimer deadline(timeout);
    // Looks once even with a timeout of zero. A failed listing counts as no window yet and is
    // tried again.
    do {
        QByteArray listing;
        if (wmctrl({QStringLiteral("-lp")}, &listing)) {
            for (const QByteArray &row : listing.split('\n')) {
                const auto match = line.match(QString::fromUtf8(row));
                if (match.hasMatch() && match.captured(2).toLongLong() == pid
                    && match.captured(3) == title)
                    return match.captured(1);
            }
        }
        QTest::qWait(int(pollInterval.count()));
    } while (!deadline.hasExpired());
    return QString();
}

bool WindowManager::requestClose(const QString &windowId)
{
    // True means that the request was sent, not that the window has closed: the program may still
    // ask or refuse. With -i the argument is read as a window id, not a title.
    return wmctrl({QStringLiteral("-i"), QStringLiteral("-c"), windowId});
}

bool WindowManager::activate(const QString &windowId)
{
    // If the window never becomes active, --sync would wait on; toolBound ends it and the result
    // is false.
    return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowId});
}

bool WindowManager::pressKeys(const QStringList &names)
{
    // No window is named, so the keys go wherever the focus is: call activate() first.
    return xdotool(QStringList{QStringLiteral("key")} + names);
}

// The delay counts against toolBound: at 30 ms a character, 5 s is used up after some 160
// characters, and a longer text is left half typed with false returned.
bool WindowManager::typeText(const QString &text)
{
    // With no delay, xdotool's keys can overtake each other in the client's event queue.
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                    QStringLiteral("--"), text}); // a text may begin with "-"
}

QImage WindowManager::grab(const QString &windowId)
{
    QByteArray png;
    if (!runTool(QStringLiteral("import"),
                 {QStringLiteral("-window"), windowId, QStringLiteral("png:-")}, &png))
        return QImage();
    // Data that does not decode as PNG gives a null image too, so callers have one failure to test
    // for.
    return QImage::fromData(png, "PNG");
}

// runTool() blocks without running the event loop, so the clipboard's owner must be a process
// other than the test, or it could not answer xclip.
QString WindowManager::clipboardText()
{
    QByteArray text;
    if (!runTool(
            QStringLiteral("xclip"),
            {QStringLiteral("-out"), QStringLiteral("-selection"), QStringLiteral("clipboard")},
            &text))
        return QString();
    return QString::fromUtf8(text);
}

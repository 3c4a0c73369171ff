// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

// A window manager in the test's own X display. Without one, Xvfb neither activates nor focuses
// windows on request, and a close request has nobody to turn it into WM_DELETE_WINDOW, which is
// what a desktop sends when the operator closes a window.
class WindowManager
{
public:
    WindowManager() = default;
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    // False, with errorString(), when the window manager is missing or does not come up.
    bool start();
    void stop();
    QString errorString() const { return error; }

    // The id of the top-level window of process `pid` with exactly this title, waiting up to
    // `timeout` for it to be mapped; empty when there is none by then.
    static QString windowOf(qint64 pid, const QString &title, std::chrono::milliseconds timeout);
    // Asks the window manager to close the window, as its close button does.
    static bool requestClose(const QString &windowId);
    // Raises the window and gives it the keyboard focus, waiting until it has it.
    static bool activate(const QString &windowId);
    // Real key events to the focused window: key names as xdotool knows them ("Tab",
    // "shift+Tab", "Return"), or a text typed character by character.
    static bool pressKeys(const QStringList &names);
    static bool typeText(const QString &text);
    // The window's content as the X server shows it; a null image when it cannot be taken.
    static QImage grab(const QString &windowId);
    // The clipboard's text as another program pastes it; a null string when there is none.
    static QString clipboardText();

private:
    QProcess process;
    QString error;
};

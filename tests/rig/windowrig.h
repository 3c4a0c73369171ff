// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>

class Body;
struct ConfigFileRead;

// The one rig for the main window, which the window tests and the benchmarks share: a
// configuration file written and read into the program's store as start-up reads it, and the
// window built from it.
class WindowRig
{
public:
    // How long a busy machine may take to map and activate a window; this only bounds a failure.
    static constexpr auto windowBound = std::chrono::milliseconds(20000);

    WindowRig();
    // The window goes before the store is emptied and the problems forgotten.
    ~WindowRig();
    WindowRig(const WindowRig &) = delete;
    WindowRig &operator=(const WindowRig &) = delete;

    // Writes `text` as config.cfg of a folder of its own and reads it into `config`, which then
    // holds nothing else; false when it cannot be written or read.
    bool configure(const QByteArray &text);
    QString configPath() const { return filePath(QStringLiteral("config.cfg")); }
    // A file beside the configuration, for the tests' logs and transcripts.
    QString filePath(const QString &name) const { return m_folder.filePath(name); }
    QString folder() const { return m_folder.path(); }
    // The window as start-up builds it from the store, of whose controllers the first
    // `connectable` connect; `file` is what it names when it shows no axis.
    Body &build(qsizetype connectable = std::numeric_limits<qsizetype>::max());
    Body &build(const ConfigFileRead &file,
                qsizetype connectable = std::numeric_limits<qsizetype>::max());
    // Shows the window and waits until it is exposed and active; false after the bound.
    bool show(std::chrono::milliseconds bound = windowBound);
    Body &body() { return *m_body; }
    bool built() const { return m_body != nullptr; }
    // The window gone, the store and the problems empty, as before the first use.
    void reset();

private:
    QTemporaryDir m_folder;
    std::unique_ptr<Body> m_body;
};

// The configuration of `controllers` controllers with four axis rows each, controller i named
// stage<i> at address(i), or at 127.0.0.1 when no function is given.
QByteArray controllersConfig(int controllers, const std::function<QString(int)> &address = {});

// Runs the events a closed window left behind (deferred deletions, socket notices), so that
// they are not counted as the next window's cost.
void drainEvents();

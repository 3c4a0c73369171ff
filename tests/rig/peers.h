// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

// A controller of plain system calls on a thread of its own, for what no simulated controller
// does: it serves one connection on 127.0.0.1 and hands every line it receives, CR LF included,
// to a script that writes to the connection as it likes. It gives up after 5 s of silence.
class ScriptedPeer
{
public:
    // Line `index` (from 0) came in; false closes the connection at once.
    using Script = std::function<bool(int connection, const QByteArray &line, int index)>;

    explicit ScriptedPeer(Script script);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;

    // 0 when it cannot listen.
    quint16 port() const { return m_port; }

    // Sends bytes unasked and waits until the link's system holds them all, without running the
    // event loop, so that the link has read none of them when the test goes on.
    bool deliver(const QByteArray &bytes, std::chrono::milliseconds bound);

    static void send(int connection, const QByteArray &bytes);
    // Answers `command` (without its CR LF) by `reply`, every other line by "0".
    static Script canned(const QByteArray &command, const QByteArray &reply);

private:
    void serve();

    Script m_script;
    int m_listener = -1;
    // Shut down from the test's thread to wake the peer's; closed only by the peer's, under the
    // lock, so that a shutdown never reaches a descriptor of that number opened since.
    std::mutex m_lock;
    int m_connection = -1;
    std::atomic<bool> m_ending = false;
    quint16 m_port = 0;
    std::thread m_thread;
};

// A listener whose accept queue is full and never drained: the system drops further connection
// requests without any reply, as for a controller behind a dead cable.
class SilentListener
{
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "peers.h"

#include "loopbacklistener.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

// Plays the far end of a connection with plain system calls. ScriptedPeer listens at once and
// leaves the rest to serve() on its own thread: take one connection, cut the bytes into lines and
// call the script until it returns false or the other side falls silent. m_lock guards
// m_connection, which the destructor and deliver() also use from the test's side. SilentListener
// needs no thread, as it never accepts.
ScriptedPeer::ScriptedPeer(Script script)
    : m_script(std::move(script))
{
    sockaddr_in address;
    m_listener = listenOnLoopback(1, address);
    if (m_listener < 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer()
{
    // Wakes a blocked accept or receive.
    m_ending = true;
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        if (m_connection >= 0)
            ::shutdown(m_connection, SHUT_RDWR);
    }
    // The thread may still poll or accept on m_listener, so it is joined before that descriptor is
    // closed.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

void ScriptedPeer::send(int connection, const QByteArray &bytes)
{
    ::send(connection, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
}

ScriptedPeer::Script ScriptedPeer::canned(const QByteArray &command, const QByteArray &reply)
{
    return [line = command + "\r\n", reply](int connection, const QByteArray &got, int) {
        send(connection, got == line ? reply : QByteArray("0\r\n"));
        return true;
    };
}

bool ScriptedPeer::deliver(const QByteArray &bytes, std::chrono::milliseconds bound)
{
    // Held for the whole call, so that serve() cannot close the descriptor between two sends.
    const std::lock_guard<std::mutex> locked(m_lock);
    if (m_connection < 0)
        return false;
    const QDeadlineTimer deadline(bound);
    qsizetype sent = 0;
    while (sent < bytes.size() && !deadline.hasExpired()) {
        const ssize_t now = ::send(m_connection, bytes.constData() + sent,
                                   size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (now > 0)
            sent += now;
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            QThread::usleep(1000);
        else
            return false;
    }
    // Starts at 1 so that a failed ioctl() counts as not delivered. SIOCOUTQ gives the bytes that
    // the other side has not acknowledged yet.
    int unacknowledged = 1;
    while (sent == bytes.size() && ::ioctl(m_connection, SIOCOUTQ, &unacknowledged) == 0
           && unacknowledged > 0 && !deadline.hasExpired())
        QThread::usleep(1000);
    return sent == bytes.size() && unacknowledged == 0;
}

void ScriptedPeer::serve()
{
    pollfd waiting{m_listener, POLLIN, 0};
    if (::poll(&waiting, 1, 5000) != 1 || m_ending)
        return;
    const int connection = ::accept(m_listener, nullptr, nullptr);
    if (connection < 0)
        return;
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        m_connection = connection;
    }
    const timeval silence{5, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &silence, sizeof silence);
    QByteArray input;
    char chunk[512];
    int index = 0;
    bool open = true;
    // A receive may end within a line or hold several. `input` keeps the rest, so "1T" followed by
    // "P?" and CR LF reaches the script as one line. A timeout, an error or a closed connection
    // ends the loop.
    for (ssize_t got; open && (got = ::recv(connection, chunk, sizeof chunk, 0)) > 0;) {
        input.append(chunk, got);
        for (qsizetype end; open && (end = input.indexOf('\n')) >= 0;) {
            const QByteArray line = input.left(end + 1);
            input.remove(0, end + 1);
            open = m_script(connection, line, index++);
        }
    }
    const std::lock_guard<std::mutex> locked(m_lock);
    ::close(connection);
    m_connection = -1;
}

SilentListener::SilentListener()
{
    sockaddr_in address;
    m_listener = listenOnLoopback(0, address);
    if (m_listener < 0)
        return;
    // With a backlog of 0 the queue holds one connection; this one fills it.
    m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is set only once the filler is connected; otherwise port() stays 0.
    if (m_filler >= 0
        && ::connect(m_filler, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        m_port = ntohs(address.sin_port);
}

SilentListener::~SilentListener()
{
    for (int fd : {m_filler, m_listener}) {
        if (fd >= 0)
            ::close(fd);
    }
}

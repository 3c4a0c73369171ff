// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "plainclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Far beyond any answer of a controller that answers at once; only there so that a fault
// ends the run instead of hanging it.
constexpr int receiveTimeoutSeconds = 2;

} // namespace

PlainClient::~PlainClient()
{
    close();
}

bool PlainClient::connectTo(quint16 port)
{
    // Drops an earlier connection together with its unread bytes, so that an old answer cannot be
    // taken for one from the new peer.
    close();
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    timeval timeout{receiveTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // Brings fd back to -1, so that a failed attempt leaves the object as if it had never
        // connected.
        close();
        return false;
    }
    return true;
}

// May be called repeatedly: -1 marks that no descriptor is held, and the destructor and
// connectTo() rely on that.
void PlainClient::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    pending.clear();
}

bool PlainClient::exchange(const QByteArray &command)
{
    const QByteArray line = command + "\r\n";
    qsizetype written = 0;
    // write() may take only part of the line, so the rest is offered again from where it stopped.
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    for (;;) {
        // Looks at what is already buffered before reading, as one read may bring more than one
        // line. With "ok\r\nne" pending, end is 3, four bytes go and "ne" stays for the next call.
        const qsizetype end = pending.indexOf('\n');
        if (end >= 0) {
            pending.remove(0, end + 1);
            return true;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the stream; a negative result here includes the receive timeout.
        if (n <= 0)
            return false;
        pending.append(buffer, n);
    }
}

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QtGlobal>

// A blocking POSIX TCP client with no framework beneath it: the floor that the system sets for
// talking to the controller, against which the program's link is measured.
class PlainClient
{
public:
    PlainClient() = default;
    ~PlainClient();
    PlainClient(const PlainClient &) = delete;
    PlainClient &operator=(const PlainClient &) = delete;

    // Connects to 127.0.0.1 on `port`; false when refused or on error.
    bool connectTo(quint16 port);
    void close();

    // Writes `command` with CR LF and reads up to and including the next LF. False on error,
    // end of stream or when no answer comes within the receive timeout.
    bool exchange(const QByteArray &command);

private:
    int fd = -1;
    QByteArray pending;
};

// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Drops every TCP packet to one port, and with BothWays from it too, through the packet filter
// of the test's own network namespace: a busy switch, a dead route or a pulled cable. Lifted at
// the latest when it goes.
class PacketDrop
{
public:
    enum class Way { ToPort, BothWays };

    explicit PacketDrop(quint16 port, Way way = Way::BothWays);
    ~PacketDrop();
    PacketDrop(const PacketDrop &) = delete;
    PacketDrop &operator=(const PacketDrop &) = delete;

    bool installed() const { return m_installed; }
    // Why it could not be installed.
    QString error() const { return m_error; }
    // May be called from any thread while the test's own thread is blocked.
    void lift();

private:
    bool m_installed = false;
    QString m_error;
};

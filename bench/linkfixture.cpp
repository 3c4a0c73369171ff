// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "linkfixture.h"

#include "lvdriver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>

namespace {

constexpr auto connectBound = std::chrono::seconds(10);

} // namespace

bool waitUntilConnected(LvDriver &link)
{
    const QDeadlineTimer deadline(connectBound);
    // The state is tested before the loop runs, so a link that is already connected returns at
    // once; WaitForMoreEvents sleeps between events instead of spinning.
    while (link.state() != QAbstractSocket::ConnectedState && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Asked again because the deadline may also have ended the loop.
    return link.state() == QAbstractSocket::ConnectedState;
}

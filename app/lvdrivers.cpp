// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lvdrivers.h"

#include "lvdriver.h"

namespace {
// Controllers are always reached on the telnet port; a configuration line carries no port.
const QString controllerPort = QStringLiteral("23");
} // namespace

LvDrivers::LvDrivers(QObject *parent)
    : QObject(parent)
{
}

LvDrivers::~LvDrivers()
{
    // Runs before the window's frames go, so each link takes its adopted panel out of the
    // frame itself and nothing is destroyed twice.
    qDeleteAll(drivers);
}

void LvDrivers::addDriver(const QString &name, const QString &address)
{
    drivers.append(new LvDriver(name, address, controllerPort));
}

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "axisshare.h"

#include <map>
#include <string>

// The Tango side: the class LorvexAxis, one device per shared row. Only the server's own
// thread and Tango's call into it.
namespace axisdevice {

// The rows the devices serve, by device name in lower case; set before the server starts.
void setShares(std::map<std::string, AxisShare *> shares);
// Pushes the change events of `share`'s device (Position and State), as they are now. Takes the
// device's lock: never call it from a thread the device may be waiting for.
void pushEvents(const AxisShare &share);
// What the window's own device, lorvex/window/1, serves: the state of all rows together and
// the stop of every axis. Set before the server starts.
void setWindowShare(AxisShare *share);
inline const char *windowDevice = "lorvex/window/1";
// Forgets the devices once the server has ended.
void forgetDevices();

} // namespace axisdevice

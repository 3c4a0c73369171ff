// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class LvDriver;

// Runs the event loop until `link` is connected and its greeting exchanges (identification and
// read-back of all axes) are over: they run inside the connected notice, so once the loop is
// back with the link connected, they are done. False when that takes longer than the bound.
bool waitUntilConnected(LvDriver &link);

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "widgetinventory.h"

// The widgets of the main window with `controllers` controllers of four axis rows each, on
// loopback with nothing listening there, shown and painted once.
WidgetInventory mainWindowInventory(int controllers);

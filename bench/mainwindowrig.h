// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "widgetinventory.h"

#include <QString>

#include <functional>

// What the start-up and memory benchmarks share about the main window: a configuration of
// controllers with four axis rows each, on loopback with nothing listening there.

// Replaces the configuration store with `controllers` controllers, as a process that starts with
// such a file has it; controller i at address(i), or at 127.0.0.1 when no function is given.
void configureControllers(int controllers, const std::function<QString(int)> &address = {});

// Runs the events a closed window left behind (deferred deletions, socket notices), so that
// they are not counted as the next window's cost.
void drainEvents();

// The widgets of the main window with `controllers` controllers, shown and painted once.
WidgetInventory mainWindowInventory(int controllers);

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QWidget;

// Shows a window and runs the event loop until it has been painted once, which is what
// "shown" costs the operator. False when no paint came within the bound.
bool showAndPaint(QWidget &window);

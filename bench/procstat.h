// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

// Memory readings of this process, in bytes.

// Resident set now, and its peak since start or the last resetPeakResident().
qint64 residentBytes();
qint64 peakResidentBytes();
// Starts the peak over from the current resident set (Linux's clear_refs); false when refused.
bool resetPeakResident();
// Bytes handed out by malloc and not yet freed, in all arenas, mapped chunks included.
qint64 heapInUseBytes();

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The lines every benchmark prints, one per figure: the measured median beside its baseline
// from the same run, their ratio and the goal. scripts/bench collects the lines that start with
// "FIGURE" into one table; the rest of a benchmark's output is its log.

enum class Quantity { Seconds, Bytes };

// Goal: measured / baseline at most `limit`.
void reportRatio(const QString &name, double measured, double baseline, Quantity quantity,
                 double limit);
// Goal: measured at most `limit` above baseline, in the quantity's own unit.
void reportExcess(const QString &name, double measured, double baseline, Quantity quantity,
                  double limit);
// Goal: measured / baseline at least `limit`, for figures where more is better; both shown as
// shares.
void reportAtLeast(const QString &name, double measured, double baseline, double limit);
// No goal: the figure is published for what it tells.
// A share of time (0 to 1) that must reach `minimum` itself; the baseline is shown beside it.
void reportShareAtLeast(const QString &name, double measured, double baseline, double minimum);
// A share of time (0 to 1) that may exceed its baseline by `limit` at most.
void reportShareExcess(const QString &name, double measured, double baseline, double limit);
// A figure that must stay at or below `limit` itself; the baseline is shown beside it.
void reportAtMost(const QString &name, double measured, double baseline, Quantity quantity,
                  double limit);
// A share of time (0 to 1), reported without a goal.
void reportShareOnly(const QString &name, double measured, double baseline);
void reportOnly(const QString &name, double measured, double baseline, Quantity quantity);

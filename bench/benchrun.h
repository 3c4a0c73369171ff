// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Runs the registered Google Benchmark cases and returns the median real time per iteration of
// each, in seconds, by case name. Repetitions are interleaved in random order, so that a case
// and its baseline share the machine's quiet and busy moments. `defaults` are benchmark flags
// applied before those of the command line, which win. Under the case's name + cpuSuffix comes
// the median CPU time of the thread that ran the case (the main thread), as Google Benchmark
// measures it. Returns nothing when a case failed to run or a flag was not understood.
inline const QString cpuSuffix = QStringLiteral("/cpu");

std::optional<QHash<QString, double>> runBenchmarks(int argc, char **argv,
                                                    const QStringList &defaults);

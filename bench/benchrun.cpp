// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "benchrun.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

// Google Benchmark's console table, sent to stderr as the log, with the medians kept aside.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    MedianReporter()
    {
        // ConsoleReporter writes to stdout unless told otherwise. Sending both streams to stderr
        // keeps stdout for the FIGURE lines.
        SetOutputStream(&std::cerr);
        SetErrorStream(&std::cerr);
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const QString name = QString::fromStdString(caseName(run));
            if (run.error_occurred) {
                // One failed run is enough for runBenchmarks() to return nothing, even when other
                // cases gave times. The table below still shows the failed run.
                failed = true;
                continue;
            }
            // The adjusted time is per iteration in the case's own unit, so a case in microseconds
            // that shows 250 is divided by 1e6 and kept as 0.00025 s.
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // A single repetition gives no aggregates; its one run is its median then.
            const double cpuSeconds =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians.insert(name, seconds);
                medians.insert(name + cpuSuffix, cpuSeconds);
            } else if (run.run_type == Run::RT_Iteration && !medians.contains(name)) {
                singles.insert(name, seconds);
                singles.insert(name + cpuSuffix, cpuSeconds);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    static std::string caseName(const Run &run)
    {
        // Built from the function name and arguments alone, because the library's full run name
        // also carries suffixes such as "/real_time", and callers look medians up by the name they
        // registered.
        return run.run_name.args.empty() ? run.run_name.function_name
                                         : run.run_name.function_name + "/" + run.run_name.args;
    }

    QHash<QString, double> medians;
    QHash<QString, double> singles;
    bool failed = false;
};

} // namespace

std::optional<QHash<QString, double>> runBenchmarks(int argc, char **argv,
                                                    const QStringList &defaults)
{
    // The strings own the text that `pointers` refers to, so the list must be complete before any
    // pointer is taken: growing it could move them.
    std::vector<std::string> words{argv[0]};
    for (const QString &flag : defaults)
        words.push_back(flag.toStdString());
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    std::vector<char *> pointers;
    for (std::string &word : words)
        pointers.push_back(word.data());
    int count = int(pointers.size());
    pointers.push_back(nullptr);

    // Initialize() removes the flags it knows and lowers `count`, so whatever remains after the
    // program name was not understood.
    benchmark::Initialize(&count, pointers.data());
    if (benchmark::ReportUnrecognizedArguments(count, pointers.data()))
        return std::nullopt;

    MedianReporter reporter;
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Zero cases ran when, for example, a filter matched none.
    if (ran == 0 || reporter.failed)
        return std::nullopt;

    // Medians go in last and replace a single run stored under the same key.
    QHash<QString, double> result = reporter.singles;
    for (auto it = reporter.medians.cbegin(); it != reporter.medians.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

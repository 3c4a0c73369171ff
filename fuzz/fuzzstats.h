// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdio>

// Counts what a fuzz target was given and prints it when the run ends, beside libFuzzer's own
// final statistics, which count runs but not bytes.
class FuzzStats
{
public:
    explicit FuzzStats(const char *target)
        : name(target)
    {
    }
    ~FuzzStats()
    {
        std::fprintf(stderr, "%s: %zu inputs, %zu bytes fuzzed\n", name, inputs, bytes);
    }
    FuzzStats(const FuzzStats &) = delete;
    FuzzStats &operator=(const FuzzStats &) = delete;

    void count(std::size_t size)
    {
        ++inputs;
        bytes += size;
    }

private:
    const char *name;
    std::size_t inputs = 0;
    std::size_t bytes = 0;
};

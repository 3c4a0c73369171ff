// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <array>
#include <optional>

struct ConsoleMove;

// Soft travel limits of one axis, and whether a move stays within them.
struct TravelLimits
{
    double min = 0;
    double max = 0;
    QString axisName; // as its row shows it

    bool hold(double position) const { return position >= min && position <= max; }

    enum class Verdict { Holds, PositionUnknown, Outside };
    // An absolute move to `sent`, or a relative one by `sent`. A relative move's end is counted
    // both from the position read (`position`, none when not known on this connection) and
    // from the target the program sent last (`sentTarget`, when known), since a controller may
    // count from either and the two differ while the axis travels.
    Verdict check(bool absolute, double sent, std::optional<double> position,
                  std::optional<double> sentTarget) const;
};

// The travel limits of a controller's axes, and the one check that a move of every route goes
// through (a row, a named position, the console, a remote client), with the pane's note when it
// must not go out.
class AxesLimits
{
public:
    static constexpr int axisCount = 4;

    // Ignored unless the axis is 1 to 4 and MIN is no greater than MAX.
    void set(int axis, double min, double max, const QString &axisName);
    // Of an axis 1 to 4; none for any other.
    const std::optional<TravelLimits> &of(int axis) const;
    bool any() const;

    // Where an axis stands for a relative move: the position read on this connection and the
    // target sent last, as far as known.
    struct From
    {
        std::optional<double> position;
        std::optional<double> sentTarget;
    };
    // The pane's note when `cmd`, an absolute move of `axis` to `sent` or a relative one by it,
    // must not go out; empty when it may.
    QString refusal(int axis, bool absolute, double sent, From from, const QString &cmd) const;
    // The same for a console line as readConsoleMove() reads it, `from` being its axis's: a line
    // that may move an axis in a way nobody can check goes out only where no axis has limits.
    QString consoleRefusal(const ConsoleMove &typed, From from, const QString &cmd) const;
    // Why an absolute move of `axis` to `sent` breaks its limits, "X within -10 to 50"; empty
    // when it holds.
    QString breach(int axis, double sent) const;

private:
    std::array<std::optional<TravelLimits>, axisCount> m_axes;
};

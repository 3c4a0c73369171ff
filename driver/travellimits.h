// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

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

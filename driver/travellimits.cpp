// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "travellimits.h"

TravelLimits::Verdict TravelLimits::check(bool absolute, double sent,
                                          std::optional<double> position,
                                          std::optional<double> sentTarget) const
{
    if (absolute)
        return hold(sent) ? Verdict::Holds : Verdict::Outside;
    if (!position)
        return Verdict::PositionUnknown;
    if (!hold(*position + sent) || (sentTarget && !hold(*sentTarget + sent)))
        return Verdict::Outside;
    return Verdict::Holds;
}

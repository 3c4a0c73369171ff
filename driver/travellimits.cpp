// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "travellimits.h"

#include "consoleline.h"
#include "logtext.h"
#include "wireformat.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// In the link's context, where the pane's other texts are translated.
QString tr(const char *text)
{
    return QCoreApplication::translate("LvDriver", text);
}

} // namespace

// Reads only this object's limits and its arguments. NaN fails both comparisons in hold(), so a
// move that ends at NaN comes out as Outside.
TravelLimits::Verdict TravelLimits::check(bool absolute, double sent,
                                          std::optional<double> position,
                                          std::optional<double> sentTarget) const
{
    if (absolute)
        return hold(sent) ? Verdict::Holds : Verdict::Outside;
    // A known `sentTarget` alone does not settle a relative move: without a position read, the
    // verdict is PositionUnknown.
    if (!position)
        return Verdict::PositionUnknown;
    // With limits -10 to 50, position 20, last target 45 and a move by 10, the ends are 30 and 55.
    // The first holds, the second does not, so the verdict is Outside.
    if (!hold(*position + sent) || (sentTarget && !hold(*sentTarget + sent)))
        return Verdict::Outside;
    return Verdict::Holds;
}

void AxesLimits::set(int axis, double min, double max, const QString &axisName)
{
    // Axes count from 1, array slots from 0. A refused call leaves the axis's earlier limits in
    // place, and a NaN bound is refused too because it fails `min <= max`.
    if (axis >= 1 && axis <= axisCount && min <= max)
        m_axes[size_t(axis - 1)] = TravelLimits{min, max, axisName};
}

const std::optional<TravelLimits> &AxesLimits::of(int axis) const
{
    // The result is a reference, so the empty value must outlive the call.
    static const std::optional<TravelLimits> none;
    return axis >= 1 && axis <= axisCount ? m_axes[size_t(axis - 1)] : none;
}

bool AxesLimits::any() const
{
    return std::any_of(m_axes.cbegin(), m_axes.cend(),
                       [](const auto &held) { return held.has_value(); });
}

QString AxesLimits::refusal(int axis, bool absolute, double sent, From from,
                            const QString &cmd) const
{
    // An axis without limits, or a number outside 1 to 4, gives none here, and its move is not
    // refused.
    const std::optional<TravelLimits> &held = of(axis);
    if (!held)
        return QString();
    switch (held->check(absolute, sent, from.position, from.sentTarget)) {
    case TravelLimits::Verdict::Holds:
        return QString();
    case TravelLimits::Verdict::PositionUnknown:
        return tr("Not sent, position unknown and %1 has limits: %2\n")
            .arg(logText(held->axisName), logText(cmd));
    case TravelLimits::Verdict::Outside:
        break;
    }
    // One arg() call fills all four places, so a "%1" within the command's text is not taken for a
    // place to fill.
    return tr("Not sent, outside the limits %1 to %2 of %3: %4\n")
        .arg(wireNumber(held->min), wireNumber(held->max), logText(held->axisName), logText(cmd));
}

QString AxesLimits::consoleRefusal(const ConsoleMove &typed, From from, const QString &cmd) const
{
    switch (typed.kind) {
    case ConsoleMove::Kind::None:
        return QString();
    // No axis is known for such a line, so limits on any one axis are enough to refuse it.
    case ConsoleMove::Kind::Unreadable:
        return any() ? tr("Not sent, a move the limits cannot check: %1\n").arg(logText(cmd))
                     : QString();
    case ConsoleMove::Kind::NotANumber:
        // Here the axis is known, so only its own limits count, not those of the others.
        if (const std::optional<TravelLimits> &held = of(typed.axis))
            return tr("Not sent, %1 has limits and \"%2\" is not a number: %3\n")
                .arg(logText(held->axisName), logText(typed.valueText), logText(cmd));
        return QString();
    case ConsoleMove::Kind::Move:
        break;
    }
    return refusal(typed.axis, typed.absolute, typed.value, from, cmd);
}

QString AxesLimits::breach(int axis, double sent) const
{
    const std::optional<TravelLimits> &held = of(axis);
    if (!held || held->hold(sent))
        return QString();
    return tr("%1 within %2 to %3")
        .arg(logText(held->axisName), wireNumber(held->min), wireNumber(held->max));
}

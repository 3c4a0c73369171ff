// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "axisrecord.h"

#include <cmath>

namespace {

std::optional<double> numberIn(const QString &answer)
{
    bool isNumber = false;
    const double value = answer.trimmed().toDouble(&isNumber);
    if (isNumber && std::isfinite(value))
        return value;
    return std::nullopt;
}

} // namespace

const AxisRecord::Reading &AxisRecord::reading(Part which) const
{
    return which == Position ? m_position : which == Velocity ? m_velocity : m_acceleration;
}

AxisRecord::Reading &AxisRecord::reading(Part which)
{
    return which == Position ? m_position : which == Velocity ? m_velocity : m_acceleration;
}

bool AxisRecord::atTarget(double position, double target)
{
    // Controllers answer with a fixed number of digits, commonly the six of %g.
    return position == target
           || QString::number(position, 'g', 6) == QString::number(target, 'g', 6);
}

unsigned AxisRecord::read(Part which, const QString &answer, qint64 at, qint64 steady)
{
    Reading &kept = reading(which);
    kept.answer = answer;
    kept.number = numberIn(answer);
    kept.at = at;
    unsigned changed = which;
    if (!m_current) {
        m_current = true;
        changed |= Currency;
    }
    if (which == Position)
        changed |= notePositionForMotion(kept.number, steady);
    return changed;
}

unsigned AxisRecord::notePositionForMotion(std::optional<double> position, qint64 steady)
{
    const std::optional<double> before = std::exchange(m_lastPosition, position);
    if (!m_tracksMotion)
        return 0;
    if (m_motion) {
        bool ended = false;
        if (const unsigned changed = expireMotion(steady, ended); ended)
            return changed;
        // Two alike in a row, and either away from where it started or at its target: a
        // controller slow to start does not end the move early, one already there ends it.
        if (!position || !before || *position != *before)
            return 0;
        const bool arrived = !m_motion->start || *position != *m_motion->start
                             || (m_motion->target && atTarget(*position, *m_motion->target));
        return arrived ? endMotion() : 0;
    }
    // Moved by something this program did not send (the controller's own keypad, a line it
    // could not read): moving while positions in a row differ.
    if (position && before && *position != *before) {
        m_motion = Move{before, std::nullopt, steady};
        return Motion;
    }
    return 0;
}

unsigned AxisRecord::clear(Part which)
{
    Reading &kept = reading(which);
    if (which == Position)
        m_lastPosition.reset();
    kept.answer.clear();
    kept.number.reset();
    // Its view is emptied even when nothing stood there: an edit typed into it is no reading.
    return which;
}

unsigned AxisRecord::moveSent(std::optional<double> target, qint64 steady)
{
    m_sentTarget = target;
    if (!m_tracksMotion)
        return 0;
    const bool was = moving();
    m_motion = Move{knownPosition(), target, steady};
    // Only positions read from now on count towards settling.
    m_lastPosition.reset();
    return was ? 0 : unsigned(Motion);
}

unsigned AxisRecord::stopSent()
{
    // Where the axis comes to rest is the controller's to say.
    m_sentTarget.reset();
    return endMotion();
}

unsigned AxisRecord::endMotion()
{
    if (!m_motion)
        return 0;
    m_motion.reset();
    return Motion;
}

unsigned AxisRecord::connectionEnded()
{
    m_lastPosition.reset();
    m_sentTarget.reset();
    unsigned changed = endMotion();
    if (m_current) {
        m_current = false;
        changed |= Currency;
    }
    return changed;
}

unsigned AxisRecord::pollingPaused()
{
    // The moves sent still stand.
    const std::optional<double> target = m_sentTarget;
    const unsigned changed = connectionEnded();
    m_sentTarget = target;
    return changed;
}

unsigned AxisRecord::expireMotion(qint64 steady, bool &ended)
{
    ended = m_motion
            && steady - m_motion->since
                   >= std::chrono::duration_cast<std::chrono::milliseconds>(settleBound).count();
    return ended ? endMotion() : 0;
}

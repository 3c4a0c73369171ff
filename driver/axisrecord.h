// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>

// What the link knows of one axis: the last answer of each reading as it came, whether those
// answers are current, and whether the axis moves. Every view and check reads this one record;
// the rules of motion live here, so that they can be tried without a socket or a window.
class AxisRecord
{
public:
    // A move that has not settled this long after it went out is no longer shown as moving.
    static constexpr auto settleBound = std::chrono::seconds(60);

    // What a change touched, as a mask.
    enum Part : unsigned {
        Position = 1u << 0,
        Velocity = 1u << 1,
        Acceleration = 1u << 2,
        Motion = 1u << 3,
        Currency = 1u << 4,
        Readings = Position | Velocity | Acceleration,
    };

    struct Reading
    {
        QString answer;               // as it came, line end included; empty: none stands
        std::optional<double> number; // when the answer is a number
        qint64 at = 0;                // when it came, ms since the epoch
    };

    const Reading &position() const { return m_position; }
    const Reading &velocity() const { return m_velocity; }
    const Reading &acceleration() const { return m_acceleration; }
    const Reading &reading(Part which) const;
    // False until something is read, and again once the connection ends or polling pauses.
    bool current() const { return m_current; }
    bool moving() const { return m_motion.has_value(); }
    // The position read last, while current.
    std::optional<double> knownPosition() const
    {
        return m_current ? m_position.number : std::nullopt;
    }
    // Where the moves this program sent on this connection take the axis: the last absolute
    // target plus the relative moves since; none once a stop went out or the connection ended.
    std::optional<double> sentTarget() const { return m_sentTarget; }

    // Without it, nothing is ever moving: motion is only worth showing where positions are
    // asked for while an axis moves.
    void setTracksMotion(bool tracks) { m_tracksMotion = tracks; }
    bool tracksMotion() const { return m_tracksMotion; }

    // Each of these returns the parts it changed; a reading that came always changes its part,
    // even with the same text, since it is newer. `steady` is a monotonic clock in ms.
    unsigned read(Part which, const QString &answer, qint64 at, qint64 steady);
    // Nothing the controller said stands behind the reading any more.
    unsigned clear(Part which);
    // A move went out; `target` is where it ends, when that is known (and from then on the
    // sent target).
    unsigned moveSent(std::optional<double> target, qint64 steady);
    unsigned stopSent();
    unsigned connectionEnded();
    unsigned pollingPaused();
    // Ends a move that has not settled within settleBound; `ended` says whether it did.
    unsigned expireMotion(qint64 steady, bool &ended);

    // Whether a position stands at a target, at the precision controllers answer with.
    static bool atTarget(double position, double target);

private:
    Reading &reading(Part which);
    unsigned endMotion();
    unsigned notePositionForMotion(std::optional<double> position, qint64 steady);

    struct Move
    {
        std::optional<double> start;  // where the axis was when it began
        std::optional<double> target; // where it ends, when known
        qint64 since = 0;
    };

    Reading m_position;
    Reading m_velocity;
    Reading m_acceleration;
    bool m_current = false;
    bool m_tracksMotion = false;
    std::optional<Move> m_motion;
    std::optional<double> m_sentTarget;
    // The position read before, in a row: no other position answer in between.
    std::optional<double> m_lastPosition;
};

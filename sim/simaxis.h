// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <vector>

// One simulated motor axis: the velocity and acceleration settings and a trapezoidal move
// profile. Times are seconds on the caller's clock, so the profile can be checked without
// waiting in real time.
class SimAxis
{
public:
    static constexpr double defaultVelocity = 10.0;      // units/s
    static constexpr double defaultAcceleration = 100.0; // units/s^2

    double position(double now) const;
    double speed(double now) const;
    bool isMoving(double now) const;

    // The commanded end point: the target of the latest move, or the start position.
    double target() const { return m_target; }

    double velocity() const { return m_velocity; }
    double acceleration() const { return m_acceleration; }
    // The limits apply from the next move on; a move in progress keeps its profile.
    void setVelocity(double velocity) { m_velocity = velocity; }
    void setAcceleration(double acceleration) { m_acceleration = acceleration; }

    // Replaces any move in progress. The new profile starts from the axis's position and
    // speed at `now`, so the motion stays smooth; an axis that would overshoot the new
    // target, or moves away from it, brakes to rest first.
    void moveTo(double target, double now);
    // Brakes to rest with the acceleration setting; where the axis comes to rest becomes the
    // target, so that a later relative move counts from there.
    void stop(double now);

private:
    // A phase of constant acceleration.
    struct Phase
    {
        double start;
        double duration;
        double position;
        double speed;
        double acceleration;
    };

    const Phase *phaseAt(double now) const;

    double m_velocity = defaultVelocity;
    double m_acceleration = defaultAcceleration;
    double m_target = 0.0;
    std::vector<Phase> m_phases; // empty, or all over, while the axis stands at m_target
};

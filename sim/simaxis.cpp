// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "simaxis.h"

#include <algorithm>
#include <cmath>

const SimAxis::Phase *SimAxis::phaseAt(double now) const
{
    for (const Phase &phase : m_phases) {
        if (now >= phase.start && now < phase.start + phase.duration)
            return &phase;
    }
    return nullptr;
}

double SimAxis::position(double now) const
{
    const Phase *phase = phaseAt(now);
    if (!phase)
        return m_target;
    const double dt = now - phase->start;
    return phase->position + phase->speed * dt + 0.5 * phase->acceleration * dt * dt;
}

double SimAxis::speed(double now) const
{
    const Phase *phase = phaseAt(now);
    return phase ? phase->speed + phase->acceleration * (now - phase->start) : 0.0;
}

bool SimAxis::isMoving(double now) const
{
    return phaseAt(now) != nullptr;
}

void SimAxis::moveTo(double target, double now)
{
    // The planning cursor: the state at the end of the phases planned so far.
    double time = now;
    double at = position(now);
    double speed = this->speed(now);
    m_phases.clear();
    m_target = target;

    const double accel = m_acceleration;
    auto addPhase = [&](double duration, double acceleration) {
        if (!(duration > 0.0))
            return;
        m_phases.push_back({time, duration, at, speed, acceleration});
        at += speed * duration + 0.5 * acceleration * duration * duration;
        speed += acceleration * duration;
        time += duration;
    };
    auto brakingDistance = [accel](double v) { return v * v / (2.0 * accel); };

    // Moving away from the target, or too fast to stop in time: brake to rest first.
    if (speed != 0.0
        && ((target - at) * speed < 0.0 || std::abs(target - at) < brakingDistance(speed))) {
        addPhase(std::abs(speed) / accel, speed > 0.0 ? -accel : accel);
        speed = 0.0; // exactly, whatever rounding left
    }
    const double distance = target - at;
    if (distance == 0.0)
        return;

    // The axis now stands or moves towards the target with room to stop: ramp to the peak
    // speed, cruise, ramp down. A short move never reaches the velocity setting and its
    // profile is a triangle; after a lowered setting the first ramp slows the axis down.
    const double direction = distance > 0.0 ? 1.0 : -1.0;
    const double length = std::abs(distance);
    const double start = std::abs(speed);
    const double peak = std::min(m_velocity, std::sqrt(accel * length + 0.5 * start * start));
    const double rampLength = std::abs(peak * peak - start * start) / (2.0 * accel);
    const double cruiseLength = std::max(0.0, length - rampLength - brakingDistance(peak));

    addPhase(std::abs(peak - start) / accel,
             peak >= start ? direction * accel : -direction * accel);
    addPhase(cruiseLength / peak, 0.0);
    addPhase(peak / accel, -direction * accel);
}

void SimAxis::stop(double now)
{
    const double at = position(now);
    const double speed = this->speed(now);
    m_phases.clear();
    if (speed == 0.0) {
        m_target = at;
        return;
    }
    const double accel = m_acceleration;
    const double duration = std::abs(speed) / accel;
    const double braking = speed > 0.0 ? -accel : accel;
    m_phases.push_back({now, duration, at, speed, braking});
    m_target = at + speed * duration + 0.5 * braking * duration * duration;
}

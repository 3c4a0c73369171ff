// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cmath>
#include <functional>
#include <mutex>
#include <string>

// What one row of the window offers a Tango device, shared between the GUI thread, which keeps
// it current, and Tango's threads, which read it without ever waiting for the GUI thread.
struct AxisShare
{
    enum class Request { MoveTo, Velocity, Acceleration, Stop };
    enum class State { Off, On, Moving, Alarm };

    std::string device;              // lorvex/CONTROLLER/N
    std::string axisName;            // as the row shows it
    std::string description;         // of the device
    std::string positionDescription; // of its Position attribute
    std::string unit;                // of Position, Tango's "" when none is configured
    bool limited = false;            // then min and max hold
    double min = 0;
    double max = 0;
    bool readOnly = false;

    mutable std::mutex lock;
    double position = NAN; // NaN while none is known
    double velocity = NAN;
    double acceleration = NAN;
    bool current = false; // the readings are this connection's and polling is not paused
    State state = State::Off;
    std::string reason; // the controller, its address, why the connection stands as it does

    // Carries out a request on the GUI thread as the row's control would, and says why it was
    // refused; empty when it went out. Blocks the calling (Tango) thread, never the GUI's.
    std::function<std::string(Request, double)> request;
};

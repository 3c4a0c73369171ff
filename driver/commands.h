// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The lines the program writes to a controller, each made here only. A template's %1 is the
// axis, 1 to 4, and %2 the number as wireNumber() writes it.
namespace commands {

const QString &moveAbsolute();    // nPAv
const QString &moveRelative();    // nPRv
const QString &setVelocity();     // nVAv
const QString &setAcceleration(); // nACv
// A template filled in for `axis` and `number`.
QString of(const QString &templ, int axis, const QString &number);

// The first question on a connection.
const QString &identify();

// What an axis is asked, made once: every command reads all axes back, and polling asks the
// positions of many controllers many times a second.
struct AxisQueries
{
    QString position;     // nTP?
    QString acceleration; // nAC?
    QString velocity;     // nVA?
};
const AxisQueries &queries(int axis);

} // namespace commands

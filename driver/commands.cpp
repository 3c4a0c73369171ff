// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "commands.h"

#include <array>

namespace commands {

// Supplies the command texts for an axis, none with a line end. Templates take the axis at %1 and
// the value at %2 through of(), while queries() and identify() return finished texts. The fixed
// texts are static, built on first use and returned by reference.
const QString &moveAbsolute()
{
    static const QString templ = QStringLiteral("%1PA%2");
    return templ;
}

const QString &moveRelative()
{
    static const QString templ = QStringLiteral("%1PR%2");
    return templ;
}

const QString &setVelocity()
{
    static const QString templ = QStringLiteral("%1VA%2");
    return templ;
}

const QString &setAcceleration()
{
    static const QString templ = QStringLiteral("%1AC%2");
    return templ;
}

QString of(const QString &templ, int axis, const QString &number)
{
    // arg() fills the lowest marker left, so the axis goes first: 2 and "5" make "2PA5" from
    // moveAbsolute().
    return templ.arg(axis).arg(number);
}

const QString &identify()
{
    static const QString question = QStringLiteral("*IDN?");
    return question;
}

const AxisQueries &queries(int axis)
{
    static const auto made = [] {
        std::array<AxisQueries, 4> all;
        for (int each = 1; each <= 4; ++each)
            all[size_t(each - 1)] = {QStringLiteral("%1TP?").arg(each),
                                     QStringLiteral("%1AC?").arg(each),
                                     QStringLiteral("%1VA?").arg(each)};
        return all;
    }();
    // The axis must be 1 to 4, as the index is not checked.
    return made[size_t(axis - 1)];
}

} // namespace commands

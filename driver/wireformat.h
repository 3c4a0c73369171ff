// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringView>

#include <optional>

// How values and addresses are read and written on the controller's side of the link.

// `value` in C's %g form with a point, and with as many significant digits as it takes to read
// back as the same double: never fewer than six, so that every number six digits write exactly
// keeps its familiar form (0.0001, 1e-05, 1e+06), and at most seventeen, which always suffice.
QString wireNumber(double value);

// The address that `text` writes as a numeric address, or a null address. IPv4 only in dotted
// decimal: four numbers 0 to 255 without leading zeros, because the system's reading of
// 127.0.0.020 (octal) or 127.1 (short form) reaches a host other than the one the operator sees.
// IPv6 in its standard text forms, with an embedded IPv4 part held to the same rule and an
// optional zone ("fe80::1%eth0"). No brackets, port, blanks or host names.
QHostAddress numericAddress(const QString &text);

// A character of a command line that would not reach a controller as the operator sees it:
// one that Latin-1, the wire's encoding, does not have (it would go out as "?"), or one that
// shows as nothing or as a plain blank while the controller reads another byte (format
// characters such as the soft hyphen, the zero-width space and direction marks; spaces other
// than U+0020). Control characters are told apart elsewhere.
struct Unsendable
{
    char32_t code;
    bool invisible;
};
std::optional<Unsendable> unsendableCharacter(QStringView line);

// A character's code as Unicode writes it: U+00AD, U+1F600.
QString unicodeName(char32_t code);

// `line` with every such character written as <U+XXXX>, so that the pane shows what is there.
QString markedUnsendable(QStringView line);

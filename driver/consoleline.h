// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// What a console line says of moves, as far as the travel limits need to know: one move this
// program can read (an axis digit, PA or PR in any letter case, a plain number), or a line that
// may move an axis in a way nobody can check (blanks, leading zeros, a sign or number form not
// taken, several commands), or neither.
struct ConsoleMove
{
    enum class Kind {
        None,       // holds no PA or PR
        Move,       // exactly one move: axis, absolute, value
        NotANumber, // one move whose value is no number at all
        Unreadable, // holds PA or PR, and is not exactly one move
    };
    Kind kind = Kind::None;
    int axis = 0;
    bool absolute = false;
    double value = 0;
    QString valueText; // as typed
};

ConsoleMove readConsoleMove(QStringView line);

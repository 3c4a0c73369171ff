// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArrayList>

// What a controller receives from the program, line by line with their CR LF: the read-back of
// all four axes after every axis command, and the greeting of every new connection.
namespace transcript {

inline QByteArrayList readBackLines()
{
    QByteArrayList lines;
    for (int axis = 1; axis <= 4; ++axis) {
        for (const char *query : {"TP?", "AC?", "VA?"})
            lines << QByteArray::number(axis) + query + "\r\n";
    }
    return lines;
}

inline QByteArrayList connectLines()
{
    return QByteArrayList{"*IDN?\r\n"} + readBackLines();
}

} // namespace transcript

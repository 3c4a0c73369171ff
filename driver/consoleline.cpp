// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "consoleline.h"

#include <algorithm>
#include <cmath>

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The number forms every controller reads alike: a minus sign at most, digits with a point
// among or around them, an exponent; no blank, no plus before the number.
bool isPlainNumber(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && text.at(i) == u'-')
        ++i;
    qsizetype digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text.at(i)))
            ++digits;
        else if (text.at(i) == u'.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text.at(i) == u'e' || text.at(i) == u'E')) {
        ++i;
        if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
            ++i;
        const qsizetype exponent = i;
        while (i < text.size() && isDigit(text.at(i)))
            ++i;
        if (i == exponent)
            return false;
    }
    return i == text.size();
}

// Letters, digits, points and signs only: no blank, no separator of commands.
bool isOneWord(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c.unicode() < 0x80 && c.isLetterOrNumber()) || c == u'.' || c == u'+' || c == u'-';
    });
}

bool holdsMove(QStringView text)
{
    return text.contains(u"PA", Qt::CaseInsensitive) || text.contains(u"PR", Qt::CaseInsensitive);
}

} // namespace

ConsoleMove readConsoleMove(QStringView line)
{
    ConsoleMove read;
    const bool shaped = line.size() >= 3 && line.at(0) >= u'1' && line.at(0) <= u'4'
                        && (line.mid(1, 2).compare(u"PA", Qt::CaseInsensitive) == 0
                            || line.mid(1, 2).compare(u"PR", Qt::CaseInsensitive) == 0);
    if (!shaped) {
        if (holdsMove(line))
            read.kind = ConsoleMove::Kind::Unreadable;
        return read;
    }
    read.axis = line.at(0).digitValue();
    read.absolute = line.mid(1, 2).compare(u"PA", Qt::CaseInsensitive) == 0;
    const QStringView value = line.mid(3);
    read.valueText = value.toString();
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    if (isPlainNumber(value) && isNumber && std::isfinite(number)) {
        read.kind = ConsoleMove::Kind::Move;
        read.value = number;
    } else if (isOneWord(value) && !holdsMove(value) && !isNumber) {
        read.kind = ConsoleMove::Kind::NotANumber;
    } else {
        // A separator, a blank, another command, or a number in a form some controller may
        // read otherwise ("+5", "inf").
        read.kind = ConsoleMove::Kind::Unreadable;
    }
    return read;
}

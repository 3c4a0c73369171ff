// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "consoleline.h"

#include <QRegularExpression>

#include <cmath>

ConsoleMove readConsoleMove(QStringView line)
{
    static const QRegularExpression move(QStringLiteral("^([1-4])(PA|PR)(.*)$"),
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::DotMatchesEverythingOption);
    // The number forms every controller reads alike: no sign but a minus, no blank.
    static const QRegularExpression number(
        QStringLiteral("^-?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][-+]?[0-9]+)?$"));
    static const QRegularExpression word(QStringLiteral("^[0-9A-Za-z.+-]*$"));
    static const QRegularExpression anyMove(QStringLiteral("P[AR]"),
                                            QRegularExpression::CaseInsensitiveOption);

    ConsoleMove read;
    const QRegularExpressionMatch typed = move.match(line);
    if (!typed.hasMatch()) {
        if (anyMove.match(line).hasMatch())
            read.kind = ConsoleMove::Kind::Unreadable;
        return read;
    }
    read.axis = typed.capturedView(1).toInt();
    read.absolute = typed.capturedView(2).compare(QLatin1String("PA"), Qt::CaseInsensitive) == 0;
    read.valueText = typed.captured(3);
    bool isNumber = false;
    const double value = read.valueText.toDouble(&isNumber);
    if (number.match(read.valueText).hasMatch() && isNumber && std::isfinite(value)) {
        read.kind = ConsoleMove::Kind::Move;
        read.value = value;
    } else if (word.match(read.valueText).hasMatch() && !anyMove.match(read.valueText).hasMatch()
               && !isNumber) {
        read.kind = ConsoleMove::Kind::NotANumber;
    } else {
        // A separator, a blank, another command, or a number in a form some controller may
        // read otherwise ("+5", "inf").
        read.kind = ConsoleMove::Kind::Unreadable;
    }
    return read;
}

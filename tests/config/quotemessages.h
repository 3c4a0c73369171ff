// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "logtext.h"

#include <QString>

// The tokenizer's two complaints about a line whose quotes do not pair up, as they must read:
// the line quoted through logText(), cut and with its control characters escaped.
inline QString openQuoteMessage(const QString &text)
{
    return QStringLiteral("In a line [") + logText(text)
           + QStringLiteral("] item is started from quote but not ended by quote");
}

inline QString closingQuoteMessage(const QString &text)
{
    return QStringLiteral("In a line [") + logText(text)
           + QStringLiteral("] item is started from not quote but ended by quote");
}

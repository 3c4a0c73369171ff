// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logtext.h"

#include <algorithm>

namespace {

// Turns text into a form that can be shown without acting on the display or hiding part of itself.
// visibleText() writes the escapes, isPlainText() tests for the same characters without building a
// string, and logText() bounds the length first and then escapes what is kept.
bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// Characters that show as nothing, or that reorder what is shown around them.
bool isInvisible(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

bool holdsControlCharacter(QStringView text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return isControl(c.unicode()); });
}

QString visibleText(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'\r':
            shown += QLatin1String("\\r");
            break;
        case u'\n':
            shown += QLatin1String("\\n");
            break;
        case u'\t':
            shown += QLatin1String("\\t");
            break;
        case u'\\':
            // Doubled, so that a typed backslash cannot pass for an escape.
            shown += QLatin1String("\\\\");
            break;
        default:
            // Two hex digits are enough, as isControl() accepts nothing above 0x9f: 0x1b becomes
            // "\x1b".
            if (isControl(c))
                shown += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
            else if (isInvisible(qc))
                shown += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            else
                shown += qc;
        }
    }
    return shown;
}

// Must stay in step with the cases of visibleText(); CR, LF and tab need no test of their own,
// since isControl() covers them.
bool isPlainText(QStringView text)
{
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return isControl(c.unicode()) || isInvisible(c) || c == u'\\';
    });
}

QString logText(QStringView text, qsizetype limit)
{
    if (text.size() <= limit)
        return visibleText(text);
    // Cut before escaping, so the work is bounded by the limit, though escapes can make the result
    // longer than it. The count is of source characters: 250 with a limit of 200 reports 50 more.
    return visibleText(text.left(limit))
           + QStringLiteral("... (%1 more characters)").arg(text.size() - limit);
}

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "items.h"

#include "logtext.h"
#include "problems.h"

#include <QDebug>

namespace {

const QChar quote = u'"';

// The separators between items: the ASCII whitespace that "\s" matches in a regular expression
// without Unicode properties, which is what items have always been split on.
bool isSeparator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// Where the comment sign stands, or -1. Both kinds of quote open and close a quoted stretch.
qsizetype commentStart(QStringView text)
{
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\'' || c == quote)
            quoted = !quoted;
        else if (c == u'#' && !quoted)
            return i;
    }
    return -1;
}

// QStringView::isValidUtf16() walks code point by code point; a text without surrogates, which
// is nearly every line, is valid without that.
bool isValidUtf16(QStringView text)
{
    bool surrogates = false;
    for (const QChar c : text)
        surrogates |= (c.unicode() & 0xf800) == 0xd800;
    return !surrogates || text.isValidUtf16();
}

// Where nextItem() cuts `text`: the item is text.mid(start, length), or no item when start < 0;
// what follows is text.mid(rest), or nothing when rest < 0.
struct ItemBounds
{
    qsizetype start = -1;
    qsizetype length = -1;
    qsizetype rest = -1;
};

ItemBounds findItem(QStringView text)
{
    ItemBounds bounds;
    if (text.isEmpty())
        return bounds;
    // A text that is not valid UTF-16 (a lone surrogate) has never yielded an item.
    if (!isValidUtf16(text))
        return bounds;

    qsizetype first = 0;
    while (first < text.size() && isSeparator(text[first]))
        ++first;
    if (first == text.size())
        return bounds;

    if (text[first] == quote) {
        const qsizetype close = text.indexOf(quote, first + 1);
        bounds.start = first + 1;
        if (close < 0) {
            problems.report(
                QStringLiteral("In a line [%1] item is started from quote but not ended by quote")
                    .arg(logText(text)));
            return bounds;
        }
        bounds.length = close - first - 1;
        bounds.rest = close + 1;
        return bounds;
    }

    qsizetype end = first;
    while (end < text.size() && !isSeparator(text[end]))
        ++end;
    if (text[end - 1] == quote)
        problems.report(
            QStringLiteral("In a line [%1] item is started from not quote but ended by quote")
                .arg(logText(text)));
    bounds.start = first;
    if (end < text.size()) {
        bounds.length = end - first;
        bounds.rest = end;
    }
    return bounds;
}

} // namespace

QString nextItem(const QString &text, QString &item)
{
    const ItemBounds bounds = findItem(text);
    item = bounds.start < 0 ? QString() : text.mid(bounds.start, bounds.length);
    return bounds.rest < 0 ? QString() : text.mid(bounds.rest);
}

QString stripComment(const QString &text, QString &comment)
{
    const qsizetype sign = commentStart(text);
    if (sign < 0)
        return text;
    comment = text.mid(sign + 1);
    return text.left(sign);
}

QString stripComment(const QString &text)
{
    const qsizetype sign = commentStart(text);
    return sign < 0 ? text : text.left(sign);
}

bool isBlank(const QString &text)
{
    // Blank when only whitespace stands before the comment sign. A quote is not whitespace, so
    // a "#" reached before any quote is the comment sign.
    for (const QChar c : text) {
        if (c == u'#')
            return true;
        if (!c.isSpace())
            return false;
    }
    return true;
}

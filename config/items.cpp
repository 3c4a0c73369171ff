#include "items.h"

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

} // namespace

QString nextItem(const QString &text, QString &item)
{
    item.clear();
    if (text.isEmpty())
        return QString();
    // A text that is not valid UTF-16 (a lone surrogate) has never yielded an item.
    if (!QStringView(text).isValidUtf16())
        return QString();

    qsizetype first = 0;
    while (first < text.size() && isSeparator(text[first]))
        ++first;
    if (first == text.size())
        return QString();

    if (text.at(first) == quote) {
        const qsizetype close = text.indexOf(quote, first + 1);
        if (close < 0) {
            qDebug().noquote()
                << QStringLiteral("In a line [%1] item is started from quote but not ended by quote")
                       .arg(text);
            item = text.mid(first + 1);
            return QString();
        }
        item = text.mid(first + 1, close - first - 1);
        return text.mid(close + 1);
    }

    qsizetype end = first;
    while (end < text.size() && !isSeparator(text[end]))
        ++end;
    if (text.at(end - 1) == quote)
        qDebug().noquote()
            << QStringLiteral("In a line [%1] item is started from not quote but ended by quote")
                   .arg(text);
    if (end == text.size()) {
        item = text.mid(first);
        return QString();
    }
    item = text.mid(first, end - first);
    return text.mid(end);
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

#include "items.h"

#include <QDebug>
#include <QRegularExpression>

namespace {

const QRegularExpression &nonSpace()
{
    static const QRegularExpression re(QStringLiteral("\\S"));
    return re;
}

const QRegularExpression &space()
{
    static const QRegularExpression re(QStringLiteral("\\s"));
    return re;
}

const QChar quote = u'"';

} // namespace

QString nextItem(const QString &text, QString &item)
{
    item.clear();
    if (text.isEmpty())
        return QString();

    const qsizetype first = text.indexOf(nonSpace());
    if (first < 0)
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

    const qsizetype end = text.indexOf(space(), first);
    const qsizetype last = end < 0 ? text.size() - 1 : end - 1;
    if (text.at(last) == quote)
        qDebug().noquote()
            << QStringLiteral("In a line [%1] item is started from not quote but ended by quote")
                   .arg(text);
    if (end < 0) {
        item = text.mid(first);
        return QString();
    }
    item = text.mid(first, end - first);
    return text.mid(end);
}

QString stripComment(const QString &text, QString &comment)
{
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\'' || c == quote) {
            quoted = !quoted;
        } else if (c == u'#' && !quoted) {
            comment = text.mid(i + 1);
            return text.left(i);
        }
    }
    return text;
}

QString stripComment(const QString &text)
{
    QString comment;
    return stripComment(text, comment);
}

bool isBlank(const QString &text)
{
    return stripComment(text).simplified().isEmpty();
}

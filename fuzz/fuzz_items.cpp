// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Feeds arbitrary text to the item tokenizer and checks it against the rules it is built from:
// nextItem against the same split done with the regular expressions "\S" and "\s", isBlank
// against stripComment followed by simplified(), and the shape of every result.

#include "fuzzstats.h"
#include "items.h"
#include "logtext.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

FuzzStats stats("fuzz_items");

QStringList messages;

void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    messages.append(message);
}

void fail(const char *what, const QString &text)
{
    std::fprintf(stderr, "%s\ntext: [%s]\n", what, qPrintable(text));
    std::abort();
}

// nextItem as the regular expressions define it, with the messages it logs: the text quoted
// in them is cut and its control characters escaped.
QString referenceNextItem(const QString &text, QString &item, QStringList &log)
{
    static const QRegularExpression nonSpace(QStringLiteral("\\S"));
    static const QRegularExpression space(QStringLiteral("\\s"));
    item.clear();
    if (text.isEmpty())
        return QString();
    const qsizetype f = text.indexOf(nonSpace);
    if (f < 0)
        return QString();
    if (text.at(f) == u'"') {
        const qsizetype p = text.indexOf(u'"', f + 1);
        if (p < 0) {
            log.append(
                QStringLiteral("In a line [%1] item is started from quote but not ended by quote")
                    .arg(logText(text)));
            item = text.mid(f + 1);
            return QString();
        }
        item = text.mid(f + 1, p - f - 1);
        return text.mid(p + 1);
    }
    const qsizetype e = text.indexOf(space, f);
    const QString ended =
        QStringLiteral("In a line [%1] item is started from not quote but ended by quote")
            .arg(logText(text));
    if (e >= 0) {
        if (text.at(e - 1) == u'"')
            log.append(ended);
        item = text.mid(f, e - f);
        return text.mid(e);
    }
    if (text.endsWith(u'"'))
        log.append(ended);
    item = text.mid(f);
    return QString();
}

void checkItems(const QString &line)
{
    // Splitting a line to its end, as the consumers of rests do, must end: every call either
    // shortens the text or returns nothing.
    QString text = line;
    for (int calls = 0; !text.isEmpty(); ++calls) {
        if (calls > line.size() + 1)
            fail("nextItem does not shorten the text", line);
        QString item = QStringLiteral("stale");
        QString expectedItem;
        QStringList expectedLog;
        messages.clear();
        const QString rest = nextItem(text, item);
        const QString expectedRest = referenceNextItem(text, expectedItem, expectedLog);
        if (item != expectedItem || rest != expectedRest)
            fail("nextItem differs from the regular-expression split", text);
        if (messages != expectedLog)
            fail("nextItem logs other messages than the regular-expression split", text);
        if (!rest.isEmpty() && (rest.size() >= text.size() || !text.endsWith(rest)))
            fail("nextItem returns what is not a shorter tail of its text", text);
        text = rest;
    }
}

void checkComment(const QString &line)
{
    QString comment = QStringLiteral("untouched");
    const QString before = stripComment(line, comment);
    if (before != stripComment(line))
        fail("the two forms of stripComment differ", line);
    if (before.size() == line.size()) {
        if (before != line || comment != QLatin1String("untouched"))
            fail("stripComment without a comment sign changes something", line);
    } else if (before + u'#' + comment != line) {
        fail("stripComment's two parts do not make up the line", line);
    }
    if (stripComment(before) != before)
        fail("stripComment leaves a comment sign outside quotes", line);
    if (isBlank(line) != stripComment(line).simplified().isEmpty())
        fail("isBlank differs from an empty stripComment().simplified()", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    stats.count(size);
    static const bool handlerInstalled = (qInstallMessageHandler(keepMessage), true);
    (void)handlerInstalled;

    // Bytes as a configuration file brings them, and as UTF-16 units directly, so that lone
    // surrogates and other texts that no UTF-8 decoder produces are tried too.
    const QString fromUtf8 =
        QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString fromUtf16 = QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2));
    for (const QString &line : {fromUtf8, fromUtf16}) {
        checkItems(line);
        checkComment(line);
    }
    return 0;
}

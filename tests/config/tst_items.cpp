// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "debuglog.h"
#include "items.h"
#include "quotemessages.h"

#include <QTest>

class TestItems : public QObject
{
    Q_OBJECT

private slots:
    void nextItem_data();
    void nextItem();
    void stripComment_data();
    void stripComment();
    void isBlank_data();
    void isBlank();
};

void TestItems::nextItem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("remainder");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;

    QTest::newRow("empty") << QString() << QString() << QString() << none;
    QTest::newRow("whitespace only")
        << QStringLiteral(" \t\r\n\v\f") << QString() << QString() << none;
    QTest::newRow("single item") << QStringLiteral("abc") << QStringLiteral("abc") << QString()
                                 << none;
    QTest::newRow("trailing blanks stay in the remainder")
        << QStringLiteral("abc  ") << QStringLiteral("abc") << QStringLiteral("  ") << none;
    QTest::newRow("leading whitespace skipped")
        << QStringLiteral(" \t key value") << QStringLiteral("key") << QStringLiteral(" value")
        << none;
    QTest::newRow("tab ends an item")
        << QStringLiteral("a\tb") << QStringLiteral("a") << QStringLiteral("\tb") << none;
    QTest::newRow("vertical tab ends an item")
        << QStringLiteral("a\vb") << QStringLiteral("a") << QStringLiteral("\vb") << none;
    QTest::newRow("form feed ends an item")
        << QStringLiteral("a\fb") << QStringLiteral("a") << QStringLiteral("\fb") << none;
    QTest::newRow("carriage return ends an item")
        << QStringLiteral("a\r\nb") << QStringLiteral("a") << QStringLiteral("\r\nb") << none;
    // Only ASCII whitespace separates items; wider Unicode spaces belong to the item.
    QTest::newRow("ideographic space is part of an item")
        << QStringLiteral("a\u3000b c") << QStringLiteral("a\u3000b") << QStringLiteral(" c")
        << none;
    QTest::newRow("no-break space is part of an item")
        << QStringLiteral("a\u00a0b") << QStringLiteral("a\u00a0b") << QString() << none;
    QTest::newRow("quoted item keeps blanks and hash")
        << QStringLiteral("\"a b # c\" d") << QStringLiteral("a b # c") << QStringLiteral(" d")
        << none;
    QTest::newRow("two quotes give an empty item")
        << QStringLiteral("\"\"rest") << QString() << QStringLiteral("rest") << none;
    QTest::newRow("closing quote ends the item even when text touches it")
        << QStringLiteral("\"ab\"cd") << QStringLiteral("ab") << QStringLiteral("cd") << none;
    QTest::newRow("touching quoted items")
        << QStringLiteral("\"a\"\"b\"") << QStringLiteral("a") << QStringLiteral("\"b\"") << none;
    QTest::newRow("quoted item after blanks")
        << QStringLiteral("  \"x\"") << QStringLiteral("x") << QString() << none;
    QTest::newRow("backslash is no escape")
        << QStringLiteral("\"a\\\" b\"") << QStringLiteral("a\\") << QStringLiteral(" b\"") << none;
    QTest::newRow("apostrophes mean nothing")
        << QStringLiteral("'a b'") << QStringLiteral("'a") << QStringLiteral(" b'") << none;
    QTest::newRow("hash is an ordinary character")
        << QStringLiteral("#x y") << QStringLiteral("#x") << QStringLiteral(" y") << none;
    QTest::newRow("quote inside a plain item")
        << QStringLiteral("a\"b c") << QStringLiteral("a\"b") << QStringLiteral(" c") << none;

    const QString open = QStringLiteral("  \"open  item ");
    QTest::newRow("unclosed quote") << open << QStringLiteral("open  item ") << QString()
                                    << QStringList{openQuoteMessage(open)};
    QTest::newRow("lone quote") << QStringLiteral("\"") << QString() << QString()
                                << QStringList{openQuoteMessage(QStringLiteral("\""))};
    // The whole text goes into the message as it stands, placeholders and all.
    const QString placeholders = QStringLiteral("\"%1 %2 %L1");
    QTest::newRow("unclosed quote with placeholders")
        << placeholders << QStringLiteral("%1 %2 %L1") << QString()
        << QStringList{openQuoteMessage(placeholders)};

    const QString endedBeforeBlank = QStringLiteral("abc\" next");
    QTest::newRow("plain item ending in a quote before a blank")
        << endedBeforeBlank << QStringLiteral("abc\"") << QStringLiteral(" next")
        << QStringList{closingQuoteMessage(endedBeforeBlank)};
    const QString endedAtEnd = QStringLiteral("  abc\"");
    QTest::newRow("plain item ending in a quote at the end")
        << endedAtEnd << QStringLiteral("abc\"") << QString()
        << QStringList{closingQuoteMessage(endedAtEnd)};
}

void TestItems::nextItem()
{
    QFETCH(QString, text);
    QFETCH(QString, item);
    QFETCH(QString, remainder);
    QFETCH(QStringList, messages);

    DebugLog log;
    QString gotItem = QStringLiteral("stale");
    const QString gotRemainder = ::nextItem(text, gotItem);
    QCOMPARE(gotItem, item);
    QCOMPARE(gotRemainder, remainder);
    QCOMPARE(log.lines(), messages);
}

void TestItems::stripComment_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("comment");

    // The comment output starts as this marker; it must stay so when no comment sign is found.
    const QString untouched = QStringLiteral("untouched");

    QTest::newRow("trailing comment") << QStringLiteral("key value # note")
                                      << QStringLiteral("key value ") << QStringLiteral(" note");
    QTest::newRow("comment only") << QStringLiteral("# all") << QString() << QStringLiteral(" all");
    QTest::newRow("bare hash") << QStringLiteral("#") << QString() << QString();
    QTest::newRow("first hash counts")
        << QStringLiteral("a ## b") << QStringLiteral("a ") << QStringLiteral("# b");
    QTest::newRow("no comment") << QStringLiteral("plain") << QStringLiteral("plain") << untouched;
    QTest::newRow("empty") << QString() << QString() << untouched;
    QTest::newRow("hash in double quotes")
        << QStringLiteral("\"a#b\" c # d") << QStringLiteral("\"a#b\" c ") << QStringLiteral(" d");
    QTest::newRow("hash after an odd number of apostrophes")
        << QStringLiteral("O'Neil # x") << QStringLiteral("O'Neil # x") << untouched;
    QTest::newRow("hash after an even number of apostrophes")
        << QStringLiteral("'a' # b") << QStringLiteral("'a' ") << QStringLiteral(" b");
    QTest::newRow("apostrophe closes a double quote")
        << QStringLiteral("\"x' # y") << QStringLiteral("\"x' ") << QStringLiteral(" y");
    QTest::newRow("double quote closes an apostrophe")
        << QStringLiteral("'x\" # y") << QStringLiteral("'x\" ") << QStringLiteral(" y");
    QTest::newRow("quote left open")
        << QStringLiteral("\"open # x") << QStringLiteral("\"open # x") << untouched;
}

void TestItems::stripComment()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QFETCH(QString, comment);

    QString gotComment = QStringLiteral("untouched");
    QCOMPARE(::stripComment(text, gotComment), result);
    QCOMPARE(gotComment, comment);
    QCOMPARE(::stripComment(text), result);
}

void TestItems::isBlank_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blank");

    QTest::newRow("empty") << QString() << true;
    QTest::newRow("whitespace") << QStringLiteral(" \t\r\n\v\f") << true;
    QTest::newRow("ideographic space") << QStringLiteral("\u3000") << true;
    QTest::newRow("comment") << QStringLiteral("# c") << true;
    QTest::newRow("indented comment") << QStringLiteral("  \t# c") << true;
    QTest::newRow("word") << QStringLiteral("x") << false;
    QTest::newRow("word before comment") << QStringLiteral(" x # c") << false;
    QTest::newRow("empty quotes") << QStringLiteral("\"\"") << false;
    QTest::newRow("quoted hash") << QStringLiteral("'#'") << false;
    QTest::newRow("hash after apostrophe") << QStringLiteral("O'Neil # x") << false;
}

void TestItems::isBlank()
{
    QFETCH(QString, text);
    QFETCH(bool, blank);
    QCOMPARE(::isBlank(text), blank);
}

QTEST_GUILESS_MAIN(TestItems)
#include "tst_items.moc"

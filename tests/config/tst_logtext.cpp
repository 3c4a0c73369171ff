// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logtext.h"

#include <QTest>

class TestLogText : public QObject
{
    Q_OBJECT

private slots:
    void visibleText_data();
    void visibleText();
    void logTextIsBounded();
};

void TestLogText::visibleText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QStringLiteral("1PA5 stage \"x\" <b>")
                           << QStringLiteral("1PA5 stage \"x\" <b>");
    QTest::newRow("line ends") << QStringLiteral("1PA5\r\n2PA7\n")
                               << QStringLiteral("1PA5\\r\\n2PA7\\n");
    QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("a\\tb");
    QTest::newRow("escape and bell")
        << QStringLiteral("\x1b[2J\x07") << QStringLiteral("\\x1b[2J\\x07");
    QTest::newRow("NUL") << QString(QChar(0)) << QStringLiteral("\\x00");
    QTest::newRow("DEL and C1") << QString::fromUtf16(u"\x7f\x85\x9b")
                                << QStringLiteral("\\x7f\\x85\\x9b");
    QTest::newRow("backslash doubled") << QStringLiteral("a\\nb") << QStringLiteral("a\\\\nb");
    QTest::newRow("non-ASCII kept")
        << QString::fromUtf16(u"\u00b5m \u65e5") << QString::fromUtf16(u"\u00b5m \u65e5");
    // Invisible, or reordering what follows: "\u202e5.21" shows as "12.5".
    QTest::newRow("direction override")
        << QString::fromUtf16(u"\u202e5.21") << QStringLiteral("\\u202e5.21");
    QTest::newRow("zero width, soft hyphen, BOM") << QString::fromUtf16(u"1\u200b2\u00ad3\ufeff")
                                                  << QStringLiteral("1\\u200b2\\u00ad3\\ufeff");
    QTest::newRow("line separator")
        << QString::fromUtf16(u"a\u2028b") << QStringLiteral("a\\u2028b");
}

void TestLogText::visibleText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(::visibleText(text), shown);
}

void TestLogText::logTextIsBounded()
{
    QCOMPARE(logText(QStringLiteral("short\n")), QStringLiteral("short\\n"));
    const QString exact(logTextLimit, u'a');
    QCOMPARE(logText(exact), exact);

    const QString huge(10'000'000, u'\n');
    const QString logged = logText(huge);
    QVERIFY2(logged.size() < 3 * logTextLimit, qPrintable(QString::number(logged.size())));
    QVERIFY(logged.startsWith(QStringLiteral("\\n\\n")));
    QVERIFY(logged.endsWith(QStringLiteral("(%1 more characters)").arg(10'000'000 - logTextLimit)));
}

QTEST_GUILESS_MAIN(TestLogText)
#include "tst_logtext.moc"

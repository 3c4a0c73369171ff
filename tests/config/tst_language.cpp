// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "language.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QTranslator>

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void wantsJapanese_data();
    void wantsJapanese();
    void embeddedCatalogue();
};

void TestLanguage::wantsJapanese_data()
{
    QTest::addColumn<bool>("hasLang");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("programName");
    QTest::addColumn<bool>("forceJapanese");
    QTest::addColumn<bool>("forceEnglish");
    QTest::addColumn<bool>("japanese");

    const QString program = QStringLiteral("lorvex");

    QTest::newRow("default") << false << "" << program << false << false << true;
    QTest::newRow("lang English") << true << "English" << program << false << false << false;
    QTest::newRow("lang english") << true << "english" << program << false << false << false;
    QTest::newRow("lang eNgLiSh") << true << "eNgLiSh" << program << false << false << false;
    QTest::newRow("lang Japanese") << true << "Japanese" << program << false << false << true;
    QTest::newRow("lang JAPANESE") << true << "JAPANESE" << program << false << false << true;
    QTest::newRow("lang other") << true << "French" << program << false << false << true;
    QTest::newRow("lang empty") << true << "" << program << false << false << true;
    QTest::newRow("lang English with a blank")
        << true << " English" << program << false << false << true;

    QTest::newRow("Tarsele") << false << ""
                             << "Tarsele" << false << false << false;
    QTest::newRow("Tarselj") << false << ""
                             << "Tarselj" << false << false << true;
    QTest::newRow("Tarselj beats lang English") << true << "English"
                                                << "Tarselj" << false << false << true;
    QTest::newRow("Tarsele beats lang Japanese") << true << "Japanese"
                                                 << "Tarsele" << false << false << false;
    QTest::newRow("Tarsel leaves it to lang") << true << "English"
                                              << "Tarsel" << false << false << false;
    QTest::newRow("Tarsel alone") << false << ""
                                  << "Tarsel" << false << false << true;
    QTest::newRow("TarselE is no letter") << false << ""
                                          << "TarselE" << false << false << true;
    QTest::newRow("TarselJ leaves it to lang") << true << "English"
                                               << "TarselJ" << false << false << false;
    QTest::newRow("Tarselje is too long") << false << ""
                                          << "Tarselje" << false << false << true;
    QTest::newRow("Tarselej is too long") << true << "English"
                                          << "Tarselej" << false << false << false;
    QTest::newRow("stem is case-sensitive") << false << ""
                                            << "tarsele" << false << false << true;
    QTest::newRow("stem must lead") << false << ""
                                    << "xTarsele" << false << false << true;

    QTest::newRow("-e") << false << "" << program << false << true << false;
    QTest::newRow("-e beats lang Japanese")
        << true << "Japanese" << program << false << true << false;
    QTest::newRow("-e beats Tarselj") << false << ""
                                      << "Tarselj" << false << true << false;
    QTest::newRow("-j") << true << "English" << program << true << false << true;
    QTest::newRow("-j beats -e") << false << "" << program << true << true << true;
    QTest::newRow("-j beats everything") << true << "English"
                                         << "Tarsele" << true << true << true;
}

void TestLanguage::wantsJapanese()
{
    QFETCH(bool, hasLang);
    QFETCH(QString, lang);
    QFETCH(QString, programName);
    QFETCH(bool, forceJapanese);
    QFETCH(bool, forceEnglish);

    LanguageChoice choice;
    choice.hasLang = hasLang;
    choice.lang = lang;
    choice.programName = programName;
    choice.forceJapanese = forceJapanese;
    choice.forceEnglish = forceEnglish;
    QTEST(::wantsJapanese(choice), "japanese");
}

void TestLanguage::embeddedCatalogue()
{
    // What lrelease makes of a catalogue without messages: a header and the language alone.
    QFile file(QStringLiteral(":/Lorvex_ja_JP.qm"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), 26);

    // Counts the lookups that reach it, which shows that it was installed.
    struct CountingTranslator : QTranslator
    {
        mutable int asked = 0;
        QString translate(const char *context, const char *sourceText, const char *disambiguation,
                          int n) const override
        {
            ++asked;
            return QTranslator::translate(context, sourceText, disambiguation, n);
        }
    } translator;
    QVERIFY(installJapanese(translator));
    QCOMPARE(translator.filePath(), QStringLiteral(":Lorvex_ja_JP.qm"));
    QCOMPARE(translator.language(), QStringLiteral("ja_JP"));
    // It holds no messages, so every text stays English.
    QVERIFY(translator.isEmpty());
    QCOMPARE(QCoreApplication::translate("Body", "Show Drivers"), QStringLiteral("Show Drivers"));
    QCOMPARE(translator.asked, 1);

    QCoreApplication::removeTranslator(&translator);
}

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"

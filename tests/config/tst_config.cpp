// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "config.h"
#include "debuglog.h"
#include "itemlookups.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

using Items = QList<QStringList>;

// Runs parseArgs over words given as raw bytes, as the process receives them.
void parseWords(Config &store, const QByteArrayList &words, bool readConfig = false,
                const QString &defaultFile = QString(),
                const QStringList &fileOptions = QStringList())
{
    // The copies share their bytes with words until data() is called on a non-const element, which
    // detaches them. parseArgs() can therefore write through its pointers without changing the
    // caller's list.
    QByteArrayList storage = words; // parseArgs takes char **, so keep writable copies alive
    // These pointers lead into storage, so storage must outlive the call and must not grow or
    // shrink once they are taken.
    std::vector<char *> argv;
    for (QByteArray &word : storage)
        argv.push_back(word.data());
    // Like the argv of main(), the array ends in a null pointer that the count leaves out: for
    // {"prog", "-c"} it holds three entries and the count passed is 2.
    argv.push_back(nullptr);
    store.parseArgs(int(storage.size()), argv.data(), readConfig, defaultFile, fileOptions);
}

// Opening with WriteOnly empties a file that already exists, and the missing Text flag leaves line
// ends as given. A short write counts as failure. The folder must be there already, which is why
// writeItemToVanishedFile() makes sub first.
bool writeFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A file that cannot be opened yields a marker text instead of an empty array, so a comparison
// cannot mistake a missing file for an empty one.
QByteArray fileContent(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot open>");
}

// The two options by which fileChoice() lets the command line name the configuration file. Its
// rows expect -config to beat -c in either word order, and both to be found in any letter case.
const QStringList startupFileOptions{QStringLiteral("-c"), QStringLiteral("-config")};

} // namespace

// Checks Config through its public calls: how words become items, how keys are looked up, which
// file gets read and where writeItem() puts a new line. Qt Test finds the private slots by name,
// runs a slot ending in _data first to fill the rows of its namesake, and wraps each row in init()
// and cleanup(). No row can therefore see files left by another.
class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandLine_data();
    void commandLine();
    void noWords();
    void lookups_data();
    void lookups();
    void keysInAnyLetterCase_data();
    void keysInAnyLetterCase();
    void usedFlags();
    void manyKeys_data();
    void manyKeys();
    void fileChoice_data();
    void fileChoice();
    void writeItem_data();
    void writeItem();
    void writeItemWithoutFile();
    void writeItemAfterFailedRead();
    void writeItemToVanishedFile();
    void writeItemAfterParseArgs();
    void writeItemGoesToLastIncludedFile();

private:
    // Held by pointer because the folder is created by the constructor and removed by the
    // destructor, so a fresh folder for each row needs a fresh object.
    std::unique_ptr<QTemporaryDir> dir;
    // The directory to go back to in cleanup(), taken before init() moves the process away from
    // it.
    QString startDir;
};

void TestConfig::init()
{
    // Relative file names resolve against the current directory, so every test gets its own.
    startDir = QDir::currentPath();
    dir = std::make_unique<QTemporaryDir>();
    // A failed check in init() makes Qt Test skip the test function, so no test writes its
    // fixtures into the directory the program was started from.
    QVERIFY(dir->isValid());
    QVERIFY(QDir::setCurrent(dir->path()));
}

void TestConfig::cleanup()
{
    // Leave the folder before it is deleted. Otherwise the process would stand in a directory that
    // no longer exists, and some platforms refuse to remove a current directory.
    QDir::setCurrent(startDir);
    dir.reset();
}

// Each expected item is a key, its value and its rest. The value is the first word after the
// option, and the rest is the whole run joined by single spaces: "-d D:/data x y" gives the value
// "D:/data" and the rest "D:/data x y".
void TestConfig::commandLine_data()
{
    QTest::addColumn<QByteArrayList>("words");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Items>("items");

    QTest::newRow("program path only") << QByteArrayList{"prog"} << QStringList{"prog"} << Items{};
    QTest::newRow("value runs")
        << QByteArrayList{"prog", "-c", "my.cfg", "-d", "D:/data", "x", "y", "-e"}
        << QStringList{"prog", "-c", "-d", "-e"}
        << Items{{"-c", "my.cfg", "my.cfg"}, {"-d", "D:/data", "D:/data x y"}, {"-e", "", ""}};
    // The word -5 plays two parts. It becomes the value of -x, and it also opens an item of its
    // own that takes 7. The rest of -x stays empty, because a word with a leading dash does not
    // join the run.
    QTest::newRow("negative number is a value and an option")
        << QByteArrayList{"prog", "-x", "-5", "7"} << QStringList{"prog", "-x", "-5"}
        << Items{{"-x", "-5", ""}, {"-5", "7", "7"}};
    QTest::newRow("fractions and hex numbers are values")
        << QByteArrayList{"prog", "-a", "-.5", "-b", "-0x1"}
        << QStringList{"prog", "-a", "-.5", "-b", "-0x1"}
        << Items{{"-a", "-.5", ""}, {"-.5", "", ""}, {"-b", "-0x1", ""}, {"-0x1", "", ""}};
    // The characters after the dashes are numbers outside ASCII, a digit and a fraction, so a test
    // for '0' to '9' alone would not pass this row.
    QTest::newRow("other Unicode numbers are values")
        << QByteArrayList{"prog", "-n", "-\u0663", "-h", "-\u00bd"}
        << QStringList{"prog", "-n", "-\u0663", "-h", "-\u00bd"}
        << Items{{"-n", "-\u0663", ""},
                 {"-\u0663", "", ""},
                 {"-h", "-\u00bd", ""},
                 {"-\u00bd", "", ""}};
    QTest::newRow("option as the last word")
        << QByteArrayList{"prog", "-c"} << QStringList{"prog", "-c"} << Items{{"-c", "", ""}};
    QTest::newRow("dash alone is an option")
        << QByteArrayList{"prog", "-", "x"} << QStringList{"prog", "-"} << Items{{"-", "x", "x"}};
    // A single dash opens an item but, unlike -5, does not serve as the value of the option before
    // it, so -a ends up with an empty value.
    QTest::newRow("dash alone is no value")
        << QByteArrayList{"prog", "-a", "-"} << QStringList{"prog", "-a", "-"}
        << Items{{"-a", "", ""}, {"-", "", ""}};
    QTest::newRow("repeated option")
        << QByteArrayList{"prog", "-c", "a", "-c", "b"} << QStringList{"prog", "-c", "-c"}
        << Items{{"-c", "a", "a"}, {"-c", "b", "b"}};
    QTest::newRow("letter case makes another key")
        << QByteArrayList{"prog", "-c", "a", "-C", "b"} << QStringList{"prog", "-c", "-C"}
        << Items{{"-c", "a", "a"}, {"-C", "b", "b"}};
    // A word that comes before the first option has no key to belong to. It shows up in argsSeen()
    // and makes no item.
    QTest::newRow("stray words are recorded, not stored")
        << QByteArrayList{"prog", "stray", "-a", "v"} << QStringList{"prog", "stray", "-a"}
        << Items{{"-a", "v", "v"}};
    // An empty word still counts as a word. After -a the run is "" and "x", so the value is empty
    // and the rest is " x", the joining space included.
    QTest::newRow("empty words") << QByteArrayList{"prog", "", "-a", "", "x"}
                                 << QStringList{"prog", "", "-a"} << Items{{"-a", "", " x"}};
    // The first word gets no special treatment: with a leading dash it opens an item like the
    // others.
    QTest::newRow("program path starting with a dash")
        << QByteArrayList{"-prog", "x"} << QStringList{"-prog"} << Items{{"-prog", "x", "x"}};
    // The compiler writes these literals in UTF-8, the bytes the process receives.
    QTest::newRow("UTF-8 words") << QByteArrayList{"prog", "-k", "Gr\u00fc\u00dfe", "\u5024"}
                                 << QStringList{"prog", "-k"}
                                 << Items{{"-k", "Gr\u00fc\u00dfe", "Gr\u00fc\u00dfe \u5024"}};
    // Each byte that cannot be decoded turns into one U+FFFD, so \xff\xfe gives two of them, and
    // the text around such bytes is kept.
    QTest::newRow("bytes that are not UTF-8")
        << QByteArrayList{"prog", "-k", "caf\xe9", "\xff\xfe"} << QStringList{"prog", "-k"}
        << Items{{"-k", QStringLiteral("caf\ufffd"), QStringLiteral("caf\ufffd \ufffd\ufffd")}};
}

// Parses with readConfig left at false, so no file is touched and both linesRead() and the log
// must stay empty. The item count is compared before the lookups, so a missing or extra item shows
// first as a wrong number.
void TestConfig::commandLine()
{
    QFETCH(QByteArrayList, words);
    QFETCH(QStringList, args);
    QFETCH(Items, items);

    Config store;
    DebugLog log;
    parseWords(store, words);
    QCOMPARE(store.argsSeen(), args);
    QCOMPARE(store.itemCount(), items.size());
    QCOMPARE(itemlookups::observe(store, items), itemlookups::describe(items));
    QCOMPARE(store.linesRead(), QStringList());
    QCOMPARE(log.lines(), QStringList());
}

// With a count of 0 or less there is not even a program path. The array holds just a null pointer,
// so taking its first entry for a word would read through null.
void TestConfig::noWords()
{
    for (const int argc : {0, -1}) {
        Config store;
        char *none[] = {nullptr};
        store.parseArgs(argc, none, false, QStringLiteral("config.cfg"), startupFileOptions);
        QCOMPARE(store.argsSeen(), QStringList());
        QCOMPARE(store.itemCount(), 0);
    }
}

// The keys are asked of the eight items that lookups() adds. The value column expects the latest
// item whose key matches in any letter case, exactValue a match in the exact spelling, and values
// the rests of all matches in the order they were added.
void TestConfig::lookups_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("contains");
    QTest::addColumn<bool>("containsExact");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("exactValue");
    QTest::addColumn<QStringList>("values");

    const QString fallback = QStringLiteral("fallback");
    // "-c" was added with a and "-C" later with b. value() therefore answers b for either
    // spelling, while exactValue() tells them apart.
    QTest::newRow("-c") << "-c" << true << true << "b"
                        << "a" << QStringList{"a", "b"};
    QTest::newRow("-C") << "-C" << true << true << "b"
                        << "b" << QStringList{"a", "b"};
    QTest::newRow("lang") << "lang" << true << false << "English" << fallback
                          << QStringList{" English"};
    QTest::newRow("LANG") << "LANG" << true << false << "English" << fallback
                          << QStringList{" English"};
    QTest::newRow("Lang") << "Lang" << true << true << "English"
                          << "English" << QStringList{" English"};
    QTest::newRow("lvdriver") << "lvdriver" << true << true << "y"
                              << "x" << QStringList{" x 1", " y 2"};
    QTest::newRow("absent") << "absent" << false << false << fallback << fallback << QStringList();
    // The stored key -c is a prefix of -config, and that must not be enough for a match.
    QTest::newRow("longer key than stored")
        << "-config" << false << false << fallback << fallback << QStringList();
    // An empty key can be stored and found. Its value is empty too, so the answer is "" and not
    // the fallback, which is kept for absent keys.
    QTest::newRow("empty key") << "" << true << true << ""
                               << "" << QStringList{"e"};
    // toUpper() may change a key's length: Straße and STRASSE are one key in any letter case.
    QTest::newRow("STRASSE") << "STRASSE" << true << false << "sz" << fallback
                             << QStringList{" sz"};
    QTest::newRow("strasse") << "strasse" << true << false << "sz" << fallback
                             << QStringList{" sz"};
    QTest::newRow("Straße") << "Straße" << true << true << "sz"
                            << "sz" << QStringList{" sz"};
    // The stored Straße has the upper-case form STRASSE, which begins with STRAS. The comparison
    // has to reach the end of the longer form to tell the two apart.
    QTest::newRow("STRAS") << "STRAS" << false << false << fallback << fallback << QStringList();
    // The ligature U+FB01 becomes the two letters FI in upper case, so this key meets the stored
    // FILE although it has one character fewer.
    QTest::newRow("ligature") << "\ufb01le" << true << false << "f" << fallback
                              << QStringList{" f"};
}

void TestConfig::lookups()
{
    QFETCH(QString, key);

    Config store;
    store.addItem("-c", "a", "a", "");
    store.addItem("Lang", "English", " English", "");
    store.addItem("-C", "b", "b", "");
    store.addItem("lvdriver", "x", " x 1", "");
    store.addItem("LVDRIVER", "y", " y 2", "");
    store.addItem("", "", "e", "");
    store.addItem("Straße", "sz", " sz", "");
    store.addItem("FILE", "f", " f", "");

    const QString fallback = QStringLiteral("fallback");
    QTEST(store.contains(key), "contains");
    QTEST(store.containsExact(key), "containsExact");
    QTEST(store.value(key, fallback), "value");
    QTEST(store.exactValue(key, fallback), "exactValue");
    QTEST(store.values(key), "values");
}

// The rows give just two keys. Whether they should meet is worked out in the test from toUpper(),
// so a new row needs no expected result.
void TestConfig::keysInAnyLetterCase_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");

    QTest::newRow("same ASCII") << QStringLiteral("Key1") << QStringLiteral("Key1");
    QTest::newRow("ASCII letter case") << QStringLiteral("velocity") << QStringLiteral("VeLoCiTy");
    QTest::newRow("a to z") << QStringLiteral("azimuth_zoom") << QStringLiteral("AZIMUTH_ZOOM");
    // The letter z is 0x7A and folds to Z, 0x5A. The bracket is 0x5B, the very next code, so a
    // fold that is off by one would make the two meet.
    QTest::newRow("z is not Z's neighbour") << QStringLiteral("z") << QStringLiteral("[");
    QTest::newRow("ASCII differs") << QStringLiteral("key1") << QStringLiteral("key2");
    QTest::newRow("ASCII prefix") << QStringLiteral("key") << QStringLiteral("KEY1");
    QTest::newRow("punctuation has no case") << QStringLiteral("a_1") << QStringLiteral("A-1");
    // Qt compares a null string and an empty one as equal, so this pair has to match under the
    // exact lookup as well.
    QTest::newRow("empty and null") << QString() << QStringLiteral("");
    QTest::newRow("sharp s grows to SS")
        << QStringLiteral("stra\u00dfe") << QStringLiteral("STRASSE");
    // The sharp s grows to SS, which is not the single S that s gives. A comparison that stopped
    // at the shorter form would get this wrong.
    QTest::newRow("sharp s is not S") << QStringLiteral("\u00df") << QStringLiteral("s");
    QTest::newRow("ligature after ASCII") << QStringLiteral("de\ufb01") << QStringLiteral("DEFI");
    QTest::newRow("dotless i meets ASCII i") << QStringLiteral("\u0131d") << QStringLiteral("id");
    // The Kelvin sign is already an upper-case letter and toUpper() leaves it alone, while k
    // becomes the ASCII K. Folding to lower case instead would join the two.
    QTest::newRow("Kelvin sign stays apart") << QStringLiteral("\u212a") << QStringLiteral("k");
    QTest::newRow("final sigma") << QStringLiteral("\u03c2") << QStringLiteral("\u03c3");
    // The titlecase and the small form of the digraph share one capital, U+01C4, so the keys meet
    // although neither first character is that capital.
    QTest::newRow("titlecase digraph") << QStringLiteral("\u01c5x") << QStringLiteral("\u01c6X");
    QTest::newRow("umlaut letter case")
        << QStringLiteral("gr\u00fc\u00dfe") << QStringLiteral("GR\u00dc\u00dfE");
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) << QString(QChar(0xd800));
    QTest::newRow("lone surrogate against ASCII") << QString(QChar(0xd800)) << QStringLiteral("a");
}

// Keys meet when their toUpper() forms do, null and empty keys included: value(), values() and
// contains() find an item under a key in any letter case, and only then.
void TestConfig::keysInAnyLetterCase()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    // toUpper() on the whole string is the yardstick here, so any shortcut taken for ASCII keys
    // has to agree with it in each row.
    const bool same = a.toUpper() == b.toUpper();
    Config store;
    store.addItem(a, "v", " v", "");
    QCOMPARE(store.contains(b), same);
    QCOMPARE(store.value(b, "fallback"), same ? QStringLiteral("v") : QStringLiteral("fallback"));
    QCOMPARE(store.values(b), same ? QStringList{" v"} : QStringList());
    QVERIFY(store.containsExact(a));
    QCOMPARE(store.containsExact(b), a == b);
}

// An item counts as used once its value or rest has been handed out. Asking whether a key exists
// marks nothing, and neither does looking up a key that is absent.
void TestConfig::usedFlags()
{
    Config store;
    store.addItem("-c", "a", "a", "");
    store.addItem("-C", "b", "b", "");
    store.addItem("lvdriver", "x", " x", "");
    store.addItem("LVDRIVER", "y", " y", "");
    store.addItem("other", "o", " o", "");
    // The flags are read afresh at each call, in the order the items were added, so index 1 is the
    // -C item and index 4 is other.
    const auto used = [&store] {
        QList<bool> flags;
        for (qsizetype i = 0; i < store.itemCount(); ++i)
            flags.append(store.itemWasUsed(i));
        return flags;
    };
    QCOMPARE(used(), QList<bool>(5, false));

    store.contains("-c");
    store.containsExact("-c");
    store.contains("lvdriver");
    store.values("absent");
    store.value("absent", "");
    store.exactValue("absent", "");
    QCOMPARE(used(), QList<bool>(5, false));

    // values() hands out the rest of each matching item, so it marks both spellings, items 2 and
    // 3, at once.
    store.values("LvDriver");
    QCOMPARE(used(), (QList<bool>{false, false, true, true, false}));

    // value() answers with the latest item of the key, so that one at least is marked.
    store.value("-c", "");
    QVERIFY(store.itemWasUsed(1));
    // The exact lookup reaches item 0, the older -c, which value() may pass over in favour of the
    // later -C.
    store.exactValue("-c", "");
    QVERIFY(store.itemWasUsed(0));
    QVERIFY(!store.itemWasUsed(4));
}

void TestConfig::manyKeys_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("added") << false;
    QTest::newRow("read from a file") << true;
}

// Enough keys to grow the key table many times, each in several letter cases and redefined, so
// that every key's latest value and its rests in order survive the growth.
void TestConfig::manyKeys()
{
    QFETCH(bool, fromFile);
    // With three rounds this makes 1800 items under 600 keys that differ by more than letter case.
    constexpr int keys = 600;
    Items items;
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < keys; ++k) {
            QString key = QStringLiteral("key%1").arg(k);
            if (round == 1)
                key = key.toUpper();
            // In the last round even keys get a third spelling and odd keys repeat the first one.
            // Key 0 appears as key0, KEY0 and Key0, while key 1 appears as key1, KEY1 and key1
            // again, so an exact lookup of key1 has to give v1_2.
            if (round == 2 && k % 2 == 0)
                key[0] = u'K';
            const QString value = QStringLiteral("v%1_%2").arg(k).arg(round);
            items.append({key, value, u' ' + value});
        }
    }

    Config store;
    if (fromFile) {
        QByteArray text;
        // The rest already begins with the space that parts it from the key, so item 7 of round 1
        // is written as "KEY7 v7_1" and must read back as the same three texts.
        for (const QStringList &item : std::as_const(items))
            text += (item.at(0) + item.at(2) + u'\n').toUtf8();
        QVERIFY(writeFile("many.cfg", text));
        QVERIFY(store.readFile("many.cfg"));
    } else {
        for (const QStringList &item : std::as_const(items))
            store.addItem(item.at(0), item.at(1), item.at(2), QString());
    }
    QCOMPARE(store.itemCount(), items.size());
    QCOMPARE(itemlookups::observe(store, items), itemlookups::describe(items));
    QCOMPARE(store.value("absent", "fallback"), QStringLiteral("fallback"));
    QVERIFY(!store.containsExact("KEY0_"));
}

// Each fixture file holds one from line with a text of its own, so the read column shows which
// file was chosen. An empty currentFile means that none was read successfully.
void TestConfig::fileChoice_data()
{
    QTest::addColumn<QByteArrayList>("words");
    QTest::addColumn<bool>("readConfig");
    QTest::addColumn<QString>("defaultFile");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QString>("currentFile");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    QTest::newRow("default file") << QByteArrayList{"prog"} << true << "config.cfg"
                                  << QStringList{" default"} << "config.cfg" << none;
    QTest::newRow("-c") << QByteArrayList{"prog", "-c", "a.cfg"} << true << "config.cfg"
                        << QStringList{" a"} << "a.cfg" << none;
    QTest::newRow("-C in capitals") << QByteArrayList{"prog", "-C", "a.cfg"} << true << "config.cfg"
                                    << QStringList{" a"} << "a.cfg" << none;
    QTest::newRow("-Config") << QByteArrayList{"prog", "-Config", "b.cfg"} << true << "config.cfg"
                             << QStringList{" b"} << "b.cfg" << none;
    QTest::newRow("-config beats -c")
        << QByteArrayList{"prog", "-c", "a.cfg", "-config", "b.cfg"} << true << "config.cfg"
        << QStringList{" b"} << "b.cfg" << none;
    QTest::newRow("-config beats an earlier -c")
        << QByteArrayList{"prog", "-config", "b.cfg", "-c", "a.cfg"} << true << "config.cfg"
        << QStringList{" b"} << "b.cfg" << none;
    QTest::newRow("latest -c wins") << QByteArrayList{"prog", "-c", "b.cfg", "-c", "a.cfg"} << true
                                    << "config.cfg" << QStringList{" a"} << "a.cfg" << none;
    // An option without a value still counts as given: the default file is not used in its place,
    // and nothing is logged.
    QTest::newRow("-c as the last word reads nothing")
        << QByteArrayList{"prog", "-c"} << true << "config.cfg" << none << "" << none;
    QTest::newRow("empty default reads nothing")
        << QByteArrayList{"prog"} << true << "" << none << "" << none;
    QTest::newRow("readConfig false reads nothing")
        << QByteArrayList{"prog", "-c", "a.cfg"} << false << "config.cfg" << none << "" << none;
    // A named file that is missing is reported, and config.cfg is not read instead although it
    // exists.
    QTest::newRow("missing file") << QByteArrayList{"prog", "-c", "none.cfg"} << true
                                  << "config.cfg" << none << ""
                                  << QStringList{"Can't open config file : none.cfg"};
}

void TestConfig::fileChoice()
{
    QFETCH(QByteArrayList, words);
    QFETCH(bool, readConfig);
    QFETCH(QString, defaultFile);

    QVERIFY(writeFile("config.cfg", "from default\n"));
    QVERIFY(writeFile("a.cfg", "from a\n"));
    QVERIFY(writeFile("b.cfg", "from b\n"));

    Config store;
    DebugLog log;
    parseWords(store, words, readConfig, defaultFile, startupFileOptions);
    QTEST(store.values("from"), "read");
    QTEST(store.currentFile(), "currentFile");
    QTEST(log.lines(), "messages");
}

// The line column holds the exact bytes appended: key, tab, value, space, rest, tab, space, '#',
// space, comment and line feed. Reading stops at the '#', so restReadBack holds what stands
// between the key and that sign.
void TestConfig::writeItem_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("restReadBack");

    QTest::newRow("plain") << "key"
                           << "value"
                           << "r1 r2"
                           << "note" << QByteArray("key\tvalue r1 r2\t # note\n")
                           << "\tvalue r1 r2\t ";
    // Texts that look like QString::arg() markers must come out unchanged. Filling a template one
    // argument at a time would replace the %1 inside the value.
    QTest::newRow("placeholders survive")
        << "a%2b"
        << "%1"
        << "x%3"
        << "%4" << QByteArray("a%2b\t%1 x%3\t # %4\n") << "\t%1 x%3\t ";
    // With all parts but the key empty the separators are still written, and on reading they give
    // an empty value and a rest made of blanks.
    QTest::newRow("empty parts") << "key"
                                 << ""
                                 << ""
                                 << "" << QByteArray("key\t \t # \n") << "\t \t ";
    QTest::newRow("non-ASCII") << "Gr\u00fc\u00dfe"
                               << "\u5024"
                               << "\u00fc"
                               << "\u00e9"
                               << QByteArray("Gr\u00fc\u00dfe\t\u5024 \u00fc\t # \u00e9\n")
                               << "\t\u5024 \u00fc\t ";
}

void TestConfig::writeItem()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, rest);
    QFETCH(QString, comment);
    QFETCH(QByteArray, line);
    QFETCH(QString, restReadBack);

    const QByteArray existing = "existing 1\n";
    QVERIFY(writeFile("out.cfg", existing));
    Config store;
    // writeItem() appends to the file read last, so this read is what makes out.cfg the target.
    QVERIFY(store.readFile("out.cfg"));
    store.writeItem(key, value, rest, comment);
    // In the store that wrote it, the item keeps the rest just as passed in. The value and the
    // separators join it only when the line is read from the file.
    QCOMPARE(store.values(key), QStringList{rest});
    QCOMPARE(fileContent("out.cfg"), existing + line);

    // Read back, the comment is gone and the rest carries the value and the separators.
    Config reader;
    QVERIFY(reader.readFile("out.cfg"));
    QCOMPARE(reader.itemCount(), 2);
    QCOMPARE(reader.exactValue(key, "<absent>"), value);
    QCOMPARE(reader.values(key), QStringList{restReadBack});
    QCOMPARE(reader.values("existing"), QStringList{" 1"});
}

// With no file read before, writeItem() still adds the item in memory and creates no file. The
// folder listing shows this because init() made the folder empty.
void TestConfig::writeItemWithoutFile()
{
    Config store;
    DebugLog log;
    store.writeItem("k", "v", "r", "c");
    QCOMPARE(store.itemCount(), 1);
    QCOMPARE(store.values("k"), QStringList{"r"});
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(log.lines(), QStringList());
}

void TestConfig::writeItemAfterFailedRead()
{
    // The failed read forgets its name, so nothing creates the missing file.
    Config store;
    DebugLog log;
    QVERIFY(!store.readFile("missing.cfg"));
    store.writeItem("k", "v", "r", "c");
    QCOMPARE(store.itemCount(), 1);
    QVERIFY(!QFile::exists("missing.cfg"));
    QCOMPARE(log.lines(), QStringList{"Can't open config file : missing.cfg"});
}

void TestConfig::writeItemToVanishedFile()
{
    QVERIFY(QDir().mkdir("sub"));
    QVERIFY(writeFile("sub/x.cfg", "a 1\n"));
    Config store;
    QVERIFY(store.readFile("sub/x.cfg"));
    // Removing the folder as well as the file means that opening the path for appending could not
    // quietly create the file again.
    QVERIFY(QDir("sub").removeRecursively());

    DebugLog log;
    store.writeItem("k", "v", "r", "c");
    QCOMPARE(store.values("k"), QStringList{"r"});
    QVERIFY(!QFile::exists("sub/x.cfg"));
    QCOMPARE(log.lines(), QStringList());
}

void TestConfig::writeItemAfterParseArgs()
{
    QVERIFY(writeFile("x.cfg", "a 1\n"));
    Config store;
    QVERIFY(store.readFile("x.cfg"));
    // parseArgs() forgets the current file even when it reads no configuration itself, so the
    // later writeItem() changes the store and leaves x.cfg as it was.
    parseWords(store, {"prog"});
    QCOMPARE(store.currentFile(), QString());
    store.writeItem("k", "v", "r", "c");
    QCOMPARE(fileContent("x.cfg"), QByteArray("a 1\n"));
}

// The current file is the one opened last, not the one named in the call. Reading goes back to
// main.cfg for "m 1", yet the new line lands in inc.cfg.
void TestConfig::writeItemGoesToLastIncludedFile()
{
    QVERIFY(writeFile("main.cfg", "INCLUDE inc.cfg\nm 1\n"));
    QVERIFY(writeFile("inc.cfg", "i 1\n"));
    Config store;
    QVERIFY(store.readFile("main.cfg"));
    QCOMPARE(store.currentFile(), QStringLiteral("inc.cfg"));
    store.writeItem("k", "v", "r", "c");
    QCOMPARE(fileContent("inc.cfg"), QByteArray("i 1\nk\tv r\t # c\n"));
    QCOMPARE(fileContent("main.cfg"), QByteArray("INCLUDE inc.cfg\nm 1\n"));
}

// Makes a main() with a QCoreApplication and no GUI, so the tests run without a display. The moc
// file is included after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"

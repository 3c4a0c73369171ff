// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "config.h"
#include "debuglog.h"
#include "itemlookups.h"
#include "problems.h"
#include "quotemessages.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Items = QList<QStringList>;

// Writes fixture files given as name -> content, creating folders on the way.
bool writeFiles(const QVariantMap &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString name = it.key();
        // A plain literal in the map is held as a QString and comes back as UTF-8. Bytes that are
        // not valid UTF-8 must therefore be put in as a QByteArray, which passes through
        // unchanged.
        const QByteArray content = it.value().toByteArray();
        // For a bare name path() is ".", which exists already, so mkpath() succeeds there. For
        // sub/x.cfg it creates sub.
        if (!QDir().mkpath(QFileInfo(name).path()))
            return false;
        QFile file(name);
        // The file is closed at the end of each turn of the loop, so its content is on disk before
        // the caller starts to read.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
    }
    return true;
}

QString openFailure(const QString &name)
{
    return QStringLiteral("Can't open config file : ") + name;
}

QString skipped(const QString &name)
{
    return QStringLiteral("Config file includes itself, skipped : ") + name;
}

QString notRegular(const QString &name)
{
    return QStringLiteral("Config file is not a regular file, skipped : ") + name;
}

// Both texts are filled in by one arg() call, so a marker inside the name would not be replaced.
// boundReached("3 files", "b.cfg") ends in "at its bound of 3 files, the rest is skipped : b.cfg".
QString boundReached(const QString &bound, const QString &name)
{
    return QStringLiteral("Config reading stopped at its bound of %1, the rest is skipped : %2")
        .arg(bound, name);
}

QString unread(const QString &key, const QString &file, int line)
{
    return QStringLiteral("Config item never read, ignored : %1 (%2 line %3)")
        .arg(key, file)
        .arg(line);
}

// A line of the debug output that quotes outside text must stay short and show no control
// character: it goes to a terminal.
bool isSafeLine(const QString &line)
{
    if (line.size() > 500)
        return false;
    // Refuses everything below the space, tab and escape included, and the range 0x7f to 0x9f,
    // which covers DEL and the second block of control characters. 0xa0 and above pass.
    return std::none_of(line.cbegin(), line.cend(), [](QChar c) {
        return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
    });
}

} // namespace

// Checks how Config reads files: line syntax, comment blocks, includes and their cycles, refusals,
// bounds, and the reports about it all. Expected reports are compared through DebugLog, as lines()
// without the place and as placed() with it. The global problems object outlives a single test, so
// tests that count its entries clear it first or look just at its end.
class TestConfigFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readFile_data();
    void readFile();
    void cannotOpen_data();
    void cannotOpen();
    void includeCycles_data();
    void includeCycles();
    void deepIncludeChain();
    void longLines();
    void currentFile();
    void notRegularFiles_data();
    void notRegularFiles();
    void bounds_data();
    void bounds();
    void includeBomb();
    void quotedTextsAreBounded_data();
    void quotedTextsAreBounded();
    void unreadItems_data();
    void unreadItems();
    void manyUnreadItems();
    void fileLinesMeetCommandLine();
    void problemsSayWhere_data();
    void problemsSayWhere();
    void commandLineWordsNotTaken_data();
    void commandLineWordsNotTaken();
    void problemsKeptForTheWindow();
    void longNamesAreCut();

private:
    // Owns the scratch folder of the running row. Its destructor deletes the folder with the files
    // in it, so cleanup() empties the pointer instead of leaving that to the next init().
    std::unique_ptr<QTemporaryDir> dir;
    QString startDir;
};

void TestConfigFile::init()
{
    // Included names resolve against the current directory, so every test gets its own.
    startDir = QDir::currentPath();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir::setCurrent(dir->path()));
}

void TestConfigFile::cleanup()
{
    // Step out before the folder goes, as the removal would otherwise pull the current directory
    // from under the process.
    QDir::setCurrent(startDir);
    dir.reset();
}

// Each item is a key, a value and a rest. The rest is the raw text after the key up to a comment,
// blanks and quotes included. The lines column also lists directives and lines inside comment
// blocks, while blank and pure comment lines are left out.
void TestConfigFile::readFile_data()
{
    QTest::addColumn<QVariantMap>("files"); // "main.cfg" is the one read
    QTest::addColumn<Items>("items");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    const auto only = [](const QByteArray &content) { return QVariantMap{{"main.cfg", content}}; };

    QTest::newRow("empty file") << only("") << Items{} << none << none;
    QTest::newRow("blank and comment lines only")
        << only(" \n\t\n# note\n   # indented\n\n") << Items{} << none << none;
    // The rest keeps both leading blanks and the one before the '#', while the value is trimmed to
    // "/data/run1".
    QTest::newRow("key, path and comment")
        << only("key  /data/run1 # note") << Items{{"key", "/data/run1", "  /data/run1 "}}
        << QStringList{"key  /data/run1 "} << none;
    QTest::newRow("quoted value") << only("key \"two words\" plain")
                                  << Items{{"key", "two words", " \"two words\" plain"}}
                                  << QStringList{"key \"two words\" plain"} << none;
    QTest::newRow("key only") << only("lonely") << Items{{"lonely", "", ""}}
                              << QStringList{"lonely"} << none;
    QTest::newRow("quoted key") << only("\"a key\" v") << Items{{"a key", "v", " v"}}
                                << QStringList{"\"a key\" v"} << none;
    QTest::newRow("tabs") << only("k\tv\tw") << Items{{"k", "v", "\tv\tw"}}
                          << QStringList{"k\tv\tw"} << none;
    QTest::newRow("hash inside double quotes")
        << only("k \"a#b\" # c") << Items{{"k", "a#b", " \"a#b\" "}} << QStringList{"k \"a#b\" "}
        << none;
    // The apostrophe counts as an opening quote when the comment is looked for, so the '#' after
    // it stays in the line. The value keeps the apostrophe and no complaint is made.
    QTest::newRow("hash after an apostrophe")
        << only("name O'Neil # x") << Items{{"name", "O'Neil", " O'Neil # x"}}
        << QStringList{"name O'Neil # x"} << none;
    QTest::newRow("CR LF line ends")
        << only("k v\r\nw x\r\n") << Items{{"k", "v", " v"}, {"w", "x", " x"}}
        << QStringList{"k v", "w x"} << none;
    QTest::newRow("byte-order mark")
        << only("\xef\xbb\xbfk v") << Items{{"k", "v", " v"}} << QStringList{"k v"} << none;
    // The length is given because the text holds zero bytes, at which a plain literal would end:
    // two bytes of mark and three characters of two bytes each make 8.
    QTest::newRow("UTF-16 with byte-order mark")
        << only(QByteArray("\xff\xfek\0 \0v\0", 8)) << Items{{"k", "v", " v"}} << QStringList{"k v"}
        << none;
    QTest::newRow("UTF-8 text") << only("\u540d \"\u5024 x\"")
                                << Items{{"\u540d", "\u5024 x", " \"\u5024 x\""}}
                                << QStringList{"\u540d \"\u5024 x\""} << none;
    QTest::newRow("keys that toUpper() lengthens")
        << only("Stra\u00dfe 1\nSTRASSE 2\n\ufb01le 3\nstrasse 4\nFILE 5")
        << Items{{"Stra\u00dfe", "1", " 1"},
                 {"STRASSE", "2", " 2"},
                 {"\ufb01le", "3", " 3"},
                 {"strasse", "4", " 4"},
                 {"FILE", "5", " 5"}}
        << QStringList{"Stra\u00dfe 1", "STRASSE 2", "\ufb01le 3", "strasse 4", "FILE 5"} << none;
    QTest::newRow("bytes that are not UTF-8")
        << only("k caf\xe9 ok") << Items{{"k", "caf\ufffd", " caf\ufffd ok"}}
        << QStringList{"k caf\ufffd ok"} << none;
    // A zero byte does not end a line or a key. The first four bytes form a key of four
    // characters, the last of them U+FFFD for the byte \xff, and the length 10 again counts past
    // the zero.
    QTest::newRow("binary bytes")
        << only(QByteArray("\x01\x00\x02\xff k v\n\x7f", 10))
        << Items{{QString::fromUtf16(u"\x01\x00\x02\ufffd", 4), "k", " k v"}, {"\x7f", "", ""}}
        << QStringList{QString::fromUtf16(u"\x01\x00\x02\ufffd k v", 8), "\x7f"} << none;

    const QString openValue = QStringLiteral(" \"open value");
    // The key has been taken off by the time the open quote is found, so the complaint quotes just
    // the text after it, its leading space included. The item is still stored.
    QTest::newRow("unclosed quote in the value")
        << only("k \"open value") << Items{{"k", "open value", openValue}}
        << QStringList{"k \"open value"} << QStringList{openQuoteMessage(openValue)};
    // Here the quote opens in the key, so the key swallows the rest of the line and the complaint
    // quotes the line from its start.
    QTest::newRow("unclosed quote in the key")
        << only("\"open key x") << Items{{"open key x", "", ""}} << QStringList{"\"open key x"}
        << QStringList{openQuoteMessage("\"open key x")};
    // The stray quote stays part of the key, and the line still yields an item. A complaint about
    // quotes does not drop the line.
    QTest::newRow("key ending in a quote")
        << only("ab\" v") << Items{{"ab\"", "v", " v"}} << QStringList{"ab\" v"}
        << QStringList{closingQuoteMessage("ab\" v")};
    // The complaint quotes the line as it stands after the comment is removed, so "# note" does
    // not appear in it.
    QTest::newRow("quote error after the comment cut")
        << only("ab\" v 'x # note") << Items{{"ab\"", "v", " v 'x "}} << QStringList{"ab\" v 'x "}
        << QStringList{closingQuoteMessage("ab\" v 'x ")};
    QTest::newRow("quotes after the second item are not examined")
        << only("k v \"open") << Items{{"k", "v", " v \"open"}} << QStringList{"k v \"open"}
        << none;
    QTest::newRow("quote in a comment")
        << only("k v # \"open") << Items{{"k", "v", " v "}} << QStringList{"k v "} << none;

    // Lines inside the block are recorded as read but make no items, and the INCLUDE among them is
    // not followed, so "inc 4" never appears. The line that opens the block is not stored, while
    // the one that ends it becomes an item.
    QTest::newRow("comment block")
        << QVariantMap{{"main.cfg", "before 1\n%COMMENT 1\nhidden 2\nINCLUDE inc.cfg\n"
                                    "%COMMENT 0\nafter 3"},
                       {"inc.cfg", "inc 4"}}
        << Items{{"before", "1", " 1"}, {"%COMMENT", "0", " 0"}, {"after", "3", " 3"}}
        << QStringList{"before 1",        "%COMMENT 1", "hidden 2",
                       "INCLUDE inc.cfg", "%COMMENT 0", "after 3"}
        << none;
    // The value 2 ends the block just as 0 does, since 1 is the value that opens one. The file is
    // included twice, so its item appears twice.
    QTest::newRow("directives in any letter case")
        << QVariantMap{{"main.cfg", "%comment 1\nhidden\n%Comment 2\ninclude inc.cfg\n"
                                    "InClUdE inc.cfg"},
                       {"inc.cfg", "k i"}}
        << Items{{"%Comment", "2", " 2"}, {"k", "i", " i"}, {"k", "i", " i"}}
        << QStringList{"%comment 1", "hidden",          "%Comment 2", "include inc.cfg",
                       "k i",        "InClUdE inc.cfg", "k i"}
        << none;
    QTest::newRow("%COMMENT without value outside a block")
        << only("%COMMENT\nx 1") << Items{{"%COMMENT", "", ""}, {"x", "1", " 1"}}
        << QStringList{"%COMMENT", "x 1"} << none;
    QTest::newRow("%COMMENT without value ends a block")
        << only("%COMMENT 1\nhidden\n%COMMENT\nx 1")
        << Items{{"%COMMENT", "", ""}, {"x", "1", " 1"}}
        << QStringList{"%COMMENT 1", "hidden", "%COMMENT", "x 1"} << none;
    // Blocks do not nest: after two openings a single "%COMMENT 0" is enough to show lines again.
    QTest::newRow("%COMMENT 1 inside a block changes nothing")
        << only("%COMMENT 1\nh\n%COMMENT 1\nh2\n%COMMENT 0\nx 1")
        << Items{{"%COMMENT", "0", " 0"}, {"x", "1", " 1"}}
        << QStringList{"%COMMENT 1", "h", "%COMMENT 1", "h2", "%COMMENT 0", "x 1"} << none;
    // 4294967297 is 1 modulo 2^32 but not an int: it reads as 0 and so ends the block.
    QTest::newRow("%COMMENT values read as integers")
        << only("%COMMENT 01\nh\n%COMMENT 1.0\nshown 1\n%COMMENT +1\nh\n%COMMENT 4294967297\n"
                "shown 2")
        << Items{{"%COMMENT", "1.0", " 1.0"},
                 {"shown", "1", " 1"},
                 {"%COMMENT", "4294967297", " 4294967297"},
                 {"shown", "2", " 2"}}
        << QStringList{"%COMMENT 01", "h", "%COMMENT 1.0",        "shown 1",
                       "%COMMENT +1", "h", "%COMMENT 4294967297", "shown 2"}
        << none;
    // A block that is never closed hides the rest of its file and is not reported.
    QTest::newRow("block left open ends with the file")
        << only("x 1\n%COMMENT 1\nhidden 2") << Items{{"x", "1", " 1"}}
        << QStringList{"x 1", "%COMMENT 1", "hidden 2"} << none;

    // The items of an included file stand where the INCLUDE line stood. For value(), which answers
    // with the latest item, main2 therefore wins over inc.
    QTest::newRow("include order")
        << QVariantMap{{"main.cfg", "k main1\nINCLUDE inc.cfg\nk main2"}, {"inc.cfg", "k inc"}}
        << Items{{"k", "main1", " main1"}, {"k", "inc", " inc"}, {"k", "main2", " main2"}}
        << QStringList{"k main1", "INCLUDE inc.cfg", "k inc", "k main2"} << none;
    QTest::newRow("include name in quotes")
        << QVariantMap{{"main.cfg", "INCLUDE \"my file.cfg\"\nk 2"}, {"my file.cfg", "k 1"}}
        << Items{{"k", "1", " 1"}, {"k", "2", " 2"}}
        << QStringList{"INCLUDE \"my file.cfg\"", "k 1", "k 2"} << none;
    // An open block belongs to the file that opened it. It ends with inc.cfg, so "after 1" in the
    // including file is read.
    QTest::newRow("block left open in an included file")
        << QVariantMap{{"main.cfg", "INCLUDE inc.cfg\nafter 1"}, {"inc.cfg", "%COMMENT 1\nh 2"}}
        << Items{{"after", "1", " 1"}}
        << QStringList{"INCLUDE inc.cfg", "%COMMENT 1", "h 2", "after 1"} << none;
    // sub/inner.cfg asks for other.cfg and gets the one in the current directory, not its
    // neighbour sub/other.cfg.
    QTest::newRow("names resolve against the current directory")
        << QVariantMap{{"main.cfg", "INCLUDE sub/inner.cfg"},
                       {"sub/inner.cfg", "INCLUDE other.cfg"},
                       {"other.cfg", "k top"},
                       {"sub/other.cfg", "k sub"}}
        << Items{{"k", "top", " top"}}
        << QStringList{"INCLUDE sub/inner.cfg", "INCLUDE other.cfg", "k top"} << none;
    // A failed include costs just that line: it is reported, reading goes on with the next line,
    // and readFile() still returns true for main.cfg.
    QTest::newRow("include of a missing file")
        << only("INCLUDE none.cfg\nafter 1") << Items{{"after", "1", " 1"}}
        << QStringList{"INCLUDE none.cfg", "after 1"} << QStringList{openFailure("none.cfg")};
    QTest::newRow("include without a name")
        << only("INCLUDE\nafter 1") << Items{{"after", "1", " 1"}}
        << QStringList{"INCLUDE", "after 1"} << QStringList{openFailure("")};
    QTest::newRow("include of an empty quoted name")
        << only("INCLUDE \"\"\nafter 1") << Items{{"after", "1", " 1"}}
        << QStringList{"INCLUDE \"\"", "after 1"} << QStringList{openFailure("")};
    // A directory is reported as a file that cannot be opened, unlike the pipes and devices of
    // notRegularFiles(), which have a message of their own.
    QTest::newRow("include of a directory")
        << QVariantMap{{"main.cfg", "INCLUDE sub\nafter 1"}, {"sub/x.cfg", "x 1"}}
        << Items{{"after", "1", " 1"}} << QStringList{"INCLUDE sub", "after 1"}
        << QStringList{openFailure("sub")};
}

void TestConfigFile::readFile()
{
    QFETCH(QVariantMap, files);
    QFETCH(Items, items);
    QVERIFY(writeFiles(files));

    Config store;
    DebugLog log;
    QVERIFY(store.readFile("main.cfg"));
    QCOMPARE(store.itemCount(), items.size());
    QCOMPARE(itemlookups::observe(store, items), itemlookups::describe(items));
    QTEST(store.linesRead(), "lines");
    QTEST(log.lines(), "messages");
}

void TestConfigFile::cannotOpen_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("missing") << "none.cfg";
    QTest::newRow("empty name") << "";
    QTest::newRow("directory") << "sub";
    QTest::newRow("dangling symbolic link") << "dangling.cfg";
    // Permissions do not stop the superuser, so that case exists only for other users.
    if (geteuid() != 0)
        QTest::newRow("unreadable") << "locked.cfg";
}

void TestConfigFile::cannotOpen()
{
    QFETCH(QString, name);
    QVERIFY(writeFiles({{"good.cfg", "k 1"}, {"sub/x.cfg", "x 1"}, {"locked.cfg", "l 1"}}));
    QVERIFY(QFile::link("nowhere.cfg", "dangling.cfg"));
    // Taking away all permissions lets the unreadable row fail on opening. The fixture is made for
    // each row, although the row itself is absent for the superuser.
    QVERIFY(QFile::setPermissions("locked.cfg", {}));

    Config store;
    // A good read comes first so that the test can tell what a failed one changes: the current
    // file is forgotten, while the items and lines already read stay.
    QVERIFY(store.readFile("good.cfg"));
    DebugLog log;
    QVERIFY(!store.readFile(name));
    QCOMPARE(log.lines(), QStringList{openFailure(name)});
    QCOMPARE(store.currentFile(), QString());
    QCOMPARE(store.itemCount(), 1);
    QCOMPARE(store.linesRead(), QStringList{"k 1"});
}

// A cycle means including a file that is still being read. The INCLUDE line is then skipped with a
// message and the lines after it are read as usual, so " a2" still follows " a1".
void TestConfigFile::includeCycles_data()
{
    QTest::addColumn<QVariantMap>("files");  // "a.cfg" is the one read
    QTest::addColumn<QStringList>("values"); // the rests of all "k" items
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("file includes itself")
        << QVariantMap{{"a.cfg", "k a1\nINCLUDE a.cfg\nk a2"}} << QStringList{" a1", " a2"}
        << QStringList{skipped("a.cfg")};
    QTest::newRow("cycle through another file")
        << QVariantMap{{"a.cfg", "k a1\nINCLUDE b.cfg\nk a2"},
                       {"b.cfg", "k b1\nINCLUDE a.cfg\nk b2"}}
        << QStringList{" a1", " b1", " b2", " a2"} << QStringList{skipped("a.cfg")};
    // The file met again is b.cfg, in the middle of the chain, so the check has to cover all files
    // still open and not just the first.
    QTest::newRow("cycle further down a chain")
        << QVariantMap{{"a.cfg", "k a\nINCLUDE b.cfg"},
                       {"b.cfg", "k b1\nINCLUDE c.cfg\nk b2"},
                       {"c.cfg", "k c1\nINCLUDE b.cfg\nk c2"}}
        << QStringList{" a", " b1", " c1", " c2", " b2"} << QStringList{skipped("b.cfg")};
    // The name differs as text but leads to the same file, so comparing names is not enough.
    // sub/x.cfg is there to make the folder sub exist, without which the path would not resolve.
    QTest::newRow("cycle under another name")
        << QVariantMap{{"a.cfg", "k a1\nINCLUDE ./sub/../a.cfg\nk a2"}, {"sub/x.cfg", ""}}
        << QStringList{" a1", " a2"} << QStringList{skipped("./sub/../a.cfg")};
    QTest::newRow("cycle through a symbolic link")
        << QVariantMap{{"a.cfg", "k a1\nINCLUDE link.cfg\nk a2"}} << QStringList{" a1", " a2"}
        << QStringList{skipped("link.cfg")};
    QTest::newRow("file included twice in a row is read twice")
        << QVariantMap{{"a.cfg", "INCLUDE b.cfg\nINCLUDE b.cfg"}, {"b.cfg", "k b"}}
        << QStringList{" b", " b"} << QStringList();
    // d.cfg is reached by two branches but is never open twice at once, so it is read both times
    // and nothing is reported.
    QTest::newRow("two branches include the same file")
        << QVariantMap{{"a.cfg", "INCLUDE b.cfg\nINCLUDE c.cfg"},
                       {"b.cfg", "k b\nINCLUDE d.cfg"},
                       {"c.cfg", "k c\nINCLUDE d.cfg"},
                       {"d.cfg", "k d"}}
        << QStringList{" b", " d", " c", " d"} << QStringList();
}

void TestConfigFile::includeCycles()
{
    QFETCH(QVariantMap, files);
    QFETCH(QStringList, values);
    QFETCH(QStringList, messages);
    QVERIFY(writeFiles(files));
    // The link is made for each row, though a single row includes it, so the rows need no setup of
    // their own.
    QVERIFY(QFile::link("a.cfg", "link.cfg"));

    // A second read of the same file must behave like the first: the record of open files is
    // released when each read ends.
    Config store;
    DebugLog log;
    QVERIFY(store.readFile("a.cfg"));
    QCOMPARE(store.values("k"), values);
    QCOMPARE(log.lines(), messages);
    QVERIFY(store.readFile("a.cfg"));
    QCOMPARE(store.values("k"), values + values);
    QCOMPARE(log.lines(), messages + messages);
}

void TestConfigFile::deepIncludeChain()
{
    // A chain deeper than the process may open files at once: 500 files under a limit of 64.
    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Lowers the soft limit to 64, or keeps it if it is already lower. The hard limit is left
    // alone, because an ordinary process could not raise it again afterwards.
    const struct rlimit low = {std::min<rlim_t>(64, saved.rlim_cur), saved.rlim_max};
    // The Qt Test checks return from the function when they fail, so the limit is put back by a
    // guard and not by a last statement.
    const auto restore = qScopeGuard([&saved] { setrlimit(RLIMIT_NOFILE, &saved); });
    constexpr int depth = 500;
    QStringList expected;
    for (int i = 0; i < depth; ++i) {
        QByteArray content = "k before" + QByteArray::number(i) + '\n';
        if (i + 1 < depth)
            content += "INCLUDE chain" + QByteArray::number(i + 1) + ".cfg\n";
        content += "k after" + QByteArray::number(i) + '\n';
        QVERIFY(writeFiles({{QStringLiteral("chain%1.cfg").arg(i), content}}));
        // Inserting at i and i + 1 nests each pair inside the one before. After i = 0 the list is
        // before0, after0, and after i = 1 it is before0, before1, after1, before0's partner
        // after0.
        expected.insert(i, QStringLiteral(" before%1").arg(i));
        expected.insert(i + 1, QStringLiteral(" after%1").arg(i));
    }

    Config store;
    DebugLog log;
    // The limit drops only now, when the fixtures are written. A reader that kept each including
    // file open would run out of descriptors long before file 499.
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
    QVERIFY(store.readFile("chain0.cfg"));
    QCOMPARE(store.values("k"), expected);
    QCOMPARE(log.lines(), QStringList());
    QCOMPARE(store.currentFile(), QStringLiteral("chain%1.cfg").arg(depth - 1));
}

// A line up to the bound is read as any other; a longer one is a problem of its own and is
// skipped, its start and place said, so that a runaway file costs no more than a bounded piece.
void TestConfigFile::longLines()
{
    constexpr qsizetype mebibyte = 1024 * 1024;
    // Two characters fewer than the limit leave room for "k ", so the first line is exactly as
    // long as allowed and must still be read.
    const QByteArray longest(lineLengthLimit - 2, 'x');
    const QByteArray content = "k " + longest + "\nbig " + QByteArray(4 * mebibyte, 'x') + "\n# "
                               + QByteArray(3 * mebibyte, 'y') + "\nafter 1\nlast "
                               + QByteArray(lineLengthLimit, 'z');
    QVERIFY(writeFiles({{"main.cfg", content}}));

    Config store;
    DebugLog log;
    QVERIFY(store.readFile("main.cfg"));
    QCOMPARE(store.itemCount(), 2);
    QCOMPARE(store.exactValue("k", ""), QString::fromLatin1(longest));
    QCOMPARE(store.exactValue("after", ""), QStringLiteral("1"));
    const auto skipped = [](const char *start) {
        return QStringLiteral("Config line longer than %1 characters, skipped : %2...")
            .arg(lineLengthLimit)
            .arg(QLatin1String(start));
    };
    QCOMPARE(log.lines(), (QStringList{skipped("big xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"),
                                       skipped("# yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"),
                                       skipped("last zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz")}));
    // Each with its place: the file and the line.
    const QString file = QFileInfo(dir->filePath(QStringLiteral("main.cfg"))).canonicalFilePath();
    // problems still holds entries from earlier tests, as it is not cleared here, so just its last
    // three are compared.
    QCOMPARE(problems.kept().mid(problems.kept().size() - 3),
             (QStringList{skipped("big xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")
                              + QStringLiteral(" [at %1 line 2]").arg(file),
                          skipped("# yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy")
                              + QStringLiteral(" [at %1 line 3]").arg(file),
                          skipped("last zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz")
                              + QStringLiteral(" [at %1 line 5]").arg(file)}));
}

void TestConfigFile::currentFile()
{
    QVERIFY(writeFiles({{"ok.cfg", "INCLUDE inc.cfg\nk 1"},
                        {"inc.cfg", "i 1"},
                        {"bad.cfg", "INCLUDE none.cfg\nk 1"}}));
    Config store;
    DebugLog log;
    QVERIFY(store.readFile("ok.cfg"));
    QCOMPARE(store.currentFile(), QStringLiteral("inc.cfg"));
    // The including file was read to its end although its include failed.
    QVERIFY(store.readFile("bad.cfg"));
    // The failed include clears the current file, and finishing bad.cfg does not set it again. A
    // writeItem() at this point would have no file to append to.
    QCOMPARE(store.currentFile(), QString());
    QCOMPARE(store.values("k"), (QStringList{" 1", " 1"}));
}

void TestConfigFile::notRegularFiles_data()
{
    // The fifo flag is also set for the row with the link, because the link and the pipe it points
    // to are made together.
    QTest::addColumn<QString>("include"); // what main.cfg includes between its two lines
    QTest::addColumn<bool>("fifo");       // made as a FIFO with no writer, which blocks an open

    QTest::newRow("FIFO") << "pipe" << true;
    // This device delivers zero bytes without end, so a reader that waited for the end of the file
    // would not come back.
    QTest::newRow("character device") << "/dev/zero" << false;
    QTest::newRow("symbolic link to a FIFO") << "to-pipe" << true;
}

void TestConfigFile::notRegularFiles()
{
    QFETCH(QString, include);
    QFETCH(bool, fifo);
    if (fifo) {
        // Opening a pipe for reading waits for a writer. The kind of file has to be known without
        // such a wait, or this test would hang instead of failing.
        QCOMPARE(mkfifo("pipe", 0600), 0);
        QVERIFY(QFile::link("pipe", "to-pipe"));
    }
    QVERIFY(writeFiles({{"main.cfg", "k 1\nINCLUDE " + include.toUtf8() + "\nk 2"}}));

    Config store;
    DebugLog log;
    QVERIFY(store.readFile("main.cfg"));
    QCOMPARE(store.values("k"), (QStringList{" 1", " 2"}));
    QCOMPARE(log.lines(), QStringList{notRegular(include)});

    // Named as the file to read, it is refused the same way and says why.
    QVERIFY(!store.readFile(include));
    QCOMPARE(log.lines(), (QStringList{notRegular(include), notRegular(include)}));
    QCOMPARE(store.openError(), QStringLiteral("not a regular file"));
    QCOMPARE(store.currentFile(), QString());
    // The refused file takes nothing away: the two items of main.cfg are still there.
    QCOMPARE(store.itemCount(), 2);
}

void TestConfigFile::bounds_data()
{
    QTest::addColumn<QVariantMap>("files"); // "main.cfg" is the one read
    QTest::addColumn<int>("fileBound");
    QTest::addColumn<int>("lineBound");
    QTest::addColumn<int>("byteBound");
    QTest::addColumn<QStringList>("values"); // the rests of all "k" items
    QTest::addColumn<QString>("message");

    // Read in full, this chain takes four files, as b.cfg is read twice, and 5 + 3 + 1 + 1 = 10
    // lines. Its bytes are 42 + 23 + 3 + 3 = 71.
    const QVariantMap chain{{"main.cfg", "k m1\nINCLUDE a.cfg\nk m2\nINCLUDE b.cfg\nk m3"},
                            {"a.cfg", "k a1\nINCLUDE b.cfg\nk a2"},
                            {"b.cfg", "k b"}};
    // The bounds equal the exact totals of the chain, so reaching a bound is allowed and just
    // going beyond it stops the reading.
    QTest::newRow("within all bounds")
        << chain << 4 << 10 << 71 << QStringList{" m1", " a1", " b", " a2", " m2", " b", " m3"}
        << QString();
    // main.cfg, a.cfg and the first b.cfg use up the three files. The second b.cfg is refused, yet
    // main.cfg goes on to " m3", since it is already counted.
    QTest::newRow("files") << chain << 3 << 100 << 1000
                           << QStringList{" m1", " a1", " b", " a2", " m2", " m3"}
                           << boundReached("3 files", "b.cfg");
    // A file's lines are counted when it is taken in, before its includes are followed. main.cfg
    // uses 5 of the 7, which leaves 2 for a.cfg: "k a1" and the INCLUDE. Its "k a2" and both
    // readings of b.cfg are lost, while main.cfg still gives " m2" and " m3".
    QTest::newRow("lines: the rest of the file and every later file")
        << chain << 100 << 7 << 1000 << QStringList{" m1", " a1", " m2", " m3"}
        << boundReached("7 lines", "a.cfg");
    // Blank and comment lines count too: "k 1", the empty line, the note and "k 2" make 4, so "k
    // 3" is dropped.
    QTest::newRow("lines of the main file")
        << QVariantMap{{"main.cfg", "k 1\n\n# note\nk 2\nk 3"}} << 100 << 4 << 1000
        << QStringList{" 1", " 2"} << boundReached("4 lines", "main.cfg");
    // 42 + 23 + 3 = 68 bytes are used after the first b.cfg, so its second reading no longer fits.
    QTest::newRow("bytes") << chain << 100 << 100 << 68
                           << QStringList{" m1", " a1", " b", " a2", " m2", " m3"}
                           << boundReached("68 bytes", "b.cfg");
    // The file has 7 bytes against a bound of 6. It is left out as a whole and not cut at the
    // sixth byte, so not even the first item appears.
    QTest::newRow("bytes of the main file")
        << QVariantMap{{"main.cfg", "k 1\nk 2"}} << 100 << 100 << 6 << QStringList()
        << boundReached("6 bytes", "main.cfg");
}

void TestConfigFile::bounds()
{
    QFETCH(QVariantMap, files);
    QFETCH(int, fileBound);
    QFETCH(int, lineBound);
    QFETCH(int, byteBound);
    QFETCH(QStringList, values);
    QFETCH(QString, message);
    QVERIFY(writeFiles(files));

    Config store;
    // The three numbers are, in order, the bounds for files, lines and bytes.
    store.setBounds({fileBound, lineBound, byteBound});
    DebugLog log;
    store.readFile("main.cfg");
    QCOMPARE(store.values("k"), values);
    // An empty message in the row stands for no report at all. It must not turn into a list
    // holding one empty line.
    const QStringList messages = message.isEmpty() ? QStringList() : QStringList{message};
    QCOMPARE(log.lines(), messages);

    // The bounds hold for one reading: the next one starts afresh.
    store.readFile("main.cfg");
    QCOMPARE(store.values("k"), values + values);
    QCOMPARE(log.lines(), messages + messages);
}

void TestConfigFile::includeBomb()
{
    // 25 files, each including the next one twice: 2^25 readings if nothing stops them.
    constexpr int depth = 25;
    // b0.cfg would be read once, b1.cfg twice and b24.cfg 2^24 times, which adds up to 2^25 - 1
    // readings besides main.cfg. The last file includes nothing.
    for (int i = 0; i < depth; ++i) {
        QByteArray content = "pad " + QByteArray(40, 'x') + '\n';
        const QByteArray include = "INCLUDE b" + QByteArray::number(i + 1) + ".cfg\n";
        if (i + 1 < depth)
            content += include + include;
        QVERIFY(writeFiles({{QStringLiteral("b%1.cfg").arg(i), content}}));
    }
    QVERIFY(writeFiles({{"main.cfg", "k before\nINCLUDE b0.cfg\nk after"}}));

    Config store;
    DebugLog log;
    QVERIFY(store.readFile("main.cfg"));
    // What was read before and after the bound is kept; 10,000 files of a line each were read.
    QCOMPARE(store.values("k"), (QStringList{" before", " after"}));
    // main.cfg is one of the 10,000 files and has no pad line, hence one fewer. No bounds are set
    // in this test, so this is the default for files.
    QCOMPARE(store.values("pad").size(), 10000 - 1);
    // Many INCLUDE lines are still refused while the reading winds back through the files, but the
    // bound is reported once.
    QCOMPARE(log.lines().size(), 1);
    QVERIFY2(log.lines().at(0).startsWith(boundReached("10000 files", "b")),
             qPrintable(log.lines().at(0)));
}

void TestConfigFile::quotedTextsAreBounded_data()
{
    QTest::addColumn<QByteArray>("content"); // of main.cfg
    QTest::addColumn<QString>("message");    // how the debug line begins

    // The lengths below stay a few characters under one mebibyte, so that the rest of the line
    // fits too and the line is read and examined, not skipped as too long.
    constexpr qsizetype mebibyte = 1024 * 1024;
    QTest::newRow("open quote in a 1 MiB line")
        << "k \"" + QByteArray(mebibyte - 8, 'x') << "In a line [ \"xxx";
    QTest::newRow("closing quote ending a 1 MiB key") << QByteArray(mebibyte - 8, 'x') + "\" v"
                                                      << "In a line [xxx";
    // The bytes \xc2\x9b are the UTF-8 form of the single control character U+009B, so the message
    // shows \x9b. Each control character must appear as visible text beginning with a backslash.
    QTest::newRow("control bytes in a line") << QByteArray("k \"\x1b[2J\x08\x07\x7f\xc2\x9b")
                                             << "In a line [ \"\\x1b[2J\\x08\\x07\\x7f\\x9b";
    QTest::newRow("control bytes in an included name")
        << QByteArray("INCLUDE \"\x1b]0;title\x07\"")
        << "Can't open config file : \\x1b]0;title\\x07";
    QTest::newRow("1 MiB included name")
        << "INCLUDE " + QByteArray(mebibyte - 16, 'n') << "Can't open config file : nnn";
    // The path goes through a folder that does not exist, so the expected report is a failed open.
    // The tab in the name is written as a backslash and a t.
    QTest::newRow("control bytes in a name that includes itself")
        << QByteArray("INCLUDE \"./\tmain.cfg/../main.cfg\"") << "Can't open config file : ./\\t";
}

void TestConfigFile::quotedTextsAreBounded()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QVERIFY(writeFiles({{"main.cfg", content}}));

    Config store;
    DebugLog log;
    QVERIFY(store.readFile("main.cfg"));
    QCOMPARE(log.lines().size(), 1);
    const QString line = log.lines().at(0);
    // If this fails, just the first 100 characters are printed, because the line may be the very
    // thing that was not cut.
    QVERIFY2(line.startsWith(message), qPrintable(line.left(100)));
    QVERIFY2(isSafeLine(line), qPrintable(line.left(100)));
}

void TestConfigFile::unreadItems_data()
{
    QTest::addColumn<QVariantMap>("files");    // "main.cfg" is the one read
    QTest::addColumn<QStringList>("byValue");  // keys looked up with value()
    QTest::addColumn<QStringList>("byValues"); // keys looked up with values()
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("all read") << QVariantMap{{"main.cfg", "lvdriver a 1\nLang English\n"}}
                              << QStringList{"lang"} << QStringList{"lvdriver"} << QStringList();
    QTest::newRow("mistyped key")
        << QVariantMap{{"main.cfg", "lvdriver a 1\n\n# note\nlvdrver b 2\nchanel a 0 X"}}
        << QStringList() << QStringList{"lvdriver", "channel"}
        << QStringList{unread("lvdrver", "main.cfg", 4), unread("chanel", "main.cfg", 5)};
    // The hidden line made no item, and the "%COMMENT 0" line is not reported although it is
    // stored. The item who is named with the included file and its line there.
    QTest::newRow("in an included file, comment blocks aside")
        << QVariantMap{{"main.cfg", "%COMMENT 1\nhidden\n%COMMENT 0\nINCLUDE inc.cfg\nlang x"},
                       {"inc.cfg", "k 1\nwho 2"}}
        << QStringList{"lang"} << QStringList{"k"} << QStringList{unread("who", "inc.cfg", 2)};
    // value() answers with the latest item of its key; the earlier one acts on nothing.
    QTest::newRow("a key given twice for value()")
        << QVariantMap{{"main.cfg", "lang Japanese\nlang English"}} << QStringList{"lang"}
        << QStringList() << QStringList{unread("lang", "main.cfg", 1)};
    // The literal is split because the b after \x1b would otherwise be read as one more
    // hexadecimal digit.
    QTest::newRow("control characters in a key")
        << QVariantMap{{"main.cfg", "\"a\x1b"
                                    "b\" 1"}}
        << QStringList() << QStringList() << QStringList{unread("a\\x1bb", "main.cfg", 1)};
}

void TestConfigFile::unreadItems()
{
    QFETCH(QVariantMap, files);
    QFETCH(QStringList, byValue);
    QFETCH(QStringList, byValues);
    QVERIFY(writeFiles(files));
    QByteArray words[] = {"prog", "-unknown", "x"};
    char *argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};

    Config store;
    // Command-line words are no items of a file: nothing says the option is unknown.
    store.parseArgs(3, argv, false, QString(), {});
    QVERIFY(store.readFile("main.cfg"));
    for (const QString &key : byValue)
        store.value(key, "");
    for (const QString &key : byValues)
        store.values(key);
    // The log begins after the lookups, so it holds just what logUnreadItems() says.
    DebugLog log;
    store.logUnreadItems();
    QTEST(log.lines(), "messages");
}

void TestConfigFile::manyUnreadItems()
{
    QByteArray content;
    for (int i = 0; i < 250; ++i)
        content += "typo" + QByteArray::number(i) + " 1\n";
    QVERIFY(writeFiles({{"main.cfg", content}}));
    Config store;
    QVERIFY(store.readFile("main.cfg"));
    DebugLog log;
    store.logUnreadItems();
    // The first 100 items get a line each and one more line sums up the others: 250 - 100 = 150.
    QCOMPARE(log.lines().size(), 101);
    QCOMPARE(log.lines().at(99), unread("typo99", "main.cfg", 100));
    // Whole: the count is of no one place, so no place follows it.
    QCOMPARE(log.placed().at(100),
             QStringLiteral("Config items never read, not listed : 150 more"));
}

void TestConfigFile::fileLinesMeetCommandLine()
{
    QVERIFY(writeFiles(
        {{"main.cfg", "-c other.cfg\n-j\n-E x\nLANG english"}, {"other.cfg", "from other"}}));
    QByteArray words[] = {"prog", "-c", "main.cfg", "-lang", "x"};
    char *argv[] = {words[0].data(), words[1].data(), words[2].data(),
                    words[3].data(), words[4].data(), nullptr};

    Config store;
    store.parseArgs(5, argv, true, QStringLiteral("config.cfg"),
                    {QStringLiteral("-c"), QStringLiteral("-config")});
    // The file line replaces the option's value, but comes too late to choose the file.
    QCOMPARE(store.value("-c", ""), QStringLiteral("other.cfg"));
    QCOMPARE(store.exactValue("-c", ""), QStringLiteral("other.cfg"));
    // The word from the command line comes first and has no leading blank, while the rest from the
    // file keeps the space after its key.
    QCOMPARE(store.values("-c"), (QStringList{"main.cfg", " other.cfg"}));
    // other.cfg exists and would have added a from item, so its absence shows that the -c inside
    // main.cfg did not start another reading.
    QVERIFY(!store.contains("from"));
    // The language options are asked for by exact key, wherever they come from.
    QVERIFY(store.containsExact("-j"));
    // The file spells the option -E, so it is found in any letter case but not by the exact key.
    QVERIFY(store.contains("-e"));
    QVERIFY(!store.containsExact("-e"));
    QVERIFY(store.contains("lang"));
    QCOMPARE(store.value("lang", ""), QStringLiteral("english"));
}

// Each problem names the file by its full path and the line; a file that cannot be opened, the
// path tried and the line that asked for it.
void TestConfigFile::problemsSayWhere_data()
{
    QTest::addColumn<QVariantMap>("files");
    QTest::addColumn<QStringList>("notes"); // after each line, "%1" for the folder

    QTest::newRow("INCLUDE of a missing file")
        << QVariantMap{{"main.cfg", "a 1\nINCLUDE axes.cfg\n"}}
        << QStringList{"Can't open config file : axes.cfg [tried %1/axes.cfg: No such file or "
                       "directory; INCLUDE at %1/main.cfg line 2]"};
    // The path tried is %1/two.cfg and not %1/sub/two.cfg, as names resolve against the current
    // directory. The line number 3 counts the two empty lines above the INCLUDE.
    QTest::newRow("nested INCLUDE")
        << QVariantMap{{"main.cfg", "INCLUDE sub/one.cfg\n"},
                       {"sub/one.cfg", "\n\nINCLUDE two.cfg\n"}}
        << QStringList{"Can't open config file : two.cfg [tried %1/two.cfg: No such file or "
                       "directory; INCLUDE at %1/sub/one.cfg line 3]"};
    QTest::newRow("unended quote")
        << QVariantMap{{"main.cfg", "a 1\nb \"open\n"}}
        << QStringList{"In a line [ \"open] item is started from quote but not ended by quote "
                       "[at %1/main.cfg line 2]"};
    QTest::newRow("lines ended by CR alone")
        << QVariantMap{{"main.cfg", "lvdriver a 127.0.0.1\rchannel a 0 X\r"}}
        << QStringList{"Config file has lines that end in CR alone, read as one line : main.cfg "
                       "[at %1/main.cfg line 1]"};
    // One line ended by CR LF is an ordinary file.
    QTest::newRow("one line ended by CR LF")
        << QVariantMap{{"main.cfg", "lvdriver a 127.0.0.1\r\n"}} << QStringList{};
}

void TestConfigFile::problemsSayWhere()
{
    QFETCH(QVariantMap, files);
    QFETCH(QStringList, notes);
    QVERIFY(writeFiles(files));
    Config store;
    DebugLog log;
    store.readFile("main.cfg");
    QStringList expected;
    // arg() replaces each %1 in the note, so both paths of an INCLUDE report are filled in. The
    // canonical path is used because the temporary folder may lie behind a symbolic link.
    for (const QString &note : notes)
        expected << note.arg(QDir::current().canonicalPath());
    QCOMPARE(log.placed(), expected);
}

void TestConfigFile::commandLineWordsNotTaken_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("messages");
    // The good.cfg after the unknown option belongs to it as its value and gets no report of its
    // own. The added hint names the options that would have been taken.
    QTest::newRow("--config")
        << QStringList{"--config", "good.cfg"}
        << QStringList{"Command-line option not taken, ignored : --config [the option is -c or "
                       "-config]"};
    QTest::newRow("mistyped") << QStringList{"-conifg", "good.cfg"}
                              << QStringList{"Command-line option not taken, ignored : -conifg"};
    // The first word, prog, is not reported although it is a bare word as well. A bare file name
    // brings the hint about -c.
    QTest::newRow("bare file name")
        << QStringList{"good.cfg"}
        << QStringList{"Command-line word not taken, ignored : good.cfg [a configuration file is "
                       "named with -c FILE]"};
    QTest::newRow("taken") << QStringList{"-c", "good.cfg"} << QStringList{};
}

void TestConfigFile::commandLineWordsNotTaken()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, messages);
    QList<QByteArray> bytes{"prog"};
    for (const QString &word : words)
        bytes << word.toUtf8();
    // The pointers lead into bytes, so no word may be added to that list from here on.
    QList<char *> argv;
    for (QByteArray &word : bytes)
        argv << word.data();
    argv << nullptr;
    Config store;
    store.parseArgs(int(bytes.size()), argv.data(), false, QString(), {"-c", "-config"});
    // These lookups mark the two options as taken. Without them the row "taken" would be reported
    // as well.
    store.value("-c", QString());
    store.value("-config", QString());
    DebugLog log;
    store.logUnreadArguments();
    // A file item never read is the file's business, not the command line's.
    QCOMPARE(log.placed(), messages);
}

// The window lists the first problems; all of them are counted and said on the debug output.
void TestConfigFile::problemsKeptForTheWindow()
{
    QByteArray content;
    // Each line such as x "0 has an unclosed quote and gives one problem, 100,000 in all.
    for (int i = 0; i < 100000; ++i)
        content += "x \"" + QByteArray::number(i) + "\n";
    QVERIFY(writeFiles({{"main.cfg", content}}));
    // Earlier tests have left entries behind, and both the count and the kept list must start from
    // nothing here.
    problems.clear();
    Config store;
    {
        DebugLog log;
        store.readFile("main.cfg");
        QCOMPARE(log.lines().size(), 100000);
    }
    QCOMPARE(problems.count(), 100000);
    QCOMPARE(problems.kept().size(), Problems::keptLimit);
    // The numbers in the file start at 0, so a last kept entry of 999 means that the first 1000
    // problems were kept and the later ones were just counted.
    QVERIFY(problems.kept().last().startsWith(QStringLiteral("In a line [ \"999] ")));
    // Emptied again so that the tests after this one do not find the list already full.
    problems.clear();
}

// However long a name, a report says it in at most 1000 characters, saying how much it left out.
void TestConfigFile::longNamesAreCut()
{
    const QByteArray name(5000, 'n');
    // The name is included once bare and once in quotes, so both ways of writing it pass through
    // the cut.
    QVERIFY(writeFiles({{"main.cfg", "INCLUDE " + name + "\nINCLUDE \"" + name + "\"\n"}}));
    Config store;
    DebugLog log;
    problems.clear();
    QVERIFY(store.readFile("main.cfg"));
    QCOMPARE(problems.kept().size(), 2);
    for (const QString &line : problems.kept()) {
        // The limit applies to the kept line as a whole, with the place where the problem was
        // found, and not to the name alone.
        QVERIFY2(line.size() <= Problems::lengthLimit, qPrintable(QString::number(line.size())));
        QVERIFY2(line.contains(QLatin1String(" more characters)")), qPrintable(line.right(80)));
        QVERIFY(line.startsWith(QLatin1String("Can't open config file : nnn")));
    }
}

// The generated main() needs no display. It runs the slots in the order they are declared, which
// matters for problems, the object the tests share.
QTEST_GUILESS_MAIN(TestConfigFile)
#include "tst_configfile.moc"

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "config.h"
#include "configtext.h"
#include "debuglog.h"
#include "extraitems.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

// The "stop" and "poll" items as a configuration file gives them.
class TestExtraItems : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs each slot with the slot of the same name plus _data and runs it once for each
    // row added there. A renamed test must take its _data slot along, or it loses its rows.
    void stopItem_data();
    void stopItem();
    void pollItem_data();
    void pollItem();
    void limitsItem_data();
    void limitsItem();
    void positionItem_data();
    void positionItem();
    void tangoItem_data();
    void tangoItem();
    void unitItem_data();
    void unitItem();

private:
    // Every item of the row counts as read, the ignored ones too, so that none is reported as
    // unused; the "none" rows hold one item of another key.
    static void expectAllRead(const Config &store)
    {
        // Comparing with a QByteArray compares the text of the tag, where two char pointers would
        // compare addresses. The tag therefore has a meaning here: a row whose items are of
        // another key must be called exactly "none", and no other row may be.
        const bool none = QTest::currentDataTag() == QByteArray("none");
        for (qsizetype i = 0; i < store.itemCount(); ++i)
            QCOMPARE(store.itemWasUsed(i), !none);
    }
    // One directory serves all rows of all tests and is removed together with the test object.
    QTemporaryDir folder;
};

const QString twice = QStringLiteral("stop item given 2 times, the last valid one holds");
QString noMarker(const QString &value)
{
    // The value is appended with + and not put in with arg(), because the %1 in this text is meant
    // literally: arg() would replace it with the value.
    return QStringLiteral("stop item holds no %1 for the axis, ignored : ") + value;
}

void TestExtraItems::stopItem_data()
{
    // Each name and type here must match a QFETCH in stopItem(), and each row streams its values
    // in this same order.
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QStringList>("debug");

    QTest::newRow("none") << QByteArray("lvdriver a 127.0.0.1\n") << QString() << QStringList();
    QTest::newRow("plain") << QByteArray("stop %1ST\n") << "%1ST" << QStringList();
    QTest::newRow("any letter case") << QByteArray("Stop %1ST\n") << "%1ST" << QStringList();
    // The quotes keep the blank inside one value. Without them the second word would be a further
    // item, which is dropped without a message, as in the next row.
    QTest::newRow("quoted, with a blank")
        << QByteArray("stop \"%1 ST\"\n") << "%1 ST" << QStringList();
    QTest::newRow("further items ignored")
        << QByteArray("stop %1ST now\n") << "%1ST" << QStringList();
    QTest::newRow("no marker") << QByteArray("stop ST\n") << QString()
                               << QStringList{noMarker("ST")};
    // QString::arg() reads up to two digits after the percent sign, so %10 is place marker 10 and
    // not %1 followed by a 0. A template like this would never receive the axis.
    QTest::newRow("marker 10 is not 1")
        << QByteArray("stop %10ST\n") << QString() << QStringList{noMarker("%10ST")};
    // The value is empty here, so the expected message ends right after its colon and blank.
    QTest::newRow("no template") << QByteArray("stop\n") << QString() << QStringList{noMarker("")};
    QTest::newRow("twice, the later holds")
        << QByteArray("stop %1ST\nstop %1AB\n") << "%1AB" << QStringList{twice};
    // An invalid item still counts towards the 2 times, but does not displace the valid one before
    // it. The message on the count comes ahead of the one on the bad value, and the list is
    // compared in that order.
    QTest::newRow("twice, the later is bad")
        << QByteArray("stop %1ST\nstop XX\n") << "%1ST" << QStringList{twice, noMarker("XX")};
    // The file holds a real tab between S and T, while the expected message holds a backslash and
    // the letter t.
    QTest::newRow("control characters shown")
        << QByteArray("stop \"S\tT\"\n") << QString() << QStringList{noMarker("S\\tT")};
}

void TestExtraItems::stopItem()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, templ);
    QFETCH(QStringList, debug);
    Config store;
    QVERIFY(readConfigText(store, folder, lines));
    const DebugLog log;
    // The lookup has to run before the two checks below: it is what produces the messages and
    // marks the items as used.
    QCOMPARE(stopTemplateItem(store), templ);
    QCOMPARE(log.lines(), debug);
    expectAllRead(store);
}

void TestExtraItems::pollItem_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<int>("period");
    QTest::addColumn<QStringList>("bad"); // the values reported, in order

    // A period of 0 stands for no valid item, here and in the rows with refused values.
    QTest::newRow("none") << QByteArray("stop %1ST\n") << 0 << QStringList();
    QTest::newRow("500") << QByteArray("poll 500\n") << 500 << QStringList();
    // Both ends of the range are accepted, and the rows below try the values just outside, 99 and
    // 60001.
    QTest::newRow("lowest") << QByteArray("poll 100\n") << 100 << QStringList();
    QTest::newRow("highest") << QByteArray("POLL 60000\n") << 60000 << QStringList();
    // Only plain decimal digits pass. 1e3 and 0x1F4 would be 1000 and 500 and thus in range if
    // their notation were accepted, and 99999999999 does not fit in 32 bits.
    for (const char *value :
         {"99", "60001", "0", "-500", "2.5", "500ms", "abc", "1e3", "0x1F4", "99999999999"})
        QTest::newRow(value) << QByteArray("poll ") + value + "\n"
                             << 0 << QStringList{QString::fromLatin1(value)};
    // The list holds one empty string, not nothing: one message is expected, with no value after
    // the colon.
    QTest::newRow("no value") << QByteArray("poll\n") << 0 << QStringList{QString()};
    QTest::newRow("twice, the later holds")
        << QByteArray("poll 500\npoll 250\n") << 250 << QStringList();
    QTest::newRow("twice, the later is bad")
        << QByteArray("poll 500\npoll 5\n") << 500 << QStringList{"5"};
}

void TestExtraItems::pollItem()
{
    QFETCH(QByteArray, lines);
    QFETCH(int, period);
    QFETCH(QStringList, bad);
    Config store;
    QVERIFY(readConfigText(store, folder, lines));
    QStringList debug;
    // QByteArray::count() is case-sensitive, so both spellings used in the rows are counted. "poll
    // 500\npoll 5\n" gives 2 and expects the message, "POLL 60000\n" gives 1 and does not. It goes
    // in first because it precedes the messages on single values.
    if (lines.count("poll") + lines.count("POLL") > 1)
        debug << QStringLiteral("poll item given 2 times, the last valid one holds");
    for (const QString &value : bad)
        debug << QStringLiteral("poll item is not a whole number of milliseconds from 100 to "
                                "60000, ignored : ")
                     + value;
    const DebugLog log;
    QCOMPARE(pollPeriodItem(store), std::chrono::milliseconds(period));
    QCOMPARE(log.lines(), debug);
    expectAllRead(store);
}

void TestExtraItems::limitsItem_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QStringList>("held"); // name, channel, min, max of each item held
    QTest::addColumn<QStringList>("bad");  // the items reported, as written

    QTest::newRow("none") << QByteArray("stop %1ST\n") << QStringList() << QStringList();
    QTest::newRow("plain") << QByteArray("limits stage1 0 -10 50\n")
                           << QStringList{"stage1", "0", "-10", "50"} << QStringList();
    // The channel stays text, so 01 keeps its zero, while the limits are numbers: -1e2 comes back
    // as -100.
    QTest::newRow("any letter case, quoted name")
        << QByteArray("LIMITS \"stage 1\" 01 -1e2 2.5\n")
        << QStringList{"stage 1", "01", "-100", "2.5"} << QStringList();
    QTest::newRow("one point") << QByteArray("limits a 1 5 5\n") << QStringList{"a", "1", "5", "5"}
                               << QStringList();
    // The last two need a check of their own. A comparison with nan is false, so a test for MIN
    // greater than MAX would let it through, and -inf is properly below 5.
    for (const char *rest :
         {"a 0 50 -10", "a 0 x 5", "a 0 -10", "a 0", "a 0 -10 50mm", "a 0 nan 5", "a 0 -inf 5"})
        QTest::newRow(rest) << QByteArray("limits ") + rest + "\n"
                            << QStringList() << QStringList{QString::fromLatin1(rest)};
}

void TestExtraItems::limitsItem()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, held);
    QFETCH(QStringList, bad);
    Config store;
    QVERIFY(readConfigText(store, folder, lines));
    QStringList debug;
    for (const QString &rest : bad)
        debug << QStringLiteral("limits item needs NAME CHANNEL MIN MAX, numbers with MIN no "
                                "greater than MAX, ignored : ")
                     + rest;
    const DebugLog log;
    // The items are flattened into one list of strings, so a single comparison covers their
    // number, order and fields, and a failure shows the differing text.
    QStringList got;
    for (const LimitsItem &item : limitsItems(store))
        got << item.driverName << item.channel << QString::number(item.min)
            << QString::number(item.max);
    QCOMPARE(got, held);
    QCOMPARE(log.lines(), debug);
    expectAllRead(store);
}

void TestExtraItems::positionItem_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QStringList>("held"); // label, then name, channel, value of each target
    QTest::addColumn<QStringList>("bad");  // the items reported, as written

    QTest::newRow("one axis") << QByteArray("position Park stage1 0 0\n")
                              << QStringList{"Park", "stage1", "0", "0"} << QStringList();
    // After the label come three words for each axis, so this item has seven words and two
    // targets.
    QTest::newRow("two axes, quoted label")
        << QByteArray("Position \"Beam in\" stage1 0 12.5 stage2 1 -3\n")
        << QStringList{"Beam in", "stage1", "0", "12.5", "stage2", "1", "-3"} << QStringList();
    // One incomplete or non-finite target drops the whole item: in "Park stage1 0 1 stage2" the
    // first axis is complete, yet nothing is held. The empty string needs another row name, as it
    // would leave the tag empty.
    for (const char *rest : {"Park", "Park stage1 0", "Park stage1 0 x", "Park stage1 0 1 stage2",
                             "Park stage1 0 inf", ""})
        QTest::newRow(*rest ? rest : "nothing")
            << QByteArray("position ") + rest + "\n"
            << QStringList() << QStringList{QString::fromLatin1(rest)};
}

void TestExtraItems::positionItem()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, held);
    QFETCH(QStringList, bad);
    Config store;
    QVERIFY(readConfigText(store, folder, lines));
    QStringList debug;
    for (const QString &rest : bad)
        debug << QStringLiteral("position item needs LABEL and NAME CHANNEL VALUE for each axis, "
                                "ignored : ")
                     + rest;
    const DebugLog log;
    QStringList got;
    for (const PositionItem &item : positionItems(store)) {
        got << item.label;
        for (const PositionItem::Target &target : item.targets)
            got << target.driverName << target.channel << QString::number(target.value);
    }
    QCOMPARE(got, held);
    QCOMPARE(log.lines(), debug);
    expectAllRead(store);
}

void TestExtraItems::tangoItem_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("held"); // server, port, address, readonly; empty for none
    QTest::addColumn<QStringList>("bad");

    // Without a port the item holds port 0, and without an address 127.0.0.1.
    QTest::newRow("with a database")
        << QByteArray("tango lab1\n") << "lab1 0 127.0.0.1 rw" << QStringList();
    QTest::newRow("port") << QByteArray("tango lab1 10000\n") << "lab1 10000 127.0.0.1 rw"
                          << QStringList();
    QTest::newRow("port, address, readonly")
        << QByteArray("tango lab1 10000 192.168.1.5 readonly\n") << "lab1 10000 192.168.1.5 ro"
        << QStringList();
    // The word readonly is recognised in the place of the port, which then stays 0.
    QTest::newRow("readonly with a database")
        << QByteArray("tango lab1 readonly\n") << "lab1 0 127.0.0.1 ro" << QStringList();
    // Port 0 would have the system pick one that no client knows.
    for (const char *rest : {"lab1 0", "lab1 65536", "lab1 -1", "lab1 10000 host.example", "lab/1",
                             "lab1 10000 127.0.0.1 extra", ""})
        QTest::newRow(*rest ? rest : "nothing")
            << QByteArray("tango ") + rest + "\n"
            << QString() << QStringList{QString::fromLatin1(rest)};
    // Port 0 makes the second item invalid, so lab1 holds. The message on the count is not listed
    // here, because tangoItem() takes it out before comparing.
    QTest::newRow("twice, the later bad") << QByteArray("tango lab1 10000\ntango lab2 0\n")
                                          << "lab1 10000 127.0.0.1 rw" << QStringList{"lab2 0"};
}

void TestExtraItems::tangoItem()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, held);
    QFETCH(QStringList, bad);
    Config store;
    QVERIFY(readConfigText(store, folder, lines));
    QStringList debug;
    for (const QString &rest : bad)
        debug << QStringLiteral("tango item needs SERVER [PORT [ADDRESS]] [readonly], SERVER of "
                                "letters, digits, _ . -, PORT 1 to 65535 and a numeric ADDRESS, "
                                "ignored : ")
                     + rest;
    const DebugLog log;
    // The leading :: is needed, since inside this class the plain name finds the test slot and not
    // the function under test.
    const std::optional<TangoItem> item = ::tangoItem(store);
    QCOMPARE(item ? QStringLiteral("%1 %2 %3 %4")
                        .arg(item->server)
                        .arg(item->port)
                        .arg(item->address, item->readOnly ? "ro" : "rw")
                  : QString(),
             held);
    QStringList said = log.lines();
    said.removeAll(QStringLiteral("tango item given 2 times, the last valid one holds"));
    QCOMPARE(said, debug);
}

void TestExtraItems::unitItem_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QStringList>("held"); // name, channel, text of each item held
    QTest::addColumn<QStringList>("bad");

    QTest::newRow("plain") << QByteArray("unit stage1 0 mm\n") << QStringList{"stage1", "0", "mm"}
                           << QStringList();
    // The text is the rest of the line and needs no quotes: the blank between the words stays,
    // those around the text go.
    QTest::newRow("blanks inside kept")
        << QByteArray("unit stage1 1  micro metre \n") << QStringList{"stage1", "1", "micro metre"}
        << QStringList();
    for (const char *rest : {"stage1 0", "stage1", ""})
        QTest::newRow(*rest ? rest : "nothing")
            << QByteArray("unit ") + rest + "\n"
            << QStringList() << QStringList{QString::fromLatin1(rest)};
}

void TestExtraItems::unitItem()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, held);
    QFETCH(QStringList, bad);
    Config store;
    QVERIFY(readConfigText(store, folder, lines));
    QStringList debug;
    for (const QString &rest : bad)
        debug << QStringLiteral("unit item needs NAME CHANNEL TEXT, ignored : ") + rest;
    const DebugLog log;
    QStringList got;
    for (const UnitItem &item : unitItems(store))
        got << item.driverName << item.channel << item.text;
    QCOMPARE(got, held);
    QCOMPARE(log.lines(), debug);
    expectAllRead(store);
}

// This main creates a QCoreApplication, so the tests need no display. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestExtraItems)
#include "tst_extraitems.moc"

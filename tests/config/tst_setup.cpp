// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "config.h"
#include "configtext.h"
#include "debuglog.h"
#include "setup.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// What a configuration file makes of the window's set-up: which axis each row drives, what the
// rows shown, the limits, the units and the named positions resolve to, and what is reported.
class TestSetup : public QObject
{
    Q_OBJECT

private slots:
    void resolves_data();
    void resolves();
    void tracksMotion_data();
    void tracksMotion();

private:
    QTemporaryDir folder;
};

namespace {

QString axisText(const Setup::Axis &axis)
{
    return QStringLiteral("%1/%2").arg(axis.first).arg(axis.second);
}

// One line per thing the set-up holds, in the order the window builds from them.
QStringList describe(const Setup &setup)
{
    QStringList lines;
    for (const Setup::Controller &controller : setup.controllers)
        lines << QStringLiteral("controller %1 %2").arg(controller.name, controller.address);
    for (qsizetype row = 0; row < setup.rows.size(); ++row) {
        const Setup::Row &each = setup.rows.at(row);
        lines << QStringLiteral("row %1 %2 %3 %4 %5")
                     .arg(row)
                     .arg(axisText(each.axis), each.driverName, each.channel, each.axisName);
    }
    QStringList shown;
    for (const Setup::Row &row : setup.shownRows())
        shown << row.axisName;
    lines << QStringLiteral("shown ") + shown.join(u' ');
    for (const Setup::Limits &limits : setup.limits)
        lines << QStringLiteral("limits %1 %2 to %3 of %4")
                     .arg(axisText(limits.axis))
                     .arg(limits.min)
                     .arg(limits.max)
                     .arg(limits.axisName);
    for (const Setup::Row &row : setup.shownRows()) {
        if (setup.units.contains(row.axis))
            lines << QStringLiteral("unit %1 %2").arg(axisText(row.axis), setup.units[row.axis]);
    }
    for (const Setup::Position &position : setup.positions) {
        QStringList moves;
        for (const Setup::Position::Move &move : position.moves)
            moves << QStringLiteral("%1=%2").arg(axisText(move.axis)).arg(move.value);
        lines << QStringLiteral("position %1: %2").arg(position.label, moves.join(u' '));
    }
    return lines;
}

} // namespace

void TestSetup::resolves_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("reported"); // whole, with the place each names

    const QByteArray two = "lvdriver a 127.0.0.1:7001\nlvdriver b 127.0.0.2\n";
    QTest::newRow("everything resolved")
        << two
               + "channel a 0 X\nchannel b 3 Y\nlimits b 3 -1 2.5\nunit b 3 mm\n"
                 "position Park a 0 1 b 3 -0.5\n"
        << QStringList{"controller a 127.0.0.1:7001",
                       "controller b 127.0.0.2",
                       "row 0 0/1 a 0 X",
                       "row 1 1/4 b 3 Y",
                       "shown X Y",
                       "limits 1/4 -1 to 2.5 of Y",
                       "unit 1/4 mm",
                       "position Park: 0/1=1 1/4=-0.5"}
        << QStringList();
    // The second controller of a name is connected, but every row goes to the first.
    QTest::newRow("a controller named twice")
        << QByteArray("lvdriver a 127.0.0.1\nlvdriver a 127.0.0.2\nchannel a 1 X\n")
        << QStringList{"controller a 127.0.0.1", "controller a 127.0.0.2", "row 0 0/2 a 1 X",
                       "shown X"}
        << QStringList{"lvdriver item names a controller already given, its rows go to the "
                       "first : a 127.0.0.2 [at config.cfg line 2; the first at config.cfg "
                       "line 1]"};
    // A skipped item takes no row of the grid; letter case counts in a controller's name.
    QTest::newRow("channels that name nothing")
        << two
               + "channel A 0 P\nchannel a x Q\nchannel a 1.5 R\nchannel a 4 S\nchannel a -1 T\n"
                 "channel b 2 U\n"
        << QStringList{"controller a 127.0.0.1:7001", "controller b 127.0.0.2", "row 0 1/3 b 2 U",
                       "shown U"}
        << QStringList{
               "channel item names no lvdriver, skipped : A 0 P [at config.cfg line 3]",
               "channel item names no axis 0 to 3, skipped : a x Q [at config.cfg line 4]",
               "channel item names no axis 0 to 3, skipped : a 1.5 R [at config.cfg line 5]",
               "channel item names no axis 0 to 3, skipped : a 4 S [at config.cfg line 6]",
               "channel item names no axis 0 to 3, skipped : a -1 T [at config.cfg line 7]"};
    // The later row takes the axis's widgets: limits, units and positions name it, and the
    // earlier row's grid row stays empty.
    QTest::newRow("an axis placed twice")
        << two
               + "channel a 0 X\nchannel b 0 Z\nchannel a 0 Y\nlimits a 0 0 1\nunit a 0 deg\n"
                 "position Home a 0 0.5\n"
        << QStringList{"controller a 127.0.0.1:7001",
                       "controller b 127.0.0.2",
                       "row 0 0/1 a 0 X",
                       "row 1 1/1 b 0 Z",
                       "row 2 0/1 a 0 Y",
                       "shown Z Y",
                       "limits 0/1 0 to 1 of Y",
                       "unit 0/1 deg",
                       "position Home: 0/1=0.5"}
        << QStringList{"channel item names an axis already placed, it moves to this item's row "
                       ": a 0 Y [at config.cfg line 5]"};
    // Two channel lines that write one axis differently: items name a row as its line writes
    // it, and the first limits and unit of the axis hold whichever line they name.
    QTest::newRow("one axis written two ways")
        << two
               + "channel a 1 X\nchannel a 01 Y\nlimits a 1 0 5\nlimits a 01 -9 9\n"
                 "unit a 01 mm\nunit a 1 um\n"
        << QStringList{"controller a 127.0.0.1:7001",
                       "controller b 127.0.0.2",
                       "row 0 0/2 a 1 X",
                       "row 1 0/2 a 01 Y",
                       "shown Y",
                       "limits 0/2 0 to 5 of X",
                       "unit 0/2 mm"}
        << QStringList{"channel item names an axis already placed, it moves to this item's row "
                       ": a 01 Y [at config.cfg line 4]",
                       "limits item for an axis that has limits already, the first hold : a 01 "
                       "-9 9 [at config.cfg line 6; the first at config.cfg line 5]",
                       "unit item for an axis that has a unit already, the first holds : a 1 um "
                       "[at config.cfg line 8; the first at config.cfg line 7]"};
    QTest::newRow("limits of one point")
        << two + "channel a 0 X\nlimits a 0 2 2\n"
        << QStringList{"controller a 127.0.0.1:7001", "controller b 127.0.0.2", "row 0 0/1 a 0 X",
                       "shown X", "limits 0/1 2 to 2 of X"}
        << QStringList();
    // A position that names one row nobody placed moves nothing at all.
    QTest::newRow("items that name no row")
        << two
               + "channel a 0 X\nlimits a 1 0 1\nunit b 0 mm\nposition Half a 0 1 a 2 1\n"
                 "position Full a 0 2\n"
        << QStringList{"controller a 127.0.0.1:7001", "controller b 127.0.0.2", "row 0 0/1 a 0 X",
                       "shown X", "position Full: 0/1=2"}
        << QStringList{"limits item names no channel line, ignored : a 1 0 1 [at config.cfg line "
                       "4]",
                       "unit item names no channel line, ignored : b 0 mm [at config.cfg line 5]",
                       "position item names no channel line, ignored : Half a 0 1 a 2 1 [at "
                       "config.cfg line 6]"};
}

void TestSetup::resolves()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, setup);
    QFETCH(QStringList, reported);
    Config store;
    QVERIFY(readConfigText(store, folder, lines));
    const DebugLog log;
    QCOMPARE(describe(readSetup(store)), setup);
    QStringList said = log.placed();
    // The places name the file by its path; the tests name it by its name.
    for (QString &line : said)
        line.replace(folder.path() + u'/', QString());
    QCOMPARE(said, reported);
    for (qsizetype i = 0; i < store.itemCount(); ++i)
        QVERIFY2(store.itemWasUsed(i), qPrintable(QString::number(i)));
}

void TestSetup::tracksMotion_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("tracks");

    QTest::newRow("neither") << QByteArray("stop %1ST\n") << false;
    QTest::newRow("polled") << QByteArray("poll 100\n") << true;
    QTest::newRow("served") << QByteArray("tango test 10000\n") << true;
    QTest::newRow("poll 0") << QByteArray("poll 0\n") << false;
}

// Only where positions are asked for anyway is a move followed until it settles.
void TestSetup::tracksMotion()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, tracks);
    Config store;
    QVERIFY(readConfigText(store, folder, lines));
    const DebugLog log;
    QCOMPARE(readSetup(store).tracksMotion(), tracks);
}

QTEST_GUILESS_MAIN(TestSetup)
#include "tst_setup.moc"

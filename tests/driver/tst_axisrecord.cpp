// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The record of one axis, fed sequences of answers and events without a socket: what it keeps
// of each answer, when it is current and when the axis counts as moving.

#include "axisrecord.h"

#include <QTest>

#include <cmath>

namespace {

// One step a line: "P answer" (a position read), "V answer" (a velocity read), "clear",
// "move [target]", "stop", "drop", "pause", "wait MS".
struct Feed
{
    AxisRecord record;
    // Milliseconds on a made-up clock that only the steps advance, so the cases about time need no
    // real waiting.
    qint64 steady = 1000;
    unsigned last = 0; // what the last step changed

    // The clock goes on by 10 ms before each step, so the first step of a fresh feed happens at
    // 1010 and no two readings share a time. A wait adds its own length to that and leaves `last`
    // as it was.
    void step(const QString &line)
    {
        const QString word = line.section(u' ', 0, 0);
        // Everything after the first blank, further blanks included, so a row can feed an answer
        // that itself begins with a blank. For a word alone this is empty, which makes a "move"
        // one without a known target.
        const QString rest = line.section(u' ', 1);
        const QString answer =
            QString(rest).replace(QLatin1String("\\r\\n"), QLatin1String("\r\n"));
        steady += 10;
        if (word == QLatin1String("P"))
            last = record.read(AxisRecord::Position, answer, 1, steady);
        else if (word == QLatin1String("V"))
            last = record.read(AxisRecord::Velocity, answer, 1, steady);
        else if (word == QLatin1String("clear"))
            last = record.clear(AxisRecord::Position);
        else if (word == QLatin1String("move"))
            last = record.moveSent(rest.isEmpty() ? std::nullopt : std::optional(rest.toDouble()),
                                   steady);
        else if (word == QLatin1String("stop"))
            last = record.stopSent();
        else if (word == QLatin1String("drop"))
            last = record.connectionEnded();
        else if (word == QLatin1String("pause"))
            last = record.pollingPaused();
        else if (word == QLatin1String("wait"))
            steady += rest.toLongLong();
        else
            QFAIL(qPrintable(QStringLiteral("no such step: ") + line));
    }
};

} // namespace

// Qt Test runs readings and motion once for each row of the table that the matching _data slot
// fills; changesAreReported has no table and runs once.
class tst_AxisRecord : public QObject
{
    Q_OBJECT

private slots:
    void readings_data();
    void readings();
    void motion_data();
    void motion();
    void changesAreReported();
};

void tst_AxisRecord::readings_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("answer"); // the position's, with \r\n for CR LF
    QTest::addColumn<double>("number");  // NaN: none
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("known"); // a position that a relative move may count from

    const double none = NAN;
    QTest::newRow("nothing read") << QStringList{} << "" << none << false << false;
    QTest::newRow("number") << QStringList{"P 12.5\\r\\n"} << "12.5\\r\\n" << 12.5 << true << true;
    QTest::newRow("number in blanks") << QStringList{"P  -7 \\r\\n"} << " -7 \\r\\n"
                                      << -7.0 << true << true;
    // The newest answer replaces the one before even when it holds no number: the 12.5 must not
    // survive as a position to count from, although the record is current.
    QTest::newRow("no number") << QStringList{"P 12.5\\r\\n", "P ERR\\r\\n"} << "ERR\\r\\n"
                               << none << true << false;
    QTest::newRow("unprintable") << QStringList{"P \x1b[31m12.5\\r\\n"} << "\x1b[31m12.5\\r\\n"
                                 << none << true << false;
    QTest::newRow("infinite") << QStringList{"P inf\\r\\n"} << "inf\\r\\n" << none << true << false;
    // Currency belongs to the whole record: a velocity alone makes it current while the position
    // is still empty.
    QTest::newRow("another reading") << QStringList{"V 10\\r\\n"} << "" << none << true << false;
    // Clearing removes the text and the number but leaves the record current, the reverse of a
    // drop.
    QTest::newRow("emptied") << QStringList{"P 3\\r\\n", "clear"} << "" << none << true << false;
    // The text stays for the operator to read, greyed; no move may count from it.
    QTest::newRow("drop") << QStringList{"P 3\\r\\n", "drop"} << "3\\r\\n" << 3.0 << false << false;
    QTest::newRow("pause") << QStringList{"P 3\\r\\n", "pause"} << "3\\r\\n"
                           << 3.0 << false << false;
    QTest::newRow("read again after a drop")
        << QStringList{"P 3\\r\\n", "drop", "P 4\\r\\n"} << "4\\r\\n"
        << 4.0 << true << true;
}

void tst_AxisRecord::readings()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, answer);
    QFETCH(double, number);
    QFETCH(bool, current);
    QFETCH(bool, known);
    Feed feed;
    for (const QString &step : std::as_const(steps))
        feed.step(step);
    const AxisRecord &record = feed.record;
    QCOMPARE(record.position().answer,
             answer.replace(QLatin1String("\\r\\n"), QLatin1String("\r\n")));
    // Whether there is a number is compared first, with NaN in the row standing for an empty
    // optional; only then may the value be dereferenced.
    QCOMPARE(record.position().number.has_value(), !std::isnan(number));
    if (record.position().number)
        QCOMPARE(*record.position().number, number);
    QCOMPARE(record.current(), current);
    QCOMPARE(record.knownPosition().has_value(), known);
}

void tst_AxisRecord::motion_data()
{
    QTest::addColumn<bool>("tracks");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("moving");

    QTest::newRow("from the moment it goes") << true << QStringList{"P 0", "move 5"} << true;
    QTest::newRow("not tracked") << false << QStringList{"P 0", "move 5", "P 2"} << false;
    QTest::newRow("on its way") << true << QStringList{"P 0", "move 5", "P 2", "P 4"} << true;
    // A move ends at the second of two equal positions in a row read after it was sent: 2, 5, 5
    // ends it, while 2, 4 does not.
    QTest::newRow("arrived") << true << QStringList{"P 0", "move 5", "P 2", "P 5", "P 5"} << false;
    QTest::newRow("one alike is not two") << true << QStringList{"P 0", "move 5", "P 5"} << true;
    // Two equal positions do not end the move while they are still the starting one and the target
    // lies elsewhere, since the axis may not have set off yet.
    QTest::newRow("slow to start") << true << QStringList{"P 0", "move 5", "P 0", "P 0"} << true;
    QTest::newRow("already there") << true << QStringList{"P 5", "move 5", "P 5", "P 5"} << false;
    // The target has more digits than the answer: 1.2345678 is 1.23457 in six digits, so the axis
    // counts as already there. An exact comparison would take it for one that has not started.
    QTest::newRow("there in six digits")
        << true << QStringList{"P 1.23457", "move 1.2345678", "P 1.23457", "P 1.23457"} << false;
    // The target need not be reached: 3 twice is neither the start nor the target, and still ends
    // the move.
    QTest::newRow("stopped short by the controller")
        << true << QStringList{"P 0", "move 5", "P 3", "P 3"} << false;
    // Without a number before the move there is no start to compare with, so two equal positions
    // are enough.
    QTest::newRow("from an unknown position")
        << true << QStringList{"P ERR", "move 5", "P 2", "P 2"} << false;
    // An answer without a number breaks the pair, so the 5 after it counts as the first again.
    QTest::newRow("no number between")
        << true << QStringList{"P 0", "move 5", "P 5", "P ERR", "P 5"} << true;
    QTest::newRow("two alike after no number")
        << true << QStringList{"P 0", "move 5", "P 5", "P ERR", "P 5", "P 5"} << false;
    QTest::newRow("positions before the move do not count")
        << true << QStringList{"P 5", "P 5", "move 9", "P 5"} << true;
    QTest::newRow("a new move starts again")
        << true << QStringList{"P 0", "move 5", "P 5", "move 9", "P 5"} << true;
    QTest::newRow("stop") << true << QStringList{"P 0", "move 5", "P 2", "stop"} << false;
    QTest::newRow("drop") << true << QStringList{"P 0", "move 5", "drop"} << false;
    QTest::newRow("pause") << true << QStringList{"P 0", "move 5", "pause"} << false;
    // The last position comes 60030 ms after the move, and the axis no longer counts as moving
    // although 1 and 2 differ. In the next row it comes after 59030 ms and the move still holds.
    QTest::newRow("not settled in time")
        << true << QStringList{"P 0", "move 5", "P 1", "wait 60000", "P 2"} << false;
    QTest::newRow("settling in time")
        << true << QStringList{"P 0", "move 5", "P 1", "wait 59000", "P 2"} << true;
    // Moved by something else: while positions in a row differ.
    QTest::newRow("moved by another") << true << QStringList{"P 0", "P 1"} << true;
    QTest::newRow("moved by another, at rest") << true << QStringList{"P 0", "P 1", "P 1"} << false;
    QTest::newRow("moved by another, not tracked") << false << QStringList{"P 0", "P 1"} << false;
    // Clearing also forgets the position to compare with, so 0 and 1 are not seen as a change.
    QTest::newRow("a reading between no motion")
        << true << QStringList{"P 0", "clear", "P 1"} << false;
}

void tst_AxisRecord::motion()
{
    QFETCH(bool, tracks);
    QFETCH(QStringList, steps);
    QFETCH(bool, moving);
    Feed feed;
    // Set before the first step, because the moves and positions that follow are judged by it.
    feed.record.setTracksMotion(tracks);
    for (const QString &step : std::as_const(steps))
        feed.step(step);
    QCOMPARE(feed.record.moving(), moving);
}

// A reading that comes is always news (its time), the same text or not; motion and currency
// are told when they change only.
void tst_AxisRecord::changesAreReported()
{
    Feed feed;
    feed.record.setTracksMotion(true);
    feed.step("P 0");
    QCOMPARE(feed.last, unsigned(AxisRecord::Position | AxisRecord::Currency));
    feed.step("P 0");
    QCOMPARE(feed.last, unsigned(AxisRecord::Position));
    feed.step("move 5");
    QCOMPARE(feed.last, unsigned(AxisRecord::Motion));
    // The axis is already moving, so a second move changes nothing that is reported, though its
    // target is now 6.
    feed.step("move 6");
    QCOMPARE(feed.last, 0u);
    // The first 6 leaves the move open; the second completes the pair, so its result carries the
    // end of the motion together with the reading.
    feed.step("P 6");
    feed.step("P 6");
    QCOMPARE(feed.last, unsigned(AxisRecord::Position | AxisRecord::Motion));
    // The motion has already ended, so the drop reports the loss of currency alone, and a second
    // drop has nothing left to change.
    feed.step("drop");
    QCOMPARE(feed.last, unsigned(AxisRecord::Currency));
    feed.step("drop");
    QCOMPARE(feed.last, 0u);
}

QTEST_GUILESS_MAIN(tst_AxisRecord)
#include "tst_axisrecord.moc"

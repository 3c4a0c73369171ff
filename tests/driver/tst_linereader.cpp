// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Bytes into lines, without a socket: each case is a sequence of pieces with the time each came,
// and the lines that must come out of them.

#include "linereader.h"

#include <QByteArrayList>
#include <QTest>

namespace {

struct Piece
{
    qint64 at; // ms
    QByteArray bytes;
};

using Pieces = QList<Piece>;

// Feeds every piece at its time, ends what a lone CR ended once the last piece is `settle` ms
// old, and gives back the lines with a '+N' after those that lost N bytes to the limit.
QByteArrayList linesOf(const Pieces &pieces, qint64 settle)
{
    LineReader reader;
    qint64 last = 0;
    for (const Piece &piece : pieces) {
        reader.feed(piece.bytes, piece.at);
        last = piece.at;
    }
    reader.expire(last + settle);
    QByteArrayList lines;
    while (reader.hasLine()) {
        const LineReader::Line line = reader.takeLine();
        lines << (line.dropped ? line.bytes.right(4) + '+' + QByteArray::number(line.dropped)
                               : line.bytes);
    }
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(Pieces)

class tst_LineReader : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void staleAndLate();
    void closeEndsALoneCr();
};

void tst_LineReader::lines_data()
{
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<qint64>("settle"); // ms after the last piece
    QTest::addColumn<QByteArrayList>("expected");

    const qint64 grace = LineReader::lineEndGrace.count();
    QTest::newRow("CR LF") << Pieces{{0, "12.5\r\n"}} << qint64(0) << QByteArrayList{"12.5\r\n"};
    QTest::newRow("LF alone") << Pieces{{0, "12.5\n"}} << qint64(0) << QByteArrayList{"12.5\n"};
    QTest::newRow("two lines in one piece")
        << Pieces{{0, "OK\r\n0\r\n"}} << qint64(0) << QByteArrayList{"OK\r\n", "0\r\n"};
    QTest::newRow("line in single bytes") << Pieces{{0, "1"}, {5, "2"}, {10, "\r"}, {15, "\n"}}
                                          << qint64(0) << QByteArrayList{"12\r\n"};
    QTest::newRow("half a line is no line")
        << Pieces{{0, "STATUS "}} << qint64(5000) << QByteArrayList{};
    QTest::newRow("half arrived, then the rest")
        << Pieces{{0, "STATUS "}, {3, "DONE\r\n12.5\r\n"}} << qint64(0)
        << QByteArrayList{"STATUS DONE\r\n", "12.5\r\n"};
    QTest::newRow("CR, LF within the grace")
        << Pieces{{0, "5\r"}, {grace - 1, "\n"}} << qint64(0) << QByteArrayList{"5\r\n"};
    QTest::newRow("lone CR waits for its grace")
        << Pieces{{0, "5\r"}} << grace - 1 << QByteArrayList{};
    QTest::newRow("lone CR ends its line at the grace")
        << Pieces{{0, "5\r"}} << grace << QByteArrayList{"5\r"};
    // The LF belongs to the line the CR ended: no empty line.
    QTest::newRow("LF after the grace")
        << Pieces{{0, "5\r"}, {grace + 30, "\n"}} << qint64(0) << QByteArrayList{"5\r"};
    QTest::newRow("LF after the grace, then a line") << Pieces{{0, "5\r"}, {grace + 30, "\n6\r\n"}}
                                                     << qint64(0) << QByteArrayList{"5\r", "6\r\n"};
    QTest::newRow("CR then text ends the line")
        << Pieces{{0, "5\r6\r\n"}} << qint64(0) << QByteArrayList{"5\r", "6\r\n"};
    QTest::newRow("CR-only lines")
        << Pieces{{0, "1\r2\r"}} << grace << QByteArrayList{"1\r", "2\r"};
    QTest::newRow("CR CR LF") << Pieces{{0, "1\r\r\n"}} << qint64(0)
                              << QByteArrayList{"1\r", "\r\n"};
    QTest::newRow("empty lines") << Pieces{{0, "\r\n\n"}} << qint64(0)
                                 << QByteArrayList{"\r\n", "\n"};
    const qsizetype limit = LineReader::lineLimit;
    QTest::newRow("at the limit") << Pieces{{0, QByteArray(limit - 1, '#') + '\n'}} << qint64(0)
                                  << QByteArrayList{QByteArray(limit - 1, '#') + '\n'};
    // Past the limit only the count is kept; an LF after a CR still ends the line as its own.
    QTest::newRow("past the limit") << Pieces{{0, QByteArray(limit + 10, '#') + "\r\n"}}
                                    << qint64(0) << QByteArrayList{"###\n+11"};
    QTest::newRow("past the limit, then a line")
        << Pieces{{0, QByteArray(limit, '#')}, {1, "##\n0\r\n"}} << qint64(0)
        << QByteArrayList{"####+3", "0\r\n"};
}

void tst_LineReader::lines()
{
    QFETCH(Pieces, pieces);
    QFETCH(qint64, settle);
    QFETCH(QByteArrayList, expected);
    QCOMPARE(linesOf(pieces, settle), expected);
}

// What has begun before a command goes out is marked as not its answer; what is under way when
// an exchange ends without an answer is marked late.
void tst_LineReader::staleAndLate()
{
    LineReader reader;
    reader.feed("GREETING\r\nHALF", 0);
    QVERIFY(reader.midLine());
    reader.markStale();
    reader.feed(" LINE\r\n0\r\n", 1);
    QCOMPARE(reader.lines().size(), size_t(3));
    QVERIFY(reader.lines().at(0).stale);
    QVERIFY(reader.lines().at(1).stale); // began before the mark, ended after it
    QVERIFY(!reader.lines().at(2).stale);
    while (reader.hasLine())
        reader.takeLine();

    reader.feed("12.", 2);
    reader.markUnfinished(true);
    reader.feed("5\r\n", 3);
    const LineReader::Line late = reader.takeLine();
    QCOMPARE(late.bytes, QByteArray("12.5\r\n"));
    QVERIFY(late.stale && late.late);

    // A CR waiting for its LF ends its line at the mark: what follows begins anew.
    reader.feed("7\r", 4);
    reader.markStale();
    reader.feed("\n8\r\n", 5);
    QCOMPARE(reader.takeLine().bytes, QByteArray("7\r"));
    QCOMPARE(reader.takeLine().bytes, QByteArray("8\r\n"));
    QVERIFY(!reader.hasLine());
}

void tst_LineReader::closeEndsALoneCr()
{
    LineReader reader;
    reader.feed("12.5\r", 0);
    QVERIFY(reader.crPending());
    QCOMPARE(reader.crDue(), qint64(LineReader::lineEndGrace.count()));
    reader.close();
    QVERIFY(!reader.crPending());
    QCOMPARE(reader.takeLine().bytes, QByteArray("12.5\r"));
    // A line without any line end is no line, closed or not.
    reader.feed("13", 1);
    reader.close();
    QVERIFY(!reader.hasLine());
}

QTEST_GUILESS_MAIN(tst_LineReader)
#include "tst_linereader.moc"

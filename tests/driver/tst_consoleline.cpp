// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the travel limits make of a console line: exactly one move they can check, a move
// whose value is no number, a line that may move an axis in a way they cannot check, or none.

#include "consoleline.h"

#include <QTest>

// Lets the enum be a column type of the data table, which stores its cells by Qt metatype.
Q_DECLARE_METATYPE(ConsoleMove::Kind)

class tst_ConsoleLine : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
};

void tst_ConsoleLine::read_data()
{
    using Kind = ConsoleMove::Kind;
    QTest::addColumn<QString>("line");
    QTest::addColumn<Kind>("kind");
    // An axis of 0 means that only the kind is checked, so the other columns of such a row are
    // mere fillers.
    QTest::addColumn<int>("axis");
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<double>("value");

    QTest::newRow("absolute") << "1PA60" << Kind::Move << 1 << true << 60.0;
    QTest::newRow("relative, negative") << "4PR-2.5" << Kind::Move << 4 << false << -2.5;
    QTest::newRow("any letter case") << "2pA1e3" << Kind::Move << 2 << true << 1000.0;
    QTest::newRow("point first") << "3PR.5" << Kind::Move << 3 << false << 0.5;
    QTest::newRow("point last") << "3PR5." << Kind::Move << 3 << false << 5.0;
    QTest::newRow("leading zeros of the value") << "1PA007" << Kind::Move << 1 << true << 7.0;

    // The axis and the kind of move are still expected when the value is no number; the 0.0 is not
    // compared.
    QTest::newRow("no number") << "1PAx" << Kind::NotANumber << 1 << true << 0.0;
    QTest::newRow("nothing after") << "1PR" << Kind::NotANumber << 1 << false << 0.0;
    QTest::newRow("half an exponent") << "1PA1e" << Kind::NotANumber << 1 << true << 0.0;

    // What some controller may still read as a move.
    QTest::newRow("blanks between") << "1 PA 60" << Kind::Unreadable << 0 << false << 0.0;
    QTest::newRow("blank before") << " 1PA60" << Kind::Unreadable << 0 << false << 0.0;
    // The part before the value was read, so axis 1 is expected here, unlike in the row above,
    // where the blank comes first.
    QTest::newRow("blank after") << "1PA60 " << Kind::Unreadable << 1 << true << 0.0;
    QTest::newRow("blank in the value") << "1PA 60" << Kind::Unreadable << 1 << true << 0.0;
    QTest::newRow("leading zero of the axis") << "01PA60" << Kind::Unreadable << 0 << false << 0.0;
    // Taking only the first command would pass this as a move of axis 3 to 0 and leave the move of
    // axis 1 unchecked.
    QTest::newRow("two commands") << "3PA0;1PA60" << Kind::Unreadable << 3 << true << 0.0;
    QTest::newRow("two commands, comma") << "3PA0,1PA60" << Kind::Unreadable << 3 << true << 0.0;
    // The line begins with a velocity, which alone would be no move, but the move behind it keeps
    // it from counting as none.
    QTest::newRow("second command first") << "1VA5;1PA60" << Kind::Unreadable << 0 << false << 0.0;
    QTest::newRow("plus sign") << "1PA+60" << Kind::Unreadable << 1 << true << 0.0;
    // Unlike the "x" above, this counts as unreadable and not as a missing number.
    QTest::newRow("infinity") << "1PAinf" << Kind::Unreadable << 1 << true << 0.0;
    QTest::newRow("axis 5") << "5PA60" << Kind::Unreadable << 0 << false << 0.0;
    QTest::newRow("lower case, blanks") << "1 pr 5" << Kind::Unreadable << 0 << false << 0.0;

    QTest::newRow("query") << "1TP?" << Kind::None << 0 << false << 0.0;
    QTest::newRow("velocity") << "1VA60" << Kind::None << 0 << false << 0.0;
    QTest::newRow("empty") << "" << Kind::None << 0 << false << 0.0;
}

void tst_ConsoleLine::read()
{
    QFETCH(QString, line);
    QFETCH(ConsoleMove::Kind, kind);
    QFETCH(int, axis);
    QFETCH(bool, absolute);
    QFETCH(double, value);
    const ConsoleMove read = readConsoleMove(line);
    QCOMPARE(read.kind, kind);
    // These rows make no claim about the axis, the direction or the value, so the comparison ends
    // with the kind.
    if (kind == ConsoleMove::Kind::None || axis == 0)
        return;
    QCOMPARE(read.axis, axis);
    QCOMPARE(read.absolute, absolute);
    // Only a move that was fully read has a value to rely on.
    if (kind == ConsoleMove::Kind::Move)
        QCOMPARE(read.value, value);
}

QTEST_GUILESS_MAIN(tst_ConsoleLine)
#include "tst_consoleline.moc"

// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The verdict of the travel limits on a move: its end counted from the position read and from
// the target sent, which differ while an axis travels; and the notes of every route's refusal.

#include "consoleline.h"
#include "travellimits.h"

#include <QTest>

#include <cmath>

Q_DECLARE_METATYPE(TravelLimits::Verdict)

class tst_TravelLimits : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
    void onlySoundLimitsAreSet_data();
    void onlySoundLimitsAreSet();
    void consoleLineNotes_data();
    void consoleLineNotes();
    void breach_data();
    void breach();
};

namespace {

std::optional<double> known(double value)
{
    return std::isnan(value) ? std::nullopt : std::optional<double>(value);
}

const double none = std::nan("");

} // namespace

void tst_TravelLimits::check_data()
{
    using Verdict = TravelLimits::Verdict;
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<double>("sent");
    QTest::addColumn<double>("position"); // NaN: not known
    QTest::addColumn<double>("target");   // NaN: none sent
    QTest::addColumn<Verdict>("verdict");

    // Limits -10 to 50.
    QTest::newRow("absolute inside") << true << 50.0 << none << none << Verdict::Holds;
    QTest::newRow("absolute at the bottom") << true << -10.0 << none << none << Verdict::Holds;
    QTest::newRow("absolute above") << true << 50.001 << 0.0 << 0.0 << Verdict::Outside;
    QTest::newRow("absolute below") << true << -10.5 << 0.0 << none << Verdict::Outside;
    QTest::newRow("relative inside") << false << 20.0 << 10.0 << none << Verdict::Holds;
    QTest::newRow("relative to the top") << false << 40.0 << 10.0 << 10.0 << Verdict::Holds;
    QTest::newRow("relative above") << false << 41.0 << 10.0 << none << Verdict::Outside;
    QTest::newRow("relative back below") << false << -21.0 << 10.0 << none << Verdict::Outside;
    QTest::newRow("relative back inside") << false << -20.0 << 10.0 << none << Verdict::Holds;
    QTest::newRow("position unknown") << false << 1.0 << none << 0.0 << Verdict::PositionUnknown;
    // On its way from 0 to 45: read at 5, counting from the target would reach 85.
    QTest::newRow("travelling, from the target")
        << false << 40.0 << 5.0 << 45.0 << Verdict::Outside;
    // On its way back from 45 to 0: read at 40, counting from the position would reach 60.
    QTest::newRow("travelling, from the position")
        << false << 20.0 << 40.0 << 0.0 << Verdict::Outside;
    QTest::newRow("travelling, both inside") << false << 4.0 << 5.0 << 45.0 << Verdict::Holds;
    QTest::newRow("travelling back, below from the target")
        << false << -15.0 << 20.0 << 0.0 << Verdict::Outside;
}

void tst_TravelLimits::check()
{
    QFETCH(bool, absolute);
    QFETCH(double, sent);
    QFETCH(double, position);
    QFETCH(double, target);
    QFETCH(TravelLimits::Verdict, verdict);
    const TravelLimits limits{-10, 50, QStringLiteral("X")};
    QCOMPARE(limits.check(absolute, sent, known(position), known(target)), verdict);
}

void tst_TravelLimits::onlySoundLimitsAreSet_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<bool>("held");

    QTest::newRow("a range") << 2 << -1.0 << 1.0 << true;
    QTest::newRow("one point") << 2 << 3.0 << 3.0 << true;
    QTest::newRow("MIN above MAX") << 2 << 3.0 << 2.0 << false;
    QTest::newRow("axis 0") << 0 << -1.0 << 1.0 << false;
    QTest::newRow("axis 5") << 5 << -1.0 << 1.0 << false;
}

void tst_TravelLimits::onlySoundLimitsAreSet()
{
    QFETCH(int, axis);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(bool, held);
    AxesLimits limits;
    limits.set(axis, min, max, QStringLiteral("Y"));
    QCOMPARE(limits.any(), held);
    QCOMPARE(limits.of(axis).has_value(), held);
    if (held)
        QCOMPARE(limits.of(axis)->axisName, QStringLiteral("Y"));
}

void tst_TravelLimits::consoleLineNotes_data()
{
    QTest::addColumn<bool>("limited"); // axis 1, X, within -10 to 50; never axis 3
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("position"); // of the line's axis; NaN: not known
    QTest::addColumn<double>("target");   // sent last; NaN: none
    QTest::addColumn<QString>("note");    // empty: it goes out

    const QString outside = QStringLiteral("Not sent, outside the limits -10 to 50 of X: ");
    QTest::newRow("absolute within") << true << "1PA50" << none << none << QString();
    QTest::newRow("absolute outside") << true << "1pa60" << none << none << outside + "1pa60\n";
    QTest::newRow("relative, position unknown")
        << true << "1PR5" << none << 0.0 << "Not sent, position unknown and X has limits: 1PR5\n";
    QTest::newRow("relative within") << true << "1PR5" << 40.0 << none << QString();
    QTest::newRow("relative past the top") << true << "1PR5" << 48.0 << none << outside + "1PR5\n";
    QTest::newRow("relative past it from the target")
        << true << "1PR5" << 40.0 << 48.0 << outside + "1PR5\n";
    QTest::newRow("relative back past the bottom")
        << true << "1PR-5" << -6.0 << none << outside + "1PR-5\n";
    QTest::newRow("not a number") << true << "1PAx" << 0.0 << none
                                  << "Not sent, X has limits and \"x\" is not a number: 1PAx\n";
    QTest::newRow("not a number, axis without limits")
        << true << "3PAx" << 0.0 << none << QString();
    QTest::newRow("axis without limits") << true << "3PA1000" << none << none << QString();
    QTest::newRow("two moves") << true << "3PA1;1PA99" << none << none
                               << "Not sent, a move the limits cannot check: 3PA1;1PA99\n";
    QTest::newRow("two moves, no limits anywhere")
        << false << "3PA1;1PA99" << none << none << QString();
    QTest::newRow("no move") << true << "1TP?" << none << none << QString();
    // The note quotes the line as the pane quotes controller text.
    QTest::newRow("quoted") << true << "1PA60\t" << none << none
                            << "Not sent, a move the limits cannot check: 1PA60\\t\n";
}

// The console line is held to the limits as a row's move is; what it may move in a way nobody
// can check goes out only where no axis has limits.
void tst_TravelLimits::consoleLineNotes()
{
    QFETCH(bool, limited);
    QFETCH(QString, line);
    QFETCH(double, position);
    QFETCH(double, target);
    QFETCH(QString, note);
    AxesLimits limits;
    if (limited)
        limits.set(1, -10, 50, QStringLiteral("X"));
    const ConsoleMove typed = readConsoleMove(line);
    QCOMPARE(limits.consoleRefusal(typed, {known(position), known(target)}, line), note);
}

void tst_TravelLimits::breach_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<double>("sent");
    QTest::addColumn<QString>("breach");

    QTest::newRow("within") << 1 << 50.0 << QString();
    QTest::newRow("above") << 1 << 50.5 << "X within -10 to 50";
    QTest::newRow("below") << 1 << -11.0 << "X within -10 to 50";
    QTest::newRow("axis without limits") << 2 << 1e9 << QString();
}

// What a named position that must not go says of the axis that stops it.
void tst_TravelLimits::breach()
{
    QFETCH(int, axis);
    QFETCH(double, sent);
    QFETCH(QString, breach);
    AxesLimits limits;
    limits.set(1, -10, 50, QStringLiteral("X"));
    QCOMPARE(limits.breach(axis, sent), breach);
}

QTEST_GUILESS_MAIN(tst_TravelLimits)
#include "tst_travellimits.moc"

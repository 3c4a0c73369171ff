// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The verdict of the travel limits on a move: its end counted from the position read and from
// the target sent, which differ while an axis travels.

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
};

void tst_TravelLimits::check_data()
{
    using Verdict = TravelLimits::Verdict;
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<double>("sent");
    QTest::addColumn<double>("position"); // NaN: not known
    QTest::addColumn<double>("target");   // NaN: none sent
    QTest::addColumn<Verdict>("verdict");

    const double none = NAN;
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
    const auto known = [](double value) {
        return std::isnan(value) ? std::nullopt : std::optional<double>(value);
    };
    QCOMPARE(limits.check(absolute, sent, known(position), known(target)), verdict);
}

QTEST_GUILESS_MAIN(tst_TravelLimits)
#include "tst_travellimits.moc"

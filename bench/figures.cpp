// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "figures.h"

#include <QStringList>

#include <cmath>
#include <cstdio>

namespace {

// Picks the largest unit in which the value reaches 1, so 0.0025 s becomes "2.500 ms" and 1536
// bytes "1.5 KiB". Units are chosen by magnitude, so a negative difference keeps its sign and
// still gets a fitting unit.
QString format(double value, Quantity quantity)
{
    if (!std::isfinite(value))
        return QStringLiteral("n/a");
    const double magnitude = std::abs(value);
    if (quantity == Quantity::Bytes) {
        if (magnitude >= 1024.0 * 1024.0)
            return QString::number(value / (1024.0 * 1024.0), 'f', 2) + QStringLiteral(" MiB");
        if (magnitude >= 1024.0)
            return QString::number(value / 1024.0, 'f', 1) + QStringLiteral(" KiB");
        return QString::number(value, 'f', 0) + QStringLiteral(" B");
    }
    if (magnitude >= 1.0)
        return QString::number(value, 'f', 3) + QStringLiteral(" s");
    if (magnitude >= 1e-3)
        return QString::number(value * 1e3, 'f', 3) + QStringLiteral(" ms");
    if (magnitude >= 1e-6)
        return QString::number(value * 1e6, 'f', 2) + QStringLiteral(" us");
    // Zero ends up here too and is shown as "0 ns".
    return QString::number(value * 1e9, 'f', 0) + QStringLiteral(" ns");
}

// A baseline of zero or less gives "n/a" instead of a division, and so does NaN, which fails the
// comparison.
QString ratioText(double measured, double baseline)
{
    return baseline > 0 ? QString::number(measured / baseline, 'f', 3) : QStringLiteral("n/a");
}

void print(const QString &name, double measured, double baseline, Quantity quantity,
           const QString &ratio, const QString &goal, const QString &verdict)
{
    // Seven fields separated by tabs. The share reports below build their own lines in this same
    // order, so a change of columns has to be made in each of them.
    const QString line = QStringList{QStringLiteral("FIGURE"),
                                     name,
                                     format(measured, quantity),
                                     format(baseline, quantity),
                                     ratio,
                                     goal,
                                     verdict}
                             .join(u'\t');
    std::printf("%s\n", line.toUtf8().constData());
    // Stdout is block-buffered when it goes to a pipe or a file; flushing makes each figure
    // available as soon as it is known.
    std::fflush(stdout);
}

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

} // namespace

void reportRatio(const QString &name, double measured, double baseline, Quantity quantity,
                 double limit)
{
    // Without a positive baseline the goal counts as missed, matching the "n/a" in the ratio
    // column. With 0.020 s against 0.016 s the ratio is 1.25, which meets a limit of 1.3.
    const bool met = baseline > 0 && measured / baseline <= limit;
    print(name, measured, baseline, quantity, ratioText(measured, baseline),
          QStringLiteral("ratio <= %1").arg(limit), verdict(met));
}

void reportExcess(const QString &name, double measured, double baseline, Quantity quantity,
                  double limit)
{
    // The goal is on the difference, so a baseline of zero is fine here. With 4 ms against 1 ms
    // and a limit of 5 ms, the excess of 3 ms is met although the ratio column shows 4.000.
    const bool met = measured - baseline <= limit;
    print(name, measured, baseline, quantity, ratioText(measured, baseline),
          QStringLiteral("<= baseline + %1").arg(format(limit, quantity)), verdict(met));
}

void reportOnly(const QString &name, double measured, double baseline, Quantity quantity)
{
    // The dash fills the verdict column, so the line keeps its seven fields.
    print(name, measured, baseline, quantity, ratioText(measured, baseline),
          QStringLiteral("none, reported"), QStringLiteral("-"));
}

void reportAtLeast(const QString &name, double measured, double baseline, double limit)
{
    // More is better here, so the comparison is the reverse of reportRatio(); a baseline that is
    // not positive is still a miss.
    const bool met = baseline > 0 && measured / baseline >= limit;
    // Formats exactly as percent() below does; a change to one needs the same change in the other.
    const auto percent = [](double share) {
        return std::isfinite(share) ? QString::number(share * 100, 'f', 2) + QStringLiteral(" %")
                                    : QStringLiteral("n/a");
    };
    const QString line = QStringList{QStringLiteral("FIGURE"),
                                     name,
                                     percent(measured),
                                     percent(baseline),
                                     ratioText(measured, baseline),
                                     QStringLiteral("ratio >= %1").arg(limit),
                                     verdict(met)}
                             .join(u'\t');
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Turns a share into percent with two decimals, 0.0215 into "2.15 %". Shares above 1 or below 0
// are not clamped.
static QString percent(double share)
{
    return std::isfinite(share) ? QString::number(share * 100, 'f', 2) + QStringLiteral(" %")
                                : QStringLiteral("n/a");
}

void reportShareOnly(const QString &name, double measured, double baseline)
{
    const QString line = QStringList{QStringLiteral("FIGURE"),
                                     name,
                                     percent(measured),
                                     percent(baseline),
                                     ratioText(measured, baseline),
                                     QStringLiteral("none, reported"),
                                     QStringLiteral("-")}
                             .join(u'\t');
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Only `measured` decides the verdict: 0.95 against a minimum of 0.9 is met whatever the baseline,
// which serves the ratio column alone.
void reportShareAtLeast(const QString &name, double measured, double baseline, double minimum)
{
    const QString line = QStringList{QStringLiteral("FIGURE"),
                                     name,
                                     percent(measured),
                                     percent(baseline),
                                     ratioText(measured, baseline),
                                     QStringLiteral(">= %1").arg(percent(minimum)),
                                     verdict(measured >= minimum)}
                             .join(u'\t');
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// `limit` is added to the baseline as percentage points, not as a fraction of it: with a baseline
// of 0.01 and a limit of 0.02, a share of 0.025 is met, since it lies 0.015 above.
void reportShareExcess(const QString &name, double measured, double baseline, double limit)
{
    const QString line = QStringList{QStringLiteral("FIGURE"),
                                     name,
                                     percent(measured),
                                     percent(baseline),
                                     ratioText(measured, baseline),
                                     QStringLiteral("<= baseline + %1").arg(percent(limit)),
                                     verdict(measured - baseline <= limit)}
                             .join(u'\t');
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// `measured` may itself be a difference, as in the round-trip benchmark: 400 us less 300 us gives
// 100 us, met under a limit of 150 us, with a ratio of 0.333 to the baseline of 300 us. A negative
// difference is met as well.
void reportAtMost(const QString &name, double measured, double baseline, Quantity quantity,
                  double limit)
{
    print(name, measured, baseline, quantity, ratioText(measured, baseline),
          QStringLiteral("<= %1").arg(format(limit, quantity)), verdict(measured <= limit));
}

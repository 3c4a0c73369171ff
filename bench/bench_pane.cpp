// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Console pane: what one more message costs when the pane already holds 100,000 of them, beside
// what it costs at 1,000. Two panels are shown side by side, one filled to each length, and
// their appends are timed in turn, so that both see the machine's same quiet and busy moments.
// Two figures: the public slot newMsg alone, and with the event processing that follows it in
// the program (layout, scrolling and painting of the shown pane), which would otherwise hide a
// slot that grows with the pane behind the cost of painting.

#include "figures.h"
#include "showwindow.h"

#include "lvdriverui.h"

#include <QApplication>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int nearLength = 1000;
constexpr int farLength = 100000;
// Appends timed around each length: half before it, half after.
constexpr int window = 200;

// The messages of one exchange as the controller link emits them: the command, then the answer.
QString message(int n)
{
    return n % 2 == 0 ? QStringLiteral("1TP?") : QStringLiteral("12.5\r\n");
}

struct Append
{
    double slot = 0;       // newMsg alone
    double withEvents = 0; // newMsg and the events it leaves
};

Append append(LvDriverUi &pane, int n)
{
    const auto start = Clock::now();
    pane.newMsg(message(n));
    const auto inserted = Clock::now();
    QCoreApplication::processEvents();
    const auto end = Clock::now();
    return {std::chrono::duration<double>(inserted - start).count(),
            std::chrono::duration<double>(end - start).count()};
}

double median(std::vector<double> values)
{
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    LvDriverUi nearPane;
    LvDriverUi farPane;
    nearPane.setWindowTitle(QStringLiteral("1,000 messages"));
    farPane.setWindowTitle(QStringLiteral("100,000 messages"));
    if (!showAndPaint(nearPane) || !showAndPaint(farPane)) {
        std::fprintf(stderr, "the panels were not painted\n");
        return 1;
    }

    // Filled as the program fills them, with the events of every message handled.
    int nearCount = 0;
    int farCount = 0;
    while (nearCount < nearLength - window / 2)
        append(nearPane, ++nearCount);
    while (farCount < farLength - window / 2)
        append(farPane, ++farCount);

    std::vector<double> nearSlot, farSlot, nearEvents, farEvents;
    for (int i = 0; i < window; ++i) {
        const Append nearAppend = append(nearPane, ++nearCount);
        const Append farAppend = append(farPane, ++farCount);
        nearSlot.push_back(nearAppend.slot);
        farSlot.push_back(farAppend.slot);
        nearEvents.push_back(nearAppend.withEvents);
        farEvents.push_back(farAppend.withEvents);
    }
    std::fprintf(stderr, "pane lengths after the run: %d and %d messages\n", nearCount, farCount);

    reportRatio(QStringLiteral("console pane, newMsg at message 100,000 against 1,000"),
                median(farSlot), median(nearSlot), Quantity::Seconds, 2);
    reportRatio(QStringLiteral("console pane, newMsg and its events at 100,000 against 1,000"),
                median(farEvents), median(nearEvents), Quantity::Seconds, 2);
    return 0;
}

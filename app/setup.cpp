// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "setup.h"

#include "config.h"
#include "items.h"
#include "logtext.h"
#include "lvdriver.h"
#include "problems.h"

#include <QSet>

#include <algorithm>

namespace {

// Turns each lvdriver item into one entry of setup.controllers, a repeated name included. Must run
// before readRows, whose rows store indexes into this list.
void readControllers(Config &store, Setup &setup)
{
    // Both lists are walked with one index: places.at(item) has to be where the text
    // rests.at(item) was written.
    const QStringList places = store.places(QStringLiteral("lvdriver"));
    const QStringList rests = store.values(QStringLiteral("lvdriver"));
    QHash<QString, QString> firstPlaceOf; // by controller name
    for (qsizetype item = 0; item < rests.size(); ++item) {
        const QString &rest = rests.at(item);
        const Problems::At at(places.at(item));
        Setup::Controller controller;
        // The inner call runs first: it fills the name and hands what is left of the item to the
        // outer call, which fills the address.
        nextItem(nextItem(rest, controller.name), controller.address);
        // Rows go to the first controller of a name; the second would only be connected.
        if (const auto first = firstPlaceOf.constFind(controller.name);
            first != firstPlaceOf.cend())
            problems.report(
                QStringLiteral("lvdriver item names a controller already given, its "
                               "rows go to the first : ")
                    + logText(rest.trimmed()),
                QStringLiteral("at %1; the first at %2").arg(places.at(item), first.value()));
        else
            firstPlaceOf.insert(controller.name, places.at(item));
        // Also reached after a duplicate was reported, so the entry exists but gets no rows: the
        // search in readRows stops at the first match.
        setup.controllers.append(controller);
    }
}

// Keeps the channel items that name a known controller and an axis number from 0 to 3. A bad item
// is reported and skipped without ending the loop, so the items after it still count.
void readRows(Config &store, Setup &setup)
{
    const QStringList places = store.places(QStringLiteral("channel"));
    const QStringList rests = store.values(QStringLiteral("channel"));
    QSet<Setup::Axis> placed;
    for (qsizetype item = 0; item < rests.size(); ++item) {
        const QString &rest = rests.at(item);
        const Problems::At at(places.at(item));
        Setup::Row row;
        nextItem(nextItem(nextItem(rest, row.driverName), row.channel), row.axisName);

        const auto link = std::find_if(
            setup.controllers.cbegin(), setup.controllers.cend(),
            [&row](const Setup::Controller &each) { return each.name == row.driverName; });
        // Skipping silently would leave an operator who mistyped a name or a number no hint.
        if (link == setup.controllers.cend()) {
            problems.report(QStringLiteral("channel item names no lvdriver, skipped : ")
                            + logText(rest.trimmed()));
            continue;
        }
        // "x" or "1.5" must not fall back to axis 0: that row would drive another axis.
        bool whole = false;
        // Base 10 is fixed, so a leading zero does not mean octal: "010" reads as 10 and is
        // refused below, while "01" reads as 1.
        const int index = row.channel.toInt(&whole, 10);
        if (!whole || index < 0 || index >= LvDriver::axisCount) {
            problems.report(QStringLiteral("channel item names no axis 0 to 3, skipped : ")
                            + logText(rest.trimmed()));
            continue;
        }
        // The first number is the controller's position in the list, the second the axis counted
        // from 1. Channel "3" of the second controller becomes {1, 4}.
        row.axis = {link - setup.controllers.cbegin(), index + 1};
        if (!placed.contains(row.axis))
            placed.insert(row.axis);
        else
            problems.report(
                QStringLiteral("channel item names an axis already placed, it moves to this "
                               "item's row : ")
                + logText(rest.trimmed()));
        // A repeated axis is appended as well. Both rows stay in the list, and shownRows and rowOf
        // settle on the later one.
        setup.rows.append(row);
    }
}

// The row of a controller and a channel as its channel line writes them; the later row when two
// lines name the same axis, as the grid shows it.
const Setup::Row *rowOf(const Setup &setup, const QString &driverName, const QString &channel)
{
    // Searching from the back finds the later row first. Names and channels are compared as text,
    // case included, so a channel line written "01" is not found by an item that writes "1".
    const auto at =
        std::find_if(setup.rows.crbegin(), setup.rows.crend(), [&](const Setup::Row &row) {
            return row.driverName == driverName && row.channel == channel;
        });
    // The pointer leads into setup.rows and holds only while that list is unchanged; the callers
    // append to other lists while they use it.
    return at == setup.rows.crend() ? nullptr : &*at;
}

// Items that name a row for its axis (limits, a unit): the first of an axis holds, so that a
// later line, maybe from an included file, cannot change it unnoticed. `take` keeps each that
// holds.
template <typename Item, typename Take>
void readFirstOfEachAxis(const QList<Item> &items, const Setup &setup, const QString &noRow,
                         const QString &again, Take take)
{
    // Keyed by the axis and not by the text of the item, so two spellings that lead to the same
    // axis still count as one.
    QHash<Setup::Axis, QString> givenAt;
    for (const Item &item : items) {
        const Setup::Row *at = rowOf(setup, item.driverName, item.channel);
        const Problems::At place(item.place);
        if (!at) {
            problems.report(noRow + logText(item.rest));
            continue;
        }
        if (const auto first = givenAt.constFind(at->axis); first != givenAt.cend()) {
            problems.report(
                again + logText(item.rest),
                QStringLiteral("at %1; the first at %2").arg(item.place, first.value()));
            continue;
        }
        // Recorded only once a row was found: an item that names no row does not use up the axis
        // for a later one.
        givenAt.insert(at->axis, item.place);
        take(*at, item);
    }
}

// Resolves every target of a position to an axis through rowOf, so the rows must be read already.
void readPositions(Config &store, Setup &setup)
{
    for (const PositionItem &item : positionItems(store)) {
        Setup::Position position{item.label, {}};
        for (const PositionItem::Target &target : item.targets) {
            const Setup::Row *at = rowOf(setup, target.driverName, target.channel);
            if (!at)
                break;
            position.moves.append({at->axis, target.value});
        }
        // The loop above stops at the first target without a row, so fewer moves than targets
        // means one was missing. With three targets and the second unknown, one move stands
        // against three and the whole position is dropped, never half of it.
        if (position.moves.size() != item.targets.size()) {
            const Problems::At place(item.place);
            problems.report(QStringLiteral("position item names no channel line, ignored : ")
                            + logText(item.rest));
            continue;
        }
        setup.positions.append(position);
    }
}

} // namespace

// Walks the rows from last to first, keeps the first one met of each axis and puts it in front,
// which restores file order. Rows A1, B, A2, with A1 and A2 on one axis, give B, A2: the axis
// takes the place of its later row.
QList<Setup::Row> Setup::shownRows() const
{
    QList<Row> shown;
    QSet<Axis> taken;
    for (auto at = rows.crbegin(); at != rows.crend(); ++at) {
        if (!taken.contains(at->axis)) {
            taken.insert(at->axis);
            shown.prepend(*at);
        }
    }
    return shown;
}

// The order of the calls matters beyond the reports: rows look up controllers, and limits, units
// and positions look up rows. Moved ahead of readRows, those three would find no row and report
// every item.
Setup readSetup(Config &store)
{
    Setup setup;
    setup.stopCommand = stopTemplateItem(store);
    setup.pollPeriod = pollPeriodItem(store);
    setup.tango = tangoItem(store);
    readControllers(store, setup);
    readRows(store, setup);
    readFirstOfEachAxis(
        limitsItems(store), setup, QStringLiteral("limits item names no channel line, ignored : "),
        QStringLiteral("limits item for an axis that has limits already, the first hold : "),
        [&setup](const Setup::Row &row, const LimitsItem &item) {
            // The axis name comes from the row that rowOf found, so with two lines of the same
            // controller and channel it is the later line's name.
            setup.limits.append({row.axis, item.min, item.max, row.axisName});
        });
    readFirstOfEachAxis(
        unitItems(store), setup, QStringLiteral("unit item names no channel line, ignored : "),
        QStringLiteral("unit item for an axis that has a unit already, the first holds : "),
        [&setup](const Setup::Row &row, const UnitItem &item) {
            // QHash::insert would overwrite an earlier unit, but readFirstOfEachAxis calls this
            // once per axis, so the first stays.
            setup.units.insert(row.axis, item.text);
        });
    readPositions(store, setup);
    setup.positionLog = positionLogItem(store);
    return setup;
}

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "extraitems.h"

#include "config.h"
#include "items.h"
#include "logtext.h"
#include "lvdriver.h"
#include "problems.h"
#include "wireformat.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

// Turns the configuration's optional items into checked values, with one reader for each item
// word. The readers take an item's texts and places from the store as two lists with matching
// indexes, split the texts with nextItem, and report and drop what is malformed, so a bad line
// costs only itself. Where one setting is wanted the last valid line wins; the other readers
// return every valid line in the store's order. Items of a single word go through itemValues,
// which hands them on as this pair.
struct Value
{
    QString text;
    QString place;
};

// Takes only the first word after the key and leaves its checking to the caller. An item without a
// value is still returned, so that the caller can report it.
QList<Value> itemValues(Config &store, const QString &key)
{
    // values() marks every item it returns as read, the ignored ones included.
    const QStringList places = store.places(key);
    const QStringList rests = store.values(key);
    // Counted before any value is checked, so the number and the place cover invalid items too:
    // three stop lines with one malformed are reported as three.
    if (rests.size() > 1)
        problems.report(QStringLiteral("%1 item given %2 times, the last valid one holds")
                            .arg(key)
                            .arg(rests.size()),
                        QStringLiteral("the last at ") + places.last());
    QList<Value> values;
    for (qsizetype i = 0; i < rests.size(); ++i) {
        const Problems::At at(places.at(i));
        QString value;
        nextItem(rests.at(i), value);
        values.append({value, places.at(i)});
    }
    return values;
}

} // namespace

// Empty when no valid item was given, which the window takes as having no stop command. The text
// is returned with its marker still in place.
QString stopTemplateItem(Config &store)
{
    // "%1" as a marker of its own: "%10" would be taken by arg() as marker 10.
    static const QRegularExpression axisMarker(QStringLiteral("%1(?![0-9])"));
    QString held;
    for (const auto &[value, place] : itemValues(store, QStringLiteral("stop"))) {
        const Problems::At at(place);
        // A malformed line leaves an earlier valid one standing: "%1ST" followed by "ST" yields
        // "%1ST".
        if (value.contains(axisMarker))
            held = value;
        else
            problems.report(QStringLiteral("stop item holds no %1 for the axis, ignored : ")
                            + logText(value));
    }
    return held;
}

// Zero when no item was valid; the window treats only a period above zero as polling.
std::chrono::milliseconds pollPeriodItem(Config &store)
{
    std::chrono::milliseconds held{0};
    for (const auto &[value, place] : itemValues(store, QStringLiteral("poll"))) {
        const Problems::At at(place);
        bool ok = false;
        const int ms = value.toInt(&ok, 10);
        const std::chrono::milliseconds period(ms);
        // Both bounds are themselves allowed. The test of ok must stay, since toInt gives 0 for
        // text that is no number.
        if (ok && period >= LvDriver::minPollPeriod && period <= LvDriver::maxPollPeriod)
            held = period;
        else
            problems.report(
                QStringLiteral("poll item is not a whole number of milliseconds from %1 to "
                               "%2, ignored : ")
                    .arg(LvDriver::minPollPeriod.count())
                    .arg(LvDriver::maxPollPeriod.count())
                + logText(value));
    }
    return held;
}

// Empty when no file was named, and then the window creates no position log.
QString positionLogItem(Config &store)
{
    QString held;
    for (const auto &[value, place] : itemValues(store, QStringLiteral("positionlog"))) {
        const Problems::At at(place);
        if (value.isEmpty())
            problems.report(QStringLiteral("positionlog item names no file, ignored"));
        else
            held = value;
    }
    return held;
}

// Empty when no line was valid. The words are consumed from both ends, the server first and then a
// closing "readonly", so that port and address can each be left out.
std::optional<TangoItem> tangoItem(Config &store)
{
    // Anchored at both ends, so one character outside the set refuses the whole name.
    static const QRegularExpression usableName(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    std::optional<TangoItem> held;
    const QStringList places = store.places(QStringLiteral("tango"));
    const QStringList rests = store.values(QStringLiteral("tango"));
    for (qsizetype i = 0; i < rests.size(); ++i) {
        const Problems::At at(places.at(i));
        QStringList words;
        QString remaining = rests.at(i);
        for (;;) {
            QString word;
            remaining = nextItem(remaining, word);
            if (word.isEmpty())
                break;
            words << word;
        }
        // Made anew for each line, so a port or address left out keeps the default and never
        // inherits one from an earlier line.
        TangoItem item;
        item.place = places.at(i);
        bool valid = !words.isEmpty() && usableName.match(words.first()).hasMatch();
        if (valid)
            item.server = words.takeFirst();
        // Looked for only at the end and before the port is read, so "srv readonly" does not take
        // "readonly" for a port. In "srv readonly 10000" the last word is the number, "readonly"
        // is then read as the port, and the item is refused.
        if (valid && !words.isEmpty() && words.constLast() == QLatin1String("readonly")) {
            item.readOnly = true;
            words.removeLast();
        }
        if (valid && !words.isEmpty()) {
            bool ok = false;
            const uint port = words.takeFirst().toUInt(&ok, 10);
            valid = ok && port > 0 && port <= 0xffff;
            // The cast can wrap, 70000 becoming 4464, but valid is already false then and the item
            // is dropped below.
            item.port = quint16(port);
        }
        if (valid && !words.isEmpty()) {
            item.address = words.takeFirst();
            valid = !numericAddress(item.address).isNull();
        }
        // Words left over after the address refuse the item instead of being ignored.
        valid = valid && words.isEmpty();
        if (!valid) {
            problems.report(QStringLiteral("tango item needs SERVER [PORT [ADDRESS]] [readonly], "
                                           "SERVER of letters, digits, _ . -, PORT 1 to 65535 "
                                           "and a numeric ADDRESS, ignored : ")
                            + logText(rests.at(i).trimmed()));
            continue;
        }
        held = item;
    }
    return held;
}

// Keeps every valid line, repeated axes included; name and channel are passed on without being
// matched to a controller here.
QList<LimitsItem> limitsItems(Config &store)
{
    QList<LimitsItem> held;
    const QStringList places = store.places(QStringLiteral("limits"));
    const QStringList rests = store.values(QStringLiteral("limits"));
    for (qsizetype i = 0; i < rests.size(); ++i) {
        const QString &rest = rests.at(i);
        const Problems::At at(places.at(i));
        QString name, channel, min, max;
        // Reads from the inside out: each call fills one field and returns the text the next call
        // continues with.
        nextItem(nextItem(nextItem(nextItem(rest, name), channel), min), max);
        bool minOk = false;
        bool maxOk = false;
        const double low = min.toDouble(&minOk);
        const double high = max.toDouble(&maxOk);
        if (!minOk || !maxOk || !std::isfinite(low) || !std::isfinite(high) || low > high) {
            problems.report(
                QStringLiteral("limits item needs NAME CHANNEL MIN MAX, numbers with MIN no "
                               "greater than MAX, ignored : ")
                + logText(rest.trimmed()));
            continue;
        }
        held.append({name, channel, low, high, rest.trimmed(), places.at(i)});
    }
    return held;
}

QList<UnitItem> unitItems(Config &store)
{
    QList<UnitItem> held;
    const QStringList places = store.places(QStringLiteral("unit"));
    const QStringList rests = store.values(QStringLiteral("unit"));
    for (qsizetype i = 0; i < rests.size(); ++i) {
        const QString &rest = rests.at(i);
        const Problems::At at(places.at(i));
        UnitItem item;
        // The unit is all that follows the channel, so it may hold spaces: "A 1 mm per s" gives
        // "mm per s".
        const QString text = nextItem(nextItem(rest, item.driverName), item.channel).trimmed();
        if (item.channel.isEmpty() || text.isEmpty()) {
            problems.report(QStringLiteral("unit item needs NAME CHANNEL TEXT, ignored : ")
                            + logText(rest.trimmed()));
            continue;
        }
        item.text = text;
        item.rest = rest.trimmed();
        item.place = places.at(i);
        held.append(item);
    }
    return held;
}

// A position is kept whole or not at all: one bad target refuses the line, so no position loses an
// axis unnoticed.
QList<PositionItem> positionItems(Config &store)
{
    QList<PositionItem> held;
    const QStringList places = store.places(QStringLiteral("position"));
    const QStringList rests = store.values(QStringLiteral("position"));
    for (qsizetype i = 0; i < rests.size(); ++i) {
        const QString &rest = rests.at(i);
        const Problems::At at(places.at(i));
        PositionItem item;
        item.rest = rest.trimmed();
        item.place = places.at(i);
        QString remaining = nextItem(rest, item.label);
        bool whole = !item.label.isEmpty();
        while (whole) {
            QString name, channel, value;
            remaining = nextItem(nextItem(nextItem(remaining, name), channel), value);
            // Three empty words mark the end of the line. A group begun but not finished goes on
            // to the check below, where its empty value is no number: "Home A 1 2.5 A 2" is
            // refused for its second group.
            if (name.isEmpty() && channel.isEmpty() && value.isEmpty())
                break;
            bool isNumber = false;
            const double number = value.toDouble(&isNumber);
            whole = isNumber && std::isfinite(number) && !channel.isEmpty();
            // Appended even when the group is bad; the loop then ends and the whole item is
            // discarded.
            item.targets.append({name, channel, number});
        }
        // A label without any target leaves whole true, so the empty list needs its own test.
        if (!whole || item.targets.isEmpty()) {
            problems.report(QStringLiteral("position item needs LABEL and NAME CHANNEL "
                                           "VALUE for each axis, ignored : ")
                            + logText(item.rest));
            continue;
        }
        held.append(item);
    }
    return held;
}

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "extraitems.h"

#include "config.h"
#include "items.h"
#include "logtext.h"
#include "lvdriver.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

QStringList itemValues(Config &store, const QString &key)
{
    // values() marks every item it returns as read, the ignored ones included.
    const QStringList rests = store.values(key);
    if (rests.size() > 1)
        qDebug().noquote() << QStringLiteral("%1 item given %2 times, the last valid one holds")
                                  .arg(key)
                                  .arg(rests.size());
    QStringList values;
    for (const QString &rest : rests) {
        QString value;
        nextItem(rest, value);
        values << value;
    }
    return values;
}

} // namespace

QString stopTemplateItem(Config &store)
{
    // "%1" as a marker of its own: "%10" would be taken by arg() as marker 10.
    static const QRegularExpression axisMarker(QStringLiteral("%1(?![0-9])"));
    QString held;
    for (const QString &value : itemValues(store, QStringLiteral("stop"))) {
        if (value.contains(axisMarker))
            held = value;
        else
            qDebug().noquote() << QStringLiteral("stop item holds no %1 for the axis, ignored : ")
                                      + logText(value);
    }
    return held;
}

std::chrono::milliseconds pollPeriodItem(Config &store)
{
    std::chrono::milliseconds held{0};
    for (const QString &value : itemValues(store, QStringLiteral("poll"))) {
        bool ok = false;
        const int ms = value.toInt(&ok, 10);
        const std::chrono::milliseconds period(ms);
        if (ok && period >= LvDriver::minPollPeriod && period <= LvDriver::maxPollPeriod)
            held = period;
        else
            qDebug().noquote() << QStringLiteral(
                                      "poll item is not a whole number of milliseconds from %1 to "
                                      "%2, ignored : ")
                                          .arg(LvDriver::minPollPeriod.count())
                                          .arg(LvDriver::maxPollPeriod.count())
                                      + logText(value);
    }
    return held;
}

QString positionLogItem(Config &store)
{
    QString held;
    for (const QString &value : itemValues(store, QStringLiteral("positionlog"))) {
        if (value.isEmpty())
            qDebug().noquote() << QStringLiteral("positionlog item names no file, ignored");
        else
            held = value;
    }
    return held;
}

QList<LimitsItem> limitsItems(Config &store)
{
    QList<LimitsItem> held;
    for (const QString &rest : store.values(QStringLiteral("limits"))) {
        QString name, channel, min, max;
        nextItem(nextItem(nextItem(nextItem(rest, name), channel), min), max);
        bool minOk = false;
        bool maxOk = false;
        const double low = min.toDouble(&minOk);
        const double high = max.toDouble(&maxOk);
        if (!minOk || !maxOk || !std::isfinite(low) || !std::isfinite(high) || low > high) {
            qDebug().noquote() << QStringLiteral(
                                      "limits item needs NAME CHANNEL MIN MAX, numbers with MIN no "
                                      "greater than MAX, ignored : ")
                                      + logText(rest.trimmed());
            continue;
        }
        held.append({name, channel, low, high, rest.trimmed()});
    }
    return held;
}

QList<PositionItem> positionItems(Config &store)
{
    QList<PositionItem> held;
    for (const QString &rest : store.values(QStringLiteral("position"))) {
        PositionItem item;
        item.rest = rest.trimmed();
        QString remaining = nextItem(rest, item.label);
        bool whole = !item.label.isEmpty();
        while (whole) {
            QString name, channel, value;
            remaining = nextItem(nextItem(nextItem(remaining, name), channel), value);
            if (name.isEmpty() && channel.isEmpty() && value.isEmpty())
                break;
            bool isNumber = false;
            const double number = value.toDouble(&isNumber);
            whole = isNumber && std::isfinite(number) && !channel.isEmpty();
            item.targets.append({name, channel, number});
        }
        if (!whole || item.targets.isEmpty()) {
            qDebug().noquote() << QStringLiteral("position item needs LABEL and NAME CHANNEL "
                                                 "VALUE for each axis, ignored : ")
                                      + logText(item.rest);
            continue;
        }
        held.append(item);
    }
    return held;
}

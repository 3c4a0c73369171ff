// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "config.h"

#include <QList>
#include <QStringList>

// Checks a store against a list of expected items, each {key, value, rest}, through the store's
// own lookups: for every key as written the latest value, and for every key in any letter case
// the latest value and all rests in order of addition. Compare describe() with observe():
// a mismatch then shows which lookup differs.
namespace itemlookups {

inline QString listed(const QStringList &texts)
{
    QStringList quoted;
    for (const QString &text : texts)
        quoted.append(u'"' + text + u'"');
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

inline QStringList distinctKeys(const QList<QStringList> &items, bool upper)
{
    QStringList keys;
    for (const QStringList &item : items) {
        const QString key = upper ? item.at(0).toUpper() : item.at(0);
        if (!keys.contains(key))
            keys.append(key);
    }
    return keys;
}

inline QStringList describe(const QList<QStringList> &items)
{
    QStringList lines;
    for (const QString &key : distinctKeys(items, false)) {
        QString latest;
        for (const QStringList &item : items)
            if (item.at(0) == key)
                latest = item.at(1);
        lines.append(QStringLiteral("exactValue(%1) = %2").arg(key, latest));
    }
    for (const QString &upper : distinctKeys(items, true)) {
        QString latest;
        QStringList rests;
        for (const QStringList &item : items) {
            if (item.at(0).toUpper() == upper) {
                latest = item.at(1);
                rests.append(item.at(2));
            }
        }
        lines.append(QStringLiteral("value(%1) = %2").arg(upper, latest));
        lines.append(QStringLiteral("values(%1) = %2").arg(upper, listed(rests)));
    }
    return lines;
}

inline QStringList observe(Config &store, const QList<QStringList> &items)
{
    const QString absent = QStringLiteral("<absent>");
    QStringList lines;
    for (const QString &key : distinctKeys(items, false))
        lines.append(QStringLiteral("exactValue(%1) = %2").arg(key, store.exactValue(key, absent)));
    for (const QString &upper : distinctKeys(items, true)) {
        lines.append(QStringLiteral("value(%1) = %2").arg(upper, store.value(upper, absent)));
        lines.append(QStringLiteral("values(%1) = %2").arg(upper, listed(store.values(upper))));
    }
    return lines;
}

} // namespace itemlookups

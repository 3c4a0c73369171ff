// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "config.h"

#include "items.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <utility>

Config config;

namespace {

// A word after an option is its value unless it looks like another option; negative numbers
// such as -5 or -.5 are values.
bool looksLikeOption(const QString &word)
{
    if (!word.startsWith(u'-'))
        return false;
    if (word.size() < 2)
        return true;
    const QChar second = word.at(1);
    return !(second == u'.' || second.isNumber());
}

quint32 keyHash(const QString &upper)
{
    return quint32(qHash(QStringView(upper), QHashSeed::globalSeed()));
}

// The slot of a hash table that holds the key for which same(entry) is true, or the empty slot
// where that key would go.
template <typename Slot, typename Same>
qsizetype probe(const QList<Slot> &table, quint32 hash, Same same)
{
    const quint32 mask = quint32(table.size() - 1);
    for (quint32 position = hash & mask;; position = (position + 1) & mask) {
        const Slot &slot = table.at(position);
        if (slot.entry < 0 || (slot.hash == hash && same(slot.entry)))
            return position;
    }
}

// Makes room in a hash table for `count` keys, keeping the keys it holds.
template <typename Slot> void reserveSlots(QList<Slot> &table, qsizetype count)
{
    qsizetype wanted = 16;
    while (wanted < 2 * count)
        wanted *= 2;
    if (wanted <= table.size())
        return;
    const QList<Slot> old = std::exchange(table, QList<Slot>(wanted));
    const quint32 mask = quint32(wanted - 1);
    for (const Slot &slot : old) {
        if (slot.entry < 0)
            continue;
        quint32 position = slot.hash & mask;
        while (table.at(position).entry >= 0)
            position = (position + 1) & mask;
        table[position] = slot;
    }
}

// Items go into the key tables in batches of this many: few enough that their texts are still
// in cache, enough that the slots of the later ones can be fetched while the first go in.
constexpr qsizetype indexBatch = 256;

} // namespace

void Config::addItem(const QString &key, const QString &value, const QString &rest,
                     const QString &comment)
{
    appendItem(key, upperCaseKey(key), value, rest, comment);
    indexNewItems();
}

void Config::appendItem(QString key, QString upper, QString value, QString rest, QString comment)
{
    itemHashes.append(keyHash(upper));
    itemKeys.append(std::move(key));
    itemUpperKeys.append(std::move(upper));
    itemValues.append(std::move(value));
    itemRests.append(std::move(rest));
    itemComments.append(std::move(comment));
    itemUsed.append(false);
    itemPreviousSameKey.append(-1);
}

void Config::indexNewItems()
{
    const qsizetype count = itemKeys.size();
    const qsizetype added = count - indexedItems;
    if (added <= 0)
        return;
    reserveSlots(upperSlots, upperKeys.size() + added);
    reserveSlots(exactSlots, keys.size() + added);

    // A long file's hash tables do not stay in cache: ask for each item's slots a few items
    // ahead, so that they have arrived by the time the item goes in.
    constexpr qsizetype ahead = 16;
    const quint32 upperMask = quint32(upperSlots.size() - 1);
    const quint32 exactMask = quint32(exactSlots.size() - 1);
    for (qsizetype item = indexedItems; item < count; ++item) {
        if (item + ahead < count) {
            const quint32 later = itemHashes.at(item + ahead);
            __builtin_prefetch(upperSlots.constData() + (later & upperMask));
            __builtin_prefetch(exactSlots.constData() + (later & exactMask));
        }
        const quint32 hash = itemHashes.at(item);
        const QString &key = itemKeys.at(item);
        const QString &upper = itemUpperKeys.at(item);

        KeySlot &exact = exactSlots[probe(exactSlots, hash,
                                          [&](qsizetype entry) { return keys.at(entry) == key; })];
        if (exact.entry < 0) {
            exact = {hash, qint32(keys.size())};
            keys.append(key);
            keyValues.append(itemValues.at(item));
            keyRests.append(itemRests.at(item));
            keyComments.append(itemComments.at(item));
            keyLatestItem.append(qint32(item));
        } else {
            keyValues[exact.entry] = itemValues.at(item);
            keyRests[exact.entry] = itemRests.at(item);
            keyLatestItem[exact.entry] = qint32(item);
        }

        KeySlot &same = upperSlots[probe(
            upperSlots, hash, [&](qsizetype entry) { return upperKeys.at(entry) == upper; })];
        if (same.entry < 0) {
            same = {hash, qint32(upperKeys.size())};
            upperKeys.append(upper);
            upperValues.append(itemValues.at(item));
            upperRests.append(itemRests.at(item));
            upperComments.append(itemComments.at(item));
            upperLatestItem.append(qint32(item));
        } else {
            upperValues[same.entry] = itemValues.at(item);
            upperRests[same.entry] = itemRests.at(item);
            itemPreviousSameKey[item] = upperLatestItem.at(same.entry);
            upperLatestItem[same.entry] = qint32(item);
        }
    }
    indexedItems = count;
}

void Config::reserveForLines(qsizetype count)
{
    // At most one item and one key per line; an included file's lines grow the lists as they
    // come. Growing long lists step by step would copy them over and over.
    const qsizetype items = itemKeys.size() + count;
    for (QStringList *list : {&itemKeys, &itemUpperKeys, &itemValues, &itemRests, &itemComments})
        list->reserve(items);
    itemUsed.reserve(items);
    itemHashes.reserve(items);
    itemPreviousSameKey.reserve(items);
    for (QStringList *list : {&keys, &keyValues, &keyRests, &keyComments})
        list->reserve(keys.size() + count);
    keyLatestItem.reserve(keys.size() + count);
    for (QStringList *list : {&upperKeys, &upperValues, &upperRests, &upperComments})
        list->reserve(upperKeys.size() + count);
    upperLatestItem.reserve(upperKeys.size() + count);
    reserveSlots(exactSlots, keys.size() + count);
    reserveSlots(upperSlots, upperKeys.size() + count);
    lines.reserve(lines.size() + count);
}

qsizetype Config::upperEntry(const QString &upper, quint32 hash) const
{
    if (upperSlots.isEmpty())
        return -1;
    return upperSlots
        .at(probe(upperSlots, hash, [&](qsizetype entry) { return upperKeys.at(entry) == upper; }))
        .entry;
}

qsizetype Config::exactEntry(const QString &key, quint32 hash) const
{
    if (exactSlots.isEmpty())
        return -1;
    return exactSlots
        .at(probe(exactSlots, hash, [&](qsizetype entry) { return keys.at(entry) == key; }))
        .entry;
}

void Config::parseArgs(int argc, char **argv, bool readConfig, const QString &defaultFile,
                       const QStringList &fileOptions)
{
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words.append(QString::fromUtf8(argv[i]));

    qsizetype i = 0;
    while (i < words.size()) {
        const QString &word = words.at(i);
        args.append(word);
        if (!word.startsWith(u'-')) {
            ++i;
            continue;
        }
        const QString candidate = i + 1 < words.size() ? words.at(i + 1) : QString();
        const QString value = looksLikeOption(candidate) ? QString() : candidate;

        qsizetype next = i + 1;
        QStringList run;
        while (next < words.size() && !words.at(next).startsWith(u'-'))
            run.append(words.at(next++));
        addItem(word, value, run.join(u' '), QString());
        i = next;
    }

    fileName.clear();
    QString name = defaultFile;
    for (const QString &option : fileOptions)
        name = value(option, name);
    if (readConfig && !name.isEmpty())
        readFile(name);
}

bool Config::readFile(const QString &name)
{
    fileName = name;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug().noquote() << QStringLiteral("Can't open config file : ") + name;
        fileName.clear();
        return false;
    }

    const QString canonical = QFileInfo(file).canonicalFilePath();
    if (openFiles.contains(canonical)) {
        qDebug().noquote() << QStringLiteral("Config file includes itself, skipped : ") + name;
        return true;
    }
    openFiles.append(canonical);

    // Taken in whole and closed before its lines are handled, so that a long chain of includes
    // does not hold one descriptor per file and run out of them.
    QStringList fileLines;
    QTextStream in(&file);
    while (!in.atEnd())
        fileLines.append(in.readLine());
    file.close();
    if (openFiles.size() == 1)
        reserveForLines(fileLines.size());

    bool inCommentBlock = false;
    for (const QString &fileLine : std::as_const(fileLines)) {
        const QString line = stripComment(fileLine);
        if (isBlank(line))
            continue;
        lines.append(line);

        const ItemBounds keyBounds = findItem(line);
        QString key = keyBounds.start < 0 ? QString() : line.mid(keyBounds.start, keyBounds.length);
        QString upper = upperCaseKey(key);
        QString rest = keyBounds.rest < 0 ? QString() : line.mid(keyBounds.rest);
        const ItemBounds valueBounds = findItem(rest);
        const auto value = [&rest, &valueBounds] {
            return valueBounds.start < 0 ? QString()
                                         : rest.mid(valueBounds.start, valueBounds.length);
        };

        if (upper == QLatin1String("%COMMENT")) {
            inCommentBlock = value().toInt() == 1;
            if (inCommentBlock)
                continue;
        } else if (inCommentBlock) {
            continue;
        }
        if (upper == QLatin1String("INCLUDE")) {
            readFile(value());
            continue;
        }
        // The value is cut from the rest before the rest moves into the store.
        QString itemValue = value();
        appendItem(std::move(key), std::move(upper), std::move(itemValue), std::move(rest),
                   QString());
        if (itemKeys.size() - indexedItems >= indexBatch)
            indexNewItems();
    }
    openFiles.removeLast();
    if (openFiles.isEmpty())
        indexNewItems();
    return true;
}

void Config::writeItem(const QString &key, const QString &value, const QString &rest,
                       const QString &comment)
{
    addItem(key, value, rest, comment);
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    // One multi-argument arg(), so that a "%2" inside a key or value is written as it stands
    // instead of being substituted by the next argument.
    QTextStream out(&file);
    out << QStringLiteral("%1\t%2 %3\t # %4\n").arg(key, value, rest, comment);
}

QString Config::value(const QString &key, const QString &fallback)
{
    const QString upper = upperCaseKey(key);
    const qsizetype entry = upperEntry(upper, keyHash(upper));
    if (entry < 0)
        return fallback;
    itemUsed[upperLatestItem.at(entry)] = true;
    return upperValues.at(entry);
}

QString Config::exactValue(const QString &key, const QString &fallback)
{
    const qsizetype entry = exactEntry(key, keyHash(upperCaseKey(key)));
    if (entry < 0)
        return fallback;
    itemUsed[keyLatestItem.at(entry)] = true;
    return keyValues.at(entry);
}

QStringList Config::values(const QString &key)
{
    const QString upper = upperCaseKey(key);
    const qsizetype entry = upperEntry(upper, keyHash(upper));
    QStringList result;
    if (entry < 0)
        return result;
    for (qsizetype item = upperLatestItem.at(entry); item >= 0;
         item = itemPreviousSameKey.at(item)) {
        result.append(itemRests.at(item));
        itemUsed[item] = true;
    }
    std::reverse(result.begin(), result.end());
    return result;
}

bool Config::contains(const QString &key) const
{
    const QString upper = upperCaseKey(key);
    return upperEntry(upper, keyHash(upper)) >= 0;
}

bool Config::containsExact(const QString &key) const
{
    return exactEntry(key, keyHash(upperCaseKey(key))) >= 0;
}

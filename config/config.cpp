// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The store: items in the order they came, the tables by key and by upper-case key, and the
// lookups. The command line is parsed here; configuration files are read in configfile.cpp.

#include "config.h"

#include "problems.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>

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

} // namespace

void Config::addItem(const QString &key, const QString &value, const QString &rest,
                     const QString &comment)
{
    appendItem(key, key.toUpper(), value, rest, comment, Origin());
}

void Config::appendItem(const QString &key, const QString &upper, const QString &value,
                        const QString &rest, const QString &comment, const Origin &origin)
{
    const qsizetype item = itemKeys.size();
    itemKeys.append(key);
    itemUpperKeys.append(upper);
    itemValues.append(value);
    itemRests.append(rest);
    itemComments.append(comment);
    itemUsed.append(false);
    itemOrigins.append(origin);

    // A table entry takes the value and rest of the latest item of its key and keeps the
    // comment of the first.
    if (const auto exact = keyEntries.constFind(key); exact != keyEntries.cend()) {
        keyValues[*exact] = value;
        keyRests[*exact] = rest;
        keyLatestItem[*exact] = item;
    } else {
        keyEntries.insert(key, keys.size());
        keys.append(key);
        keyValues.append(value);
        keyRests.append(rest);
        keyComments.append(comment);
        keyLatestItem.append(item);
    }

    if (const auto same = upperEntries.constFind(upper); same != upperEntries.cend()) {
        upperValues[*same] = value;
        upperRests[*same] = rest;
        itemPreviousSameKey.append(upperLatestItem.at(*same));
        upperLatestItem[*same] = item;
    } else {
        upperEntries.insert(upper, upperKeys.size());
        upperKeys.append(upper);
        upperValues.append(value);
        upperRests.append(rest);
        upperComments.append(comment);
        itemPreviousSameKey.append(-1);
        upperLatestItem.append(item);
    }
}

void Config::reserveForLines(qsizetype count)
{
    // Room for one item and one key per line of the main file: growing long lists step by step
    // would copy them over and over, and growing the indexes would rehash them.
    for (QStringList *list :
         {&itemKeys, &itemUpperKeys, &itemValues, &itemRests, &itemComments, &keys, &keyValues,
          &keyRests, &keyComments, &upperKeys, &upperValues, &upperRests, &upperComments, &lines})
        list->reserve(list->size() + count);
    itemUsed.reserve(itemUsed.size() + count);
    itemOrigins.reserve(itemOrigins.size() + count);
    keyLatestItem.reserve(keyLatestItem.size() + count);
    upperLatestItem.reserve(upperLatestItem.size() + count);
    itemPreviousSameKey.reserve(itemPreviousSameKey.size() + count);
    keyEntries.reserve(keyEntries.size() + count);
    upperEntries.reserve(upperEntries.size() + count);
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
            if (i > 0)
                strayWords.append(word);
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
    const qsizetype entry = upperEntries.value(key.toUpper(), -1);
    if (entry < 0)
        return fallback;
    itemUsed[upperLatestItem.at(entry)] = true;
    return upperValues.at(entry);
}

QString Config::exactValue(const QString &key, const QString &fallback)
{
    const qsizetype entry = keyEntries.value(key, -1);
    if (entry < 0)
        return fallback;
    itemUsed[keyLatestItem.at(entry)] = true;
    return keyValues.at(entry);
}

QStringList Config::values(const QString &key)
{
    QStringList result;
    const qsizetype entry = upperEntries.value(key.toUpper(), -1);
    if (entry < 0)
        return result;
    // The chain runs from the latest item back; the answer is in order of addition.
    for (qsizetype item = upperLatestItem.at(entry); item >= 0;
         item = itemPreviousSameKey.at(item)) {
        result.append(itemRests.at(item));
        itemUsed[item] = true;
    }
    std::reverse(result.begin(), result.end());
    return result;
}

QStringList Config::places(const QString &key) const
{
    QStringList result;
    const qsizetype entry = upperEntries.value(key.toUpper(), -1);
    if (entry < 0)
        return result;
    for (qsizetype item = upperLatestItem.at(entry); item >= 0; item = itemPreviousSameKey.at(item))
        result.append(Problems::placeOf(itemOrigins.at(item).file, itemOrigins.at(item).line));
    std::reverse(result.begin(), result.end());
    return result;
}

bool Config::contains(const QString &key) const
{
    return upperEntries.contains(key.toUpper());
}

bool Config::containsExact(const QString &key) const
{
    return keyEntries.contains(key);
}

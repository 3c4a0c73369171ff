// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "config.h"

#include "items.h"
#include "logtext.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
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

void logQuoted(const QString &message, const QString &text)
{
    qDebug().noquote() << message + logText(text);
}

// At most this many items are listed as never read; a file of nothing but typos needs no more.
constexpr qsizetype unreadListed = 100;

} // namespace

void Config::addItem(const QString &key, const QString &value, const QString &rest,
                     const QString &comment)
{
    appendItem(key, value, rest, comment, Origin());
}

void Config::appendItem(const QString &key, const QString &value, const QString &rest,
                        const QString &comment, const Origin &origin)
{
    const QString upper = key.toUpper();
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
    if (openFiles.isEmpty()) {
        filesOpened = linesTaken = 0;
        bytesTaken = 0;
        stopped = false;
    }
    return readOneFile(name);
}

bool Config::withinBounds(qsizetype files, qsizetype lines, qint64 bytes, const QString &name)
{
    QString bound;
    if (files > limits.files)
        bound = QStringLiteral("%1 files").arg(limits.files);
    else if (lines > limits.lines)
        bound = QStringLiteral("%1 lines").arg(limits.lines);
    else if (bytes > limits.bytes)
        bound = QStringLiteral("%1 bytes").arg(limits.bytes);
    else
        return true;
    if (!stopped)
        logQuoted(
            QStringLiteral("Config reading stopped at its bound of %1, the rest is skipped : ")
                .arg(bound),
            name);
    stopped = true;
    return false;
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

bool Config::readOneFile(const QString &name)
{
    // Once a bound is met, nothing more is opened and nothing more is said.
    if (stopped)
        return false;
    fileName = name;
    const auto fail = [this](const QString &reason) {
        failure = reason;
        fileName.clear();
        return false;
    };

    // Opening a FIFO or a device for reading can block for ever, so only regular files are
    // opened; a missing file or a folder fails to open below and is reported as such.
    const QFileInfo info(name);
    if (info.exists() && !info.isFile() && !info.isDir()) {
        logQuoted(QStringLiteral("Config file is not a regular file, skipped : "), name);
        return fail(QStringLiteral("not a regular file"));
    }
    if (!withinBounds(filesOpened + 1, linesTaken, bytesTaken + info.size(), name))
        return fail(QStringLiteral("the bounds of reading were reached"));

    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        logQuoted(QStringLiteral("Can't open config file : "), name);
        return fail(file.errorString());
    }
    ++filesOpened;
    bytesTaken += info.size();

    const QString canonical = QFileInfo(file).canonicalFilePath();
    if (openFiles.contains(canonical)) {
        logQuoted(QStringLiteral("Config file includes itself, skipped : "), name);
        return true;
    }
    openFiles.append(canonical);

    // Taken in whole and closed before its lines are handled, so that a long chain of includes
    // does not hold one descriptor per file and run out of them.
    QStringList fileLines;
    QTextStream in(&file);
    while (!in.atEnd() && withinBounds(filesOpened, linesTaken + 1, bytesTaken, name)) {
        fileLines.append(in.readLine());
        ++linesTaken;
    }
    file.close();
    if (openFiles.size() == 1)
        reserveForLines(fileLines.size());

    bool inCommentBlock = false;
    for (qsizetype number = 0; number < fileLines.size(); ++number) {
        const QString line = stripComment(fileLines.at(number));
        if (isBlank(line))
            continue;
        lines.append(line);

        QString key;
        const QString rest = nextItem(line, key);
        QString value;
        nextItem(rest, value);
        const QString upper = key.toUpper();

        if (upper == QLatin1String("%COMMENT")) {
            inCommentBlock = value.toInt() == 1;
            if (inCommentBlock)
                continue;
        } else if (inCommentBlock) {
            continue;
        }
        if (upper == QLatin1String("INCLUDE"))
            readOneFile(value);
        else
            appendItem(key, value, rest, QString(), {name, number + 1});
    }
    openFiles.removeLast();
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

bool Config::contains(const QString &key) const
{
    return upperEntries.contains(key.toUpper());
}

bool Config::containsExact(const QString &key) const
{
    return keyEntries.contains(key);
}

void Config::logUnreadItems() const
{
    qsizetype unread = 0;
    for (qsizetype item = 0; item < itemKeys.size(); ++item) {
        const Origin &origin = itemOrigins.at(item);
        // The line that ends a comment block is stored like an item, but it is the reader's.
        if (itemUsed.at(item) || origin.file.isEmpty()
            || itemUpperKeys.at(item) == QLatin1String("%COMMENT"))
            continue;
        if (++unread <= unreadListed)
            qDebug().noquote() << QStringLiteral(
                                      "Config item never read, ignored : %1 (%2 line %3)")
                                      .arg(logText(itemKeys.at(item)), logText(origin.file))
                                      .arg(origin.line);
    }
    if (unread > unreadListed)
        qDebug().noquote() << QStringLiteral("Config items never read, not listed : %1 more")
                                  .arg(unread - unreadListed);
}

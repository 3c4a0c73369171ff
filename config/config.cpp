#include "config.h"

#include "items.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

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
    if (const auto it = keyIndex.constFind(key); it != keyIndex.constEnd()) {
        keyValues[*it] = value;
        keyRests[*it] = rest;
    } else {
        keyIndex.insert(key, keys.size());
        keys.append(key);
        keyValues.append(value);
        keyRests.append(rest);
        keyComments.append(comment);
    }

    const QString upper = key.toUpper();
    if (const auto it = upperIndex.constFind(upper); it != upperIndex.constEnd()) {
        upperValues[*it] = value;
        upperRests[*it] = rest;
    } else {
        upperIndex.insert(upper, upperKeys.size());
        upperKeys.append(upper);
        upperValues.append(value);
        upperRests.append(rest);
        upperComments.append(comment);
    }

    latestExactItem.insert(key, itemKeys.size());
    latestUpperItem.insert(upper, itemKeys.size());
    itemKeys.append(key);
    itemUpperKeys.append(upper);
    itemValues.append(value);
    itemRests.append(rest);
    itemComments.append(comment);
    itemUsed.append(false);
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

    QTextStream in(&file);
    bool inCommentBlock = false;
    while (!in.atEnd()) {
        const QString line = stripComment(in.readLine());
        if (isBlank(line))
            continue;
        lines.append(line);

        QString key;
        QString value;
        const QString rest = nextItem(line, key);
        nextItem(rest, value);
        const QString upper = key.toUpper();

        if (upper == QLatin1String("%COMMENT")) {
            inCommentBlock = value.toInt() == 1;
            if (inCommentBlock)
                continue;
        } else if (inCommentBlock) {
            continue;
        }
        if (upper == QLatin1String("INCLUDE")) {
            readFile(value);
            continue;
        }
        addItem(key, value, rest, QString());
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
    const QString upper = key.toUpper();
    const auto it = upperIndex.constFind(upper);
    if (it == upperIndex.constEnd())
        return fallback;
    itemUsed[latestUpperItem.value(upper)] = true;
    return upperValues.at(*it);
}

QString Config::exactValue(const QString &key, const QString &fallback)
{
    const auto it = keyIndex.constFind(key);
    if (it == keyIndex.constEnd())
        return fallback;
    itemUsed[latestExactItem.value(key)] = true;
    return keyValues.at(*it);
}

QStringList Config::values(const QString &key)
{
    const QString upper = key.toUpper();
    QStringList result;
    for (qsizetype i = 0; i < itemUpperKeys.size(); ++i) {
        if (itemUpperKeys.at(i) == upper) {
            result.append(itemRests.at(i));
            itemUsed[i] = true;
        }
    }
    return result;
}

bool Config::contains(const QString &key) const
{
    return upperIndex.contains(key.toUpper());
}

bool Config::containsExact(const QString &key) const
{
    return keyIndex.contains(key);
}

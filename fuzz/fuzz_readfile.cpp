// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Reads fuzzed configuration files through Config::readFile and checks the store against a
// plain reading of the same files: the same lines in the same order, and every key answering
// value(), exactValue() and values() as the items in reading order say it must.
//
// The input is cut into a main file and two files it may include, written into a private
// folder that is the current directory. The "INCLUDE" names come from the input, so an input
// holding "/" is skipped: a name can then reach the three files, missing names and the folder
// itself, nothing outside it.

#include "config.h"
#include "fuzzstats.h"
#include "items.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

FuzzStats stats("fuzz_readfile");

const QByteArray separator = "\n--8<--\n";
const char *const fileNames[] = {"main.cfg", "a.cfg", "b c.cfg"};

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void fail(const char *what, const QString &line)
{
    std::fprintf(stderr, "%s\nline: [%s]\n", what, qPrintable(line));
    std::abort();
}

struct Item
{
    QString key;
    QString value;
    QString rest;
};

struct Reading
{
    QStringList lines;
    QList<Item> items;
    QStringList open;
};

// The reader's rules written out plainly, with the tokenizer that fuzz_items checks on its own.
void referenceRead(const QString &name, Reading &reading)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QString canonical = QFileInfo(file).canonicalFilePath();
    if (reading.open.contains(canonical))
        return;
    reading.open.append(canonical);
    QStringList fileLines;
    QTextStream in(&file);
    while (!in.atEnd())
        fileLines.append(in.readLine());
    file.close();

    bool commentBlock = false;
    for (const QString &fileLine : std::as_const(fileLines)) {
        const QString line = stripComment(fileLine);
        if (isBlank(line))
            continue;
        reading.lines.append(line);
        QString key;
        QString value;
        const QString rest = nextItem(line, key);
        nextItem(rest, value);
        const QString upper = key.toUpper();
        if (upper == QLatin1String("%COMMENT")) {
            commentBlock = value.toInt() == 1;
            if (commentBlock)
                continue;
        } else if (commentBlock) {
            continue;
        }
        if (upper == QLatin1String("INCLUDE")) {
            referenceRead(value, reading);
            continue;
        }
        reading.items.append(Item{key, value, rest});
    }
    reading.open.removeLast();
}

void compareLookups(Config &store, const Reading &reading)
{
    const QString fallback = QStringLiteral("\x01 no such key");
    QSet<QString> keys;
    for (const Item &item : reading.items)
        keys.insert(item.key);
    // Keys in other letter cases, and one that no line has, find what toUpper() says they find.
    for (const Item &item : reading.items) {
        keys.insert(item.key.toLower());
        keys.insert(item.key.toUpper());
    }
    keys.insert(QStringLiteral("\x02absent"));
    for (const QString &key : std::as_const(keys)) {
        const QString upper = key.toUpper();
        QString value = fallback;
        QString exact = fallback;
        QStringList rests;
        bool anyCase = false;
        bool exactly = false;
        for (const Item &item : reading.items) {
            if (item.key.toUpper() == upper) {
                anyCase = true;
                value = item.value;
                rests.append(item.rest);
            }
            if (item.key == key) {
                exactly = true;
                exact = item.value;
            }
        }
        if (store.value(key, fallback) != value)
            fail("value() differs from the latest item of that key", key);
        if (store.exactValue(key, fallback) != exact)
            fail("exactValue() differs from the latest item of exactly that key", key);
        if (store.values(key) != rests)
            fail("values() differs from the rests of the items of that key", key);
        if (store.contains(key) != anyCase || store.containsExact(key) != exactly)
            fail("contains() or containsExact() differs from the items", key);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(dropMessage);
    // Removed by its destructor when libFuzzer ends the run with exit().
    static QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path())) {
        std::fprintf(stderr, "fuzz_readfile: no private folder to work in\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    stats.count(size);
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (input.contains('/'))
        return 0;

    qsizetype from = 0;
    for (const char *name : fileNames) {
        QFile file(QString::fromLatin1(name));
        if (from < 0) {
            file.remove();
            continue;
        }
        const qsizetype cut = input.indexOf(separator, from);
        const QByteArray part = input.mid(from, cut < 0 ? -1 : cut - from);
        from = cut < 0 ? -1 : cut + separator.size();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(part) != part.size())
            std::abort();
    }

    Config store;
    if (!store.readFile(QStringLiteral("main.cfg")))
        fail("the main file does not read", QString());
    Reading reading;
    referenceRead(QStringLiteral("main.cfg"), reading);
    if (store.linesRead() != reading.lines)
        fail("the lines read differ from a plain reading", QString());
    if (store.itemCount() != reading.items.size())
        fail("the number of items differs from a plain reading", QString());
    compareLookups(store, reading);

    // A second reading into the same store adds the same again: nothing of the first (a file
    // left marked open, a comment block) leaks into it, and the later items win.
    store.readFile(QStringLiteral("main.cfg"));
    referenceRead(QStringLiteral("main.cfg"), reading);
    if (store.linesRead() != reading.lines || store.itemCount() != reading.items.size())
        fail("a second reading gives other lines or items than the first", QString());
    compareLookups(store, reading);
    return 0;
}

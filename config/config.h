// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

// The process-wide store of configuration items, filled from the command line and the
// configuration file. An item is four texts: key, value, rest and comment.
// A configuration line longer than this is skipped, and said so.
constexpr qsizetype lineLengthLimit = 1024 * 1024;

class Config
{
public:
    void parseArgs(int argc, char **argv, bool readConfig, const QString &defaultFile,
                   const QStringList &fileOptions);
    bool readFile(const QString &fileName);

    void addItem(const QString &key, const QString &value, const QString &rest,
                 const QString &comment);
    void writeItem(const QString &key, const QString &value, const QString &rest,
                   const QString &comment);

    QString value(const QString &key, const QString &fallback);
    QString exactValue(const QString &key, const QString &fallback);
    QStringList values(const QString &key);
    // Where each of the items values() returns came from, in the same order, as
    // Problems::placeOf() writes it; empty for an item of the command line.
    QStringList places(const QString &key) const;
    bool contains(const QString &key) const;
    bool containsExact(const QString &key) const;

    // Read-only views for diagnostics and tests.
    const QStringList &argsSeen() const { return args; }
    const QStringList &linesRead() const { return lines; }
    const QString &currentFile() const { return fileName; }
    qsizetype itemCount() const { return itemKeys.size(); }
    bool itemWasUsed(qsizetype index) const { return itemUsed.at(index); }

    // The reasons why the latest readFile() that failed could not read its file, for the line
    // that start-up adds about a file named on the command line.
    const QString &openError() const { return failure; }

    // One debug line per item of a configuration file that no lookup has read, directive lines
    // aside: a mistyped key acts on nothing and would pass without a word otherwise.
    void logUnreadItems() const;
    // The same for the command line: options nothing asked for (a mistyped -conifg, a
    // --config) and words that are no option's value (a bare file name).
    void logUnreadArguments() const;

    // What one top-level readFile() may do at most, its included files counted in: an
    // include bomb or a runaway file stops there and the program starts with what was read.
    struct Bounds
    {
        qsizetype files = 10000;
        qsizetype lines = 1000000;
        qint64 bytes = 128 * 1024 * 1024;
    };
    void setBounds(const Bounds &bounds) { limits = bounds; }

private:
    struct Origin
    {
        QString file; // empty for items that no file gave
        qsizetype line = 0;
    };

    // `upper` is key.toUpper(), which the file reader has already made.
    void appendItem(const QString &key, const QString &upper, const QString &value,
                    const QString &rest, const QString &comment, const Origin &origin);
    bool readOneFile(const QString &name);
    void reserveForLines(qsizetype count);
    // False, with one line the first time, once the reading has done all it may.
    bool withinBounds(qsizetype files, qsizetype lines, qint64 bytes, const QString &name);

    // One entry per distinct key, compared case-sensitively.
    QStringList keys;
    QStringList keyValues;
    QStringList keyRests;
    QStringList keyComments;

    // One entry per distinct key after toUpper().
    QStringList upperKeys;
    QStringList upperValues;
    QStringList upperRests;
    QStringList upperComments;

    // Every item ever added, in order.
    QStringList itemKeys;
    QStringList itemUpperKeys;
    QStringList itemValues;
    QStringList itemRests;
    QStringList itemComments;
    QList<bool> itemUsed;

    QStringList args;
    QStringList strayWords; // on the command line, neither an option nor an option's value
    QString fileName;
    QStringList lines;

    // Per item: the file and line it came from.
    QList<Origin> itemOrigins;

    // Positions in the lists above by key, so that no lookup walks the lists. Each table entry
    // also knows the latest item of its key, whose value it holds, and each item the one
    // before it with the same upper-case key, so that values() visits only the items it returns.
    QHash<QString, qsizetype> keyEntries;
    QHash<QString, qsizetype> upperEntries;
    QList<qsizetype> keyLatestItem;
    QList<qsizetype> upperLatestItem;
    QList<qsizetype> itemPreviousSameKey;

    // Canonical paths of the files being read, to stop INCLUDE cycles.
    QStringList openFiles;
    QString failure;
    Bounds limits;
    // What the current top-level read has done so far, and whether it met a bound.
    qsizetype filesOpened = 0;
    qsizetype linesTaken = 0;
    qint64 bytesTaken = 0;
    bool stopped = false;
};

extern Config config;

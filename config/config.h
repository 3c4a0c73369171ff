// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

// The process-wide store of configuration items, filled from the command line and the
// configuration file. An item is four texts: key, value, rest and comment.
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
    bool contains(const QString &key) const;
    bool containsExact(const QString &key) const;

    // Read-only views for diagnostics and tests.
    const QStringList &argsSeen() const { return args; }
    const QStringList &linesRead() const { return lines; }
    const QString &currentFile() const { return fileName; }
    qsizetype itemCount() const { return itemKeys.size(); }
    bool itemWasUsed(qsizetype index) const { return itemUsed.at(index); }

private:
    // A slot of an index's hash table: the hash of a key's upper-case form and the table entry
    // it leads to, or no key when entry < 0. Eight bytes, so that the table of a long file
    // stays small enough to be probed in cache.
    struct KeySlot
    {
        quint32 hash = 0;
        qint32 entry = -1;
    };

    void appendItem(QString key, QString upper, QString value, QString rest, QString comment);
    // Enters the items that are not in the two tables yet, in order of addition.
    void indexNewItems();
    // Makes room in every list and table for the items of `count` more lines.
    void reserveForLines(qsizetype count);
    qsizetype upperEntry(const QString &upper, quint32 hash) const;
    qsizetype exactEntry(const QString &key, quint32 hash) const;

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
    QString fileName;
    QStringList lines;

    // Indexes beside the lists above, so that adding an item and looking a key up take the
    // same time however many keys there are. They hold positions only; every text stays in
    // the lists.

    // Open addressing with linear probing, at most half full, sizes powers of two. Both are
    // hashed on the upper-case form, so one hash per item serves both tables.
    QList<KeySlot> upperSlots; // entries of upperKeys
    QList<KeySlot> exactSlots; // entries of keys
    // The latest item of each table entry, the one whose value the entry holds.
    QList<qint32> upperLatestItem;
    QList<qint32> keyLatestItem;
    // Per item: its key's hash, and the item before it with the same upper-case key or -1, so
    // that values() visits only the items of its key.
    QList<quint32> itemHashes;
    QList<qint32> itemPreviousSameKey;
    // Items before this one are in the two tables. A file's items go in a batch at a time,
    // so that the slots of the later items of a batch can be fetched ahead.
    qsizetype indexedItems = 0;

    // Canonical paths of the files being read, to stop INCLUDE cycles.
    QStringList openFiles;
};

extern Config config;

#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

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

    // Indexes beside the lists so that adding and looking up stay constant-time per key.
    QHash<QString, qsizetype> keyIndex;
    QHash<QString, qsizetype> upperIndex;
    QHash<QString, qsizetype> latestExactItem;
    QHash<QString, qsizetype> latestUpperItem;

    // Canonical paths of the files being read, to stop INCLUDE cycles.
    QStringList openFiles;
};

extern Config config;

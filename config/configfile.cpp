// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Reading configuration files into the store: INCLUDE, %COMMENT blocks, the bounds of one read
// and the report of items that nothing read.

#include "config.h"

#include "items.h"
#include "logtext.h"
#include "problems.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

void logQuoted(const QString &message, const QString &text)
{
    problems.report(message + logText(text));
}

// At most this many items are listed as never read; a file of nothing but typos needs no more.
constexpr qsizetype unreadListed = 100;

// The lines of a text stream as QTextStream::readLine() gives them, none longer than `limit`:
// a longer one is passed over in pieces, so that it never takes more memory than a piece.
class BoundedLines
{
public:
    static constexpr qsizetype pieceSize = 64 * 1024;

    BoundedLines(QTextStream &in, qsizetype limit)
        : in(in)
        , limit(limit)
    {
    }

    // The next line; false at the end. A line longer than the limit comes back as its first
    // characters, with `tooLong` set.
    bool next(QString &line, bool &tooLong)
    {
        tooLong = false;
        qsizetype scanned = 0;
        for (;;) {
            const qsizetype end = pending.indexOf(u'\n', scanned);
            if (end >= 0) {
                take(line, end, tooLong);
                pending.remove(0, end + 1);
                return true;
            }
            if (pending.size() > limit) {
                if (!tooLong)
                    start = pending.left(startKept);
                tooLong = true;
                pending.clear();
            }
            scanned = pending.size();
            if (in.atEnd()) {
                if (pending.isEmpty() && !tooLong)
                    return false;
                take(line, pending.size(), tooLong);
                pending.clear();
                return true;
            }
            pending += in.read(pieceSize);
        }
    }

private:
    static constexpr qsizetype startKept = 40;

    void take(QString &line, qsizetype end, bool tooLong)
    {
        if (tooLong) {
            line = start;
            return;
        }
        if (end > limit) {
            // The piece with its end made it longer after all.
            line = pending.left(startKept);
            return;
        }
        line = pending.left(end > 0 && pending.at(end - 1) == u'\r' ? end - 1 : end);
    }

    QTextStream &in;
    const qsizetype limit;
    QString pending;
    QString start; // of a line too long
};

} // namespace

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
        // Relative names are taken from the program's folder, which nobody guesses: the path
        // tried says it, and the line that asked for the file where to mend it.
        const QString includedAt = problems.currentPlace();
        problems.report(QStringLiteral("Can't open config file : ") + logText(name),
                        QStringLiteral("tried %1: %2%3")
                            .arg(QFileInfo(name).absoluteFilePath(), file.errorString(),
                                 includedAt.isEmpty()
                                     ? QString()
                                     : QStringLiteral("; INCLUDE at ") + includedAt));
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
    QList<qsizetype> longLines; // their indexes, in order
    QTextStream in(&file);
    BoundedLines reader(in, lineLengthLimit);
    QString text;
    bool tooLong = false;
    while (reader.next(text, tooLong)
           && withinBounds(filesOpened, linesTaken + 1, bytesTaken, name)) {
        if (tooLong || text.size() > lineLengthLimit)
            longLines.append(fileLines.size());
        fileLines.append(text);
        ++linesTaken;
    }
    file.close();
    if (openFiles.size() == 1)
        reserveForLines(fileLines.size());

    const QString fullName = Problems::fullPath(name);
    // A file from an old Mac, or a converter gone wrong, ends its lines in CR alone; read as
    // text, the CRs go and its lines run into one.
    if (fileLines.size() <= 1) {
        QFile raw(name);
        if (raw.open(QIODevice::ReadOnly)) {
            const QByteArray head = raw.read(64 * 1024);
            if (head.contains('\r') && !head.contains('\n')) {
                const Problems::At at(fullName, 1);
                logQuoted(QStringLiteral("Config file has lines that end in CR alone, read as "
                                         "one line : "),
                          name);
            }
        }
    }

    bool inCommentBlock = false;
    for (qsizetype number = 0; number < fileLines.size(); ++number) {
        const Problems::At at(fullName, number + 1);
        if (!longLines.isEmpty() && longLines.constFirst() == number) {
            longLines.removeFirst();
            logQuoted(QStringLiteral("Config line longer than %1 characters, skipped : ")
                          .arg(lineLengthLimit),
                      fileLines.at(number) + QStringLiteral("..."));
            continue;
        }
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
            appendItem(key, upper, value, rest, QString(), {name, number + 1});
    }
    openFiles.removeLast();
    return true;
}

void Config::logUnreadArguments() const
{
    for (const QString &word : strayWords)
        problems.report(QStringLiteral("Command-line word not taken, ignored : ") + logText(word),
                        QStringLiteral("a configuration file is named with -c FILE"));
    qsizetype listed = 0;
    for (qsizetype item = 0; item < itemKeys.size(); ++item) {
        if (itemUsed.at(item) || !itemOrigins.at(item).file.isEmpty() || ++listed > unreadListed)
            continue;
        const QString &key = itemKeys.at(item);
        const bool fileOption = key.startsWith(QLatin1String("--"))
                                && QStringLiteral("-config").startsWith(key.mid(1).toLower());
        problems.report(QStringLiteral("Command-line option not taken, ignored : ") + logText(key),
                        fileOption ? QStringLiteral("the option is -c or -config") : QString());
    }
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
        if (++unread > unreadListed)
            continue;
        const QString place = Problems::placeOf(origin.file, origin.line);
        QStringList more;
        if (place != QStringLiteral("%1 line %2").arg(origin.file).arg(origin.line))
            more << QStringLiteral("at ") + place;
        if (itemUpperKeys.at(item) == QLatin1String("PORT"))
            more << QStringLiteral("the port is always 23");
        problems.report(QStringLiteral("Config item never read, ignored : %1 (%2 line %3)")
                            .arg(logText(itemKeys.at(item)), logText(origin.file))
                            .arg(origin.line),
                        more.join(QStringLiteral("; ")));
    }
    if (unread > unreadListed)
        problems.report(QStringLiteral("Config items never read, not listed : %1 more")
                            .arg(unread - unreadListed));
}

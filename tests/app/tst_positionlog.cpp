// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The position log: its CSV lines, a header only on a new file, and files that cannot be
// written, reported once while the log goes on.

#include "positionlog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimeZone>

#include <memory>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// In milliseconds. The reports are polled for, so a passing test goes on as soon as one arrives
// and only a failing test waits this long.
constexpr int reportBound = 5000;
// A fixed offset instead of the local zone keeps the expected text, 2026-12-31T23:59:59.250+01:00,
// the same on every machine.
const QDateTime someTime(QDate(2026, 12, 31), QTime(23, 59, 59, 250), Qt::OffsetFromUTC, 3600);

// A missing file and an empty one both give an empty array. The file is opened anew on every call,
// so a polling comparison can start before the log has made it and sees each later state.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test gives the log a path and judges it from outside, by the file's bytes and the `failed`
// signal. While a log lives, its results are polled for; where its scope has ended, they are
// compared at once.
class tst_PositionLog : public QObject
{
    Q_OBJECT

private slots:
    void lineQuotesWhatCsvNeeds_data();
    void lineQuotesWhatCsvNeeds();
    void timeHasMillisecondsAndOffset_data();
    void timeHasMillisecondsAndOffset();
    void headerStartsANewFileOnly();
    void fileMovedAwayIsStartedAnew();
    void unwritableFileIsReportedOnce_data();
    void unwritableFileIsReportedOnce();
    void fifoNobodyReadsHoldsNothing();
    void aLineThatDoesNotFitLeavesNoPart();
};

// Each row holds an axis name, a position text and the last two CSV fields expected from them.
void tst_PositionLog::lineQuotesWhatCsvNeeds_data()
{
    QTest::addColumn<QString>("axis");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QByteArray>("fields");

    QTest::newRow("plain") << "X"
                           << "12.5" << QByteArray("X,12.5");
    QTest::newRow("comma") << "X"
                           << "12,5" << QByteArray("X,\"12,5\"");
    // Inner quotes are doubled and the whole field is enclosed: say "5" becomes "say ""5""".
    QTest::newRow("quote") << "X"
                           << "say \"5\"" << QByteArray("X,\"say \"\"5\"\"\"");
    QTest::newRow("line break") << "X"
                                << "1\n2" << QByteArray("X,\"1\n2\"");
    QTest::newRow("carriage return") << "X"
                                     << "1\r2" << QByteArray("X,\"1\r2\"");
    // The line end is dropped before quoting is decided, so 12.5 with CR LF comes out bare, while
    // a break inside the text, as in the rows above, stays and forces quotes.
    QTest::newRow("line end left out") << "X"
                                       << "12.5\r\n"
                                       << QByteArray("X,12.5");
    QTest::newRow("lone CR left out") << "X"
                                      << "12.5\r" << QByteArray("X,12.5");
    // Blanks alone are neither trimmed nor a reason to quote.
    QTest::newRow("blanks kept") << "X"
                                 << " 7 " << QByteArray("X, 7 ");
    // Quoting is decided field by field: the axis name gets quotes for its comma, the 0 beside it
    // stays bare. The expected bytes are UTF-8.
    QTest::newRow("axis name with a comma and beyond Latin-1")
        << QString::fromUtf8("θ, fine") << "0" << QByteArray("\"θ, fine\",0");
}

void tst_PositionLog::lineQuotesWhatCsvNeeds()
{
    QFETCH(QString, axis);
    QFETCH(QString, position);
    QFETCH(QByteArray, fields);
    // The whole line is compared, so the order of the fields and the single LF at the end, without
    // a CR, are fixed too.
    QCOMPARE(
        PositionLog::line(someTime, QStringLiteral("stage1"), QStringLiteral("0"), axis, position),
        "2026-12-31T23:59:59.250+01:00,stage1,0," + fields + '\n');
}

void tst_PositionLog::timeHasMillisecondsAndOffset_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("text");

    QTest::newRow("ahead of UTC") << someTime << "2026-12-31T23:59:59.250+01:00";
    // The offset is -(18000 + 1800) = -19800 seconds, written -05:30, and 5 milliseconds are
    // padded to .005.
    QTest::newRow("behind UTC, half hours")
        << QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 5), Qt::OffsetFromUTC, -(5 * 3600 + 1800))
        << "2027-01-01T00:00:00.005-05:30";
    // UTC is written as +00:00, not as Z, and a time without milliseconds still gets .000, so
    // every stamp has the same shape.
    QTest::newRow("UTC") << QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)
                         << "2026-06-01T12:00:00.000+00:00";
}

void tst_PositionLog::timeHasMillisecondsAndOffset()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, text);
    QCOMPARE(PositionLog::timeText(when), text);
    // Local time too carries its offset.
    static const QRegularExpression iso(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));
    // The local offset depends on the machine, so only the shape of the text can be checked here.
    const QString local = PositionLog::timeText(QDateTime::currentDateTime());
    QVERIFY2(iso.match(local).hasMatch(), qPrintable(local));
}

void tst_PositionLog::headerStartsANewFileOnly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("positions.csv"));
    const auto append = [&](PositionLog &log, const char *position) {
        log.append(someTime, QStringLiteral("stage1"), QStringLiteral("0"), QStringLiteral("X"),
                   QString::fromLatin1(position));
    };
    {
        // The scope ends this log before the next one opens the same path. The second must find
        // the lines already there and add its own without a header.
        PositionLog log(path);
        QCOMPARE(log.path(), path);
        append(log, "1");
        append(log, "2");
    }
    {
        PositionLog log(path);
        append(log, "3");
    }
    const QByteArray line = "2026-12-31T23:59:59.250+01:00,stage1,0,X,";
    // Read without polling: the end of a log must have written all lines that were still waiting.
    // The header is joined straight to the first line, so it brings its own line end.
    QCOMPARE(contents(path), PositionLog::header + line + "1\n" + line + "2\n" + line + "3\n");
}

// Moved away, by a log rotation or with its folder, the file is not written on unseen.
void tst_PositionLog::fileMovedAwayIsStartedAnew()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder inside the temporary one, so that it can be removed later in the test while the
    // temporary folder itself remains.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("run")));
    const QString path = dir.filePath(QStringLiteral("run/positions.csv"));
    PositionLog log(path);
    QSignalSpy failures(&log, &PositionLog::failed);
    const QByteArray line = "2026-12-31T23:59:59.250+01:00,stage1,0,X,1\n";
    log.append(someTime, QStringLiteral("stage1"), QStringLiteral("0"), QStringLiteral("X"),
               QStringLiteral("1"));
    // The first line must be in the file before the rename; written later, it would land in the
    // new file and spoil both comparisons below.
    QTRY_COMPARE(contents(path), PositionLog::header + line);

    // A file kept open would follow the rename, and the next line would end up in positions.csv.1.
    // It has to go to a new file at the old path, with a header of its own.
    QVERIFY(QFile::rename(path, path + QStringLiteral(".1")));
    log.append(someTime, QStringLiteral("stage1"), QStringLiteral("0"), QStringLiteral("X"),
               QStringLiteral("1"));
    QTRY_COMPARE(contents(path), PositionLog::header + line);
    QCOMPARE(contents(path + QStringLiteral(".1")), PositionLog::header + line);

    // Now the file cannot be made again, because its folder is gone too, and the log must say so
    // with the path.
    QVERIFY(QDir(dir.filePath(QStringLiteral("run"))).removeRecursively());
    log.append(someTime, QStringLiteral("stage1"), QStringLiteral("0"), QStringLiteral("X"),
               QStringLiteral("1"));
    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, reportBound);
    QVERIFY2(failures.at(0).at(0).toString().startsWith(
                 QStringLiteral("Position log not written: %1: ").arg(path)),
             qPrintable(failures.at(0).at(0).toString()));
}

void tst_PositionLog::unwritableFileIsReportedOnce_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");

    // Writes to it fail as on a full disk.
    QTest::newRow("full disk") << "/dev/full"
                               << "No space left on device";
    // The two rows that need a specially prepared folder exist only when the environment names
    // one; without it they are left out and do not fail.
    const QString readOnly = qEnvironmentVariable("LORVEX_READONLY_FOLDER");
    if (!readOnly.isEmpty())
        QTest::newRow("read-only folder")
            << readOnly + QStringLiteral("/positions.csv") << "Read-only file system";
    // A real full file system: the file is made, its first line does not fit.
    const QString full = qEnvironmentVariable("LORVEX_FULL_FOLDER");
    if (!full.isEmpty())
        QTest::newRow("full file system")
            << full + QStringLiteral("/positions.csv") << "No space left on device";
    // The expected error also means that the log does not create missing folders.
    QTest::newRow("no such folder")
        << QDir::tempPath() + QStringLiteral("/lorvex-none/p.csv") << "No such file or directory";
}

void tst_PositionLog::unwritableFileIsReportedOnce()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    // A folder that turns out to be writable would make the log succeed and the test fail with a
    // misleading timeout, so this is checked first, with a message of its own.
    if (QTest::currentDataTag() == QLatin1String("read-only folder")) {
        QFile probe(path);
        QVERIFY2(!probe.open(QIODevice::WriteOnly), "the folder can be written to");
    }

    const auto log = std::make_unique<PositionLog>(path);
    QSignalSpy failures(log.get(), &PositionLog::failed);
    // Three lines fail but one report is expected, so the count below must stop at 1.
    for (int i = 0; i < 3; ++i)
        log->append(someTime, QStringLiteral("stage1"), QStringLiteral("0"), QStringLiteral("X"),
                    QString::number(i));
    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, reportBound);
    const QString message = failures.at(0).at(0).toString();
    QVERIFY2(message.startsWith(QStringLiteral("Position log not written: %1: ").arg(path)),
             qPrintable(message));
    QVERIFY2(message.contains(reason, Qt::CaseInsensitive), qPrintable(message));
    // Later lines are tried, and fail, without a word more.
    log->append(someTime, QStringLiteral("stage1"), QStringLiteral("0"), QStringLiteral("X"),
                QStringLiteral("3"));
    // That a signal does not come cannot be polled for, so the event loop runs for a fixed while
    // before the count is checked again.
    QTest::qWait(300);
    QCOMPARE(failures.size(), 1);
}

// A line of which only a part fits (the file reaches the process's size limit, as a quota or a
// full disk does) is taken back whole: the CSV holds no broken row.
void tst_PositionLog::aLineThatDoesNotFitLeavesNoPart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("positions.csv"));
    const QByteArray line = "2026-12-31T23:59:59.250+01:00,stage1,0,X,1\n";
    rlimit before{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    // Room for the header, one line and half of another: a line has 43 bytes, so only 21 bytes of
    // the second fit. Only the soft limit is lowered, since an unprivileged process could not
    // raise a lowered hard limit again.
    small.rlim_cur = rlim_t(PositionLog::header.size() + line.size() + line.size() / 2);
    // By default this signal ends the process.
    std::signal(SIGXFSZ, SIG_IGN); // the write fails instead
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the signal's handling belong to the whole process, and a failed check returns
    // early, so a guard restores them. The limit goes back first, while the signal is still
    // ignored.
    const auto restore = qScopeGuard([&before] {
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, SIG_DFL);
    });
    {
        // The log ends with this scope, before the file is compared below, while the small limit
        // still holds.
        PositionLog log(path);
        QSignalSpy failures(&log, &PositionLog::failed);
        for (int i = 0; i < 2; ++i)
            log.append(someTime, QStringLiteral("stage1"), QStringLiteral("0"), QStringLiteral("X"),
                       QStringLiteral("1"));
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, reportBound);
        QVERIFY2(failures.at(0).at(0).toString().contains(QStringLiteral("too large")),
                 qPrintable(failures.at(0).at(0).toString()));
    }
    // The first line stays whole, and none of the second line's 21 bytes remain.
    QCOMPARE(contents(path), PositionLog::header + line);
}

// A FIFO whose reader reads nothing: the lines wait, those beyond the bound are counted and
// said once, and the log's end waits for them a bounded while, saying on standard error what
// it could not write.
void tst_PositionLog::fifoNobodyReadsHoldsNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("positions.csv"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Opening without blocking returns at once although nobody writes yet. With a reader present
    // the FIFO can be opened for writing, but as nothing is read, its buffer fills and stays full.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    // Declared before the log, so the reader is still open when the log ends, even if a check
    // fails and returns early.
    const auto closeReader = qScopeGuard([reader] { ::close(reader); });

    auto log = std::make_unique<PositionLog>(path);
    QSignalSpy failures(log.get(), &PositionLog::failed);
    QElapsedTimer appending;
    appending.start();
    // The 20000 lines beyond the limit are far more than a pipe's buffer takes (64 KiB by default
    // on Linux, about 1500 such lines), so some must be left out.
    for (int i = 0; i < PositionLog::queueLimit + 20000; ++i)
        log->append(someTime, QStringLiteral("stage1"), QStringLiteral("0"), QStringLiteral("X"),
                    QString::number(i));
    // The window never waits for the file.
    QVERIFY2(appending.elapsed() < 5000, qPrintable(QString::number(appending.elapsed())));
    QTRY_COMPARE(failures.size(), 1);
    QVERIFY2(failures.at(0).at(0).toString().contains(QLatin1String("lines are left out")),
             qPrintable(failures.at(0).at(0).toString()));

    QTemporaryFile said;
    QVERIFY(said.open());
    // Descriptor 2 itself is redirected, which catches the message however the log writes it. No
    // check stands between here and the restoring, as a failing one would return with standard
    // error still going to the file.
    const int standardError = ::dup(2);
    ::dup2(said.handle(), 2);
    QElapsedTimer ending;
    ending.start();
    // Destroying the log is the step being timed: its destructor does the waiting and the
    // reporting.
    log.reset();
    ::dup2(standardError, 2);
    ::close(standardError);
    // Two seconds on top of the log's own bound allow for a slow machine.
    const auto bound = PositionLog::exitBound + std::chrono::seconds(2);
    QVERIFY2(ending.elapsed() < bound / std::chrono::milliseconds(1),
             qPrintable(QString::number(ending.elapsed())));
    QVERIFY(ending.elapsed() >= 1000); // it did wait for the file
    // The duplicated descriptor shares its file offset with `said`, which therefore stands behind
    // the written text.
    said.seek(0);
    const QByteArray text = said.readAll();
    QVERIFY2(text.contains("lines not written to " + QFile::encodeName(path)), text.constData());
}

// Polling and signals need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(tst_PositionLog)
#include "tst_positionlog.moc"

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "positionlog.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

const QByteArray PositionLog::header = QByteArrayLiteral("time,controller,channel,axis,position\n");

// What the window's side and the writing thread share. Held by both, so that a writer still
// stuck in the system when the program ends can be left to the end of the process.
struct PositionLog::Shared
{
    std::mutex lock;
    std::condition_variable wake;     // a line, or the end
    std::condition_variable finished; // the writer is done
    std::deque<QByteArray> queue;
    qint64 dropped = 0;
    bool closing = false;
    bool done = false;
    std::chrono::steady_clock::time_point deadline;
    PositionLog *receiver = nullptr; // of failure reports, while it lives
    QString path;

    void report(const QString &message)
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (receiver)
            QMetaObject::invokeMethod(
                receiver, [log = receiver, message] { emit log->failed(message); },
                Qt::QueuedConnection);
    }
};

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file's side, on the writing thread only: writes without blocking, so that a file that
// takes nothing (a FIFO nobody reads) keeps lines waiting instead of the thread.
class Writer
{
public:
    enum class Outcome { Written, Failed, Wait };

    explicit Writer(PositionLog::Shared &shared)
        : shared(shared)
        , encodedPath(QFile::encodeName(shared.path))
    {
    }
    ~Writer() { closeFile(); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    int descriptor() const { return fd; }

    Outcome write(const QByteArray &line)
    {
        // A file deleted or moved away, its folder with it, would take the lines nowhere.
        if (fd >= 0 && offset == 0 && !stillAtPath())
            closeFile();
        if (fd < 0 && !open())
            return Outcome::Failed;
        if (offset == 0)
            lineStart = regular ? ::lseek(fd, 0, SEEK_END) : 0;
        while (offset < line.size()) {
            const ssize_t n = ::write(fd, line.constData() + offset, size_t(line.size() - offset));
            if (n > 0) {
                offset += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return Outcome::Wait;
            fail(systemReason(n < 0 ? errno : ENOSPC));
            // A part of the line would run into the next one.
            if (regular && lineStart >= 0 && ::ftruncate(fd, lineStart) != 0)
                fail(systemReason(errno));
            closeFile();
            return Outcome::Failed;
        }
        offset = 0;
        // write() hands the line to the system; only this puts it on the disk.
        if (regular && ::fdatasync(fd) != 0 && errno != EINVAL)
            fail(systemReason(errno));
        return Outcome::Written;
    }

private:
    bool open()
    {
        // Without a reader, a FIFO would hold the open for ever, and the program's end with it.
        fd = ::open(encodedPath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC,
                    0644);
        if (fd < 0) {
            fail(systemReason(errno));
            return false;
        }
        struct stat opened = {};
        regular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
        if (!regular || opened.st_size == 0) {
            const QByteArray &head = PositionLog::header;
            const ssize_t n = ::write(fd, head.constData(), size_t(head.size()));
            if (n != head.size()) {
                fail(n < 0 ? systemReason(errno) : systemReason(ENOSPC));
                if (regular && ::ftruncate(fd, 0) != 0)
                    fail(systemReason(errno));
                closeFile();
                return false;
            }
        }
        return true;
    }

    void closeFile()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        offset = 0;
    }

    bool stillAtPath() const
    {
        struct stat open = {};
        struct stat named = {};
        return ::fstat(fd, &open) == 0 && ::stat(encodedPath.constData(), &named) == 0
               && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    }

    void fail(const QString &reason)
    {
        if (reported)
            return;
        reported = true;
        shared.report(QStringLiteral("Position log not written: %1: %2").arg(shared.path, reason));
    }

    PositionLog::Shared &shared;
    const QByteArray encodedPath;
    int fd = -1;
    bool regular = false;
    qsizetype offset = 0; // of the line being written
    off_t lineStart = 0;
    bool reported = false;
};

void writeLines(const std::shared_ptr<PositionLog::Shared> &shared)
{
    Writer writer(*shared);
    std::unique_lock<std::mutex> hold(shared->lock);
    for (;;) {
        shared->wake.wait(hold, [&] { return shared->closing || !shared->queue.empty(); });
        if (shared->queue.empty()
            || (shared->closing && std::chrono::steady_clock::now() >= shared->deadline))
            break;
        const QByteArray line = shared->queue.front();
        hold.unlock();
        const Writer::Outcome outcome = writer.write(line);
        if (outcome == Writer::Outcome::Wait) {
            // The file takes nothing now: wait until it does, a while at most, so that the end
            // of the program is seen.
            pollfd ready{writer.descriptor(), POLLOUT, 0};
            ::poll(&ready, 1, int(PositionLog::retryInterval.count()));
        }
        hold.lock();
        if (outcome != Writer::Outcome::Wait)
            shared->queue.pop_front();
    }
    shared->done = true;
    shared->finished.notify_all();
}

} // namespace

PositionLog::PositionLog(const QString &path, QObject *parent)
    : QObject(parent)
    , filePath(QFileInfo(path).absoluteFilePath())
    , shared(std::make_shared<Shared>())
{
    shared->path = filePath;
    shared->receiver = this;
    std::thread([shared = shared] { writeLines(shared); }).detach();
}

PositionLog::~PositionLog()
{
    std::unique_lock<std::mutex> hold(shared->lock);
    shared->receiver = nullptr;
    shared->closing = true;
    shared->deadline = std::chrono::steady_clock::now() + exitBound;
    shared->wake.notify_all();
    // What is queued is written first, for a while at most: a file that takes nothing must not
    // keep the program from ending.
    shared->finished.wait_until(hold, shared->deadline + std::chrono::milliseconds(100),
                                [this] { return shared->done; });
    const qint64 lost = qint64(shared->queue.size()) + shared->dropped;
    if (lost > 0)
        std::fprintf(stderr, "Position log: %lld lines not written to %s\n",
                     static_cast<long long>(lost), qPrintable(filePath));
}

void PositionLog::append(const QDateTime &when, const QString &controller, const QString &channel,
                         const QString &axis, const QString &position)
{
    QByteArray text = line(when, controller, channel, axis, position);
    {
        const std::lock_guard<std::mutex> hold(shared->lock);
        if (qsizetype(shared->queue.size()) < queueLimit) {
            shared->queue.push_back(std::move(text));
            shared->wake.notify_one();
            return;
        }
        if (shared->dropped++ > 0)
            return;
    }
    emit failed(QStringLiteral("Position log not written: %1: the file takes no lines; beyond "
                               "%2 waiting, lines are left out and counted")
                    .arg(filePath)
                    .arg(queueLimit));
}

namespace {

QString csvField(const QString &text)
{
    static const QString special = QStringLiteral(",\"\r\n");
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return special.contains(c); }))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

QByteArray PositionLog::line(const QDateTime &when, const QString &controller,
                             const QString &channel, const QString &axis, const QString &position)
{
    // The answer without its line end, whichever the controller uses.
    qsizetype end = position.size();
    while (end > 0 && (position.at(end - 1) == u'\r' || position.at(end - 1) == u'\n'))
        --end;
    const QStringList fields = {timeText(when), csvField(controller), csvField(channel),
                                csvField(axis), csvField(position.left(end))};
    return (fields.join(u',') + u'\n').toUtf8();
}

QString PositionLog::timeText(const QDateTime &when)
{
    const int offset = when.offsetFromUtc() / 60;
    const int magnitude = std::abs(offset);
    return when.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))
           + QStringLiteral("%1%2:%3")
                 .arg(offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                 .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
                 .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

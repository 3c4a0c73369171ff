// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "positionlog.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QByteArray PositionLog::header = QByteArrayLiteral("time,controller,channel,axis,position\n");

// Lives on the log's thread: every file access happens there.
class PositionLogWriter : public QObject
{
    Q_OBJECT

public:
    explicit PositionLogWriter(const QString &path)
        : path(path)
        , encodedPath(QFile::encodeName(path))
    {
    }

    void write(const QByteArray &line)
    {
        // A file deleted or moved away, its folder with it, would take the lines nowhere.
        if (file.isOpen() && !stillAtPath())
            file.close();
        if (!file.isOpen() && !open())
            return;
        const qint64 end = file.isSequential() ? 0 : file.size();
        if (file.write(line) != line.size() || !file.flush()) {
            fail(file.errorString());
            // A part of the line would run into the next one.
            if (!file.isSequential())
                file.resize(end);
            file.close();
            return;
        }
        // flush() hands the line to the system; only this puts it on the disk.
        if (::fdatasync(file.handle()) != 0 && errno != EINVAL)
            fail(QString::fromLocal8Bit(strerror(errno)));
    }

signals:
    void failed(const QString &message);

private:
    bool open()
    {
        // Without a reader, a FIFO would hold the open for ever, and the program's end with it.
        const int fd = ::open(encodedPath.constData(),
                              O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            fail(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                       QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            fail(file.errorString());
            return false;
        }
        const bool fresh = file.isSequential() || file.size() == 0;
        if (fresh && file.write(PositionLog::header) != PositionLog::header.size()) {
            fail(file.errorString());
            file.close();
            return false;
        }
        return true;
    }

    bool stillAtPath() const
    {
        struct stat open = {};
        struct stat named = {};
        return ::fstat(file.handle(), &open) == 0 && ::stat(encodedPath.constData(), &named) == 0
               && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    }

    void fail(const QString &reason)
    {
        if (reported)
            return;
        reported = true;
        emit failed(QStringLiteral("Position log not written: %1: %2").arg(path, reason));
    }

    const QString path;
    const QByteArray encodedPath;
    QFile file;
    bool reported = false;
};

PositionLog::PositionLog(const QString &path, QObject *parent)
    : QObject(parent)
    , filePath(QFileInfo(path).absoluteFilePath())
    , writer(new PositionLogWriter(filePath))
{
    thread.setObjectName(QStringLiteral("position log"));
    writer->moveToThread(&thread);
    connect(&thread, &QThread::finished, writer, &QObject::deleteLater);
    connect(this, &PositionLog::toWriter, writer, &PositionLogWriter::write);
    connect(writer, &PositionLogWriter::failed, this, &PositionLog::failed);
    thread.start();
}

PositionLog::~PositionLog()
{
    // Queued after every line, so that they are all written before the thread ends.
    QMetaObject::invokeMethod(writer, [this] { thread.quit(); });
    thread.wait();
}

void PositionLog::append(const QDateTime &when, const QString &controller, const QString &channel,
                         const QString &axis, const QString &position)
{
    emit toWriter(line(when, controller, channel, axis, position));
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

#include "positionlog.moc"

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

// A record of where each axis was when: one CSV line per position shown, appended to a file.
// Every line reaches the disk before the next is written, on a thread of its own, without
// blocking, so that a slow or stalled disk or a FIFO nobody reads never holds up the window or
// its end: lines wait in a bounded queue meanwhile. A crash or a power loss loses at most the
// line being written.
class PositionLog : public QObject
{
    Q_OBJECT

public:
    static const QByteArray header;
    // Lines that wait for a file that takes none; those beyond are counted.
    static constexpr qsizetype queueLimit = 10000;
    // At the end, what still waits is written for this long at most.
    static constexpr auto exitBound = std::chrono::seconds(2);
    // How often a file that took nothing is tried again.
    static constexpr auto retryInterval = std::chrono::milliseconds(100);

    // `path` as the configuration gave it; relative names are taken from the current folder.
    explicit PositionLog(const QString &path, QObject *parent = nullptr);
    // Writes whatever is still queued before it returns, for exitBound at most; what it could
    // not write is said on standard error.
    ~PositionLog() override;

    QString path() const { return filePath; }
    void append(const QDateTime &when, const QString &controller, const QString &channel,
                const QString &axis, const QString &position);

    // One line of the file, line end included; `position` is the answer as it came, its line
    // end left out.
    static QByteArray line(const QDateTime &when, const QString &controller, const QString &channel,
                           const QString &axis, const QString &position);
    // ISO 8601 with milliseconds and the offset from UTC: 2026-12-31T23:59:59.250+01:00.
    static QString timeText(const QDateTime &when);

signals:
    // The first time a line could not be written, with the file and the reason; later failures
    // say nothing more, and lines go on being tried. Once more when lines are left out.
    void failed(const QString &message);

public:
    struct Shared;

private:
    QString filePath;
    std::shared_ptr<Shared> shared;
};

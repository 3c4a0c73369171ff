// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThread>

class PositionLogWriter;

// A record of where each axis was when: one CSV line per position shown, appended to a file.
// Every line reaches the disk before the next is written, on a thread of its own, so that a
// slow or stalled disk never holds up the window; a crash or a power loss loses at most the
// line being written.
class PositionLog : public QObject
{
    Q_OBJECT

public:
    static const QByteArray header;

    // `path` as the configuration gave it; relative names are taken from the current folder.
    explicit PositionLog(const QString &path, QObject *parent = nullptr);
    // Writes whatever is still queued before it returns.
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
    // say nothing more, and lines go on being tried.
    void failed(const QString &message);
    void toWriter(const QByteArray &line);

private:
    QString filePath;
    QThread thread;
    PositionLogWriter *writer = nullptr;
};

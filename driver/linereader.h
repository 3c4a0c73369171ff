// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <deque>

// Cuts what a controller sends into whole lines: LF ends a line, so does CR LF, and a CR that no
// LF follows within a grace ends it alone. A line keeps at most lineLimit bytes and counts the
// rest. Knows nothing of sockets or clocks: bytes and the time they came are handed in, in
// milliseconds of any monotonic clock.
class LineReader
{
public:
    static constexpr auto lineEndGrace = std::chrono::milliseconds(50);
    static constexpr qsizetype lineLimit = 4096;

    // A line as it arrived, line end included, at most lineLimit bytes of it.
    struct Line
    {
        QByteArray bytes;
        qint64 dropped = 0; // bytes beyond lineLimit
        bool stale = false; // began before the command now waiting for its answer went out
        bool late = false;  // began before an exchange that went without a whole answer
    };

    void feed(QByteArrayView bytes, qint64 now);
    // Ends a line that a lone CR ended once its grace is over at `now`.
    void expire(qint64 now);
    // No more bytes will come: a line that a CR ended is whole.
    void close();
    void reset();

    // Whatever has begun to arrive cannot be the answer of a command that goes out now.
    void markStale();
    // The line being received belongs to no exchange yet to come; `late` when the exchange it
    // came in got no whole answer.
    void markUnfinished(bool late);

    bool hasLine() const { return !m_lines.empty(); }
    Line takeLine();
    std::deque<Line> &lines() { return m_lines; }
    // Bytes of a line that has not ended yet (a CR waiting for its LF counts).
    bool midLine() const { return !m_current.bytes.isEmpty() || m_current.dropped > 0; }
    bool crPending() const { return m_crSeen; }
    // The bytes of the line not ended yet, and forgetting them (a prompt is no line).
    const QByteArray &unfinished() const { return m_current.bytes; }
    void discardUnfinished();
    // When a pending lone CR ends its line, on the clock of feed().
    qint64 crDue() const { return m_crDue; }

private:
    void endLine();

    std::deque<Line> m_lines; // whole lines not yet taken
    Line m_current;           // the line being received
    bool m_crSeen = false;    // m_current ends with a CR; an LF may still follow
    qint64 m_crDue = 0;
    bool m_skipLf = false; // the last line ended with a lone CR: a late LF belongs to it
};

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "linereader.h"

void LineReader::feed(QByteArrayView bytes, qint64 now)
{
    // Runs before the new bytes are read, so an LF that comes after the grace is skipped instead
    // of joining the line.
    expire(now);
    for (const char c : bytes) {
        if (m_skipLf) {
            m_skipLf = false;
            if (c == '\n')
                continue;
        }
        if (m_crSeen) {
            if (c == '\n') {
                // Cleared before endLine(), which would otherwise set m_skipLf and swallow the
                // second LF of "a\r\n\n", losing the blank line.
                m_crSeen = false;
                m_current.bytes += c;
                endLine();
                continue;
            }
            endLine(); // a CR alone ended the line
            // endLine() has just set this, but the byte in hand is no LF: in "a\rb\n" the LF must
            // still end "b".
            m_skipLf = false;
        }
        if (m_current.bytes.size() < lineLimit)
            m_current.bytes += c;
        else
            ++m_current.dropped;
        if (c == '\n') {
            endLine();
        } else if (c == '\r') {
            m_crSeen = true;
            m_crDue = now + lineEndGrace.count();
        }
    }
}

void LineReader::expire(qint64 now)
{
    if (m_crSeen && now >= m_crDue)
        endLine();
}

void LineReader::close()
{
    if (m_crSeen)
        endLine();
}

void LineReader::reset()
{
    *this = LineReader();
}

void LineReader::discardUnfinished()
{
    m_current = Line();
    m_crSeen = false;
}

void LineReader::markStale()
{
    // Ended first, so that the loop below marks this line too.
    if (m_crSeen)
        endLine();
    for (Line &line : m_lines)
        line.stale = true;
    if (!m_current.bytes.isEmpty())
        m_current.stale = true;
}

void LineReader::markUnfinished(bool late)
{
    if (midLine() || m_crSeen) {
        m_current.stale = true;
        m_current.late = late;
    }
}

LineReader::Line LineReader::takeLine()
{
    // Needs hasLine() to be true: front() on an empty deque is undefined.
    Line line = std::move(m_lines.front());
    m_lines.pop_front();
    return line;
}

void LineReader::endLine()
{
    // Taken before m_crSeen is cleared; after an LF it is false, so nothing is skipped.
    m_skipLf = m_crSeen;
    m_crSeen = false;
    m_lines.push_back(std::move(m_current));
    m_current = Line();
}

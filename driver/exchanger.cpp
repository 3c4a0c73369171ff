// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "exchanger.h"

#include <QHash>
#include <QScopedValueRollback>
#include <QTcpSocket>

#include <algorithm>
#include <functional>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace {

bool isPrintableAscii(char c)
{
    return c >= 0x20 && c <= 0x7e;
}

bool beginsUnprintable(const QByteArray &line)
{
    return !line.isEmpty() && !isPrintableAscii(line.at(0));
}

} // namespace

bool Exchanger::Outcome::unasked() const
{
    const auto nobodys = [](const Seen &seen) { return !seen.late && !seen.echo; };
    return std::any_of(before.cbegin(), before.cend(), nobodys)
           || std::any_of(during.cbegin(), during.cend(), nobodys);
}

QByteArrayList Exchanger::Outcome::unaskedAfter() const
{
    QByteArrayList lines;
    for (const Seen &seen : after) {
        if (!seen.late && !seen.echo)
            lines.append(seen.skipped > 0 ? QByteArray() : seen.bytes);
    }
    return lines;
}

void Exchanger::learnTrailer(const QByteArrayList &strays)
{
    if (m_trailer)
        return;
    QHash<QByteArray, qsizetype> counts;
    for (const QByteArray &line : strays)
        ++counts[line];
    qsizetype most = 0;
    qsizetype second = 0;
    QByteArray often;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
        if (count.value() > most) {
            second = most;
            most = count.value();
            often = count.key();
        } else if (count.value() > second) {
            second = count.value();
        }
    }
    if (most >= 3 && most > second)
        m_trailer = often;
}

bool Exchanger::onlyTrailer(const QByteArrayList &after)
{
    if (after.isEmpty())
        return true;
    if (after.size() != 1)
        return false;
    if (!m_trailer) {
        m_trailer = after.first();
        return false;
    }
    return after.first() == *m_trailer;
}

bool Exchanger::echoes(const QByteArray &line, const QStringList &questions, qsizetype from)
{
    QByteArrayView text(line);
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    for (qsizetype i = from; i < questions.size(); ++i) {
        if (text == questions.at(i).toLatin1())
            return true;
    }
    return false;
}

void Exchanger::noteHabit(Habit habit)
{
    const unsigned bit = 1u << unsigned(habit);
    if (m_habits & bit)
        return;
    m_habits |= bit;
    m_newHabits.append(habit);
}

namespace {

// What a prompt looks like the first time: a few printable characters ending in one of the
// usual marks, blanks after it allowed ("> ", "stage3:", "$ ").
bool looksLikePrompt(const QByteArray &piece)
{
    QByteArrayView text(piece);
    if (text.isEmpty() || !std::all_of(text.cbegin(), text.cend(), isPrintableAscii))
        return false;
    while (text.endsWith(' '))
        text.chop(1);
    return !text.isEmpty() && QByteArrayView(">:$#%").contains(text.back());
}

} // namespace

bool Exchanger::dropPrompt()
{
    if (!m_reader.midLine() || m_reader.crPending())
        return false;
    const QByteArray &piece = m_reader.unfinished();
    if (piece.size() > promptLimit)
        return false;
    // Seen before, it is the prompt; seen first, it must have stood alone a while, so that
    // the start of a late answer is not taken for one.
    if (m_prompt.isEmpty() || piece != m_prompt) {
        if (!looksLikePrompt(piece) || now() - m_lastInput < settleQuiet.count())
            return false;
        m_prompt = piece;
    }
    m_reader.discardUnfinished();
    noteHabit(Habit::Prompt);
    return true;
}

void Exchanger::learnPromptBeforeEcho(QByteArray &line, const QString &cmd)
{
    QByteArrayView text(line);
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    const QByteArray sent = cmd.toLatin1();
    if (sent.isEmpty() || !text.endsWith(sent) || text.size() == sent.size())
        return;
    const QByteArray before = text.first(text.size() - sent.size()).toByteArray();
    if (before.size() > promptLimit || !looksLikePrompt(before))
        return;
    m_prompt = before;
    noteHabit(Habit::Prompt);
    stripPrompt(line);
}

void Exchanger::stripPrompt(QByteArray &line) const
{
    if (!m_prompt.isEmpty() && line.size() > m_prompt.size() && line.startsWith(m_prompt))
        line.remove(0, m_prompt.size());
}

Exchanger::Exchanger(QTcpSocket &socket)
    : m_socket(socket)
{
}

qint64 Exchanger::now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Exchanger::connected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void Exchanger::reset()
{
    m_reader.reset();
    m_step = Step::InStep;
    m_careful = false;
    m_lastInput = now();
    m_settlingSince.reset();
    m_questions.clear();
    m_answers.clear();
    m_firstRead.reset();
    m_due.clear();
    m_prompt.clear();
    m_trailer.reset();
    m_habits = 0;
    m_newHabits.clear();
}

bool Exchanger::pull(Source source)
{
    const qint64 t = now();
    m_reader.expire(t);
    const qint64 available = m_socket.bytesAvailable();
    QByteArray bytes;
    if (available > 0)
        bytes = m_socket.read(std::min(available, readBufferLimit));
    else if (source == Source::System)
        bytes = readFromSystem();
    if (bytes.isEmpty())
        return false;
    m_reader.feed(bytes, t);
    m_lastInput = t;
    return true;
}

// Bytes the system holds beyond what Qt has read, without waiting. Read here rather than
// through Qt's buffer, they spare a wait its notifier work and a query of the size; what Qt
// read earlier is always taken first, so the order holds. An end of stream or an error is left
// for Qt to read again, so that it closes the socket and says why.
QByteArray Exchanger::readFromSystem()
{
    const qintptr fd = m_socket.socketDescriptor();
    if (fd == -1 || !connected())
        return {};
    if (m_scratch.size() != readBufferLimit)
        m_scratch.resize(readBufferLimit);
    ssize_t n;
    do
        n = ::recv(int(fd), m_scratch.data(), size_t(m_scratch.size()), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n > 0)
        return QByteArray(m_scratch.constData(), n);
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        m_socket.waitForReadyRead(0);
        return pulledByQt();
    }
    return {};
}

// What Qt's own read left in its buffer after it noticed an end or an error.
QByteArray Exchanger::pulledByQt()
{
    const qint64 available = m_socket.bytesAvailable();
    return available > 0 ? m_socket.read(std::min(available, readBufferLimit)) : QByteArray();
}

std::chrono::milliseconds Exchanger::untilLineEnd() const
{
    return std::chrono::milliseconds(std::max<qint64>(m_reader.crDue() - now(), 0));
}

bool Exchanger::waitForBytes(qint64 ms)
{
    const int bounded = int(std::clamp<qint64>(ms, 0, answerTimeout.count()));
    if (m_socket.bytesAvailable() > 0)
        return true;
    const qintptr fd = m_socket.socketDescriptor();
    // Qt's wait also writes out what its buffer holds; only an empty one can be left alone.
    if (fd == -1 || m_socket.bytesToWrite() > 0)
        return m_socket.waitForReadyRead(bounded);
    pollfd request{int(fd), POLLIN, 0};
    return ::poll(&request, 1, bounded) > 0;
}

// A command line is short and the socket's send buffer nearly always has room: written straight
// to the system, it spares Qt's write buffer the notifier it arms and disarms for every write.
// What the system does not take, or an error, goes the way of Qt's buffer, which reports it.
void Exchanger::send(const QByteArray &bytes)
{
    qsizetype sent = 0;
    const qintptr fd = m_socket.socketDescriptor();
    if (fd != -1 && m_socket.bytesToWrite() == 0) {
        ssize_t n;
        do
            n = ::send(int(fd), bytes.constData(), size_t(bytes.size()),
                       MSG_NOSIGNAL | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n > 0)
            sent = n;
    }
    if (sent < bytes.size()) {
        m_socket.write(bytes.constData() + sent, bytes.size() - sent);
        m_socket.flush();
    }
}

QList<Exchanger::Seen> Exchanger::drainLines(bool late)
{
    QList<Seen> seen;
    std::deque<LineReader::Line> &lines = m_reader.lines();
    // The last lines are the ones worth reading; a flood in between is only counted.
    const qsizetype skipped = qsizetype(lines.size()) - shownLinesLimit;
    if (skipped > 0) {
        lines.erase(lines.begin(), lines.begin() + skipped);
        seen.append(Seen{{}, 0, late, skipped});
    }
    for (LineReader::Line &line : lines)
        seen.append(Seen{std::move(line.bytes), line.dropped, late || line.late, 0});
    lines.clear();
    return seen;
}

QList<Exchanger::Seen> Exchanger::idleLines()
{
    return drainLines(m_step == Step::OutOfStep);
}

bool Exchanger::quietLongEnough() const
{
    // As a command's settle does, the quiet counts from when asking began to wait for it: an
    // answer overdue since long ago may still be on its way.
    return !m_reader.crPending() && !m_reader.hasLine()
           && now() - std::max(m_lastInput, *m_settlingSince) >= settleQuiet.count();
}

QList<Exchanger::Seen> Exchanger::waitForQuiet(std::chrono::milliseconds quiet, bool &reached)
{
    const bool late = m_step == Step::OutOfStep;
    QList<Seen> seen;
    const QDeadlineTimer bound(settleBound);
    QDeadlineTimer calm(quiet);
    for (;;) {
        if (pull())
            calm.setRemainingTime(quiet);
        seen += drainLines(late);
        if (!connected()) {
            reached = false;
            return seen;
        }
        if (calm.hasExpired() && !m_reader.crPending()) {
            reached = true;
            return seen;
        }
        if (bound.hasExpired()) {
            reached = false;
            return seen;
        }
        waitForBytes(std::max<qint64>(std::min(calm.remainingTime(), bound.remainingTime()), 1));
    }
}

QList<Exchanger::Seen> Exchanger::settle(bool &quiet)
{
    QList<Seen> seen = waitForQuiet(settleQuiet, quiet);
    if (quiet) {
        m_step = Step::InStep;
        m_settlingSince.reset();
    }
    return seen;
}

QList<Exchanger::Seen> Exchanger::takeStaleInput()
{
    // Qt only notices bytes the system holds when asked; they are pulled in here, so that a
    // greeting, a second line or a late answer is not taken for the next command's answer.
    for (int pass = 0; pass < 16 && pull(); ++pass) {
    }
    return drainLines(false);
}

std::optional<LineReader::Line> Exchanger::nextAnswerLine(QList<Seen> &seen)
{
    while (m_reader.hasLine()) {
        LineReader::Line line = m_reader.takeLine();
        if (!line.stale && line.dropped == 0)
            return line;
        seen.append(Seen{std::move(line.bytes), line.dropped, line.late, 0});
    }
    return std::nullopt;
}

bool Exchanger::readUntil(const QDeadlineTimer &deadline, const std::function<bool()> &taken)
{
    // Right after a line went out its answer is seldom there yet: the wait's poll tells, where
    // a read would only come back empty.
    Source source = Source::QtBuffer;
    for (;;) {
        pull(source);
        source = Source::System;
        if (taken())
            return true;
        if (!connected() || deadline.hasExpired())
            break;
        // waitForReadyRead only returns for new bytes; a lone CR ends its line at its grace.
        qint64 wait = deadline.remainingTime();
        if (m_reader.crPending())
            wait = std::min<qint64>(wait, untilLineEnd().count());
        waitForBytes(std::max<qint64>(wait, 0));
    }
    // No more bytes can come to end a line that a CR ended.
    if (m_reader.crPending() && !connected()) {
        m_reader.close();
        return taken();
    }
    return false;
}

// The next whole line that began after the command went out. A line still incomplete at the
// deadline or the disconnect is no answer.
std::optional<LineReader::Line> Exchanger::readAnswerLine(const QDeadlineTimer &deadline,
                                                          QList<Seen> &seen)
{
    std::optional<LineReader::Line> answer;
    readUntil(deadline, [&] { return (answer = nextAnswerLine(seen)).has_value(); });
    return answer;
}

Exchanger::Outcome Exchanger::exchange(const QString &cmd)
{
    using Result = Outcome::Result;
    Outcome outcome;
    // Writing or waiting while not connected would queue the command for a later connection.
    if (!connected())
        return outcome;
    // A line already under way when the command would go out could end in what looks like
    // its answer: the controller has to fall quiet first, unless it is the prompt.
    dropPrompt();
    if (m_step == Step::OutOfStep || m_reader.midLine()) {
        bool quiet = false;
        outcome.before = settle(quiet);
        if (!quiet) {
            outcome.result = connected() ? Result::KeepsSending : Result::ClosedSettling;
            return outcome;
        }
        dropPrompt();
    }
    outcome.before += takeStaleInput();
    // A piece that came just now may be a prompt, seen first: it is one once it stands alone.
    if (m_reader.midLine() && !dropPrompt() && looksLikePrompt(m_reader.unfinished())) {
        bool quiet = false;
        outcome.before += settle(quiet);
        if (!quiet) {
            outcome.result = connected() ? Result::KeepsSending : Result::ClosedSettling;
            return outcome;
        }
        dropPrompt();
    }
    if (!connected()) {
        outcome.result = Result::ClosedBefore;
        return outcome;
    }
    m_reader.markStale();
    // At once: left in Qt's buffer, the line would only go out from inside the wait.
    send(cmd.toLatin1() + "\r\n");
    std::optional<LineReader::Line> answer =
        readAnswerLine(QDeadlineTimer(answerTimeout), outcome.during);
    if (answer)
        stripPrompt(answer->bytes);
    // A prompt not known yet, before the echo of the command: both are known from now on.
    if (answer && m_prompt.isEmpty() && !echoes(answer->bytes, {cmd}))
        learnPromptBeforeEcho(answer->bytes, cmd);
    // The command sent back is shown, and the line after it is the answer.
    if (answer && echoes(answer->bytes, {cmd})) {
        noteHabit(Habit::Echo);
        outcome.during.append(Seen{std::move(answer->bytes), answer->dropped, false, 0, true});
        answer = readAnswerLine(QDeadlineTimer(answerTimeout), outcome.during);
        if (answer)
            stripPrompt(answer->bytes);
    }
    if (answer && beginsUnprintable(answer->bytes)) {
        if (std::optional<LineReader::Line> next =
                readAnswerLine(QDeadlineTimer(answerTimeout), outcome.during)) {
            stripPrompt(next->bytes);
            answer = std::move(next);
        }
    }
    // Bytes of a line still on its way belong to no exchange that is yet to come.
    m_reader.markUnfinished(!answer);
    if (!answer) {
        m_step = Step::OutOfStep;
        outcome.result = connected() ? Result::NoAnswer : Result::Closed;
        return outcome;
    }
    outcome.result = Result::Answered;
    outcome.answer = QString::fromUtf8(answer->bytes);
    if (m_careful) {
        // A line that follows the answer is shown, not taken for the next command's answer.
        bool quiet = false;
        outcome.after = waitForQuiet(carefulQuiet, quiet);
    }
    return outcome;
}

bool Exchanger::readyToAsk()
{
    if (!connected() || asking())
        return false;
    // What came and was not read yet came before the questions: it must not answer them.
    pull();
    dropPrompt();
    if (m_step == Step::OutOfStep || m_reader.midLine()) {
        if (!m_settlingSince) {
            m_settlingSince = now();
            return false;
        }
        if (!quietLongEnough())
            return false;
        m_step = Step::InStep;
    }
    m_settlingSince.reset();
    return !m_reader.hasLine();
}

bool Exchanger::ask(const QStringList &questions)
{
    if (questions.isEmpty() || !readyToAsk())
        return false;
    m_reader.markStale();
    QByteArray bytes;
    for (const QString &question : questions)
        bytes += question.toLatin1() + "\r\n";
    send(bytes);
    m_questions = questions;
    m_answers.clear();
    m_firstRead.reset();
    return true;
}

bool Exchanger::askBehind(const QStringList &questions)
{
    if (!asking())
        return ask(questions);
    if (questions.isEmpty() || !connected() || m_step == Step::OutOfStep)
        return false;
    QByteArray bytes;
    for (const QString &question : questions)
        bytes += question.toLatin1() + "\r\n";
    send(bytes);
    m_due += m_questions.mid(m_answers.size());
    m_questions = questions;
    m_answers.clear();
    m_firstRead.reset();
    return true;
}

void Exchanger::sendOutOfStep(const QStringList &lines)
{
    if (!connected())
        return;
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    send(bytes);
    m_step = Step::OutOfStep;
    m_settlingSince.reset();
}

bool Exchanger::takeAnswers(QList<Seen> &seen)
{
    // Answers to questions given up come first; they answer nobody now.
    while (!m_due.isEmpty()) {
        std::optional<LineReader::Line> line = nextAnswerLine(seen);
        if (!line)
            return false;
        stripPrompt(line->bytes);
        if (echoes(line->bytes, m_due))
            continue;
        seen.append(Seen{std::move(line->bytes), line->dropped, true, 0});
        m_due.removeFirst();
    }
    while (m_answers.size() < m_questions.size()) {
        std::optional<LineReader::Line> line = nextAnswerLine(seen);
        if (!line)
            return false;
        stripPrompt(line->bytes);
        // Questions asked together may each come back before any answer.
        if (echoes(line->bytes, m_questions, m_answers.size())) {
            noteHabit(Habit::Echo);
            continue;
        }
        // As for a command: an answer that begins with a line end or a control byte is replaced
        // by the line after it.
        if (!m_firstRead && beginsUnprintable(line->bytes)) {
            m_firstRead = std::move(line->bytes);
            continue;
        }
        m_firstRead.reset();
        m_answers.append(std::move(line->bytes));
    }
    return true;
}

bool Exchanger::waitForAnswers(const QDeadlineTimer &deadline, QList<Seen> &seen)
{
    if (readUntil(deadline, [&] { return takeAnswers(seen); }))
        return true;
    // The one line that came for the last question stands, as for a command.
    if (m_due.isEmpty() && m_firstRead && m_answers.size() + 1 == m_questions.size()) {
        m_answers.append(*std::exchange(m_firstRead, std::nullopt));
        return true;
    }
    return false;
}

QByteArrayList Exchanger::finishAsking()
{
    m_reader.markUnfinished(false);
    m_questions.clear();
    m_firstRead.reset();
    m_due.clear();
    return std::exchange(m_answers, {});
}

QString Exchanger::abandonAsking()
{
    const QString unanswered = m_questions.value(m_answers.size());
    m_questions.clear();
    m_answers.clear();
    m_firstRead.reset();
    m_due.clear();
    m_step = Step::OutOfStep;
    m_reader.markUnfinished(true);
    return unanswered;
}

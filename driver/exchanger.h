// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "linereader.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QTcpSocket;

// Questions and their answers on one connection. A command's exchange blocks until its answer
// (what the operator's commands use); questions may also be asked without blocking, their
// answers matched as the socket brings them (what polling uses). Either way the link is in step
// or out of step: out of step after a question went without a whole answer, whose answer may
// still come, until the controller has been quiet a while. Shows nothing itself: every call
// returns what came, and the link's owner turns that into text.
class Exchanger
{
public:
    static constexpr auto answerTimeout = std::chrono::milliseconds(1000);
    // Out of step, or with a line under way, the next command waits until the controller has
    // been quiet this long, and gives up sending after the bound.
    static constexpr auto settleQuiet = std::chrono::milliseconds(150);
    static constexpr auto settleBound = std::chrono::milliseconds(1000);
    // With a controller that sends lines nobody asked for, each answer is followed by this much
    // quiet before the next question goes out, so that such a line is not taken for its answer.
    static constexpr auto carefulQuiet = std::chrono::milliseconds(50);
    // What one controller can make the link hold: Qt's read buffer and one read of it.
    static constexpr qint64 readBufferLimit = 64 * 1024;
    // Lines that one run of showing puts in the pane; the rest are counted.
    static constexpr int shownLinesLimit = 32;

    enum class Step { InStep, OutOfStep };

    // A line that was no answer, or a count of such lines not shown.
    struct Seen
    {
        QByteArray bytes;
        qint64 dropped = 0;
        bool late = false;     // came while an answer was overdue: probably that answer
        qsizetype skipped = 0; // when non-zero, this many lines were left out
        bool echo = false;     // the command as the controller sent it back
    };

    struct Outcome
    {
        enum class Result {
            Answered,
            NoAnswer,       // none in time
            Closed,         // none, the connection closed while waiting
            NotConnected,   // nothing sent
            KeepsSending,   // not sent: the controller did not fall quiet
            ClosedSettling, // not sent: the connection closed while waiting for quiet
            ClosedBefore,   // not sent: the connection closed just before
        };
        Result result = Result::NotConnected;
        QString answer;
        QList<Seen> before; // came before the command went out
        QList<Seen> during; // came after it, before the answer
        QList<Seen> after;  // came in the quiet after the answer (careful exchanges)
        // Lines came before or during it that were nobody's answer (late ones and echoes are
        // not counted).
        bool unasked() const;
        // Those that came in the quiet after it.
        QByteArrayList unaskedAfter() const;
    };

    // Habits of a controller, each told once per connection.
    enum class Habit {
        Echo,   // sends each command back before its answer
        Prompt, // writes a text without line end before each answer
    };
    // A prompt is short.
    static constexpr qsizetype promptLimit = 32;

    explicit Exchanger(QTcpSocket &socket);

    // A new connection: nothing read yet, in step, not careful.
    void reset();
    Step step() const { return m_step; }
    bool careful() const { return m_careful; }
    void setCareful(bool careful) { m_careful = careful; }

    // One command and its answer, blocking for at most the answer timeouts.
    Outcome exchange(const QString &cmd);
    // Blocks until the controller has been quiet for `quiet`, at most settleBound; what came
    // meanwhile. `reached` says whether it fell quiet.
    QList<Seen> waitForQuiet(std::chrono::milliseconds quiet, bool &reached);
    // The same for settleQuiet: a link out of step is then in step again.
    QList<Seen> settle(bool &quiet);

    // Moves what the socket holds into lines, without waiting; false when nothing came. Bytes
    // Qt has read come first; then, from System, what the system holds.
    enum class Source { QtBuffer, System };
    bool pull(Source source = Source::System);
    // Lines that came while nothing was asked, to show; late while out of step.
    QList<Seen> idleLines();
    bool crPending() const { return m_reader.crPending(); }
    // Whether the lines that came in the quiet after a careful answer are only the line this
    // controller follows every answer with: the same one line each time. The first such line
    // is learnt as that line, and vouches for nothing yet: it may have been the answer itself,
    // come after a line nobody asked for.
    bool onlyTrailer(const QByteArrayList &after);
    // Lines nobody asked for that came during a run of questions: the one that came again and
    // again (three times at least, more often than any other) is the one this controller
    // follows every answer with.
    void learnTrailer(const QByteArrayList &strays);
    // The habits noticed since the last call, for the first time on this connection.
    QList<Habit> takeNewHabits() { return std::exchange(m_newHabits, {}); }
    const QByteArray &prompt() const { return m_prompt; }
    std::chrono::milliseconds untilLineEnd() const;

    // Whether questions can go out now: connected, in step, nothing half arrived or unread,
    // nothing asked and unanswered. Brings the link into step first if it has been quiet long
    // enough since it fell out of step.
    bool readyToAsk();
    // Writes the questions in one go; their answers come through takeAnswers().
    bool ask(const QStringList &questions);
    // Writes the questions at once behind those still asked: the answers still due to those are
    // taken first and shown as late, and theirs follow through takeAnswers(). Whoever asked
    // those has given them up. False when not in step (see readyToAsk()).
    bool askBehind(const QStringList &questions);
    // Writes the lines at once, whatever is due: what comes after them is matched to nothing,
    // and the link is out of step until the controller has been quiet.
    void sendOutOfStep(const QStringList &lines);
    bool asking() const { return !m_questions.isEmpty(); }
    // Matches whole lines to the questions; true once each has its answer. Lines that began
    // before the questions went out are added to `seen`.
    bool takeAnswers(QList<Seen> &seen);
    // Blocks until every question has its answer or `deadline` has passed.
    bool waitForAnswers(const QDeadlineTimer &deadline, QList<Seen> &seen);
    // The answers so far, in the order of the questions.
    const QByteArrayList &answers() const { return m_answers; }
    // The answers, in the order of the questions, and forgets the questions.
    QByteArrayList finishAsking();
    // The first question without an answer; gives up on them: the link is out of step.
    QString abandonAsking();

private:
    static qint64 now();
    bool connected() const;
    void markInput();
    bool quietLongEnough() const;
    QList<Seen> takeStaleInput();
    QList<Seen> drainLines(bool late);
    std::optional<LineReader::Line> nextAnswerLine(QList<Seen> &seen);
    std::optional<LineReader::Line> readAnswerLine(const QDeadlineTimer &deadline,
                                                   QList<Seen> &seen);
    bool waitForBytes(qint64 ms);
    void noteHabit(Habit habit);
    // Forgets a prompt that waits for the next command; true when there was one.
    bool dropPrompt();
    // The line without a prompt before it.
    void stripPrompt(QByteArray &line) const;
    void learnPromptBeforeEcho(QByteArray &line, const QString &cmd);
    // Whether `line` is one of `questions` sent back.
    static bool echoes(const QByteArray &line, const QStringList &questions, qsizetype from = 0);
    void send(const QByteArray &bytes);
    QByteArray readFromSystem();
    QByteArray pulledByQt();
    // Reads until `taken` finds what it waits for among the lines, the deadline passes or the
    // connection ends.
    bool readUntil(const QDeadlineTimer &deadline, const std::function<bool()> &taken);

    QTcpSocket &m_socket;
    LineReader m_reader;
    Step m_step = Step::InStep;
    bool m_careful = false;
    qint64 m_lastInput = 0;                // when bytes last came, on now()'s clock
    std::optional<qint64> m_settlingSince; // when asking began to wait for quiet

    QStringList m_questions;               // asked without blocking, not all answered
    QByteArrayList m_answers;              // theirs so far
    std::optional<QByteArray> m_firstRead; // an answer beginning with an unprintable byte
    QStringList m_due;                     // questions given up, their answers still to come
    QByteArray m_prompt;                   // what the controller writes before each answer
    std::optional<QByteArray> m_trailer;   // the line it sends after each answer
    unsigned m_habits = 0;                 // noticed on this connection, as a mask
    QList<Habit> m_newHabits;
    QByteArray m_scratch; // what a read from the system lands in
};

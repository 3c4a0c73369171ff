// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "positionpoller.h"

#include "commands.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <memory>

namespace {

// Where in its period each poller's rounds fall, as a share of the period: successive pollers
// are spread by the golden ratio, so that any number of them cover the period evenly. Links
// that connect in the same instant would otherwise ask, and be answered, all at once.
double nextPhase()
{
    static std::atomic<unsigned> made{0};
    constexpr double golden = 0.6180339887498949;
    double whole = 0;
    return std::modf(double(made.fetch_add(1, std::memory_order_relaxed)) * golden, &whole);
}

} // namespace

// The holds of every poller of a thread, on one timer. Every hold lasts the same, so they end
// in the order they began; a timer of each poller's own, started and stopped every round, made
// the thread's timer list, which Qt keeps sorted, the largest cost of a window with a thousand
// controllers.
class PositionPoller::Holds : public QObject
{
public:
    Holds()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Holds::endDue);
    }

    static Holds &ofThisThread()
    {
        thread_local const std::unique_ptr<Holds> holds = std::make_unique<Holds>();
        return *holds;
    }

    void add(PositionPoller *poller, quint64 ticket)
    {
        m_waiting.push_back({poller, ticket, QDeadlineTimer(roundQuiet, Qt::PreciseTimer)});
        if (!m_timer.isActive())
            m_timer.start(roundQuiet);
    }

    void forget(const PositionPoller *poller)
    {
        for (Hold &hold : m_waiting) {
            if (hold.poller == poller)
                hold.poller = nullptr;
        }
    }

private:
    struct Hold
    {
        PositionPoller *poller;
        quint64 ticket;
        QDeadlineTimer due;
    };

    void endDue()
    {
        // One at a time from the front: a poller may end its own or another's round meanwhile.
        // A busy loop may find hundreds due at once; a few at a time, the operator's input and
        // the answers come in between.
        int ended = 0;
        while (!m_waiting.empty() && m_waiting.front().due.hasExpired() && ended < endedAtOnce) {
            const Hold hold = m_waiting.front();
            m_waiting.pop_front();
            if (hold.poller && hold.poller->m_holdTicket == hold.ticket) {
                hold.poller->holdOver();
                ++ended;
            }
        }
        while (!m_waiting.empty() && !m_waiting.front().poller)
            m_waiting.pop_front();
        if (!m_waiting.empty())
            m_timer.start(std::chrono::milliseconds(m_waiting.front().due.remainingTime()));
    }

    static constexpr int endedAtOnce = 16;

    QTimer m_timer;
    std::deque<Hold> m_waiting;
};

PositionPoller::PositionPoller(Exchanger &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_phaseShare(nextPhase())
{
    // A coarse timer would gather the spread rounds again onto its preferred instants.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The first timeout of a connection came at the poller's phase; the period follows.
        if (m_timer.intervalAsDuration() != m_interval)
            m_timer.setInterval(m_interval);
        startRound();
    });
    // Left running from round to round, and set again for the round asking when it ends, so
    // that an answered round neither starts nor stops a timer.
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_phase != Phase::Asking)
            return;
        if (m_answersDue.hasExpired())
            deadlinePassed();
        else
            m_deadline.start(std::chrono::milliseconds(m_answersDue.remainingTime()));
    });
}

PositionPoller::~PositionPoller()
{
    Holds::ofThisThread().forget(this);
}

void PositionPoller::setPeriod(std::chrono::milliseconds period)
{
    if (period != period.zero() && (period < minPeriod || period > maxPeriod))
        return;
    m_period = period;
    // Turned off, it says nothing of the controller any more.
    if (period == period.zero() && !m_tracking)
        setState(State::Off);
    applyTimer();
}

void PositionPoller::setTracking(bool tracking)
{
    if (tracking == m_tracking)
        return;
    m_tracking = tracking;
    applyTimer();
}

void PositionPoller::applyTimer()
{
    const bool active = m_period != m_period.zero() || m_tracking;
    if (!active) {
        endRound();
        m_timer.stop();
        if (m_state == State::Running)
            setState(State::Off);
        return;
    }
    if (m_state == State::Off)
        setState(State::Running);
    const auto interval = m_tracking && (m_period == m_period.zero() || trackPeriod < m_period)
                              ? trackPeriod
                              : m_period;
    if (m_interval != interval || !m_timer.isActive()) {
        m_interval = interval;
        m_timer.setInterval(interval);
        if (m_connected)
            m_timer.start();
    }
}

void PositionPoller::startAtPhase()
{
    const auto offset =
        std::chrono::milliseconds(qint64(double(m_interval.count()) * m_phaseShare));
    m_timer.start(std::max(offset, std::chrono::milliseconds(1)));
}

void PositionPoller::setAxisAsked(int axis)
{
    if (!m_axes.contains(axis)) {
        m_axes.append(axis);
        std::sort(m_axes.begin(), m_axes.end());
    }
}

void PositionPoller::setState(State state)
{
    m_state = state;
}

void PositionPoller::connectionStarted()
{
    m_connected = true;
    if (m_state != State::Off && (m_period != m_period.zero() || m_tracking))
        startAtPhase();
}

void PositionPoller::connectionEnded()
{
    m_connected = false;
    m_timer.stop();
    endRound();
}

void PositionPoller::resume()
{
    if (m_state != State::Paused)
        return;
    setState(State::Running);
    emit resumed();
}

void PositionPoller::startRound()
{
    // A round still under way when the next period begins is not doubled; while tracking, the
    // next begins as soon as it ends, since its hold alone takes about a period.
    if (m_state != State::Running || m_axes.isEmpty())
        return;
    if (m_phase != Phase::Idle) {
        m_roundDue = m_tracking;
        return;
    }
    m_roundDue = false;
    m_left = m_axes;
    m_tainted = false;
    askNext();
}

void PositionPoller::askNext()
{
    // Asked together the answers come in one go; asked one by one, each is followed by quiet.
    m_asked = m_link.careful() ? QList<int>{m_left.takeFirst()} : std::exchange(m_left, {});
    QStringList questions;
    for (const int axis : std::as_const(m_asked))
        questions << commands::queries(axis).position;
    // Not ready (out of step, a line under way): this period asks nothing.
    if (!m_link.ask(questions)) {
        endRound();
        return;
    }
    m_phase = Phase::Asking;
    m_answersDue.setRemainingTime(Exchanger::answerTimeout);
    if (!m_deadline.isActive())
        m_deadline.start(Exchanger::answerTimeout);
}

void PositionPoller::takeAnswers(QList<Exchanger::Seen> &seen)
{
    if (m_phase != Phase::Asking)
        return;
    const qsizetype before = seen.size();
    const bool complete = m_link.takeAnswers(seen);
    for (qsizetype i = before; i < seen.size(); ++i) {
        if (!seen.at(i).late)
            m_tainted = true;
    }
    if (complete)
        answersIn();
}

void PositionPoller::answersIn()
{
    m_held = m_link.finishAsking();
    m_phase = Phase::Holding;
    m_holdTicket = ++m_holdsBegun;
    Holds::ofThisThread().add(this, m_holdTicket);
}

void PositionPoller::deadlinePassed()
{
    if (m_phase != Phase::Asking)
        return;
    QList<Exchanger::Seen> seen;
    if (m_link.waitForAnswers(QDeadlineTimer(0), seen)) {
        answersIn();
        return;
    }
    const QString question = m_link.abandonAsking();
    m_phase = Phase::Idle;
    endRound();
    setState(State::Paused);
    emit paused(question);
}

void PositionPoller::unaskedLines(const QByteArrayList &lines)
{
    // In the quiet after a careful question's answer only the controller's usual line may
    // come: another may be the answer itself, come after a line nobody asked for.
    if (m_phase == Phase::Asking || (m_phase == Phase::Holding && !m_link.careful()))
        m_tainted = true;
    else if (m_phase == Phase::Holding)
        m_afterAnswer += lines;
}

qsizetype PositionPoller::takeIdleInput(QList<Exchanger::Seen> &seen, QByteArrayList &unasked)
{
    takeAnswers(seen);
    const qsizetype answers = seen.size();
    seen += m_link.idleLines();
    for (auto line = seen.cbegin() + answers; line != seen.cend(); ++line) {
        if (!line->late && !line->echo)
            unasked.append(line->bytes);
    }
    if (!unasked.isEmpty())
        unaskedLines(unasked);
    return answers;
}

void PositionPoller::holdOver()
{
    if (m_phase != Phase::Holding)
        return;
    if (m_link.careful() && !m_link.onlyTrailer(std::exchange(m_afterAnswer, {})))
        m_tainted = true;
    if (m_tainted) {
        endRound();
        emit unaskedDuringRound();
        return;
    }
    for (qsizetype i = 0; i < m_asked.size() && i < m_held.size(); ++i)
        emit position(m_asked.at(i), QString::fromUtf8(m_held.at(i)));
    m_phase = Phase::Idle;
    if (m_left.isEmpty() || !m_connected) {
        endRound();
        if (std::exchange(m_roundDue, false) && m_tracking && m_connected)
            startRound();
        return;
    }
    askNext();
}

QList<Exchanger::Seen> PositionPoller::yieldLink()
{
    QList<Exchanger::Seen> seen;
    if (m_phase == Phase::Asking) {
        // Bounded by the answer timeout from when the questions went out.
        if (m_link.waitForAnswers(m_answersDue, seen)) {
            // Answered: the link stays in step for the command.
            m_link.finishAsking();
            m_phase = Phase::Idle;
        } else {
            const QString question = m_link.abandonAsking();
            m_phase = Phase::Idle;
            endRound();
            setState(State::Paused);
            emit paused(question);
            return seen;
        }
    }
    endRound();
    return seen;
}

void PositionPoller::handOver()
{
    m_phase = Phase::Idle;
    endRound();
}

void PositionPoller::endRound()
{
    if (m_phase == Phase::Asking)
        m_link.abandonAsking();
    m_phase = Phase::Idle;
    m_holdTicket = 0;
    m_left.clear();
    m_asked.clear();
    m_held.clear();
    m_afterAnswer.clear();
}

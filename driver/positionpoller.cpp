// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "positionpoller.h"

#include "commands.h"

#include <algorithm>

PositionPoller::PositionPoller(Exchanger &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{
    connect(&m_timer, &QTimer::timeout, this, &PositionPoller::startRound);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(Exchanger::answerTimeout);
    connect(&m_deadline, &QTimer::timeout, this, &PositionPoller::deadlinePassed);
    m_hold.setSingleShot(true);
    m_hold.setInterval(roundQuiet);
    connect(&m_hold, &QTimer::timeout, this, &PositionPoller::holdOver);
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
    if (m_timer.intervalAsDuration() != interval || !m_timer.isActive()) {
        m_timer.setInterval(interval);
        if (m_connected)
            m_timer.start();
    }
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
        m_timer.start();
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
    m_deadline.start();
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
    m_deadline.stop();
    m_held = m_link.finishAsking();
    m_phase = Phase::Holding;
    m_hold.start();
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
        const QDeadlineTimer due(
            std::max(m_deadline.remainingTimeAsDuration(), std::chrono::milliseconds(0)));
        if (m_link.waitForAnswers(due, seen)) {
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
    m_deadline.stop();
    m_hold.stop();
    m_left.clear();
    m_asked.clear();
    m_held.clear();
    m_afterAnswer.clear();
}

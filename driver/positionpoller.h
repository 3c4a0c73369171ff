// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "exchanger.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>

// Asks a controller for the positions of its shown axes once a period, without ever blocking:
// the questions go out together and their answers are taken as they come. A round's answers
// count only if the controller stays quiet for a moment after the last one; a controller that
// sends lines nobody asked for is then asked one question at a time, with that quiet after
// each answer. Off until given a period; paused by a question that goes unanswered, until the
// link's owner resumes it. While an axis moves, it may be asked to track it: rounds then follow
// each other every trackPeriod, with or without a period of its own.
class PositionPoller : public QObject
{
    Q_OBJECT

public:
    static constexpr auto minPeriod = std::chrono::milliseconds(100);
    static constexpr auto maxPeriod = std::chrono::milliseconds(60000);
    static constexpr auto roundQuiet = Exchanger::carefulQuiet;
    static constexpr auto trackPeriod = std::chrono::milliseconds(50);

    enum class State { Off, Running, Paused };

    explicit PositionPoller(Exchanger &link, QObject *parent = nullptr);
    ~PositionPoller() override;

    // Zero turns polling off; other periods outside the bounds are not taken.
    void setPeriod(std::chrono::milliseconds period);
    std::chrono::milliseconds period() const { return m_period; }
    // Rounds every trackPeriod while on, whatever the period.
    void setTracking(bool tracking);
    bool tracking() const { return m_tracking; }
    void setAxisAsked(int axis);
    State state() const { return m_state; }

    void connectionStarted();
    void connectionEnded();
    // The controller answered the operator: a paused poller asks again.
    void resume();
    bool asking() const { return m_phase == Phase::Asking; }
    // Lines came while asking: takes the answers; other lines are added to `seen`.
    void takeAnswers(QList<Exchanger::Seen> &seen);
    // Lines came that nobody asked for.
    void unaskedLines(const QByteArrayList &lines);
    // Input that came while no command's exchange ran, after the answers in `seen` that others
    // took first: this poller's answers are added, then the lines nobody waits for, which the
    // link lets go. Those of them nobody asked for (no late answer, no echo) go to `unasked` and
    // spoil the round under way. Returns how many of `seen` are answers.
    qsizetype takeIdleInput(QList<Exchanger::Seen> &seen, QByteArrayList &unasked);
    // Hands the link over to a command: waits for the answers in flight, then drops the round.
    QList<Exchanger::Seen> yieldLink();
    // Gives the round up at once, leaving its questions to whoever asks behind them.
    void handOver();

signals:
    void position(int axis, const QString &answer);
    void paused(const QString &question);
    void resumed();
    // A round was not shown: lines came during it that nobody asked for.
    void unaskedDuringRound();

private:
    enum class Phase { Idle, Asking, Holding };

    void setState(State state);
    // Starts or stops the timer as the period, the tracking and the connection say.
    void applyTimer();
    // Starts the rounds of a new connection at this poller's place in the period.
    void startAtPhase();
    void startRound();
    void askNext();
    void answersIn();
    void deadlinePassed();
    void holdOver();
    void endRound();

    Exchanger &m_link;
    State m_state = State::Off;
    Phase m_phase = Phase::Idle;
    QTimer m_timer;
    const double m_phaseShare;
    std::chrono::milliseconds m_interval{0}; // between rounds: the period, or trackPeriod
    std::chrono::milliseconds m_period{0};
    bool m_tracking = false;
    bool m_roundDue = false; // a period began while tracking and a round was under way
    class Holds;

    QTimer m_deadline;
    QDeadlineTimer m_answersDue; // of the questions in flight
    quint64 m_holdTicket = 0;    // of the hold under way; 0 for none
    quint64 m_holdsBegun = 0;
    QList<int> m_axes;            // asked, in order
    QList<int> m_left;            // of this round, not yet asked
    QList<int> m_asked;           // in flight or holding
    QByteArrayList m_held;        // their answers, shown once the hold is over
    QByteArrayList m_afterAnswer; // lines nobody asked for in a careful round's hold
    bool m_tainted = false;
    bool m_connected = false;
};

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

#include <chrono>
#include <optional>

class QInputEvent;

// When the operator made the input that is being handled. An input event waits in the queue
// for as long as the window is blocked in an exchange; its timestamp still says when it was
// made, in milliseconds cut to 32 bits, on the display's clock. That clock may be another
// machine's (ssh -X, a thin client, a remote desktop), so its offset from ours is learnt: the
// input that came with the least delay, mouse moves included, is taken for input delivered at
// once. Watches the whole application from the first use.
class InputMoment : public QObject
{
    Q_OBJECT

public:
    // No input waits this long in the queue: a timestamp this much later than the learnt
    // offset says is on another clock (synthetic events, a display that changed its clock),
    // and the offset is learnt anew from it.
    static constexpr auto plausibleAge = std::chrono::minutes(10);
    // The offset is the least one seen over the last one or two of these spans, so that it
    // follows a display clock running slower than ours.
    static constexpr auto offsetSpan = std::chrono::minutes(5);

    // Installs the watch on the application once; later calls do nothing.
    static void watch();
    // How long ago the mouse or key input now being delivered was made; none when no input
    // from the window system is being delivered or its time is not known.
    static std::optional<std::chrono::milliseconds> age();

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override;

private:
    explicit InputMoment(QObject *parent);
    void record(QObject *receiver, const QInputEvent *event);
    // Takes in input from the window system made at `time` on the display's clock.
    void learn(quint32 time);
    // Our clock minus the display's, as learnt: none before any input came.
    std::optional<qint32> offset() const;

    std::optional<quint32> stamp; // of the input being delivered, on the display's clock
    quint64 generation = 0;
    // The least offsets seen in this span and in the one before.
    std::optional<qint32> leastInSpan;
    std::optional<qint32> leastBefore;
    quint32 spanStart = 0;
};

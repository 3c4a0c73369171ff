// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

// Times every event the main thread's loop hands out, outermost only, except the benchmark's
// own probes: what the loop spends on work, and so not on waiting for the next event.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // notify() also runs for the events of the simulated controllers' threads.
        if (depth > 0 || receiver == probe || receiver == lateness
            || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++depth;
        const qint64 began = clock.nsecsElapsed();
        const bool result = QApplication::notify(receiver, event);
        const qint64 took = clock.nsecsElapsed() - began;
        busy += took;
        longest = std::max(longest, took);
        --depth;
        return result;
    }

    void startTiming()
    {
        clock.start();
        busy = 0;
        longest = 0;
    }
    qint64 elapsed() const { return clock.nsecsElapsed(); }

    QObject *probe = nullptr;
    QObject *lateness = nullptr;
    qint64 busy = 0;
    qint64 longest = 0;

private:
    QElapsedTimer clock;
    int depth = 0;
};

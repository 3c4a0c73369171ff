// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

#include <chrono>
#include <optional>

class QInputEvent;

// When the operator made the input that is being handled. An input event waits in the queue
// for as long as the window is blocked in an exchange; its timestamp still says when it was
// made. On X11 and Wayland that is monotonic time in milliseconds, cut to 32 bits, the clock
// of std::chrono::steady_clock on Linux. Watches the whole application from the first use.
class InputMoment : public QObject
{
    Q_OBJECT

public:
    // A timestamp further back than this is taken for one on another clock (synthetic events,
    // other platforms); such input counts as made now.
    static constexpr auto plausibleAge = std::chrono::minutes(10);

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

    std::optional<quint32> stamp; // of the input being delivered, on the monotonic clock
    quint64 generation = 0;
};

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "inputmoment.h"

#include <QCoreApplication>
#include <QInputEvent>
#include <QPointer>

namespace {

QPointer<InputMoment> &instance()
{
    static QPointer<InputMoment> watcher;
    return watcher;
}

quint32 nowStamp()
{
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

InputMoment::InputMoment(QObject *parent)
    : QObject(parent)
{
}

void InputMoment::watch()
{
    QCoreApplication *const app = QCoreApplication::instance();
    if (!app || instance())
        return;
    auto *watcher = new InputMoment(app);
    app->installEventFilter(watcher);
    instance() = watcher;
}

std::optional<std::chrono::milliseconds> InputMoment::age()
{
    const InputMoment *const watcher = instance();
    if (!watcher || !watcher->stamp)
        return std::nullopt;
    // Unsigned arithmetic takes the wrap of the 32-bit clock; a stamp from the future wraps to
    // an age far beyond the plausible one.
    const auto age = std::chrono::milliseconds(quint32(nowStamp() - *watcher->stamp));
    if (age > plausibleAge)
        return std::nullopt;
    return age;
}

bool InputMoment::eventFilter(QObject *receiver, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        record(receiver, static_cast<const QInputEvent *>(event));
        break;
    default:
        break;
    }
    return false;
}

void InputMoment::record(QObject *receiver, const QInputEvent *event)
{
    // Input from the window system reaches the window first, then the widget under the mouse or
    // with the focus, with the same timestamp; a shortcut is tried first on the focus widget.
    // Events sent straight to a widget (QTest's, for one) carry times of their own counting.
    const auto time = quint32(event->timestamp());
    const bool fromWindowSystem = receiver->isWindowType()
                                  || event->type() == QEvent::ShortcutOverride
                                  || (stamp && *stamp == time);
    if (time != 0 && fromWindowSystem)
        stamp = time;
    else
        stamp.reset();
    // What the input sets off runs inside its delivery, focus changes and their finished edits
    // included; once the event loop goes on, nothing is the operator's doing any more.
    const quint64 mine = ++generation;
    QMetaObject::invokeMethod(
        this,
        [this, mine] {
            if (generation == mine)
                stamp.reset();
        },
        Qt::QueuedConnection);
}

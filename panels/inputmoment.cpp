// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "inputmoment.h"

#include <QCoreApplication>
#include <QInputEvent>
#include <QPointer>

#include <algorithm>
#include <utility>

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
    const std::optional<qint32> least = watcher->offset();
    if (!least)
        return std::nullopt;
    // The 32-bit difference takes the wrap of either clock.
    const auto age =
        std::chrono::milliseconds(qint64(qint32(nowStamp() - *watcher->stamp)) - *least);
    if (age < std::chrono::milliseconds(0) || age > plausibleAge)
        return std::nullopt;
    return age;
}

std::optional<qint32> InputMoment::offset() const
{
    if (leastInSpan && leastBefore)
        return std::min(*leastInSpan, *leastBefore);
    return leastInSpan ? leastInSpan : leastBefore;
}

void InputMoment::learn(quint32 time)
{
    const quint32 now = nowStamp();
    const auto seen = qint32(now - time);
    // A span with nothing seen in it keeps what the one before taught.
    if (now - spanStart >= quint32(std::chrono::milliseconds(offsetSpan).count())) {
        if (leastInSpan)
            leastBefore = std::exchange(leastInSpan, std::nullopt);
        spanStart = now;
    }
    const std::optional<qint32> learnt = offset();
    if (learnt && qint64(seen) - *learnt > std::chrono::milliseconds(plausibleAge).count()) {
        leastBefore.reset();
        leastInSpan = seen;
        return;
    }
    if (!leastInSpan || seen < *leastInSpan)
        leastInSpan = seen;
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
    case QEvent::MouseMove:
    case QEvent::Wheel:
        // Sets nothing off, but the more input seen, the sooner one came at once.
        if (const auto time = quint32(static_cast<const QInputEvent *>(event)->timestamp());
            receiver->isWindowType() && time != 0)
            learn(time);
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
    if (time != 0 && fromWindowSystem) {
        learn(time);
        stamp = time;
    } else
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

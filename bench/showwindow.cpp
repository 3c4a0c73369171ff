// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "showwindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QWidget>

#include <chrono>

namespace {

constexpr auto paintBound = std::chrono::seconds(10);

// Notes that a paint event reached the watched window; the event itself passes on to it through
// the base class, so the window still paints.
class PaintWatch : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }

    bool painted = false;
};

} // namespace

bool showAndPaint(QWidget &window)
{
    PaintWatch watch;
    // Installed before show(), so that a paint delivered during that call is seen too.
    window.installEventFilter(&watch);
    window.show();
    const QDeadlineTimer deadline(paintBound);
    // This first pass does not sleep; waiting begins only if the window is still unpainted after
    // it.
    QCoreApplication::processEvents();
    while (!watch.painted && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    window.removeEventFilter(&watch);
    return watch.painted;
}

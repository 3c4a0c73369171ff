// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "offscreenrows.h"

#include "lvctrlui.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

OffscreenRows::OffscreenRows(QScrollArea *area, const QList<LvCtrlUi *> &rows)
    : QObject(area)
    , m_area(area)
{
    for (LvCtrlUi *row : rows)
        m_rows.append(row);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &OffscreenRows::refresh);
    connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, &OffscreenRows::refresh);
    // The view changes size with the window, and the rows move within the page when what is
    // above them shows or hides.
    area->viewport()->installEventFilter(this);
    QSet<QWidget *> grids;
    for (LvCtrlUi *row : rows)
        grids.insert(row->readingFields().front()->parentWidget());
    for (QWidget *grid : std::as_const(grids)) {
        if (grid)
            grid->installEventFilter(this);
    }
    refresh();
}

bool OffscreenRows::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::LayoutRequest:
        // Before the paint that follows, so that no row comes into view with old readings.
        refresh();
        break;
    default:
        break;
    }
    return false;
}

void OffscreenRows::refresh()
{
    if (!m_area || !m_area->widget())
        return;
    QWidget *const page = m_area->widget();
    const QRect seen(-page->pos(), m_area->viewport()->size());
    for (const QPointer<LvCtrlUi> &row : std::as_const(m_rows)) {
        if (!row)
            continue;
        QRect at;
        for (const QWidget *field : row->readingFields())
            at |= QRect(field->mapTo(page, QPoint(0, 0)), field->size());
        row->setInView(at.intersects(seen));
    }
}

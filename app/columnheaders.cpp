// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "columnheaders.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>

#include <limits>

ColumnHeaders::ColumnHeaders(QWidget *parent, QGridLayout *grid, const QList<Column> &columns)
    : QObject(parent)
    , grid(grid)
    , columns(columns)
{
    int height = 0;
    for (const Column &column : columns) {
        auto *title = new QLabel(column.title, parent);
        title->setObjectName(QStringLiteral("Header"));
        title->setTextFormat(Qt::PlainText);
        title->setToolTip(column.toolTip);
        title->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        height = std::max(height, title->sizeHint().height());
        // A title wider than its one column widens it rather than running into the next.
        if (column.first == column.last)
            grid->setColumnMinimumWidth(
                column.first,
                std::max(grid->columnMinimumWidth(column.first), title->sizeHint().width()));
        titles.append(title);
    }
    QMargins margins = grid->contentsMargins();
    margins.setTop(margins.top() + height + std::max(0, grid->verticalSpacing()));
    grid->setContentsMargins(margins);
    for (QLabel *title : std::as_const(titles))
        title->resize(title->width(), height);

    // The widgets of the first row move and resize whenever the grid lays its columns out anew.
    for (int column = 0; column < grid->columnCount(); ++column) {
        if (QLayoutItem *item = grid->itemAtPosition(0, column); item && item->widget())
            item->widget()->installEventFilter(this);
    }
}

bool ColumnHeaders::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        place();
    return false;
}

void ColumnHeaders::place()
{
    // From the widgets of the first row, which the grid has just placed: cellRect() is in the
    // coordinates the grid had when it last laid out, not always the widget's.
    const auto widgetAt = [this](int column) -> QWidget * {
        QLayoutItem *item = grid->itemAtPosition(0, column);
        return item ? item->widget() : nullptr;
    };
    const int spacing = std::max(0, grid->verticalSpacing());
    int rowTop = std::numeric_limits<int>::max();
    for (int column = 0; column < grid->columnCount(); ++column) {
        if (const QWidget *widget = widgetAt(column))
            rowTop = std::min(rowTop, widget->y());
    }
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QWidget *first = widgetAt(columns.at(i).first);
        const QWidget *last = widgetAt(columns.at(i).last);
        if (!first || !last)
            continue;
        QLabel *title = titles.at(i);
        const int left = first->x();
        const int right = std::max(last->geometry().right(), left + title->sizeHint().width() - 1);
        title->setGeometry(left, rowTop - spacing - title->height(), right - left + 1,
                           title->height());
    }
}

// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class LvCtrlUi;
class QScrollArea;

// Rows scrolled out of sight keep their new readings and show them when they come into view.
// Qt's repaint of a field walks every sibling stacked above it, and the axis grid holds twelve
// widgets a row; with a thousand controllers polled, showing every changed reading at once
// would take the whole main thread. Rows in view, or partly in view, show theirs at once.
class OffscreenRows : public QObject
{
    Q_OBJECT

public:
    OffscreenRows(QScrollArea *area, const QList<LvCtrlUi *> &rows);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Shows what came into view, holds back what left it.
    void refresh();

private:
    QPointer<QScrollArea> m_area;
    QList<QPointer<LvCtrlUi>> m_rows;
};

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QGridLayout;
class QLabel;
class QWidget;

// Titles above the columns of a grid, in room the grid's top margin makes for them: the grid's
// rows keep their places, and each title follows its columns as the grid lays them out.
class ColumnHeaders : public QObject
{
    Q_OBJECT

public:
    struct Column
    {
        int first;
        int last;
        QString title;
        QString toolTip;
    };
    // The grid's first row must be filled; `parent` is the widget the grid lays out.
    ColumnHeaders(QWidget *parent, QGridLayout *grid, const QList<Column> &columns);

    QList<QLabel *> labels() const { return titles; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QGridLayout *grid;
    QList<Column> columns;
    QList<QLabel *> titles;
};

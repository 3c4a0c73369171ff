// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QGridLayout>
#include <QSizePolicy>
#include <QString>
#include <QTest>
#include <QTranslator>
#include <QWidget>

// Shows a panel as the active top-level window. Xvfb runs no window manager, so activation has
// to be asked for; callers still check that the widget they type into really has the focus.
inline bool showActive(QWidget &panel)
{
    panel.show();
    if (!QTest::qWaitForWindowExposed(&panel))
        return false;
    panel.activateWindow();
    return QTest::qWaitForWindowActive(&panel);
}

// One readable line per size policy, so that a mismatch shows every field at once.
inline QString describe(const QSizePolicy &p)
{
    return QStringLiteral("h %1 v %2 stretch %3/%4 hfw %5 wfh %6")
        .arg(p.horizontalPolicy())
        .arg(p.verticalPolicy())
        .arg(p.horizontalStretch())
        .arg(p.verticalStretch())
        .arg(p.hasHeightForWidth())
        .arg(p.hasWidthForHeight());
}

// A policy set on a widget of class W: the height-for-width flag stays W's own.
template <class W>
QSizePolicy setPolicy(QSizePolicy::Policy h, QSizePolicy::Policy v, int horizontalStretch)
{
    QSizePolicy p(h, v);
    p.setHorizontalStretch(horizontalStretch);
    p.setHeightForWidth(W().sizePolicy().hasHeightForWidth());
    return p;
}

template <class W> QSizePolicy defaultPolicy()
{
    return W().sizePolicy();
}

// Where a widget sits in a grid: "row,column span rows x columns align flags", or "absent".
inline QString cellOf(QGridLayout *grid, QWidget *w)
{
    const int index = grid ? grid->indexOf(w) : -1;
    if (index < 0)
        return QStringLiteral("absent");
    int row, column, rows, columns;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    return QStringLiteral("%1,%2 span %3x%4 align %5")
        .arg(row)
        .arg(column)
        .arg(rows)
        .arg(columns)
        .arg(int(grid->itemAt(index)->alignment()));
}

// Answers every lookup with "context|source", so a test can see that a text went through the
// translation and under which context. Lookups with a disambiguation or a plural count stay
// untranslated, which shows up as a plain text.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        if (disambiguation || n != -1)
            return {};
        return QString::fromUtf8(context) + u'|' + QString::fromUtf8(sourceText);
    }
    bool isEmpty() const override { return false; }
};

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QMap>
#include <QString>

class QWidget;

// The widgets that make up a window, counted by their nearest standard Qt class and by whether
// they are visible, so that the same widgets can be built again as a plain grid: the floor that
// Qt sets for a window of that size.
class WidgetInventory
{
public:
    // Counts `root` and the widgets in it. The parts of composite widgets (the scroll bars and
    // viewport of a text pane) are not counted: building the composite makes them again.
    void add(const QWidget *root);

    int total() const;
    int visibleCount() const;

    // Builds the widgets inside `window`: the visible ones in one grid of `columns`, the others
    // in a hidden frame, as a window keeps panels it does not show.
    void build(QWidget &window, int columns = 12) const;

    // A one-line form, for handing the inventory to a child process.
    QString toText() const;
    static WidgetInventory fromText(const QString &text);

private:
    QMap<QString, int> visible;
    QMap<QString, int> hidden;
};

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "widgetinventory.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <vector>

namespace {

using Factory = std::function<QWidget *(QWidget *parent)>;

// Wraps the constructor of T in a function of one common type, so that a widget can be built from
// its class name at run time.
template <typename T> Factory make()
{
    return [](QWidget *parent) { return new T(parent); };
}

// Serves both directions: plainClass() tests names against its keys when counting, and build()
// calls its values. A class added here is therefore counted under its own name and can be rebuilt.
const QMap<QString, Factory> &factories()
{
    static const QMap<QString, Factory> known{
        {QStringLiteral("QWidget"), make<QWidget>()},
        {QStringLiteral("QFrame"), make<QFrame>()},
        {QStringLiteral("QLabel"), make<QLabel>()},
        {QStringLiteral("QLineEdit"), make<QLineEdit>()},
        {QStringLiteral("QTextEdit"), make<QTextEdit>()},
        {QStringLiteral("QPushButton"), make<QPushButton>()},
        {QStringLiteral("QToolButton"), make<QToolButton>()},
        {QStringLiteral("QCheckBox"), make<QCheckBox>()},
    };
    return known;
}

// The nearest class up the hierarchy that the grid knows how to build; the program's own
// classes (panels, the main window) become the frame or widget they derive from.
QString plainClass(const QWidget *widget)
{
    // Starts at the widget's own class, so a QLabel is found as QLabel before its base QFrame is
    // reached.
    for (const QMetaObject *meta = widget->metaObject(); meta; meta = meta->superClass()) {
        const QString name = QString::fromLatin1(meta->className());
        if (factories().contains(name))
            return name;
    }
    return QStringLiteral("QWidget");
}

bool isContainer(const QString &plain)
{
    return plain == QLatin1String("QWidget") || plain == QLatin1String("QFrame");
}

void fill(QMap<QString, int> &counts, const QString &text)
{
    for (const QString &entry : text.split(u',', Qt::SkipEmptyParts)) {
        // For "QLabel=3" the sign is at 6: the key is the six characters before it and the count
        // is what follows. A class named twice adds up.
        const qsizetype equals = entry.indexOf(u'=');
        counts[entry.left(equals)] += entry.mid(equals + 1).toInt();
    }
}

QString join(const QMap<QString, int> &counts)
{
    QStringList entries;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        entries.append(it.key() + u'=' + QString::number(it.value()));
    return entries.join(u',');
}

// The classes in turn, so that the grid mixes them as a window's rows do.
std::vector<QString> interleaved(QMap<QString, int> counts)
{
    // Each round takes one of every class that still has some left, in key order: two QCheckBox
    // and three QLabel give QCheckBox, QLabel, QCheckBox, QLabel, QLabel. The counts are used up
    // in a copy.
    std::vector<QString> order;
    bool any = true;
    while (any) {
        any = false;
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            if (it.value() > 0) {
                order.push_back(it.key());
                --it.value();
                any = true;
            }
        }
    }
    return order;
}

} // namespace

// Walks the tree depth first and goes below plain widgets and frames only. isVisible() is false
// for a child while any ancestor up to its window is hidden, so the window must be shown before it
// is counted.
void WidgetInventory::add(const QWidget *root)
{
    const QString plain = plainClass(root);
    (root->isVisible() ? visible : hidden)[plain] += 1;
    if (!isContainer(plain))
        return;
    for (const QObject *child : root->children()) {
        if (child->isWidgetType())
            add(static_cast<const QWidget *>(child));
    }
}

int WidgetInventory::total() const
{
    int sum = 0;
    for (int count : visible)
        sum += count;
    for (int count : hidden)
        sum += count;
    return sum;
}

int WidgetInventory::visibleCount() const
{
    int sum = 0;
    for (int count : visible)
        sum += count;
    return sum;
}

void WidgetInventory::build(QWidget &window, int columns) const
{
    // The window itself and the hidden frame stand for two of the counted widgets.
    QMap<QString, int> shown = visible;
    QMap<QString, int> kept = hidden;
    // The test keeps a count from going below zero when there is no frame to take off.
    if (shown.value(QStringLiteral("QFrame")) > 0)
        --shown[QStringLiteral("QFrame")];
    if (kept.value(QStringLiteral("QFrame")) > 0)
        --kept[QStringLiteral("QFrame")];

    auto *grid = new QGridLayout(&window);
    int cell = 0;
    for (const QString &name : interleaved(shown)) {
        // With 12 columns, cell 14 lands in row 1, column 2. Names must be among those factories()
        // knows, since any other yields an empty function, and columns must not be zero.
        grid->addWidget(factories().value(name)(&window), cell / columns, cell % columns);
        ++cell;
    }

    // Child of the window but not in its grid, so it takes no cell; hiding it keeps everything
    // inside it hidden.
    auto *store = new QFrame(&window);
    store->hide();
    auto *storeGrid = new QGridLayout(store);
    cell = 0;
    for (const QString &name : interleaved(kept)) {
        storeGrid->addWidget(factories().value(name)(store), cell / columns, cell % columns);
        ++cell;
    }
}

// Visible counts come before the semicolon and hidden ones after it, as in
// "QFrame=1,QLabel=3;QLabel=2"; fromText() depends on that order.
QString WidgetInventory::toText() const
{
    return join(visible) + u';' + join(hidden);
}

WidgetInventory WidgetInventory::fromText(const QString &text)
{
    WidgetInventory inventory;
    const QStringList halves = text.split(u';');
    // value() gives an empty string for a half that is absent, which leaves that map empty.
    fill(inventory.visible, halves.value(0));
    fill(inventory.hidden, halves.value(1));
    return inventory;
}

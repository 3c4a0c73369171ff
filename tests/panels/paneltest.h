// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFontMetrics>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QSizePolicy>
#include <QString>
#include <QTemporaryDir>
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

// Configured and received texts that a label reading rich text would turn into something else:
// a picture from a file, other type, a link, an entity. One row per label and text.
class MarkupCases
{
public:
    MarkupCases()
    {
        QImage red(300, 300, QImage::Format_RGB32);
        red.fill(pictureColour);
        red.save(m_dir.filePath(QStringLiteral("pic.png")));
    }

    void addRows(const QStringList &labels) const
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        const QStringList texts{
            QStringLiteral("<img src=%1>").arg(m_dir.filePath(QStringLiteral("pic.png"))),
            QStringLiteral("<b>bold</b>"), QStringLiteral("<font size=7>big</font>"),
            QStringLiteral("<a href=\"x\">link</a>"), QStringLiteral("AT&amp;T")};
        for (const QString &label : labels) {
            for (const QString &text : texts)
                QTest::addRow("%s %s", qPrintable(label), qPrintable(text)) << label << text;
        }
    }

    // The label shows the text character for character on one line, and draws no picture.
    static void verifyShownAsText(QLabel *label, const QString &text)
    {
        QVERIFY(label);
        label->setText(text);
        const QFontMetrics metrics(label->font());
        const QSize hint = label->sizeHint();
        QVERIFY2(hint.width() >= metrics.horizontalAdvance(text),
                 qPrintable(QStringLiteral("%1 wide").arg(hint.width())));
        QVERIFY2(hint.height() < 2 * metrics.height(),
                 qPrintable(QStringLiteral("%1 high").arg(hint.height())));
        label->resize(hint.expandedTo(QSize(400, 400)));
        const QImage drawn = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x)
                QVERIFY2(drawn.pixel(x, y) != pictureColour, "the label draws the picture");
        }
    }

private:
    static constexpr QRgb pictureColour = 0xffff0000;
    QTemporaryDir m_dir;
};

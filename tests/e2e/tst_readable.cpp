// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window on a small screen and at the scale factor it runs with: every title, state and
// reading shows whole, and the window fits the screen, scrolling where it must. CTest runs it at
// scale factors 1 and 2 on a 1366 x 768 screen.

#include "body.h"
#include "config.h"
#include "lvdriver.h"
#include "windowrig.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray demoLike = "lvdriver stage1 127.0.0.9\n"
                            "lvdriver \"stage two\" 127.0.0.10\n"
                            "channel stage1 0 X\n"
                            "channel stage1 1 Y\n"
                            "channel stage1 2 Z\n"
                            "channel \"stage two\" 0 \"Focus Z\"\n"
                            "channel \"stage two\" 1 Theta\n"
                            "stop %1ST\n"
                            "position Load stage1 0 5\n";

// What the widget shows is cut unless it has the room its text takes.
QString cutText(QWidget *widget)
{
    if (!widget->isVisibleTo(widget->window()))
        return QString();
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        if (label->wordWrap() || label->text().isEmpty())
            return QString();
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (label->contentsRect().width() < needed)
            return QStringLiteral("label \"%1\": %2 of %3 px")
                .arg(label->text())
                .arg(label->contentsRect().width())
                .arg(needed);
    } else if (auto *field = qobject_cast<QLineEdit *>(widget)) {
        if (field->text().isEmpty())
            return QString();
        const int needed = field->fontMetrics().horizontalAdvance(field->text());
        // QLineEdit's own inner margin of two pixels a side.
        const int room = field->contentsRect().width() - field->textMargins().left()
                         - field->textMargins().right() - 4;
        if (room < needed)
            return QStringLiteral("field %1 \"%2\": %3 of %4 px")
                .arg(field->objectName(), field->text())
                .arg(room)
                .arg(needed);
    }
    return QString();
}

} // namespace

class tst_Readable : public QObject
{
    Q_OBJECT

private slots:
    void everythingShowsWhole();
};

void tst_Readable::everythingShowsWhole()
{
    WindowRig window;
    QVERIFY(window.configure(demoLike));
    Body &body = window.build();
    body.findChild<QCheckBox *>(QStringLiteral("ShowDrivers"))->setChecked(true);
    // The widest of what the fields and states show.
    for (LvDriver *link : body.links())
        link->driverUi.setNotAnswering();
    for (const char *name : {"Value", "Vel", "Acc"}) {
        for (QLineEdit *field : body.findChildren<QLineEdit *>(QLatin1String(name)))
            field->setText(QStringLiteral("-1.23457e+06"));
    }
    body.show();
    QVERIFY(QTest::qWaitForWindowExposed(&body));
    QTest::qWait(200);

    QStringList cut;
    for (QWidget *widget : body.findChildren<QWidget *>()) {
        if (const QString what = cutText(widget); !what.isEmpty())
            cut << what;
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("\n"))));
    const QRect screen = body.screen()->availableGeometry();
    QVERIFY2(body.width() <= screen.width() && body.height() <= screen.height(),
             qPrintable(QStringLiteral("%1 x %2 on %3 x %4")
                            .arg(body.width())
                            .arg(body.height())
                            .arg(screen.width())
                            .arg(screen.height())));

    if (const QString shot = qEnvironmentVariable("LORVEX_SCREENSHOT"); !shot.isEmpty())
        QVERIFY(body.grab().save(shot));
}

QTEST_MAIN(tst_Readable)
#include "tst_readable.moc"

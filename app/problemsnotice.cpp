// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "problemsnotice.h"

#include "problems.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

// Shows the number of recorded problems on a flat button and lists them in a dialog on request.
// The caption is a snapshot taken by update(), so it must be called again after further problems
// are reported. A click, or Return through keyPressEvent(), leads to listProblems(), which reads
// the problems afresh each time.
ProblemsNotice::ProblemsNotice(QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("ProblemsButton"));
    setFlat(true);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("background-color: rgb(255, 243, 162); padding: 2px 8px;"));
    setToolTip(tr("Lists the mistakes found in the configuration and on the command line"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, &ProblemsNotice::listProblems);
    update();
}

// Hides QWidget::update(): a call through this class renews the caption, and setText() schedules
// the repaint.
void ProblemsNotice::update()
{
    const qsizetype count = problems.count();
    setText(count == 1 ? tr("1 configuration problem: show")
                       : tr("%1 configuration problems: show").arg(count));
}

void ProblemsNotice::keyPressEvent(QKeyEvent *event)
{
    // Outside a dialog a push button takes Space only; Return is as natural for a notice.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void ProblemsNotice::listProblems()
{
    // The dialog is found again by its object name, so repeated clicks reuse one per window.
    // Closing merely hides it, and the window owns it as its parent.
    auto *list = window()->findChild<QDialog *>(QStringLiteral("ProblemList"));
    if (!list) {
        list = new QDialog(window());
        list->setObjectName(QStringLiteral("ProblemList"));
        list->setWindowTitle(tr("Configuration problems"));
        auto *text = new QPlainTextEdit(list);
        text->setObjectName(QStringLiteral("ProblemsText"));
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        auto *close = new QDialogButtonBox(QDialogButtonBox::Close, list);
        // A Close button has the reject role, so it emits rejected().
        connect(close, &QDialogButtonBox::rejected, list, &QDialog::close);
        auto *column = new QVBoxLayout(list);
        column->addWidget(text);
        column->addWidget(close);
        list->resize(760, 360);
    }
    QStringList lines = problems.kept();
    // Fewer texts may be kept than were counted: with 250 counted and 200 kept, the last line
    // tells of 50 more.
    if (problems.count() > lines.size())
        lines << tr("... and %1 more, all of them on standard error")
                     .arg(problems.count() - lines.size());
    list->findChild<QPlainTextEdit *>(QStringLiteral("ProblemsText"))
        ->setPlainText(lines.join(u'\n'));
    // Not modal: Stop and Escape keep working while it is open.
    list->show();
    list->raise();
}

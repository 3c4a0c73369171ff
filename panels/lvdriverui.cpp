// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lvdriverui.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// Qt's own question before replacing a file is modal to the whole program, and one modal to
// the file dialog would block the main window too, the dialog's parent: while it waits, no
// Stop button and no Escape would work. This one blocks nothing.
class TranscriptDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QString file = selectedFiles().value(0);
        if (file.isEmpty() || file == replaceConfirmed || !QFileInfo::exists(file)) {
            QFileDialog::accept();
            return;
        }
        if (auto *asked = findChild<QMessageBox *>(QStringLiteral("ReplaceTranscript"))) {
            asked->raise();
            asked->activateWindow();
            return;
        }
        auto *question = new QMessageBox(
            QMessageBox::Question, windowTitle(),
            tr("%1 already exists. Do you want to replace it?").arg(QFileInfo(file).fileName()),
            QMessageBox::Yes | QMessageBox::No, this);
        question->setObjectName(QStringLiteral("ReplaceTranscript"));
        question->setTextFormat(Qt::PlainText);
        question->setDefaultButton(QMessageBox::No);
        question->setAttribute(Qt::WA_DeleteOnClose);
        question->setWindowModality(Qt::NonModal);
        connect(question, &QMessageBox::finished, this, [this, file](int answer) {
            if (answer != QMessageBox::Yes)
                return;
            // The file asked about, whatever was chosen in the dialog meanwhile.
            replaceConfirmed = file;
            selectFile(file);
            QFileDialog::accept();
        });
        question->show();
    }

private:
    QString replaceConfirmed;
};

} // namespace

LvDriverUi::LvDriverUi(QWidget *parent)
    : QFrame(parent)
{
    // Lets the state travel through queued connections and QVariant, not just direct calls.
    qRegisterMetaType<QAbstractSocket::SocketState>();
    setupUi(this);
    // Word wrapping lays out a line with no break in it in quadratic time: one 1 MiB line from a
    // confused controller would freeze the window for minutes. Wrapping anywhere stays linear.
    Responce->setWordWrapMode(QTextOption::WrapAnywhere);
    // A controller that never stops talking must not take all memory: the oldest lines go
    // (trimOldestLines), and no undo record keeps what went.
    Responce->document()->setUndoRedoEnabled(false);
    // A record of what was sent and answered: selected and copied, never edited, since Save
    // Transcript would write the edits as the controller's. Tab goes on to the next control.
    Responce->setReadOnly(true);
    Responce->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Responce->setTabChangesFocus(true);
    // Return alone sends: a half-typed raw command must not go out because the operator
    // clicked elsewhere to read an answer.
    connect(Input, &QLineEdit::returnPressed, this, &LvDriverUi::newInput);
    Input->installEventFilter(this);
    // Never squeezed to a letter or two: as wide as the widest state it shows.
    int widest = 0;
    for (const QString &state : {tr("UnConnected"), tr("LookingUpHost"), tr("Connecting"),
                                 tr("Connected"), tr("Connected, not answering"), tr("Closing")})
        widest = std::max(widest, State->fontMetrics().horizontalAdvance(state));
    State->setMinimumWidth(widest + State->contentsMargins().left()
                           + State->contentsMargins().right() + 2 * State->frameWidth()
                           + 2 * State->margin() + 4);

    // Not modal: while it is open, the window's Stop buttons and Escape must keep working.
    chooseTranscriptFile = [](QWidget *parent, const QString &proposed,
                              std::function<void(const QString &)> chosen) {
        auto *dialog =
            new TranscriptDialog(parent, tr("Save Transcript"), QFileInfo(proposed).path(),
                                 tr("Text files (*.txt);;All files (*)"));
        dialog->setObjectName(QStringLiteral("SaveTranscript"));
        // Qt's own dialog, whose accept() this one overrides, on every desktop.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setDefaultSuffix(QStringLiteral("txt"));
        dialog->selectFile(QFileInfo(proposed).fileName());
        dialog->setWindowModality(Qt::NonModal);
        connect(dialog, &QFileDialog::fileSelected, parent,
                [chosen = std::move(chosen)](const QString &file) { chosen(file); });
        dialog->show();
    };
    Responce->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Responce, &QWidget::customContextMenuRequested, this, &LvDriverUi::showPaneMenu);
}

void LvDriverUi::showPaneMenu(const QPoint &pos)
{
    // Not exec(): its nested event loop would outlive a panel destroyed meanwhile.
    QMenu *menu = Responce->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    menu->addAction(tr("Save Transcript..."), this, &LvDriverUi::saveTranscript);
    QAction *clear = menu->addAction(tr("Clear"), this, &LvDriverUi::clearPane);
    clear->setEnabled(!Responce->document()->isEmpty());
    menu->popup(Responce->viewport()->mapToGlobal(pos));
}

QString LvDriverUi::proposedTranscript(const QDateTime &now) const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // A controller's name is the operator's, but a "/" in it must not lead into another folder.
    QString name = Name->text();
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    name.replace(unsafe, QStringLiteral("_"));
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(QStringLiteral("transcript"));
    return QDir(folder).filePath(
        QStringLiteral("%1-%2.txt").arg(name, now.toString(QStringLiteral("yyyy-MM-dd-HHmmss"))));
}

void LvDriverUi::saveTranscript()
{
    if (chooseTranscriptFile)
        chooseTranscriptFile(this, proposedTranscript(QDateTime::currentDateTime()),
                             [this](const QString &fileName) { writeTranscript(fileName); });
}

void LvDriverUi::writeTranscript(const QString &chosen)
{
    if (chosen.isEmpty())
        return;
    QString fileName = chosen;
    // "run3" becomes "run3.txt"; a file of that very name chosen to be replaced stays named.
    if (QFileInfo(fileName).suffix().isEmpty() && !QFileInfo::exists(fileName))
        fileName += QStringLiteral(".txt");
    QString reason;
    const QFileInfo target(fileName);
    // Saving replaces the file: a FIFO or a device named by mistake would be replaced by a file.
    if (target.exists() && !target.isFile()) {
        reason = tr("it is not a regular file, and is left as it is");
    } else {
        // QSaveFile replaces the file only once everything is written: a failed save leaves an
        // earlier transcript of the same name whole. Unbuffered, since a buffered write that
        // found the disk full was committed as if saved.
        QSaveFile file(fileName);
        const QByteArray text = Responce->toPlainText().toUtf8();
        if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
            && file.write(text) == text.size() && file.commit()) {
            emit transcriptSaved(fileName);
            return;
        }
        reason = file.errorString();
    }
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Save Transcript"),
                                tr("The transcript could not be saved to %1: %2")
                                    .arg(QDir::toNativeSeparators(fileName), reason),
                                QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void LvDriverUi::clearPane()
{
    // clear() also drops the undo history, which would otherwise keep the text alive.
    Responce->clear();
}

void LvDriverUi::newInput()
{
    emit newCmd(Input->text());
}

void LvDriverUi::rememberSent(const QString &line)
{
    // Return again repeats a command; the history keeps it once.
    if (history.isEmpty() || history.constLast() != line)
        history.append(line);
    if (history.size() > historyLimit)
        history.remove(0, history.size() - historyLimit);
    historyAt = history.size();
    typing.clear();
}

bool LvDriverUi::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Input && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (key->key() == Qt::Key_Up) {
                walkHistory(-1);
                return true;
            }
            if (key->key() == Qt::Key_Down) {
                walkHistory(+1);
                return true;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

void LvDriverUi::walkHistory(int step)
{
    const qsizetype to = std::clamp<qsizetype>(historyAt + step, 0, history.size());
    if (to == historyAt)
        return;
    if (historyAt == history.size())
        typing = Input->text();
    historyAt = to;
    Input->setText(historyAt == history.size() ? typing : history.at(historyAt));
}

void LvDriverUi::setState(QString msg, QString style)
{
    State->setText(msg);
    // Set once a second for every controller: a style sheet set again, even the same one,
    // makes Qt work out the label's style anew.
    if (State->styleSheet() != style)
        State->setStyleSheet(style);
}

void LvDriverUi::holdMessages()
{
    ++holds;
}

void LvDriverUi::releaseMessages()
{
    if (holds > 0 && --holds == 0)
        insertHeld();
}

void LvDriverUi::insertHeld()
{
    if (!anyHeld)
        return;
    insertMessage(held);
    held.clear();
    anyHeld = false;
}

void LvDriverUi::newMsg(QString msg)
{
    if (holds > 0) {
        // A "\r" "\n" pair split between two messages makes two line breaks; joined it would
        // make one.
        if (anyHeld && held.endsWith(u'\r') && msg.startsWith(u'\n'))
            insertHeld();
        held += msg;
        anyHeld = true;
        return;
    }
    insertMessage(msg);
}

void LvDriverUi::insertMessage(const QString &msg)
{
    // The record only ever grows at its end: a message inserted where the operator clicked or
    // typed would scramble it. A selection stays, so that what the operator marked can still be
    // copied; otherwise the cursor follows the end, as it would for a log.
    QTextCursor operatorCursor = Responce->textCursor();
    const bool selected = operatorCursor.hasSelection();
    const int anchor = operatorCursor.anchor();
    const int position = operatorCursor.position();

    QTextCursor end(Responce->document());
    end.movePosition(QTextCursor::End);
    end.insertText(msg, QTextCharFormat());

    if (!selected) {
        trimOldestLines();
        Responce->moveCursor(QTextCursor::End, QTextCursor::MoveAnchor);
        return;
    }
    // A selection that reached the end would otherwise grow over the new text.
    operatorCursor.setPosition(anchor);
    operatorCursor.setPosition(position, QTextCursor::KeepAnchor);
    Responce->setTextCursor(operatorCursor);
    trimOldestLines();
    QScrollBar *bar = Responce->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void LvDriverUi::trimOldestLines()
{
    // Removing the first line relays out the whole pane, so lines go in batches rather than
    // one with every message. The operator's cursor and selection move with the text.
    QTextDocument *const record = Responce->document();
    if (record->blockCount() <= paneLineLimit + paneLineLimit / 10)
        return;
    QTextCursor oldest(record);
    oldest.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor,
                        record->blockCount() - paneLineLimit);
    oldest.removeSelectedText();
}

void LvDriverUi::setNotAnswering()
{
    setState(tr("Connected, not answering"),
             QStringLiteral("background-color: rgb(255, 200, 140);"));
}

void LvDriverUi::setStateReason(const QString &reason)
{
    State->setToolTip(reason);
}

void LvDriverUi::setState(QAbstractSocket::SocketState state)
{
    static const QString grey = QStringLiteral("background-color: rgb(176, 192, 192);");
    static const QString yellow = QStringLiteral("background-color: rgb(255, 243, 162);");
    static const QString green = QStringLiteral("background-color: rgb(211, 255, 241);");
    static const QString red = QStringLiteral("background-color: rgb(230, 192, 192);");

    switch (state) {
    case QAbstractSocket::UnconnectedState:
        setState(tr("UnConnected"), grey);
        break;
    case QAbstractSocket::HostLookupState:
        setState(tr("LookingUpHost"), yellow);
        break;
    case QAbstractSocket::ConnectingState:
        setState(tr("Connecting"), yellow);
        break;
    case QAbstractSocket::ConnectedState:
        setState(tr("Connected"), green);
        break;
    case QAbstractSocket::BoundState:
        setState(tr("Bound"), yellow);
        break;
    case QAbstractSocket::ListeningState:
        setState(tr("Listening"), red);
        break;
    case QAbstractSocket::ClosingState:
        setState(tr("Closing"), yellow);
        break;
    }
}

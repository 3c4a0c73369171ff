// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "panetext.h"

#include "logtext.h"

#include <QCoreApplication>

// Turns what an exchange saw into the text pieces a pane appends, touching neither pane nor link.
// ofOutcome() sets a command and its answer among the other lines, which ofSeen() words; both put
// controller text through shownText() or logText(). The Notes are the caller's and carry over from
// call to call, so one connection needs the same object throughout and a new connection a fresh
// one.
QString shownText(QStringView text)
{
    // The LF goes first, so that a CR before it is then last: "12.5\r\n" goes from 6 to 5 to 4,
    // leaving "12.5" as the body. A lone CR or LF is taken off too, and empty text passes through.
    qsizetype end = text.size();
    if (end > 0 && text.at(end - 1) == u'\n')
        --end;
    if (end > 0 && text.at(end - 1) == u'\r')
        --end;
    // Most answers are plain: no copy.
    const QStringView body = text.left(end);
    if (isPlainText(body))
        return text.toString();
    return visibleText(body) + text.mid(end).toString();
}

namespace paneText {

// The texts are the link's own, and translated as its own.
QStringList ofSeen(const QList<Exchanger::Seen> &seen, Notes &notes)
{
    QStringList pieces;
    for (const Exchanger::Seen &line : seen) {
        // Such an entry stands for a count of lines, so its bytes are not looked at.
        if (line.skipped > 0) {
            pieces << QCoreApplication::translate("LvDriver",
                                                  "(%1 lines from the controller not shown)\n")
                          .arg(line.skipped);
            continue;
        }
        const QString text = QString::fromUtf8(line.bytes);
        // A line that came whole and in time keeps its own line end; a late or shortened one is
        // put inside other text, which supplies the end.
        if (!line.late && line.dropped == 0) {
            pieces << shownText(text);
        } else {
            QString shown = logText(text);
            if (line.dropped > 0)
                shown += QCoreApplication::translate("LvDriver", " ... (%1 more bytes not kept)")
                             .arg(line.dropped);
            pieces << (line.late ? QCoreApplication::translate("LvDriver", "Late: %1\n").arg(shown)
                                 : shown + u'\n');
        }
        // Said once per connection, since such a controller says it with every answer.
        if (!line.late && !line.echo && !notes.unasked) {
            // Late lines and echoes leave this flag alone, so the first line really unasked for
            // still gets the note.
            notes.unasked = true;
            pieces << QCoreApplication::translate(
                          "LvDriver",
                          "(The controller sends lines it was not asked for, the first: %1)\n")
                          .arg(logText(text));
        }
    }
    return pieces;
}

QStringList ofOutcome(const Exchanger::Outcome &outcome, const QString &cmd, Notes &notes)
{
    using Result = Exchanger::Outcome::Result;
    QStringList pieces = ofSeen(outcome.before, notes);
    switch (outcome.result) {
    case Result::NotConnected:
        // The empty piece takes the place an answer would have.
        pieces << cmd << QString();
        break;
    case Result::KeepsSending:
        pieces << QCoreApplication::translate("LvDriver",
                                              "Not sent, the controller keeps sending: %1\n")
                      .arg(logText(cmd));
        break;
    case Result::ClosedSettling:
        pieces << QCoreApplication::translate("LvDriver", "Not sent, not connected: %1\n")
                      .arg(logText(cmd));
        break;
    case Result::ClosedBefore:
        pieces << cmd << QString()
               << QCoreApplication::translate("LvDriver", " (not sent, the connection closed)\n");
        break;
    case Result::Answered:
        pieces << cmd;
        // Lines that came while waiting, such as an echo, stand between command and answer, in
        // order of arrival.
        pieces += ofSeen(outcome.during, notes);
        pieces << shownText(outcome.answer);
        pieces += ofSeen(outcome.after, notes);
        break;
    case Result::NoAnswer:
    case Result::Closed:
        pieces << cmd;
        pieces += ofSeen(outcome.during, notes);
        pieces << QString()
               << (outcome.result == Result::NoAnswer
                       ? QCoreApplication::translate("LvDriver", " (no answer in time)\n")
                       : QCoreApplication::translate("LvDriver",
                                                     " (no answer, the connection closed)\n"));
        break;
    }
    return pieces;
}

QStringList ofHabits(const QList<Exchanger::Habit> &habits, const QByteArray &prompt)
{
    QStringList pieces;
    for (const Exchanger::Habit habit : habits) {
        // Every habit other than Echo is worded as a prompt, so a new one needs its own branch.
        // Latin-1 gives each prompt byte one character, even where the bytes are not valid UTF-8.
        if (habit == Exchanger::Habit::Echo)
            pieces << QCoreApplication::translate(
                "LvDriver",
                "(The controller echoes each command: the echo is shown, the line after "
                "it is the answer)\n");
        else
            pieces << QCoreApplication::translate(
                          "LvDriver",
                          "(The controller writes a prompt before its answers, %1: it is not part "
                          "of them)\n")
                          .arg(logText(QString::fromLatin1(prompt)));
    }
    return pieces;
}

} // namespace paneText

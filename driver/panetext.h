// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "exchanger.h"

#include <QStringList>

// What a controller's pane shows of its exchanges: each piece as the pane appends it, in order.
// A piece without a line end is continued by the next one, the way a command and its answer
// share a line.
namespace paneText {

// Whether the pane has said, on this connection, that the controller sends lines nobody asked
// for: it says so once, with the first such line.
struct Notes
{
    bool unasked = false;
};

// Lines that came besides the answers: late ones, echoes, floods counted, and lines unasked.
QStringList ofSeen(const QList<Exchanger::Seen> &seen, Notes &notes);

// A command's exchange: what came before it, the command and its answer, or why there is none.
QStringList ofOutcome(const Exchanger::Outcome &outcome, const QString &cmd, Notes &notes);

// The habits a controller was found to have: echoing each command, a prompt before answers.
QStringList ofHabits(const QList<Exchanger::Habit> &habits, const QByteArray &prompt);

} // namespace paneText

// Text a controller sent, for fields and the pane: written out as visibleText() does but for the
// line end, which stays as it came, so that a plain answer shows exactly as it arrived.
QString shownText(QStringView text);

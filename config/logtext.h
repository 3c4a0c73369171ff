// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringView>

// How configuration and controller texts are quoted where they must not act as what they hold:
// on the debug output, which reaches a terminal, and in the pane's notes about refused input.

// `text` with every control character (C0, DEL and C1) written out: "\r", "\n", "\t" and "\\"
// for the common ones, "\xHH" for the rest; format characters (invisible ones, direction marks
// and overrides) and line or paragraph separators as "\uHHHH". Anything else stays as it is.
QString visibleText(QStringView text);

// Text a controller sent, for fields and the pane: visibleText() but for the line end, which
// stays as it came, so that a plain answer shows exactly as it arrived.
QString shownText(QStringView text);

// True when `text` holds a control character (C0, DEL or C1).
bool holdsControlCharacter(QStringView text);

// visibleText() of at most the first `limit` characters of `text`, followed by a note of how
// many were left out: one 100 MB line must not become one 100 MB diagnostic.
constexpr qsizetype logTextLimit = 200;
QString logText(QStringView text, qsizetype limit = logTextLimit);

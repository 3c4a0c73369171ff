// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringView>

// How configuration and controller texts are quoted where they must not act as what they hold:
// on the debug output, which reaches a terminal, and in the pane's notes about refused input.
// What the pane and the fields show of a controller's answers is the link's (shownText()).

// `text` with every control character (C0, DEL and C1) written out: "\r", "\n", "\t" and "\\"
// for the common ones, "\xHH" for the rest; format characters (invisible ones, direction marks
// and overrides) and line or paragraph separators as "\uHHHH". Anything else stays as it is.
QString visibleText(QStringView text);

// True when visibleText() would leave `text` as it is.
bool isPlainText(QStringView text);

// True when `text` holds a control character (C0, DEL or C1).
bool holdsControlCharacter(QStringView text);

// visibleText() of at most the first `limit` characters of `text`, followed by a note of how
// many were left out: one 100 MB line must not become one 100 MB diagnostic.
constexpr qsizetype logTextLimit = 200;
QString logText(QStringView text, qsizetype limit = logTextLimit);

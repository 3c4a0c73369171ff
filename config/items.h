// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Splitting of configuration lines into whitespace-separated or double-quoted items.

// Takes the first item off `text` into `item` and returns what follows it.
QString nextItem(const QString &text, QString &item);

// Returns `text` before its first "#" outside quotes; the text after the "#" goes to `comment`.
QString stripComment(const QString &text, QString &comment);
QString stripComment(const QString &text);

// True when nothing but whitespace stands before the comment sign.
bool isBlank(const QString &text);

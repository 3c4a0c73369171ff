// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringView>

// Splitting of configuration lines into whitespace-separated or double-quoted items.

// Takes the first item off `text` into `item` and returns what follows it.
QString nextItem(const QString &text, QString &item);

// Where nextItem() cuts `text`: the item is text.mid(start, length), or no item when start < 0;
// what follows is text.mid(rest), or nothing when rest < 0. Lets a reader that keeps only some
// of the pieces copy just those.
struct ItemBounds
{
    qsizetype start = -1;
    qsizetype length = -1;
    qsizetype rest = -1;
};
ItemBounds findItem(QStringView text);

// Returns `text` before its first "#" outside quotes; the text after the "#" goes to `comment`.
QString stripComment(const QString &text, QString &comment);
QString stripComment(const QString &text);

// True when nothing but whitespace stands before the comment sign.
bool isBlank(const QString &text);

// key.toUpper(), without its cost for the usual all-ASCII key: a key without a small letter is
// its own upper-case form and comes back shared rather than copied.
QString upperCaseKey(const QString &key);

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

// Mistakes found in the configuration and on the command line. Each goes to the debug output as
// it is found, the place it was found at after it, and the first ones are kept for the window
// to list: started from a desktop menu, nobody sees the debug output.
class Problems
{
public:
    static constexpr qsizetype keptLimit = 1000;
    // Characters of one report at most: a long name in it is cut, with how much was left out.
    static constexpr qsizetype lengthLimit = 1000;

    // Says `text`, followed by " [at PLACE]" while a place is being read.
    void report(const QString &text);
    // Says `text` as it is, with `more` after it in brackets unless that is empty.
    void report(const QString &text, const QString &more);
    const QStringList &kept() const { return list; }
    qsizetype count() const { return total; }
    void clear();

    // While one lives, what is reported was found at line `line` of `file`, a full path (see
    // fullPath()), or at `place` as placeOf() writes it.
    class At
    {
    public:
        At(const QString &file, qsizetype line);
        explicit At(const QString &place);
        ~At();
        At(const At &) = delete;
        At &operator=(const At &) = delete;

    private:
        QString previousFile;
        qsizetype previousLine;
    };
    // Where what is reported now was found; empty when nowhere in particular.
    QString currentPlace() const;

    // "FILE line N", FILE as the operator edits it: the real file a link leads to, or the full
    // path tried for one that is not there. Empty for no file.
    static QString placeOf(const QString &file, qsizetype line);
    // The full path of `file`, as placeOf() names it.
    static QString fullPath(const QString &file);

private:
    QStringList list;
    qsizetype total = 0;
    // Kept apart, so that reading a line costs no text; a line of 0 means `placeFile` is all.
    QString placeFile;
    qsizetype placeLine = 0;
};

extern Problems problems;

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "problems.h"

#include "logtext.h"

#include <QDebug>
#include <QFileInfo>

#include <utility>

Problems problems;

void Problems::report(const QString &text)
{
    const QString place = currentPlace();
    report(text, place.isEmpty() ? QString() : QStringLiteral("at ") + place);
}

QString Problems::currentPlace() const
{
    if (placeLine <= 0)
        return placeFile;
    return QStringLiteral("%1 line %2").arg(placeFile).arg(placeLine);
}

void Problems::report(const QString &text, const QString &more)
{
    const QString said =
        more.isEmpty() ? text : QStringLiteral("%1 [%2]").arg(text, visibleText(more));
    qDebug().noquote() << said;
    ++total;
    if (list.size() < keptLimit)
        list.append(said);
}

void Problems::clear()
{
    list.clear();
    total = 0;
    placeFile.clear();
    placeLine = 0;
}

Problems::At::At(const QString &file, qsizetype line)
    : previousFile(std::exchange(problems.placeFile, file))
    , previousLine(std::exchange(problems.placeLine, line))
{
}

Problems::At::At(const QString &place)
    : At(place, 0)
{
}

Problems::At::~At()
{
    problems.placeFile = previousFile;
    problems.placeLine = previousLine;
}

QString Problems::fullPath(const QString &file)
{
    const QFileInfo info(file);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

QString Problems::placeOf(const QString &file, qsizetype line)
{
    if (file.isEmpty())
        return QString();
    return QStringLiteral("%1 line %2").arg(fullPath(file)).arg(line);
}

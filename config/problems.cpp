// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "problems.h"

#include "logtext.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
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

namespace {

// `text` cut to `room` characters at most, the cut said with its length.
QString cutTo(const QString &text, qsizetype room)
{
    if (text.size() <= room)
        return text;
    // The note takes at most this much, for any count a QString can hold.
    constexpr qsizetype noteRoom = 40;
    const qsizetype kept = std::max<qsizetype>(room - noteRoom, 0);
    return text.left(kept) + QStringLiteral("... (%1 more characters)").arg(text.size() - kept);
}

} // namespace

void Problems::report(const QString &text, const QString &more)
{
    // The place after a message may repeat a long name the message holds already: both are
    // cut to fit, the place keeping some room.
    const QString place = visibleText(more);
    const QString head =
        cutTo(text, more.isEmpty() ? lengthLimit
                                   : lengthLimit - 3 - std::min<qsizetype>(place.size(), 60));
    const QString said =
        more.isEmpty()
            ? head
            : QStringLiteral("%1 [%2]").arg(head, cutTo(place, lengthLimit - head.size() - 3));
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

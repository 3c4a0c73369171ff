// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "config.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

// Writes `lines` as config.cfg of `folder` and reads it into `store` as the program reads its
// file; false when it cannot be written or read.
inline bool readConfigText(Config &store, const QTemporaryDir &folder, const QByteArray &lines)
{
    const QString name = folder.filePath(QStringLiteral("config.cfg"));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(lines) != lines.size())
        return false;
    file.close();
    return store.readFile(name);
}

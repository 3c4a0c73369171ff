// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "language.h"

#include <QCoreApplication>
#include <QTranslator>

namespace {
const QString nameStem = QStringLiteral("Tarsel");
}

bool wantsJapanese(const LanguageChoice &choice)
{
    bool japanese = true;
    if (choice.hasLang) {
        const QString lang = choice.lang.toUpper();
        japanese = lang == QStringLiteral("JAPANESE") || lang != QStringLiteral("ENGLISH");
    }
    if (choice.programName.startsWith(nameStem)
        && choice.programName.size() == nameStem.size() + 1) {
        const QChar letter = choice.programName.back();
        if (letter == u'e')
            japanese = false;
        else if (letter == u'j')
            japanese = true;
    }
    return choice.forceJapanese || (!choice.forceEnglish && japanese);
}

bool installJapanese(QTranslator &translator)
{
    // Qt tries the name with ".qm" first, which finds the catalogue at the resource root.
    if (!translator.load(QStringLiteral(":Lorvex_ja_JP"), QCoreApplication::applicationDirPath()))
        return false;
    QCoreApplication::installTranslator(&translator);
    return true;
}

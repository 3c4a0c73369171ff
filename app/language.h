// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

class QTranslator;

// What decides whether the Japanese translation is loaded at start-up.
struct LanguageChoice
{
    bool hasLang = false;       // a "lang" item exists (any letter case)
    QString lang;               // its value
    QString programName;        // base name of the program file
    bool forceJapanese = false; // "-j" given
    bool forceEnglish = false;  // "-e" given
};

// Precedence, strongest first: -j, -e, the program file's name, "lang", Japanese by default.
bool wantsJapanese(const LanguageChoice &choice);

// Loads the Japanese catalogue embedded in the program into `translator` and installs it.
// Returns false, and installs nothing, when the catalogue cannot be loaded.
bool installJapanese(QTranslator &translator);

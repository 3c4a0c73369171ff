// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>

// Collects what the code under test writes to Qt's debug output while it lives, so that a test
// can compare the exact lines and also see that nothing else was logged. Other message types
// still go to the previous handler (QTest's), where they show in the test log.
class DebugLog
{
public:
    DebugLog()
    {
        current = this;
        previous = qInstallMessageHandler(&DebugLog::handle);
    }
    ~DebugLog()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    DebugLog(const DebugLog &) = delete;
    DebugLog &operator=(const DebugLog &) = delete;

    // The lines as the program's own texts have them: without the note of where a problem was
    // found, " [at config.cfg line 3]", that follows them.
    QStringList lines() const
    {
        QStringList texts = captured;
        static const QRegularExpression note(QStringLiteral(" \\[[^\\]]*\\]$"));
        for (QString &text : texts)
            text.remove(note);
        return texts;
    }
    // The lines whole.
    const QStringList &placed() const { return captured; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &msg)
    {
        if (type == QtDebugMsg && current)
            current->captured.append(msg);
        else if (previous)
            previous(type, context, msg);
    }

    static inline DebugLog *current = nullptr;
    static inline QtMessageHandler previous = nullptr;
    QStringList captured;
};

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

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

    const QStringList &lines() const { return captured; }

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

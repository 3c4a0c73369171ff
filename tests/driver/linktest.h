// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Helpers shared by the controller link tests: the lines a link sends and access to the panels'
// widgets by object name; the rig has the answers of a fresh simulated controller.

#include "linkrig.h"
#include "lvdriver.h"
#include "simthread.h"
#include "transcript.h"

#include <QByteArrayList>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <chrono>

namespace linktest {

using namespace std::chrono_literals;

constexpr auto connectBound = LinkRig::connectBound;

using transcript::connectLines;
using transcript::readBackLines;

inline QString line(const QString &text)
{
    return text + QStringLiteral("\r\n");
}

template <typename Widget> Widget *widget(QObject &panel, const char *name)
{
    auto *found = panel.findChild<Widget *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no widget %s in %s", name, qPrintable(panel.objectName()));
    return found;
}

inline QLineEdit *field(LvCtrlUi &panel, const char *name)
{
    return widget<QLineEdit>(panel, name);
}

inline QStringList texts(const QSignalSpy &spy)
{
    QStringList result;
    for (const QList<QVariant> &arguments : spy)
        result << arguments.at(0).toString();
    return result;
}

// Starts the first attempt and waits until the connection has been made and its greeting
// exchanges have run.
inline bool connectLink(LvDriver &link)
{
    link.tryConnect();
    return waitUntilConnected(link, connectBound);
}

inline QString portText(const SimThread &sim)
{
    return QString::number(sim.port());
}

} // namespace linktest

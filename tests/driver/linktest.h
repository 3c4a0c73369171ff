// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Helpers shared by the controller link tests: the lines a link sends, the answers of a
// simulated controller at rest, and access to the panels' widgets by object name.

#include "linkrig.h"
#include "lvdriver.h"
#include "simaxis.h"
#include "simcontroller.h"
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

// Answers of the simulated controller for an axis at rest with its default limits.
inline QString restPosition()
{
    return line(QStringLiteral("0"));
}
inline QString defaultAcc()
{
    return line(QString::number(SimAxis::defaultAcceleration, 'g', 6));
}
inline QString defaultVel()
{
    return line(QString::number(SimAxis::defaultVelocity, 'g', 6));
}
inline QString identification()
{
    return line(QString::fromLatin1(SimController::identification));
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

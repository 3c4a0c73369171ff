// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "windowrig.h"

#include "body.h"
#include "config.h"
#include "lvdriver.h"
#include "problems.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTest>

// Writes a configuration, reads it into the program's store and runs one main window on it.
// configure() comes first, then build(), and show() needs the window that build() made. `config`
// and `problems` are shared with the program, so reset() empties them to keep one test's state out
// of the next.
WindowRig::WindowRig() = default;

WindowRig::~WindowRig()
{
    reset();
}

bool WindowRig::configure(const QByteArray &text)
{
    config = Config();
    QFile file(configPath());
    // flush() brings out errors that write() can miss while the bytes are only buffered.
    if (!m_folder.isValid() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(text) != text.size() || !file.flush())
        return false;
    file.close();
    return config.readFile(configPath());
}

Body &WindowRig::build(qsizetype connectable)
{
    return build(ConfigFileRead{configPath(), true}, connectable);
}

Body &WindowRig::build(const ConfigFileRead &file, qsizetype connectable)
{
    // The new window is constructed before an older one is destroyed, so call reset() first if the
    // two must not overlap.
    m_body = std::make_unique<Body>(file, connectable);
    return *m_body;
}

bool WindowRig::show(std::chrono::milliseconds bound)
{
    m_body->show();
    if (!QTest::qWaitForWindowExposed(m_body.get(), int(bound.count())))
        return false;
    // A busy machine activates a window slowly; it is activated on request, in case the window
    // manager did not give a new window the focus itself.
    m_body->activateWindow();
    return QTest::qWaitForWindowActive(m_body.get(), int(bound.count()));
}

void WindowRig::reset()
{
    m_body.reset();
    config = Config();
    problems.clear();
}

QByteArray controllersConfig(int controllers, const std::function<QString(int)> &address)
{
    static const char *const axisNames[] = {"X", "Y", "Z", "R"};
    QByteArray text;
    for (int i = 0; i < controllers; ++i) {
        const QByteArray name = "stage" + QByteArray::number(i);
        const QByteArray host = address ? address(i).toLatin1() : QByteArrayLiteral("127.0.0.1");
        text += "lvdriver " + name + ' ' + host + '\n';
        // axisNames has four entries, so axisCount must not exceed 4.
        for (int channel = 0; channel < LvDriver::axisCount; ++channel)
            text += "channel " + name + ' ' + QByteArray::number(channel) + ' ' + axisNames[channel]
                    + '\n';
    }
    return text;
}

void drainEvents()
{
    // processEvents() alone does not run deferred deletions when no event loop is active, so they
    // are sent explicitly first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mainwindowrig.h"

#include "showwindow.h"

#include "body.h"
#include "config.h"
#include "lvdriver.h"

#include <QCoreApplication>
#include <QEvent>

void configureControllers(int controllers, const std::function<QString(int)> &address)
{
    static const char *const axisNames[] = {"X", "Y", "Z", "R"};
    // Items only ever accumulate in a Config, so without a fresh one values() would still return
    // the controllers of an earlier call.
    config = Config();
    for (int i = 0; i < controllers; ++i) {
        const QString name = QStringLiteral("stage%1").arg(i);
        const QString host = address ? address(i) : QStringLiteral("127.0.0.1");
        config.addItem(QStringLiteral("lvdriver"), name, QStringLiteral(" %1 %2").arg(name, host),
                       QString());
        // The channel also indexes axisNames, so axisCount must not exceed its four entries.
        for (int channel = 0; channel < LvDriver::axisCount; ++channel)
            config.addItem(QStringLiteral("channel"), name,
                           QStringLiteral(" %1 %2 %3")
                               .arg(name)
                               .arg(channel)
                               .arg(QLatin1String(axisNames[channel])),
                           QString());
    }
}

void drainEvents()
{
    // processEvents() alone does not run deferred deletions when no event loop is running, so they
    // are sent by name first; nullptr means for every receiver.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

WidgetInventory mainWindowInventory(int controllers)
{
    configureControllers(controllers);
    WidgetInventory inventory;
    {
        Body body;
        if (!showAndPaint(body))
            return inventory;
        inventory.add(&body);
        for (LvDriver *link : body.links()) {
            for (const LvCtrlUi &panel : link->ctrlUi)
                inventory.add(&panel);
        }
    }
    drainEvents();
    return inventory;
}

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mainwindowinventory.h"

#include "showwindow.h"
#include "windowrig.h"

#include "body.h"
#include "lvdriver.h"

// Builds the window in an inner scope, so that rig and body are gone before the events they left
// are drained; if configuring or painting fails, the inventory comes back empty.
WidgetInventory mainWindowInventory(int controllers)
{
    WidgetInventory inventory;
    {
        WindowRig rig;
        if (!rig.configure(controllersConfig(controllers)))
            return inventory;
        Body body;
        if (!showAndPaint(body))
            return inventory;
        inventory.add(&body);
        // add() follows child widgets only, so each panel is passed as a root.
        for (LvDriver *link : body.links()) {
            for (const LvCtrlUi &panel : link->ctrlUi)
                inventory.add(&panel);
        }
    }
    drainEvents();
    return inventory;
}

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "body.h"

#include "config.h"
#include "items.h"
#include "lvdriver.h"

#include <QCloseEvent>
#include <QDebug>

Body::Body(QWidget *parent)
    : QFrame(parent)
{
    setupUi(this);
    DriversFrame->setVisible(ShowDrivers->isChecked());
    connect(ShowDrivers, &QCheckBox::toggled, DriversFrame, &QFrame::setVisible);
    buildFromConfig();
}

Body::~Body() = default;

void Body::closeEvent(QCloseEvent *event)
{
    Q_UNUSED(event);
    emit finishing();
}

void Body::buildFromConfig()
{
    for (const QString &rest : config.values(QStringLiteral("lvdriver"))) {
        QString name;
        QString address;
        nextItem(nextItem(rest, name), address);
        registry.addDriver(name, address);
        DriversLayout->addWidget(&registry.drivers.last()->driverUi);
    }

    int row = 0;
    for (const QString &rest : config.values(QStringLiteral("channel"))) {
        QString driverName;
        QString channel;
        QString axisName;
        nextItem(nextItem(nextItem(rest, driverName), channel), axisName);

        LvDriver *link = nullptr;
        for (LvDriver *candidate : std::as_const(registry.drivers)) {
            if (candidate->name == driverName) {
                link = candidate;
                break;
            }
        }
        if (!link)
            continue;

        const int index = channel.toInt(nullptr, 10);
        if (index < 0 || index >= LvDriver::axisCount) {
            // Skipping it silently would leave an operator who mistyped the number no hint.
            qDebug().noquote() << QStringLiteral("channel item names no axis 0 to 3, skipped : ")
                                      + rest.trimmed();
            continue;
        }

        LvCtrlUi &panel = link->ctrlUi[index];
        panel.AxName->setText(axisName);
        panel.Drv->setText(driverName);
        panel.Ch->setText(channel);

        QWidget *const columns[] = {panel.Drv,       panel.Ch,    panel.AxName, panel.Value,
                                    panel.ValueToGo, panel.GoAbs, panel.Go,     panel.JogN,
                                    panel.JogV,      panel.JogP,  panel.Vel,    panel.Acc};
        for (int column = 0; column < int(std::size(columns)); ++column)
            CtrlLayout->addWidget(columns[column], row, column);
        ++row;
    }

    for (LvDriver *link : std::as_const(registry.drivers))
        link->tryConnect();
}

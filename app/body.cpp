// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "body.h"

#include "config.h"
#include "extraitems.h"
#include "items.h"
#include "lvdriver.h"

#include <QCloseEvent>
#include <QDebug>
#include <QShortcut>
#include <QToolButton>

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
    const QString stopCommand = stopTemplateItem(config);
    const auto pollPeriod = pollPeriodItem(config);
    stopColumn = !stopCommand.isEmpty();
    for (const QString &rest : config.values(QStringLiteral("lvdriver"))) {
        QString name;
        QString address;
        nextItem(nextItem(rest, name), address);
        registry.addDriver(name, address);
        LvDriver *link = registry.drivers.last();
        link->setStopCommand(stopCommand);
        link->setPollPeriod(pollPeriod);
        DriversLayout->addWidget(&link->driverUi);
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
        // The Stop column, when there is one, comes right after Go. Moving a widget into the
        // grid puts it last in the focus chain, so the Tab key follows the columns.
        const int goColumn = 6;
        for (int column = 0; column < int(std::size(columns)); ++column) {
            CtrlLayout->addWidget(columns[column], row,
                                  stopColumn && column > goColumn ? column + 1 : column);
            if (stopColumn && column == goColumn)
                addStopControls(panel, row);
        }
        link->setAxisConfigured(index + 1);
        ++row;
    }

    if (stopColumn) {
        auto *stopAll = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        stopAll->setContext(Qt::WindowShortcut);
        connect(stopAll, &QShortcut::activated, this, &Body::stopEverything);
    }

    for (LvDriver *link : std::as_const(registry.drivers))
        link->tryConnect();
}

void Body::addStopControls(LvCtrlUi &panel, int row)
{
    panel.Stop->setToolTip(tr("Stop this axis (Escape stops every axis)"));
    CtrlLayout->addWidget(panel.Stop, row, 7);
}

void Body::stopEverything()
{
    // Every stop goes out before any read-back, so that no axis waits for another's display.
    QList<LvDriver *> stopped;
    for (LvDriver *link : std::as_const(registry.drivers)) {
        if (link->stopAxes())
            stopped << link;
    }
    for (LvDriver *link : std::as_const(stopped))
        link->refreshAxes();
}

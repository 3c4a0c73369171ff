// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QObject>
#include <QString>

class LvDriver;

// The controller links of the running program, in configuration order. It owns them.
class LvDrivers : public QObject
{
    Q_OBJECT

public:
    explicit LvDrivers(QObject *parent = nullptr);
    ~LvDrivers() override;

    void addDriver(const QString &name, const QString &address);

    QList<LvDriver *> drivers;
};

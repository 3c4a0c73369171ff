// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "axisshare.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

class LvDriver;

// Serves the window's rows as Tango devices of the class LorvexAxis, lorvex/CONTROLLER/N. The
// window stays the one owner of each link: a device reads a copy of its row that the GUI thread
// keeps, and a write is carried out on the GUI thread as the row's control would do it.
class TangoServer : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        QString server;   // the instance name
        quint16 port = 0; // none: registered with the database of TANGO_HOST
        QString address = QStringLiteral("127.0.0.1");
        bool readOnly = false;
    };
    struct Row
    {
        LvDriver *link;
        int axis; // 1 to 4
        QString controller;
        QString axisName;
        QString unit = {}; // of the position, as clients are told it; empty when none is given
    };

    // How often the rows' readings and states are copied for the devices.
    static constexpr auto copyInterval = std::chrono::milliseconds(100);

    // `stopAll` does what Escape does, and says why not when it cannot; the window's device
    // StopAll calls it.
    TangoServer(const Settings &settings, const QList<Row> &rows, std::function<QString()> stopAll,
                QObject *parent = nullptr);
    // Ends the server; a client waiting on a write is told that the window is closing.
    ~TangoServer() override;

    // Starts serving; false, with why, when it cannot (the port is taken, no database).
    bool start(QString &why);

    static QString deviceName(const QString &controller, int axis);
    // Whether Tango takes `name` as a part of a device name, or as a server instance name.
    static bool usableName(const QString &name);
    // Once a server has run, the process must end with std::_Exit(): Tango's threads are still
    // about, and its static objects do not survive the normal end of a process.
    static bool endsProcess();

private:
    void copyRows();
    void copyRow(qsizetype index);
    std::string carryOut(qsizetype index, AxisShare::Request which, double value);
    // Runs `work` on the GUI thread and waits for what it says, as long as the window lives.
    std::string onGuiThread(std::function<QString()> work);
    void queueEvents(qsizetype index);
    void pushEvents();
    void stop();
    static bool databaseAnswers(QString &why);

    Settings settings;
    QList<Row> rows;
    std::vector<std::unique_ptr<AxisShare>> shares;
    std::unique_ptr<AxisShare> window; // the window's own device
    std::function<QString()> stopAll;
    void copyWindow();
    QTimer copyTimer;

    std::thread serverThread;
    std::atomic<bool> closing{false};
    std::atomic<bool> serving{false};
    std::atomic<int> inFlight{0}; // writes of clients being carried out
    static std::atomic<bool> everStarted;

    // Events go out from a thread of their own: pushing takes a device's lock, which a write
    // holds while it waits for the GUI thread.
    std::thread eventThread;
    std::mutex eventLock;
    std::condition_variable eventWake;
    std::deque<qsizetype> eventQueue;
};

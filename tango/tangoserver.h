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
#include <future>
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
    // With a database: how often one that would not let the server start is asked again, and
    // how often a serving server's database is checked.
    static constexpr auto retryInterval = std::chrono::seconds(10);

    // `stopAll` does what Escape does, and says why not when it cannot; the window's device
    // StopAll calls it.
    TangoServer(const Settings &settings, const QList<Row> &rows, std::function<QString()> stopAll,
                QObject *parent = nullptr);
    // Ends the server; a client waiting on a write is told that the window is closing.
    ~TangoServer() override;

    // Starts serving; false, with why, when it cannot (the port is taken, no TANGO_HOST). With
    // a database the start goes on in the background and says how it goes with the signals
    // below; the window never waits for the database.
    bool start(QString &why);

    static QString deviceName(const QString &controller, int axis);
    // Whether Tango takes `name` as a part of a device name, or as a server instance name.
    static bool usableName(const QString &name);
    // Once a server has run, the process must end with std::_Exit(): Tango's threads are still
    // about, and its static objects do not survive the normal end of a process.
    static bool endsProcess();

signals:
    // Why the database does not let the server start yet (the instance unknown to it, served
    // by another program, the database not answering); said once for each new reason.
    // `final` when nothing is tried again.
    void notServing(const QString &why, bool final);
    // The server serves its devices; `unlisted` names the rows the database has no device for.
    void serving(const QStringList &unlisted);
    // The database of a serving server stopped answering, or answers again.
    void databaseLost(const QString &why);
    void databaseBack();

private:
    struct Keeper;
    // Asks the database until it would let the server start, then watches it; on its own
    // thread, which may outlive the server: it reaches the server only while `keeper` says so.
    static void keep(const std::shared_ptr<Keeper> &keeper, TangoServer *server,
                     std::string instance, std::vector<std::string> devices);
    // Runs Tango's server on its own thread; `started` learns the failure, empty when it serves.
    void launch(std::vector<std::string> args, std::shared_ptr<std::promise<std::string>> started);
    void launchWithDatabase(const QStringList &unlisted);
    void startCopying();
    void copyRows();
    void copyRow(qsizetype index);
    std::string carryOut(qsizetype index, AxisShare::Request which, double value);
    // Runs `work` on the GUI thread and waits for what it says, as long as the window lives.
    std::string onGuiThread(std::function<QString()> work);
    void queueEvents(qsizetype index);
    void pushEvents();
    void stop();

    Settings settings;
    QList<Row> rows;
    std::vector<std::unique_ptr<AxisShare>> shares;
    std::unique_ptr<AxisShare> window; // the window's own device
    std::function<QString()> stopAll;
    void copyWindow();
    QTimer copyTimer;

    std::shared_ptr<Keeper> keeper; // with a database
    std::thread keeperThread;
    std::thread serverThread;
    std::atomic<bool> closing{false};
    std::atomic<bool> running{false}; // Tango's server runs
    std::atomic<int> inFlight{0};     // writes of clients being carried out
    static std::atomic<bool> everStarted;

    // Events go out from a thread of their own: pushing takes a device's lock, which a write
    // holds while it waits for the GUI thread.
    std::thread eventThread;
    std::mutex eventLock;
    std::condition_variable eventWake;
    std::deque<qsizetype> eventQueue;
};

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tangoserver.h"

#include "axisdevice.h"
#include "lvdriver.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>

#include <tango.h>

#include <algorithm>
#include <cctype>
#include <future>

using namespace std::chrono_literals;

std::atomic<bool> TangoServer::everStarted{false};

namespace {

// A command a client must not have, refused with why.
class RefusedCommand : public Tango::Command
{
public:
    RefusedCommand(Tango::Command &replaced, std::string why)
        : Tango::Command(replaced.get_name().c_str(), replaced.get_in_type(),
                         replaced.get_out_type())
        , why(std::move(why))
    {
    }

    CORBA::Any *execute(Tango::DeviceImpl *device, const CORBA::Any &) override
    {
        Tango::Except::throw_exception("LORVEX_REFUSED", why, device->get_name());
    }

private:
    const std::string why;
};

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A read-only server's devices take State and Status only: Init too is refused.
void refuseDeviceInit(Tango::Util &util)
{
    for (Tango::DeviceClass *deviceClass : *util.get_class_list()) {
        if (deviceClass->get_name() == "DServer")
            continue;
        for (Tango::Command *&command : deviceClass->get_command_list()) {
            if (lowerCase(command->get_name()) == "init")
                command = new RefusedCommand(
                    *command, "the server is read-only: the window's configuration says tango "
                              "... readonly");
        }
    }
}

// Replaces every such command of the admin device; queries (State, Status, QueryClass,
// QueryDevice, DevPollStatus, the event subscriptions ...) stay.
void refuseAdminCommands(Tango::DServer &admin)
{
    static const char *const refused[] = {
        "kill",
        "restartserver",
        "devrestart",
        "init",
        "addloggingtarget",
        "removeloggingtarget",
        "setlogginglevel",
        "startlogging",
        "stoplogging",
        "addobjpolling",
        "remobjpolling",
        "updobjpollingperiod",
        "startpolling",
        "stoppolling",
        "lockdevice",
        "unlockdevice",
        "relockdevices",
    };
    for (Tango::Command *&command : admin.get_device_class()->get_command_list()) {
        const std::string name = lowerCase(command->get_name());
        if (std::find(std::begin(refused), std::end(refused), name) != std::end(refused))
            // The replaced one lives on, unused.
            command = new RefusedCommand(
                *command, "refused: " + command->get_name()
                              + " would end, restart or change the operator's program, which "
                                "the operator runs; only queries are taken");
    }
}

double numberOf(const AxisRecord::Reading &reading)
{
    return reading.number.value_or(NAN);
}

std::string firstDescription(const Tango::DevFailed &failure)
{
    if (failure.errors.length() == 0)
        return "Tango failed";
    std::string text = failure.errors[0].desc.in();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::string reasonOf(const Tango::DevFailed &failure)
{
    return failure.errors.length() > 0 ? std::string(failure.errors[0].reason.in()) : std::string();
}

} // namespace

TangoServer::TangoServer(const Settings &settings, const QList<Row> &rows,
                         std::function<QString()> stopAll, QObject *parent)
    : QObject(parent)
    , settings(settings)
    , rows(rows)
    , window(std::make_unique<AxisShare>())
    , stopAll(std::move(stopAll))
{
    window->device = axisdevice::windowDevice;
    window->readOnly = settings.readOnly;
    window->request = [this](AxisShare::Request, double) {
        return onGuiThread([this] {
            return this->stopAll ? this->stopAll()
                                 : QStringLiteral("no stop command is configured");
        });
    };
    for (const Row &row : rows) {
        auto share = std::make_unique<AxisShare>();
        share->device = deviceName(row.controller, row.axis).toStdString();
        share->axisName = row.axisName.toStdString();
        const QString where = QStringLiteral("axis %1 (%2) of the controller %3 at %4:%5")
                                  .arg(row.axis)
                                  .arg(row.axisName, row.controller, row.link->host)
                                  .arg(row.link->port);
        share->description = (u'A' + where.mid(1)).toStdString();
        share->positionDescription =
            QStringLiteral("The position of %1, as the controller reads it back")
                .arg(where)
                .toStdString();
        share->unit = row.unit.toStdString();
        if (const std::optional<TravelLimits> &limits = row.link->limitsOf(row.axis)) {
            share->limited = true;
            share->min = limits->min;
            share->max = limits->max;
        }
        share->readOnly = settings.readOnly;
        const qsizetype index = qsizetype(shares.size());
        share->request = [this, index](AxisShare::Request which, double value) {
            return carryOut(index, which, value);
        };
        shares.push_back(std::move(share));
        // What changes in the axis's record goes to the device's clients at once.
        connect(row.link, &LvDriver::recordChanged, this, [this, index](int axis) {
            if (axis == this->rows.at(index).axis) {
                copyRow(index);
                copyWindow();
            }
        });
    }
    copyTimer.setInterval(copyInterval);
    connect(&copyTimer, &QTimer::timeout, this, &TangoServer::copyRows);
}

TangoServer::~TangoServer()
{
    stop();
}

QString TangoServer::deviceName(const QString &controller, int axis)
{
    return QStringLiteral("lorvex/%1/%2").arg(controller).arg(axis);
}

bool TangoServer::usableName(const QString &name)
{
    static const QRegularExpression usable(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    return usable.match(name).hasMatch();
}

struct TangoServer::Keeper
{
    std::mutex lock;
    std::condition_variable wake;
    bool closing = false; // the server is going: the keeper must not reach it any more
};

bool TangoServer::start(QString &why)
{
    std::map<std::string, AxisShare *> byName;
    for (const auto &share : shares)
        byName[share->device] = share.get();
    axisdevice::setShares(byName);
    axisdevice::setWindowShare(window.get());

    if (settings.port == 0) {
        if (qEnvironmentVariableIsEmpty("TANGO_HOST")) {
            why = QStringLiteral("TANGO_HOST names no database; give a port to serve without one");
            return false;
        }
        // Tango 9.3 ends the process when the database does not take the instance, so the
        // keeper asks first, as a client, and again until it would; Tango's ORB then lives.
        everStarted = true;
        std::vector<std::string> devices;
        for (const auto &share : shares)
            devices.push_back(share->device);
        keeper = std::make_shared<Keeper>();
        keeperThread =
            std::thread(&TangoServer::keep, keeper, this, settings.server.toStdString(), devices);
        return true;
    }

    // Told apart before Tango tries: a port it cannot take would end the program.
    const QHostAddress address(settings.address);
    QTcpServer probe;
    if (!probe.listen(address, settings.port)) {
        why = QStringLiteral("%1 port %2: %3")
                  .arg(settings.address)
                  .arg(settings.port)
                  .arg(probe.errorString());
        return false;
    }
    probe.close();
    // A server of several classes names each device with its class.
    QStringList names;
    for (const auto &share : shares)
        names << QStringLiteral("LorvexAxis::") + QString::fromStdString(share->device);
    names << QStringLiteral("LorvexWindow::") + QLatin1String(axisdevice::windowDevice);
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(settings.address)
                             : settings.address;
    // -ORBendPoint binds the address named alone; -port would bind every address.
    auto started = std::make_shared<std::promise<std::string>>();
    std::future<std::string> outcome = started->get_future();
    launch({"lorvex", settings.server.toStdString(), "-nodb", "-dlist",
            names.join(u',').toStdString(), "-ORBendPoint",
            QStringLiteral("giop:tcp:%1:%2").arg(host).arg(settings.port).toStdString()},
           started);
    if (outcome.wait_for(30s) != std::future_status::ready) {
        why = QStringLiteral("the server did not start within 30 s");
        return false;
    }
    const std::string failure = outcome.get();
    if (!failure.empty()) {
        serverThread.join();
        why = QString::fromStdString(failure);
        return false;
    }
    startCopying();
    return true;
}

void TangoServer::launch(std::vector<std::string> args,
                         std::shared_ptr<std::promise<std::string>> started)
{
    serverThread = std::thread([this, words = std::move(args), started]() mutable {
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        try {
            Tango::Util *util = Tango::Util::init(int(words.size()), argv.data());
            util->server_init(false);
            refuseAdminCommands(*util->get_dserver_device());
            if (settings.readOnly)
                refuseDeviceInit(*util);
            running = true;
            started->set_value(std::string());
            util->server_run();
            util->server_cleanup();
        } catch (const Tango::DevFailed &failure) {
            if (!running)
                started->set_value(firstDescription(failure));
        } catch (const CORBA::Exception &failure) {
            if (!running)
                started->set_value(std::string("CORBA: ") + failure._name());
        }
        axisdevice::forgetDevices();
    });
}

void TangoServer::launchWithDatabase(const QStringList &unlisted)
{
    if (closing || serverThread.joinable())
        return;
    auto started = std::make_shared<std::promise<std::string>>();
    auto outcome = std::make_shared<std::future<std::string>>(started->get_future());
    launch({"lorvex", settings.server.toStdString()}, started);
    // The database is asked again at start-up; the window hears the outcome when it is in.
    auto *waiting = new QTimer(this);
    waiting->setInterval(50ms);
    connect(waiting, &QTimer::timeout, this, [this, waiting, outcome, unlisted] {
        if (outcome->wait_for(0s) != std::future_status::ready)
            return;
        waiting->deleteLater();
        const std::string failure = outcome->get();
        if (!failure.empty()) {
            // Tango starts once in a process.
            emit notServing(QString::fromStdString(failure)
                                + QStringLiteral("; the program must be started again to serve"),
                            true);
            return;
        }
        startCopying();
        emit serving(unlisted);
    });
    waiting->start();
}

void TangoServer::startCopying()
{
    everStarted = true;
    eventThread = std::thread([this] { pushEvents(); });
    copyRows();
    copyTimer.start();
}

namespace {

// Why the database would not let `instance` serve, as Tango 9.3 would find it and end the
// process: empty when it would. `unlisted` learns which of `devices` it has no device for.
std::string databaseRefusal(std::unique_ptr<Tango::Database> &database, const std::string &instance,
                            const std::vector<std::string> &devices,
                            std::vector<std::string> &unlisted)
{
    const std::string theDatabase = "the Tango database of TANGO_HOST ("
                                    + qEnvironmentVariable("TANGO_HOST").toStdString() + ")";
    std::string server = "lorvex/" + instance;
    std::string adminName = "dserver/" + server; // Tango 9.3 takes names by reference
    try {
        if (!database)
            database = std::make_unique<Tango::Database>();
        database->set_timeout_millis(3000);
        Tango::DbDevFullInfo admin;
        try {
            admin = database->get_device_info(adminName);
        } catch (const Tango::DevFailed &failure) {
            // DB_SQLError, for one, is the database's own server not answering.
            if (reasonOf(failure) != "DB_DeviceNotDefined")
                throw;
            std::string names;
            for (const std::string &device : devices)
                names += (names.empty() ? "" : ",") + device;
            return theDatabase + " does not know the instance " + server
                   + "; register it with tango_admin --add-server " + server + " LorvexAxis "
                   + names + " and tango_admin --add-server " + server + " LorvexWindow "
                   + axisdevice::windowDevice;
        }
        if (admin.exported) {
            // Exported by a program that did not end cleanly, or by one that serves it now.
            try {
                Tango::DeviceProxy other(adminName);
                other.set_timeout_millis(2000);
                other.ping();
                return server + " is served already, by process " + std::to_string(admin.pid)
                       + " on " + admin.host
                       + "; end that program or give this one another instance";
            } catch (const Tango::DevFailed &) {
            }
        }
        std::vector<std::string> listed;
        for (std::string deviceClass : {"LorvexAxis", "LorvexWindow"}) {
            std::vector<std::string> names;
            database->get_device_name(server, deviceClass) >> names;
            for (const std::string &name : names)
                listed.push_back(lowerCase(name));
        }
        unlisted.clear();
        for (const std::string &device : devices) {
            if (std::find(listed.cbegin(), listed.cend(), lowerCase(device)) == listed.cend())
                unlisted.push_back(device);
        }
        return {};
    } catch (const Tango::DevFailed &failure) {
        return theDatabase + " does not answer: " + firstDescription(failure);
    } catch (const CORBA::Exception &failure) {
        return theDatabase + " does not answer: CORBA " + failure._name();
    }
}

} // namespace

void TangoServer::keep(const std::shared_ptr<Keeper> &keeper, TangoServer *server,
                       std::string instance, std::vector<std::string> devices)
{
    std::unique_ptr<Tango::Database> database;
    // Posts to the server while it lives; with the keeper's lock held.
    const auto tell = [&keeper, server](auto &&what) {
        if (!keeper->closing)
            QMetaObject::invokeMethod(server, std::forward<decltype(what)>(what),
                                      Qt::QueuedConnection);
        return !keeper->closing;
    };
    const auto pause = [&keeper](std::unique_lock<std::mutex> &hold) {
        keeper->wake.wait_for(hold, retryInterval, [&keeper] { return keeper->closing; });
        return !keeper->closing;
    };

    std::string said;
    for (;;) {
        std::vector<std::string> unlisted;
        const std::string why = databaseRefusal(database, instance, devices, unlisted);
        std::unique_lock<std::mutex> hold(keeper->lock);
        if (why.empty()) {
            QStringList names;
            for (const std::string &name : unlisted)
                names << QString::fromStdString(name);
            if (!tell([server, names] { server->launchWithDatabase(names); }))
                return;
            break;
        }
        if (why != said && !tell([server, text = QString::fromStdString(why)] {
                emit server->notServing(text, false);
            }))
            return;
        said = why;
        if (!pause(hold))
            return;
    }

    // Tango's server shuts down the ORB that the questions above brought up, and starts its
    // own: what was made on the first is of no use, and not safely destroyed.
    static_cast<void>(database.release());

    // Serving: a database lost is said once, and once again when it is back. Asked through
    // the server's own connection to it, once the server runs.
    bool lost = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(keeper->lock);
            if (!pause(hold))
                return;
            if (!server->running)
                continue;
        }
        std::string why;
        try {
            Tango::Util::instance()->get_database()->get_info();
        } catch (const Tango::DevFailed &failure) {
            why = firstDescription(failure);
        } catch (const CORBA::Exception &failure) {
            why = std::string("CORBA ") + failure._name();
        }
        const std::lock_guard<std::mutex> hold(keeper->lock);
        if (!why.empty() && !lost) {
            lost = true;
            if (!tell([server, text = QString::fromStdString(why)] {
                    emit server->databaseLost(text);
                }))
                return;
        } else if (why.empty() && lost) {
            lost = false;
            if (!tell([server] { emit server->databaseBack(); }))
                return;
        }
    }
}

void TangoServer::stop()
{
    copyTimer.stop();
    closing = true;
    if (keeper) {
        {
            const std::lock_guard<std::mutex> hold(keeper->lock);
            keeper->closing = true;
        }
        keeper->wake.notify_all();
        // It may be waiting for a database that does not answer; it no longer reaches this.
        keeperThread.detach();
    }
    {
        const std::lock_guard<std::mutex> hold(eventLock);
        eventQueue.clear();
    }
    eventWake.notify_all();
    if (eventThread.joinable())
        eventThread.join();
    for (const auto &share : shares) {
        const std::lock_guard<std::mutex> hold(share->lock);
        share->request = nullptr;
    }
    {
        const std::lock_guard<std::mutex> hold(window->lock);
        window->request = nullptr;
    }
    // A client's write that is under way sees `closing` within its next wait.
    for (int wait = 0; inFlight > 0 && wait < 100; ++wait)
        std::this_thread::sleep_for(20ms);
    if (!running) {
        if (serverThread.joinable())
            serverThread.join();
        return;
    }
    // Tango 9.3 cannot be ended from a thread that is not its main one: its ORB, taken down,
    // destroys the devices on a POA already gone, and shutdown_ds() needs the server's own main
    // thread. So it keeps serving, told that the window is closing, until the process ends,
    // which then ends at once (see endsProcess()); its threads may still read the rows' copies.
    serverThread.detach();
    for (auto &share : shares)
        static_cast<void>(share.release());
    static_cast<void>(window.release());
}

bool TangoServer::endsProcess()
{
    return everStarted;
}

void TangoServer::copyRows()
{
    for (qsizetype index = 0; index < rows.size(); ++index)
        copyRow(index);
    copyWindow();
}

void TangoServer::copyWindow()
{
    // MOVING while any axis moves, ALARM while a controller connected does not answer, OFF
    // while none is connected, ON at rest.
    bool anyConnected = false;
    bool anyMoving = false;
    bool anyMute = false;
    for (const Row &row : std::as_const(rows)) {
        if (row.link->state() != QAbstractSocket::ConnectedState)
            continue;
        anyConnected = true;
        anyMute = anyMute || row.link->pollingPaused();
        anyMoving = anyMoving || row.link->record(row.axis).moving();
    }
    const AxisShare::State state = !anyConnected ? AxisShare::State::Off
                                   : anyMute     ? AxisShare::State::Alarm
                                   : anyMoving   ? AxisShare::State::Moving
                                                 : AxisShare::State::On;
    const std::lock_guard<std::mutex> hold(window->lock);
    window->state = state;
}

void TangoServer::copyRow(qsizetype index)
{
    const Row &row = rows.at(index);
    const AxisRecord &record = row.link->record(row.axis);
    AxisShare::State state = AxisShare::State::Off;
    const bool connected = row.link->state() == QAbstractSocket::ConnectedState;
    if (connected)
        state = row.link->pollingPaused() ? AxisShare::State::Alarm
                : record.moving()         ? AxisShare::State::Moving
                                          : AxisShare::State::On;
    const bool current = connected && record.current();
    const QString &why = row.link->stateReason();
    const std::string reason = (why.isEmpty() ? QStringLiteral("%1 at %2:%3: not connected yet")
                                                    .arg(row.controller, row.link->host)
                                                    .arg(row.link->port)
                                              : QStringLiteral("%1 at %2").arg(row.controller, why))
                                   .toStdString();
    AxisShare &share = *shares.at(size_t(index));
    bool changed = false;
    {
        const std::lock_guard<std::mutex> hold(share.lock);
        const double position = numberOf(record.position());
        changed = share.state != state || share.current != current
                  || !(position == share.position
                       || (std::isnan(position) && std::isnan(share.position)));
        share.position = position;
        share.velocity = numberOf(record.velocity());
        share.acceleration = numberOf(record.acceleration());
        share.current = current;
        share.state = state;
        share.reason = reason;
    }
    if (changed)
        queueEvents(index);
}

std::string TangoServer::onGuiThread(std::function<QString()> work)
{
    ++inFlight;
    const auto done = qScopeGuard([this] { --inFlight; });
    if (closing)
        return "the window is closing";
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> outcome = answer->get_future();
    QMetaObject::invokeMethod(
        this, [answer, work = std::move(work)] { answer->set_value(work().toStdString()); },
        Qt::QueuedConnection);
    // The GUI thread may be in an exchange for a few seconds; it never waits for this thread.
    while (outcome.wait_for(100ms) != std::future_status::ready) {
        if (closing)
            return "the window is closing";
    }
    return outcome.get();
}

std::string TangoServer::carryOut(qsizetype index, AxisShare::Request which, double value)
{
    return onGuiThread([this, index, which, value] {
        const Row &row = rows.at(index);
        LvDriver::Remote request = LvDriver::Remote::MoveTo;
        switch (which) {
        case AxisShare::Request::MoveTo:
            break;
        case AxisShare::Request::Velocity:
            request = LvDriver::Remote::Velocity;
            break;
        case AxisShare::Request::Acceleration:
            request = LvDriver::Remote::Acceleration;
            break;
        case AxisShare::Request::Stop:
            request = LvDriver::Remote::Stop;
            break;
        }
        const QString refusal = row.link->remoteRequest(row.axis, request, value);
        // Before the client hears back: a move it made is MOVING when its write returns.
        copyRow(index);
        return refusal;
    });
}

void TangoServer::queueEvents(qsizetype index)
{
    {
        const std::lock_guard<std::mutex> hold(eventLock);
        if (std::find(eventQueue.cbegin(), eventQueue.cend(), index) == eventQueue.cend())
            eventQueue.push_back(index);
    }
    eventWake.notify_one();
}

void TangoServer::pushEvents()
{
    std::unique_lock<std::mutex> hold(eventLock);
    while (!closing) {
        eventWake.wait(hold, [this] { return closing || !eventQueue.empty(); });
        while (!closing && !eventQueue.empty()) {
            const qsizetype index = eventQueue.front();
            eventQueue.pop_front();
            hold.unlock();
            axisdevice::pushEvents(*shares.at(size_t(index)));
            hold.lock();
        }
    }
}

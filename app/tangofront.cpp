// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tangofront.h"

#include "logtext.h"
#include "lvdriver.h"
#include "problems.h"
#ifdef LORVEX_WITH_TANGO
#include "tangoserver.h"
#endif

#include <QStringList>

#include <chrono>

// Sorts the rows into those Tango can serve and those it cannot, builds the server from the first
// kind, and later turns the server's signals into messages. The constructor only prepares; start()
// connects the signals and begins serving. In a build without Tango the constructor reports the
// item, no server exists and start() returns false. The rows' links are used here without a null
// check, so each must point to a driver.
TangoFront::TangoFront(const TangoItem &item, const QList<Row> &rows,
                       std::function<QString()> stopAll, QObject *parent)
    : QObject(parent)
    , m_item(item)
{
    // Lives to the end of the constructor, so the refusals and the report of a build without Tango
    // all fall under the place of the tango item.
    const Problems::At at(item.place);
#ifdef LORVEX_WITH_TANGO
    QList<TangoServer::Row> served;
    QStringList refused;
    // Reports a name once however many rows it has: a refused controller with four rows gives one
    // problem, not four.
    const auto refuse = [&refused](const QString &name, const QString &why) {
        if (refused.contains(name))
            return;
        refused << name;
        problems.report(why + logText(name));
    };
    for (const Row &row : rows) {
        const QString &name = row.link->name;
        // The window's own device is lorvex/window/1.
        if (name.compare(QLatin1String("window"), Qt::CaseInsensitive) == 0)
            refuse(name, QStringLiteral("tango item cannot serve a controller named window, the "
                                        "name of the window's own device, its rows are not "
                                        "served : "));
        else if (!TangoServer::usableName(name))
            refuse(name, QStringLiteral("tango item cannot serve a controller whose name Tango "
                                        "does not take (letters, digits, _ . -), its rows are "
                                        "not served : "));
        else
            served.append({row.link, row.axis, name, row.axisName, row.unit});
    }
    // Built even when every row was refused, with an empty list.
    m_server = new TangoServer({item.server, item.port, item.address, item.readOnly}, served,
                               std::move(stopAll), this);
#else
    Q_UNUSED(rows);
    Q_UNUSED(stopAll);
    problems.report(QStringLiteral("tango item needs a Lorvex built with Tango (libtango-dev), "
                                   "ignored : ")
                    + logText(item.server));
#endif
}

TangoFront::~TangoFront()
{
#ifdef LORVEX_WITH_TANGO
    // Deleted by hand, since QObject would delete its children only after this body. The pointer
    // is null after a failed start, which delete accepts.
    delete m_server;
#endif
}

// Call it once: a second call would connect every signal again, and after a failure there is no
// server left to call.
bool TangoFront::start()
{
#ifdef LORVEX_WITH_TANGO
    // With a database the server starts in the background; how it goes is said as it goes.
    const QString database = QStringLiteral("the Tango database of TANGO_HOST (%1)")
                                 .arg(qEnvironmentVariable("TANGO_HOST"));
    // Connected before the server starts, so that nothing it signals while starting is missed.
    connect(m_server, &TangoServer::notServing, this, [this](const QString &why, bool final) {
        const QString message =
            QStringLiteral("Tango server not started: %1").arg(why)
            + (final ? QString()
                     : QStringLiteral("; trying again every %1 s")
                           .arg(std::chrono::seconds(TangoServer::retryInterval).count()));
        {
            // The one in the constructor is long gone, so the place is set anew from the stored
            // item. The inner block ends it before the signal below runs other code.
            const Problems::At at(m_item.place);
            problems.report(logText(message, Problems::lengthLimit));
        }
        emit problemReported(message);
    });
    connect(m_server, &TangoServer::serving, this, [this, database](const QStringList &unlisted) {
        QString message = QStringLiteral("Tango server serving as lorvex/%1 with %2")
                              .arg(m_item.server, database);
        if (!unlisted.isEmpty())
            message += QStringLiteral("; the database lists no device for %1, not served")
                           .arg(unlisted.join(QStringLiteral(", ")));
        // With every device listed this is routine and `always` is false; a single unlisted device
        // makes it true.
        emit said(message, !unlisted.isEmpty());
    });
    connect(m_server, &TangoServer::databaseLost, this, [this, database](const QString &why) {
        emit said(QStringLiteral("Tango: %1 is lost: %2; the devices serve on, but clients "
                                 "cannot find them by name")
                      .arg(database, why),
                  true);
    });
    // Good news, so `always` is false, while the loss above passes true.
    connect(m_server, &TangoServer::databaseBack, this, [this, database] {
        emit said(QStringLiteral("Tango: %1 answers again").arg(database), false);
    });
    QString why;
    if (m_server->start(why))
        return true;
    // Deleting the server also drops the connections made above. The pointer must then be cleared,
    // or the destructor would delete it a second time.
    delete m_server;
    m_server = nullptr;
    emit said(QStringLiteral("Tango server not started: %1").arg(why), true);
#endif
    return false;
}

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "peers.h"
#include "simaxis.h"
#include "simcontroller.h"
#include "simoptions.h"
#include "simthread.h"
#include "transcript.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QHostAddress>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class LvDriver;
class QLineEdit;

// The one rig for a link with a controller at the other end, which the tests and the benchmarks
// share: one link to one simulated controller, seen from both ends, what the operator sees on
// the panels and what the controller received. The link runs on the caller's thread, the
// controller on its own, since every command's exchange blocks the link's thread.
class LinkRig
{
public:
    // How long a link may take to connect to a listening controller on loopback and read it
    // back: milliseconds, but a busy machine may hold it; this only bounds a failure. Every
    // test of a link or a window waits this long.
    static constexpr auto connectBound = std::chrono::milliseconds(6000);
    static constexpr auto quietPeriod = std::chrono::milliseconds(150);

    LinkRig();
    ~LinkRig();

    // Starts the controller, by default on 127.0.0.1; port 0 picks a free one.
    quint16 startController(const SimOptions &options = {}, quint16 port = 0,
                            const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    // Starts a scripted peer instead, on 127.0.0.1.
    ScriptedPeer &startPeer(ScriptedPeer::Script script);
    // Creates the link named `name` to `port`, or to the peer's or the controller's port; no
    // attempt yet.
    LvDriver &makeLink(quint16 port = 0, const QString &name = QStringLiteral("rig"));
    // Shows the panels, so that what arrives is also laid out and painted as on a screen.
    void showPanels();
    LvDriver &link() { return *m_link; }
    // Ends the link, so that the controller, which serves one connection at a time, is free.
    void dropLink() { m_link.reset(); }
    // As made: no link, no peer, the controller stopped.
    void reset();
    SimThread &controller() { return m_sim; }
    ScriptedPeer &peer() { return *m_peer; }

    // The operator's view.
    QString stateLabel() const;
    QString pane() const;
    void markPane() { m_paneMark = pane().size(); }
    QString paneSinceMark() const { return pane().mid(m_paneMark); }
    QLineEdit *field(int axis, const char *objectName) const;
    QString value(int axis) const;
    QString acc(int axis) const;
    QString vel(int axis) const;
    // Every field the read-back fills, in its order: each axis's position, acceleration and
    // velocity, as "1TP? 0\r\n", "1AC? " when empty.
    QStringList readings() const;

    // The operator's actions, with real clicks and keys.
    void clickGo(int axis, const QString &target, bool absolute);
    void clickJog(int axis, bool forward, const QString &step);
    void enterVelocity(int axis, const QString &velocity);
    void enterAcceleration(int axis, const QString &acceleration);
    void typeConsole(const QString &line);

    // Waits until the controller has received exactly `expected` (lines with CR LF), compares
    // them and makes sure nothing more follows; then forgets them for the next check.
    void expectReceived(const QList<QByteArray> &expected,
                        std::chrono::milliseconds bound = std::chrono::milliseconds(3000));

    // Connects (tryConnect) and waits for the connection and its read-back; false after the
    // bound. connectLink() is the same as a check of the calling test.
    bool connectAndWait(std::chrono::milliseconds bound = connectBound);
    void connectLink(std::chrono::milliseconds bound = connectBound);
    // The end of every case: the controller behaves again, the link is (or gets) connected and
    // a console query is answered by its own answer, and nothing else reached the controller.
    void endsHealthy();

    // The commands as the controller receives them, each with its CR LF.
    static QList<QByteArray> lines(const QList<QByteArray> &commands);

private:
    SimThread m_sim;
    std::unique_ptr<ScriptedPeer> m_peer;
    QHostAddress m_address;
    std::unique_ptr<LvDriver> m_link;
    qsizetype m_paneMark = 0;
};

// Runs the event loop until `link` is connected and its greeting exchanges (identification and
// read-back) are over: they run inside the connected notice, so once the loop is back with the
// link connected, they are done. False when that takes longer than the bound.
bool waitUntilConnected(LvDriver &link, std::chrono::milliseconds bound = LinkRig::connectBound);

// Simulated controllers, each on a thread of its own, on `port` of the addresses `address(i)`
// for i from 0; none when one of them cannot listen, which is said on standard error.
std::vector<std::unique_ptr<SimThread>>
startControllers(int count, const std::function<QHostAddress(int)> &address, quint16 port,
                 const SimOptions &options = {});

// Every text any axis field has held, so that a misplaced answer cannot hide behind a later one.
class FieldWatch
{
public:
    // Watches the fields named, of every axis.
    explicit FieldWatch(LinkRig &rig,
                        const QStringList &names = {QStringLiteral("Value"), QStringLiteral("Acc"),
                                                    QStringLiteral("Vel")});
    // True when every text held is empty or one of `allowed`.
    bool onlyHeld(const QStringList &allowed) const;

private:
    QSet<QString> seen;
};

// The answers of a fresh simulated controller, axes at rest with their defaults, as the link
// returns them and the fields show them.
namespace fresh {
inline const QString identification =
    QString::fromLatin1(SimController::identification) + QStringLiteral("\r\n");
inline const QString position = QStringLiteral("0\r\n");
inline const QString acceleration =
    QString::number(SimAxis::defaultAcceleration, 'g', 6) + QStringLiteral("\r\n");
inline const QString velocity =
    QString::number(SimAxis::defaultVelocity, 'g', 6) + QStringLiteral("\r\n");
// The fields as LinkRig::readings() gives them when the first `answered` queries of the
// read-back were answered, and the rest left empty.
QStringList readings(int answered = 12);
} // namespace fresh

// For helpers that use QTest's checks: stop the calling test once one has failed.
#define RIG_CHECK(expr)                                                                            \
    do {                                                                                           \
        expr;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

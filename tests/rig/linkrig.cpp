// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "linkrig.h"

#include "lvdriver.h"
#include "simcontroller.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <cstdio>

LinkRig::LinkRig() = default;

// The explicit order matters for every path that ends a rig, and reset() follows the same one:
// whoever connects goes before whoever listens.
LinkRig::~LinkRig()
{
    // The link first, so that its socket never sees the controller vanish under it.
    m_link.reset();
    m_peer.reset();
    m_sim.stop();
}

quint16 LinkRig::startController(const SimOptions &options, quint16 port,
                                 const QHostAddress &address)
{
    // Kept for makeLink(), which connects to this address; it is stored even when the start fails.
    m_address = address;
    const quint16 bound = m_sim.start(options, address, port);
    if (!bound)
        qWarning("simulated controller cannot listen: %s", qPrintable(m_sim.errorString()));
    // Zero means that nothing listens, so a caller has to check it before making a link.
    return bound;
}

// A second call replaces the earlier peer, which ends references to it. While a peer exists,
// makeLink() prefers its port to the controller's; only reset() takes it away again.
ScriptedPeer &LinkRig::startPeer(ScriptedPeer::Script script)
{
    m_address = QHostAddress(QHostAddress::LocalHost);
    m_peer = std::make_unique<ScriptedPeer>(std::move(script));
    if (!m_peer->port())
        qWarning("scripted peer cannot listen");
    return *m_peer;
}

void LinkRig::reset()
{
    m_link.reset();
    m_peer.reset();
    m_sim.stop();
    // A null address sends makeLink() back to 127.0.0.1.
    m_address = QHostAddress();
}

// The new link is built before the old one is destroyed, so for a moment both exist. Panels,
// fields and references taken from the old link are invalid afterwards.
LvDriver &LinkRig::makeLink(quint16 port, const QString &name)
{
    const QString host = m_address.isNull() ? QStringLiteral("127.0.0.1") : m_address.toString();
    if (!port)
        port = m_peer ? m_peer->port() : m_sim.port();
    m_link = std::make_unique<LvDriver>(name, host, QString::number(port));
    // The mark is a character count in the old link's pane and would cut off text in the new one.
    m_paneMark = 0;
    return *m_link;
}

namespace {

// The handler that was in place before quietPlatform, and at the same time the sign that
// quietPlatform is installed.
QtMessageHandler platformHandler = nullptr;

// The offscreen platform warns about every window shown; that says nothing about the link.
void quietPlatform(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("propagateSizeHints")))
        return;
    platformHandler(type, context, message);
}

} // namespace

void LinkRig::showPanels()
{
    // Installed once per process. A second installation would hand back quietPlatform itself as
    // the previous handler, and the first message passed on would then recurse without end.
    if (!platformHandler)
        platformHandler = qInstallMessageHandler(quietPlatform);
    m_link->driverUi.show();
    for (LvCtrlUi &axis : m_link->ctrlUi)
        axis.show();
}

QString LinkRig::stateLabel() const
{
    return m_link->driverUi.findChild<QLabel *>(QStringLiteral("State"))->text();
}

QString LinkRig::pane() const
{
    return m_link->driverUi.findChild<QTextEdit *>(QStringLiteral("Responce"))->toPlainText();
}

QLineEdit *LinkRig::field(int axis, const char *objectName) const
{
    // Axes count from 1 as in the commands, the panels from 0: axis 1 is ctrlUi[0]. The result is
    // null when the panel has no line edit of that name.
    return m_link->ctrlUi[axis - 1].findChild<QLineEdit *>(QLatin1String(objectName));
}

QString LinkRig::value(int axis) const
{
    return field(axis, "Value")->text();
}

QString LinkRig::acc(int axis) const
{
    return field(axis, "Acc")->text();
}

QString LinkRig::vel(int axis) const
{
    return field(axis, "Vel")->text();
}

QStringList LinkRig::readings() const
{
    QStringList fields;
    for (int axis = 1; axis <= LvDriver::axisCount; ++axis) {
        fields << QStringLiteral("%1TP? ").arg(axis) + value(axis)
               << QStringLiteral("%1AC? ").arg(axis) + acc(axis)
               << QStringLiteral("%1VA? ").arg(axis) + vel(axis);
    }
    return fields;
}

QStringList fresh::readings(int answered)
{
    QStringList fields;
    for (int axis = 1; axis <= LvDriver::axisCount; ++axis) {
        const QString queries[] = {QStringLiteral("%1TP? ").arg(axis),
                                   QStringLiteral("%1AC? ").arg(axis),
                                   QStringLiteral("%1VA? ").arg(axis)};
        const QString answers[] = {position, acceleration, velocity};
        // The size before appending is the index of the query. With answered = 4 the three fields
        // of axis 1 and "2TP? " get their answers, and "2AC? " is the first one left empty.
        for (int i = 0; i < 3; ++i)
            fields << queries[i] + (fields.size() < answered ? answers[i] : QString());
    }
    return fields;
}

void LinkRig::clickGo(int axis, const QString &target, bool absolute)
{
    LvCtrlUi &panel = m_link->ctrlUi[axis - 1];
    panel.findChild<QLineEdit *>(QStringLiteral("ValueToGo"))->setText(target);
    // Set rather than clicked, so that the result doesn't depend on what an earlier call left
    // checked.
    panel.findChild<QCheckBox *>(QStringLiteral("GoAbs"))->setChecked(absolute);
    QTest::mouseClick(panel.findChild<QPushButton *>(QStringLiteral("Go")), Qt::LeftButton);
}

void LinkRig::clickJog(int axis, bool forward, const QString &step)
{
    LvCtrlUi &panel = m_link->ctrlUi[axis - 1];
    panel.findChild<QLineEdit *>(QStringLiteral("JogV"))->setText(step);
    QTest::mouseClick(
        panel.findChild<QToolButton *>(forward ? QStringLiteral("JogP") : QStringLiteral("JogN")),
        Qt::LeftButton);
}

void LinkRig::enterVelocity(int axis, const QString &velocity)
{
    QLineEdit *edit = field(axis, "Vel");
    // Typed keys are inserted into the text already there, so a reading left in the field would
    // become part of the new value.
    edit->clear();
    QTest::keyClicks(edit, velocity);
    QTest::keyClick(edit, Qt::Key_Return);
}

void LinkRig::enterAcceleration(int axis, const QString &acceleration)
{
    QLineEdit *edit = field(axis, "Acc");
    edit->clear();
    QTest::keyClicks(edit, acceleration);
    QTest::keyClick(edit, Qt::Key_Return);
}

void LinkRig::typeConsole(const QString &line)
{
    auto *input = m_link->driverUi.findChild<QLineEdit *>(QStringLiteral("Input"));
    input->clear();
    QTest::keyClicks(input, line);
    QTest::keyClick(input, Qt::Key_Return);
}

// A failed check returns from this function only, and the received lines are then kept. Callers
// that must stop wrap the call in RIG_CHECK.
void LinkRig::expectReceived(const QList<QByteArray> &expected, std::chrono::milliseconds bound)
{
    // At least, not exactly, as many: surplus lines end the wait at once and fail the comparison
    // below. With an empty list this passes immediately, and the quiet period alone shows that
    // nothing arrived.
    QTRY_VERIFY_WITH_TIMEOUT(m_sim.received().size() >= expected.size(), int(bound.count()));
    QTest::qWait(int(quietPeriod.count()));
    QCOMPARE(m_sim.received(), expected);
    m_sim.clearReceived();
}

bool LinkRig::connectAndWait(std::chrono::milliseconds bound)
{
    m_link->tryConnect();
    return waitUntilConnected(*m_link, bound);
}

void LinkRig::connectLink(std::chrono::milliseconds bound)
{
    QVERIFY2(connectAndWait(bound), "the link did not connect");
}

// With polling off, lines received before this call still count in the final comparison, so a case
// has to check or clear its own first.
void LinkRig::endsHealthy()
{
    // Position questions would mix with the lines this looks at: polling stops meanwhile.
    const std::chrono::milliseconds polled = m_link->pollPeriod();
    m_link->setPollPeriod(std::chrono::milliseconds(0));
    // Counted before the wait, so that a reconnection during it is expected with its greeting:
    // from 2 to 3 connections adds connectLines() once.
    const int before = m_sim.connectionCount();
    m_sim.setOptions({});
    QTRY_COMPARE_WITH_TIMEOUT(m_link->state(), QAbstractSocket::ConnectedState,
                              int(connectBound.count()));
    if (polled.count() > 0) {
        QTest::qWait(int(quietPeriod.count()));
        m_sim.clearReceived();
    }
    QTRY_COMPARE_WITH_TIMEOUT(stateLabel(), QStringLiteral("Connected"), 1500);
    QList<QByteArray> expected;
    for (int i = before; i < m_sim.connectionCount(); ++i)
        expected += transcript::connectLines();

    // Whatever a misbehaving controller left unread comes first; the case has looked at that.
    markPane();
    typeConsole(QStringLiteral("*IDN?"));
    const QString answer =
        QStringLiteral("*IDN?%1\n").arg(QLatin1String(SimController::identification));
    // Read without waiting, because the exchange blocks this thread and is over when typeConsole()
    // returns. Only the end is compared, which lets leftovers stand before the answer.
    QVERIFY2(paneSinceMark().endsWith(answer), qPrintable(paneSinceMark().right(200)));
    expected += "*IDN?\r\n";
    if (polled.count() > 0) {
        // Connections made since were cleared with the questions.
        expected = {"*IDN?\r\n"};
    }
    expectReceived(expected);
    // Reached even when expectReceived() has failed, since its checks leave only that function.
    m_link->setPollPeriod(polled);
}

QList<QByteArray> LinkRig::lines(const QList<QByteArray> &commands)
{
    QList<QByteArray> result;
    for (const QByteArray &command : commands)
        result.append(command + "\r\n");
    return result;
}

// Needs a link already made, and sees changes from now on, not text already in the fields. The
// connections end with the fields but use this object, so it has to live as long as those fields
// can change.
FieldWatch::FieldWatch(LinkRig &rig, const QStringList &names)
{
    for (int axis = 1; axis <= LvDriver::axisCount; ++axis) {
        for (const QString &name : names) {
            QLineEdit *edit = rig.field(axis, qPrintable(name));
            QObject::connect(edit, &QLineEdit::textChanged, edit,
                             [this](const QString &text) { seen.insert(text); });
        }
    }
}

bool FieldWatch::onlyHeld(const QStringList &allowed) const
{
    for (const QString &text : seen) {
        if (!text.isEmpty() && !allowed.contains(text)) {
            // Percent encoding makes line ends visible: "0\r\n" is printed as 0%0D%0A, while
            // spaces stay readable.
            qWarning("a field held %s", qPrintable(text.toUtf8().toPercentEncoding(" ")));
            return false;
        }
    }
    return true;
}

bool waitUntilConnected(LvDriver &link, std::chrono::milliseconds bound)
{
    const QDeadlineTimer deadline(bound);
    // The deadline is looked at only between passes, so a handler that blocks can hold this beyond
    // the bound.
    while (link.state() != QAbstractSocket::ConnectedState && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Asked once more, so that a link which connected in the last pass counts even if the time has
    // run out.
    return link.state() == QAbstractSocket::ConnectedState;
}

std::vector<std::unique_ptr<SimThread>>
startControllers(int count, const std::function<QHostAddress(int)> &address, quint16 port,
                 const SimOptions &options)
{
    std::vector<std::unique_ptr<SimThread>> controllers;
    for (int i = 0; i < count; ++i) {
        controllers.push_back(std::make_unique<SimThread>());
        const QHostAddress where = address(i);
        const quint16 bound = controllers.back()->start(options, where, port);
        // With port 0 any port will do; otherwise it must be the one asked for, as callers know
        // the controllers only by address and that port.
        if (bound == 0 || (port != 0 && bound != port)) {
            std::fprintf(stderr, "cannot start a simulated controller on %s port %u: %s\n",
                         qPrintable(where.toString()), unsigned(port),
                         qPrintable(controllers.back()->errorString()));
            // The controllers already started are dropped with the vector, so a caller gets all of
            // them or none.
            return {};
        }
    }
    return controllers;
}

// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A long session in one run: thousands of axis commands through the panels and a forced
// reconnect after every few of them, against the simulated controller on loopback. The link
// must keep no descriptor and no memory beyond what its console pane shows, and the controller
// must receive exactly what was commanded, in order, every time.

#include "linkrig.h"
#include "lvdriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTextEdit>

#include <malloc.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// LORVEX_SOAK_COMMANDS scales the run; the reconnects follow at one per ten commands.
int commandCount()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("LORVEX_SOAK_COMMANDS", &ok);
    return ok && count > 0 ? count : 10000;
}
constexpr int commandsPerReconnect = 10;
// Allocators, Qt's caches and the pane's first blocks settle during this many rounds.
constexpr int warmUpRounds = 20;
constexpr auto reconnectBound = 5s;
// RSS is counted in pages and the heap grows in steps; this much is noise, not a leak.
constexpr qint64 rssSlack = 24 * 1024 * 1024;
// What the console pane may take per character it holds: the UTF-16 text, its blocks, the
// undo stack (QTextEdit keeps one) and the layout. About 30 bytes on Debian 12.
constexpr qint64 paneBytesPerChar = 40;
// The heap in use (not RSS, which freed blocks leave fragmented) with the pane emptied is where
// it was, give or take Qt's caches: some 30 KiB after a default run of about 140,000 measured
// exchanges. A link that kept 20 bytes per exchange would leave 2.8 MB there.
constexpr qint64 settledSlack = 256 * 1024;
constexpr qint64 settledBytesPerExchange = 4;
// Every command and every new connection is one exchange and the twelve of its read-back.
constexpr int exchangesPerCommand = 13;

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

double mib(qint64 bytes)
{
    return double(bytes) / (1 << 20);
}

qint64 residentBytes()
{
    // A /proc file has no size, so it is read whole rather than line by line up to atEnd().
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// The heap in use once the console pane has let go of its text (the operator's record, which is
// meant to grow): what the program still holds, to the byte, whatever the heap's layout.
qint64 settledBytes(LinkRig &rig)
{
    rig.link().driverUi.findChild<QTextEdit *>(QStringLiteral("Responce"))->clear();
    const struct mallinfo2 heap = mallinfo2();
    return qint64(heap.uordblks + heap.hblkhd);
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void commandsAndReconnects();

private:
    // One axis command through the panel of `axis`; returns the line the controller must get.
    QByteArray command(LinkRig &rig, int step);
};

QByteArray TestSoak::command(LinkRig &rig, int step)
{
    const int axis = step % LvDriver::axisCount + 1;
    const int amount = step % 7 + 1;
    const QByteArray a = QByteArray::number(axis);
    const QByteArray n = QByteArray::number(amount);
    switch (step / LvDriver::axisCount % 6) {
    case 0:
        rig.clickGo(axis, QString::number(amount), true);
        return a + "PA" + n;
    case 1:
        rig.clickGo(axis, QString::number(-amount) + QStringLiteral(".5"), false);
        return a + "PR-" + n + ".5";
    case 2:
        rig.clickJog(axis, true, QString::number(amount));
        return a + "PR" + n;
    case 3:
        rig.clickJog(axis, false, QString::number(amount));
        return a + "PR-" + n;
    case 4:
        rig.enterVelocity(axis, QString::number(amount + 10));
        return a + "VA" + QByteArray::number(amount + 10);
    default:
        rig.enterAcceleration(axis, QString::number(amount * 100));
        return a + "AC" + QByteArray::number(amount * 100);
    }
}

void TestSoak::commandsAndReconnects()
{
    const int commands = commandCount();
    const int rounds = commands / commandsPerReconnect;
    QVERIFY(rounds > warmUpRounds);

    LinkRig rig;
    QVERIFY(rig.startController());
    rig.makeLink();
    RIG_CHECK(rig.connectLink());
    RIG_CHECK(rig.expectReceived(transcript::connectLines()));

    QElapsedTimer clock;
    clock.start();
    int fdBefore = 0;
    qint64 rssBefore = 0;
    qint64 settledBefore = 0;
    qsizetype linesChecked = 0;
    int step = 0;
    for (int round = 0; round < rounds; ++round) {
        if (round == warmUpRounds) {
            fdBefore = openDescriptors();
            settledBefore = settledBytes(rig);
            rssBefore = residentBytes();
        }

        // A text document keeps what it took after it is cleared (about 15 bytes per character
        // it held), which would hide a leak of the link; one round's text it reuses.
        rig.link().driverUi.findChild<QTextEdit *>(QStringLiteral("Responce"))->clear();
        QList<QByteArray> expected;
        for (int i = 0; i < commandsPerReconnect; ++i, ++step)
            expected += LinkRig::lines({command(rig, step)}) + transcript::readBackLines();
        // Each command is sent and read back before its click returns, so all of it is there.
        const QList<QByteArray> received = rig.controller().received();
        if (received != expected) {
            qsizetype at = 0;
            while (at < received.size() && at < expected.size() && received[at] == expected[at])
                ++at;
            QFAIL(qPrintable(QStringLiteral("round %1: transcript differs at line %2: got %3, "
                                            "expected %4")
                                 .arg(round)
                                 .arg(at)
                                 .arg(QString::fromLatin1(received.value(at).trimmed()),
                                      QString::fromLatin1(expected.value(at).trimmed()))));
        }
        linesChecked += received.size();
        rig.controller().clearReceived();

        // The controller drops the line; the link finds it gone, connects again and reads back.
        const int connections = rig.controller().connectionCount();
        rig.controller().closeConnection();
        // A connection this short is retried only after the retry interval; the soak asks at
        // once, as the window does at start, to keep thousands of reconnects short.
        QTRY_COMPARE_WITH_TIMEOUT(rig.link().state(), QAbstractSocket::UnconnectedState,
                                  int(std::chrono::milliseconds(reconnectBound).count()));
        rig.link().tryConnect();
        QTRY_VERIFY_WITH_TIMEOUT(rig.controller().connectionCount() == connections + 1
                                     && rig.link().state() == QAbstractSocket::ConnectedState
                                     && rig.controller().received().size()
                                            >= transcript::connectLines().size(),
                                 int(std::chrono::milliseconds(reconnectBound).count()));
        QCOMPARE(rig.controller().received(), transcript::connectLines());
        linesChecked += transcript::connectLines().size();
        rig.controller().clearReceived();
    }

    // The connection of the last round is the only one; the controller closes the old one's
    // socket on its own thread, so give it a moment.
    QTRY_VERIFY_WITH_TIMEOUT(openDescriptors() <= fdBefore, 2000);
    const int fdAfter = openDescriptors();
    const qint64 rssAfter = residentBytes();
    const qsizetype pane = rig.pane().size();
    const qint64 bound = rssSlack + paneBytesPerChar * pane;
    const qint64 settledAfter = settledBytes(rig);
    const qint64 measuredExchanges =
        qint64(rounds - warmUpRounds) * (commandsPerReconnect + 1) * exchangesPerCommand;
    const qint64 settledBound = settledSlack + settledBytesPerExchange * measuredExchanges;
    qInfo("%d commands and %d reconnects in %.1f s; %lld transcript lines checked", step, rounds,
          double(clock.elapsed()) / 1000, qlonglong(linesChecked));
    qInfo("descriptors %d -> %d; RSS %.1f -> %.1f MiB with the pane's %lld characters (bound "
          "%.1f MiB), heap in use %.2f -> %.2f MiB with the pane emptied (bound %.2f MiB)",
          fdBefore, fdAfter, mib(rssBefore), mib(rssAfter), qlonglong(pane), mib(rssBefore + bound),
          mib(settledBefore), mib(settledAfter), mib(settledBefore + settledBound));
    QVERIFY(rssAfter > 0);
    QCOMPARE(fdAfter, fdBefore);
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer holds freed memory back in its quarantine, so RSS says nothing there, and
    // its allocator is not the one whose figures mallinfo2() gives.
    QVERIFY(settledBefore > 0 && settledAfter > 0);
    QVERIFY2(rssAfter - rssBefore <= bound, "memory grew beyond what the console pane holds");
    QVERIFY2(settledAfter - settledBefore <= settledBound, "memory kept after the pane let go");
#endif
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"

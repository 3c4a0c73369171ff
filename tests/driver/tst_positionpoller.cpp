// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The position poller's states against a controller played by the test on its own thread: the
// poller never blocks, so the test answers its questions when and how it likes.

#include "exchanger.h"
#include "positionpoller.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr auto period = 100ms;

// A poller on a connected socket, and the controller's end of that socket.
class PollRig : public QObject
{
public:
    PollRig()
    {
        server.listen(QHostAddress::LocalHost, 0);
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        // What the link does with input while no exchange runs; all of it is shown.
        connect(&client, &QTcpSocket::readyRead, this, &PollRig::deliver);
    }

    bool connectBoth()
    {
        if (!QTest::qWaitFor([this] { return server.hasPendingConnections(); }, 3000)
            || !client.waitForConnected(3000))
            return false;
        peer.reset(server.nextPendingConnection());
        connect(peer.get(), &QTcpSocket::readyRead, this, [this] { received += peer->readAll(); });
        link.reset();
        poller.connectionStarted();
        return true;
    }

    void deliver()
    {
        while (link.pull()) {
        }
        QList<Exchanger::Seen> seen;
        QByteArrayList unasked;
        poller.takeIdleInput(seen, unasked);
        shown += seen;
    }

    void answer(const QByteArray &bytes)
    {
        peer->write(bytes);
        peer->flush();
    }

    // Waits until the controller has `bytes` and takes them.
    bool asked(const QByteArray &bytes, int ms = 3000)
    {
        if (!QTest::qWaitFor([&] { return received.size() >= bytes.size(); }, ms))
            return false;
        const bool same = received.startsWith(bytes);
        received.remove(0, bytes.size());
        return same;
    }

    QTcpServer server;
    QTcpSocket client;
    std::unique_ptr<QTcpSocket> peer;
    Exchanger link{client};
    PositionPoller poller{link};
    QByteArray received;
    QList<Exchanger::Seen> shown;
};

} // namespace

class tst_PositionPoller : public QObject
{
    Q_OBJECT

private slots:
    void offUntilGivenAPeriod();
    void roundShownAfterQuiet();
    void unansweredPausesUntilResumed();
    void unaskedLineDiscardsTheRound();
    void carefulAsksOneAtATime();
    void notReadyAsksNothing();
    void endOfConnectionDropsTheRound();
    void pollersConnectedTogetherAskApart();
    void pollerGoneDuringItsQuiet();
};

void tst_PositionPoller::offUntilGivenAPeriod()
{
    PollRig rig;
    rig.poller.setAxisAsked(1);
    QCOMPARE(rig.poller.state(), PositionPoller::State::Off);
    QVERIFY(rig.connectBoth());
    QTest::qWait(3 * period.count());
    QVERIFY(rig.received.isEmpty());

    rig.poller.setPeriod(period);
    QCOMPARE(rig.poller.state(), PositionPoller::State::Running);
    QVERIFY(rig.asked("1TP?\r\n"));
    rig.answer("0\r\n");
    rig.poller.setPeriod(0ms);
    QCOMPARE(rig.poller.state(), PositionPoller::State::Off);
    QTest::qWait(3 * period.count());
    QVERIFY(rig.received.isEmpty());
}

void tst_PositionPoller::roundShownAfterQuiet()
{
    PollRig rig;
    rig.poller.setAxisAsked(3);
    rig.poller.setAxisAsked(1);
    rig.poller.setPeriod(period);
    QSignalSpy positions(&rig.poller, &PositionPoller::position);
    QVERIFY(rig.connectBoth());

    // Asked together, in axis order, in one write.
    QVERIFY(rig.asked("1TP?\r\n3TP?\r\n"));
    QElapsedTimer sinceAnswers;
    rig.answer("5\r\n-2.5\r\n");
    sinceAnswers.start();
    QTRY_COMPARE(positions.size(), 2);
    QVERIFY2(sinceAnswers.elapsed() >= PositionPoller::roundQuiet.count() - 5,
             qPrintable(QString::number(sinceAnswers.elapsed())));
    QCOMPARE(positions.at(0), (QVariantList{1, QStringLiteral("5\r\n")}));
    QCOMPARE(positions.at(1), (QVariantList{3, QStringLiteral("-2.5\r\n")}));

    // The next period asks again; a round still waiting for its answers is not doubled.
    QVERIFY(rig.asked("1TP?\r\n3TP?\r\n"));
    QTest::qWait(3 * period.count());
    QVERIFY(rig.received.isEmpty());
    QVERIFY(rig.shown.isEmpty());
}

void tst_PositionPoller::unansweredPausesUntilResumed()
{
    PollRig rig;
    rig.poller.setAxisAsked(1);
    rig.poller.setAxisAsked(2);
    rig.poller.setPeriod(period);
    QSignalSpy paused(&rig.poller, &PositionPoller::paused);
    QSignalSpy resumed(&rig.poller, &PositionPoller::resumed);
    QSignalSpy positions(&rig.poller, &PositionPoller::position);
    QVERIFY(rig.connectBoth());
    QVERIFY(rig.asked("1TP?\r\n2TP?\r\n"));
    // One answer of two: the second question is the one without.
    rig.answer("0\r\n");
    QElapsedTimer clock;
    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(paused.size(), 1, 3000);
    QVERIFY2(clock.elapsed() >= 800, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(paused.at(0).at(0).toString(), QStringLiteral("2TP?"));
    QCOMPARE(rig.poller.state(), PositionPoller::State::Paused);
    QCOMPARE(rig.link.step(), Exchanger::Step::OutOfStep);
    QVERIFY(positions.isEmpty());

    // Paused, it asks nothing, whatever comes.
    rig.answer("0\r\n");
    QTest::qWait(5 * period.count());
    QVERIFY(rig.received.isEmpty());
    QCOMPARE(rig.shown.size(), 1);
    QVERIFY(rig.shown.at(0).late);
    QVERIFY(positions.isEmpty());

    rig.poller.resume();
    QCOMPARE(resumed.size(), 1);
    QCOMPARE(rig.poller.state(), PositionPoller::State::Running);
    QVERIFY(rig.asked("1TP?\r\n2TP?\r\n"));
    rig.answer("1\r\n2\r\n");
    QTRY_COMPARE(positions.size(), 2);
    rig.poller.resume(); // running already: nothing to say
    QCOMPARE(resumed.size(), 1);
}

void tst_PositionPoller::unaskedLineDiscardsTheRound()
{
    PollRig rig;
    rig.poller.setAxisAsked(1);
    rig.poller.setAxisAsked(2);
    rig.poller.setPeriod(period);
    QSignalSpy positions(&rig.poller, &PositionPoller::position);
    QSignalSpy unasked(&rig.poller, &PositionPoller::unaskedDuringRound);
    QVERIFY(rig.connectBoth());
    QVERIFY(rig.asked("1TP?\r\n2TP?\r\n"));
    // A second line after each answer: the round's two "answers" are 5 and EXTRA.
    rig.answer("5\r\nEXTRA\r\n");
    QTest::qWait(20);
    rig.answer("6\r\nEXTRA\r\n");
    QTRY_COMPARE(unasked.size(), 1);
    QVERIFY(positions.isEmpty());
}

void tst_PositionPoller::carefulAsksOneAtATime()
{
    PollRig rig;
    rig.poller.setAxisAsked(1);
    rig.poller.setAxisAsked(2);
    rig.poller.setPeriod(period);
    rig.link.setCareful(true);
    QSignalSpy positions(&rig.poller, &PositionPoller::position);
    QVERIFY(rig.connectBoth());
    rig.link.setCareful(true);

    QVERIFY(rig.asked("1TP?\r\n"));
    QTest::qWait(30);
    QVERIFY(rig.received.isEmpty());
    // The line after the answer falls in the quiet that follows it. Seen the first time, it is
    // learnt as the line this controller sends after every answer, and vouches for nothing:
    // the round is not shown, and asked again.
    rig.answer("5\r\n");
    QTest::qWait(5);
    rig.answer("EXTRA\r\n");
    QVERIFY(rig.asked("1TP?\r\n"));
    rig.answer("5\r\nEXTRA\r\n");
    QVERIFY(rig.asked("2TP?\r\n"));
    rig.answer("6\r\nEXTRA\r\n");
    QTRY_COMPARE(positions.size(), 2);
    QCOMPARE(positions.at(0), (QVariantList{1, QStringLiteral("5\r\n")}));
    QCOMPARE(positions.at(1), (QVariantList{2, QStringLiteral("6\r\n")}));

    // Another line after an answer may be the answer itself, come after a line nobody asked
    // for: that round is not shown.
    QVERIFY(rig.asked("1TP?\r\n"));
    rig.answer("STATUS 1\r\n");
    QTest::qWait(5);
    rig.answer("7\r\n");
    QVERIFY(rig.asked("1TP?\r\n"));
    QCOMPARE(positions.size(), 2);
}

void tst_PositionPoller::notReadyAsksNothing()
{
    PollRig rig;
    rig.poller.setAxisAsked(1);
    rig.poller.setPeriod(period);
    QVERIFY(rig.connectBoth());
    QVERIFY(rig.asked("1TP?\r\n"));
    rig.answer("0\r\n");
    // A line under way: no question goes out while it might end in what looks like an answer,
    // and none until the controller has been quiet long enough.
    rig.answer("STATUS ");
    QElapsedTimer quiet;
    quiet.start();
    QVERIFY(rig.asked("1TP?\r\n", 2000));
    QVERIFY2(quiet.elapsed() >= Exchanger::settleQuiet.count() - 10,
             qPrintable(QString::number(quiet.elapsed())));
    // The half line began before the question: not its answer, and a line nobody asked for, so
    // nothing of that round is shown. The next round is.
    QSignalSpy positions(&rig.poller, &PositionPoller::position);
    QSignalSpy unasked(&rig.poller, &PositionPoller::unaskedDuringRound);
    rig.answer("DONE\r\n7\r\n");
    QTRY_COMPARE(unasked.size(), 1);
    QVERIFY(rig.asked("1TP?\r\n"));
    rig.answer("8\r\n");
    QTRY_COMPARE(positions.size(), 1);
    QCOMPARE(positions.at(0).at(1).toString(), QStringLiteral("8\r\n"));
}

void tst_PositionPoller::endOfConnectionDropsTheRound()
{
    PollRig rig;
    rig.poller.setAxisAsked(1);
    rig.poller.setPeriod(period);
    QSignalSpy positions(&rig.poller, &PositionPoller::position);
    QSignalSpy paused(&rig.poller, &PositionPoller::paused);
    QVERIFY(rig.connectBoth());
    QVERIFY(rig.asked("1TP?\r\n"));
    rig.peer->abort();
    QTRY_COMPARE(rig.client.state(), QAbstractSocket::UnconnectedState);
    rig.poller.connectionEnded();
    QTest::qWait(int(Exchanger::answerTimeout.count()) + 200);
    // Neither a pause nor an answer: the question died with its connection.
    QVERIFY(paused.isEmpty());
    QVERIFY(positions.isEmpty());
    QCOMPARE(rig.poller.state(), PositionPoller::State::Running);
}

// Links that connect in the same instant do not all ask in it: each poller's first round comes
// at its own place within the period, and the rounds keep a period apart from there.
void tst_PositionPoller::pollersConnectedTogetherAskApart()
{
    constexpr auto slow = 1000ms;
    std::vector<std::unique_ptr<PollRig>> rigs;
    for (int i = 0; i < 6; ++i) {
        rigs.push_back(std::make_unique<PollRig>());
        rigs.back()->poller.setAxisAsked(1);
        rigs.back()->poller.setPeriod(slow);
    }
    QElapsedTimer since;
    since.start();
    std::vector<qint64> connectedAt;
    for (const auto &rig : rigs) {
        QVERIFY(rig->connectBoth());
        connectedAt.push_back(since.elapsed());
    }
    // Each first round, counted from its own connection.
    std::vector<qint64> firstAsked(rigs.size(), -1);
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (size_t i = 0; i < rigs.size(); ++i) {
                if (firstAsked[i] < 0 && !rigs[i]->received.isEmpty())
                    firstAsked[i] = since.elapsed() - connectedAt[i];
            }
            return std::all_of(firstAsked.cbegin(), firstAsked.cend(),
                               [](qint64 at) { return at >= 0; });
        },
        int(slow.count()) + 3000));
    const auto [earliest, latest] = std::minmax_element(firstAsked.cbegin(), firstAsked.cend());
    QVERIFY2(*latest <= slow.count() + 500, qPrintable(QString::number(*latest)));
    QVERIFY2(*latest - *earliest >= 400,
             qPrintable(QStringLiteral("first rounds at %1 to %2 ms").arg(*earliest).arg(*latest)));
}

// The quiet after a round is kept for every poller together: a poller that goes while its own
// runs is forgotten there, and the others' rounds are shown as before.
void tst_PositionPoller::pollerGoneDuringItsQuiet()
{
    auto gone = std::make_unique<PollRig>();
    PollRig stays;
    for (PollRig *rig : {gone.get(), &stays}) {
        rig->poller.setAxisAsked(1);
        rig->poller.setPeriod(period);
        QVERIFY(rig->connectBoth());
    }
    QSignalSpy positions(&stays.poller, &PositionPoller::position);
    QVERIFY(gone->asked("1TP?\r\n"));
    gone->answer("5\r\n");
    QVERIFY(QTest::qWaitFor([&] { return gone->poller.asking() == false; }, 3000));
    gone.reset();
    QVERIFY(stays.asked("1TP?\r\n"));
    stays.answer("7\r\n");
    QTRY_COMPARE(positions.size(), 1);
    QCOMPARE(positions.at(0), (QVariantList{1, QStringLiteral("7\r\n")}));
}

QTEST_MAIN(tst_PositionPoller)
#include "tst_positionpoller.moc"

// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The exchanger against a peer that is one end of a socket pair: what the peer wrote before the
// questions went out, what after, and which answers and shown lines the questions get, without
// a controller or a network.

#include "exchanger.h"

#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

class TestExchanger : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void answersComeAfterTheQuestions_data();
    void answersComeAfterTheQuestions();
    void aFloodIsCountedBeyondTheBound();
    void aNewConnectionStartsAfresh();
    void quietBringsItBackInStep();
    void theRestOfAnAnswerGivenUpIsLate();

private:
    void peerWrites(const QByteArray &bytes);

    int peer = -1;
    QTcpSocket *socket = nullptr;
};

void TestExchanger::init()
{
    int fds[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer = fds[1];
    socket = new QTcpSocket;
    QVERIFY(socket->setSocketDescriptor(fds[0]));
}

void TestExchanger::cleanup()
{
    delete socket;
    socket = nullptr;
    if (peer >= 0)
        ::close(peer);
    peer = -1;
}

void TestExchanger::peerWrites(const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        QCOMPARE(::send(peer, bytes.constData(), size_t(bytes.size()), 0), ssize_t(bytes.size()));
}

void TestExchanger::answersComeAfterTheQuestions_data()
{
    QTest::addColumn<QByteArray>("before");      // written by the peer before the questions
    QTest::addColumn<bool>("ready");             // whether the exchanger asks at all
    QTest::addColumn<QByteArray>("after");       // written after they went out
    QTest::addColumn<QByteArrayList>("answers"); // as they came, line ends included
    QTest::addColumn<QByteArrayList>("shown");   // lines that were no answer

    const QByteArrayList none;
    QTest::newRow("answers") << QByteArray() << true << QByteArray("1\r\n2\r\n") //
                             << QByteArrayList{"1\r\n", "2\r\n"} << none;
    QTest::newRow("lone CR ends an answer")
        << QByteArray() << true << QByteArray("1\r2\r\n") << QByteArrayList{"1\r", "2\r\n"} << none;
    // An answer that begins with a line end or a control byte gives way to the line after it;
    // with no line after it, it stands for the last question rather than leave it unanswered.
    QTest::newRow("empty line before an answer")
        << QByteArray() << true << QByteArray("1\r\n\r\n2\r\n") << QByteArrayList{"1\r\n", "2\r\n"}
        << none;
    QTest::newRow("lone empty last answer") << QByteArray() << true << QByteArray("1\r\n\r\n")
                                            << QByteArrayList{"1\r\n", "\r\n"} << none;
    QTest::newRow("lone control-byte last answer")
        << QByteArray() << true << QByteArray("1\r\n\x06\r\n")
        << QByteArrayList{"1\r\n", "\x06\r\n"} << none;
    // A line the controller sent unasked, not read yet when a round is due, is no answer of
    // the round: the round waits, and the line is shown.
    QTest::newRow("unasked line unread")
        << QByteArray("ALARM\r\n") << false << QByteArray() << none << QByteArrayList{"ALARM\r\n"};
    // Half a line unread: the controller is not quiet yet, so nothing is asked.
    QTest::newRow("half a line unread")
        << QByteArray("ALA") << false << QByteArray() << none << none;
}

void TestExchanger::answersComeAfterTheQuestions()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, ready);
    QFETCH(QByteArray, after);
    QFETCH(QByteArrayList, answers);
    QFETCH(QByteArrayList, shown);

    Exchanger exchanger(*socket);
    exchanger.reset();
    peerWrites(before);
    QCOMPARE(exchanger.ask({QStringLiteral("1TP?"), QStringLiteral("2TP?")}), ready);
    QList<Exchanger::Seen> seen = exchanger.idleLines();
    if (ready) {
        char sent[64] = {};
        QCOMPARE(::recv(peer, sent, sizeof sent - 1, 0), ssize_t(12));
        QCOMPARE(QByteArray(sent), QByteArray("1TP?\r\n2TP?\r\n"));
        peerWrites(after);
        // Generous: the answers are there at once; a lone CR ends its line after a grace.
        exchanger.waitForAnswers(QDeadlineTimer(2000), seen);
        QCOMPARE(exchanger.finishAsking(), answers);
    }
    QByteArrayList lines;
    for (const Exchanger::Seen &line : std::as_const(seen))
        lines << line.bytes;
    QCOMPARE(lines, shown);
}

// The last lines of a flood are shown, the ones before only counted.
void TestExchanger::aFloodIsCountedBeyondTheBound()
{
    Exchanger exchanger(*socket);
    exchanger.reset();
    const int sent = Exchanger::shownLinesLimit + 8;
    QByteArray flood;
    for (int line = 1; line <= sent; ++line)
        flood += "L" + QByteArray::number(line) + "\r\n";
    peerWrites(flood);
    QVERIFY(exchanger.pull());
    const QList<Exchanger::Seen> seen = exchanger.idleLines();
    QCOMPARE(seen.size(), Exchanger::shownLinesLimit + 1);
    QCOMPARE(seen.first().skipped, 8);
    QCOMPARE(seen.at(1).bytes, QByteArray("L9\r\n"));
    QCOMPARE(seen.last().bytes, "L" + QByteArray::number(sent) + "\r\n");
}

// What a connection taught the exchanger is not the next one's: out of step or careful there,
// a new connection asks at once and waits for no quiet after the answers.
void TestExchanger::aNewConnectionStartsAfresh()
{
    Exchanger exchanger(*socket);
    exchanger.reset();
    exchanger.setCareful(true);
    exchanger.sendOutOfStep({QStringLiteral("1ST")});
    QCOMPARE(exchanger.step(), Exchanger::Step::OutOfStep);
    QVERIFY(!exchanger.ask({QStringLiteral("1TP?")}));

    exchanger.reset();
    QVERIFY(!exchanger.careful());
    QCOMPARE(exchanger.step(), Exchanger::Step::InStep);
    QVERIFY(exchanger.ask({QStringLiteral("1TP?")}));
}

// Out of step after lines sent whatever was due, the exchanger is in step again once the
// controller has been quiet a while, and asks at once from then on.
void TestExchanger::quietBringsItBackInStep()
{
    Exchanger exchanger(*socket);
    exchanger.reset();
    exchanger.sendOutOfStep({QStringLiteral("1ST")});
    peerWrites("OK\r\n");
    bool quiet = false;
    const QList<Exchanger::Seen> seen = exchanger.settle(quiet);
    QVERIFY(quiet);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(exchanger.step(), Exchanger::Step::InStep);
    QVERIFY(exchanger.ask({QStringLiteral("1TP?")}));
}

// Questions given up while their answer was under way: when the rest of it comes, the whole
// line is shown as a late answer, not as a line the controller sent unasked.
void TestExchanger::theRestOfAnAnswerGivenUpIsLate()
{
    Exchanger exchanger(*socket);
    exchanger.reset();
    QVERIFY(exchanger.ask({QStringLiteral("1TP?"), QStringLiteral("2TP?")}));
    peerWrites("1\r\n2");
    QList<Exchanger::Seen> seen;
    QVERIFY(!exchanger.waitForAnswers(QDeadlineTimer(200), seen));
    QCOMPARE(exchanger.abandonAsking(), QStringLiteral("2TP?"));
    peerWrites(".5\r\n");
    QVERIFY(exchanger.pull());
    seen += exchanger.idleLines();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().bytes, QByteArray("2.5\r\n"));
    QVERIFY(seen.first().late);
}

QTEST_GUILESS_MAIN(TestExchanger)
#include "tst_exchanger.moc"

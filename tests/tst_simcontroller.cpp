// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "simaxis.h"
#include "simcontroller.h"
#include "simoptions.h"
#include "simthread.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSet>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTest>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// Checks the simulated controller in two ways. profile() and stopBrakes() drive a SimAxis directly
// and pass the time in as a number; the other tests talk to a controller over a loopback TCP
// socket, as a client would. Those call start() for a port, connect, exchange lines with bounded
// waits and, where it matters, compare what the simulator logged and how many connections it
// counted. Functions ending in _data fill the table for the test of the same name.
constexpr auto answerTimeout = 2000ms; // generous: an answer normally takes a few ms
constexpr auto quietPeriod = 200ms;    // how long "no answer" is watched for
constexpr auto pollInterval = 10ms;

// One order to the axis in a profile row. The velocity is set before the move starts, so it
// applies to this move.
struct Move
{
    double at;       // s
    double velocity; // setting in force for this move
    double target;
};
using Moves = QList<Move>;

bool connectTo(QTcpSocket &socket, quint16 port)
{
    // Success shows only that the system took the client into the listen queue; the simulator may
    // accept it later.
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(int(answerTimeout.count()));
}

// Waits until at least `size` bytes are buffered, or the time is up.
QByteArray readBytes(QTcpSocket &socket, qint64 size, std::chrono::milliseconds timeout)
{
    // One deadline covers the whole wait, however many pieces arrive. A closed connection ends it
    // early, and a `size` of 0 returns at once.
    QDeadlineTimer deadline(timeout);
    while (socket.bytesAvailable() < size && !deadline.hasExpired()
           && socket.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    // Takes at most `size` bytes and leaves any surplus buffered, where a following readFor()
    // finds it. After a timeout the result is shorter.
    return socket.read(size);
}

// Everything that arrives within `period`.
QByteArray readFor(QTcpSocket &socket, std::chrono::milliseconds period)
{
    QDeadlineTimer deadline(period);
    // waitForReadyRead() returns at once on a closed socket, so without the state check the loop
    // would spin until the deadline.
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState)
        socket.waitForReadyRead(int(deadline.remainingTime()));
    return socket.readAll();
}

QByteArray readLine(QTcpSocket &socket, std::chrono::milliseconds timeout = answerTimeout)
{
    QDeadlineTimer deadline(timeout);
    while (!socket.canReadLine() && !deadline.hasExpired()
           && socket.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    // A line still without its end counts as no answer and stays buffered. A blank line is told
    // apart from that, as it comes back as CR LF.
    return socket.canReadLine() ? socket.readLine() : QByteArray();
}

// Returns the first line that arrives, line end included. A line left over from an earlier command
// would be taken for this answer, so tests that provoke extra lines must read them first.
QByteArray exchange(QTcpSocket &socket, const QByteArray &command)
{
    socket.write(command + "\r\n");
    return readLine(socket);
}

} // namespace

Q_DECLARE_METATYPE(Moves)
Q_DECLARE_METATYPE(SimOptions)

class tst_SimController : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this after each test function and each data row, also when a failed check left
    // the test early, so the next start() finds the simulator stopped.
    void cleanup();

    void answers_data();
    void answers();
    void logsLinesAsReceived();
    void lineThatNeverEndsIsCut();

    void profile_data();
    void profile();
    void stopBrakes_data();
    void stopBrakes();
    void moveTakesTime_data();
    void moveTakesTime();

    void framing_data();
    void framing();
    void noSetAnswerStillSets();
    void answerDelay();
    void greeting();
    void splitWrites();
    void closeAfter();
    void refuse();
    void hostileAnswerBytes();
    void longLine();
    void flood();

    void oneConnectionAtATime();
    void closeConnectionKeepsAxisState();
    void optionsChangeWhileRunning();
    void startFailsOnBusyPort();

private:
    // Gives the port, or 0 after a warning with the reason. The caller has to check it with
    // QVERIFY, because that macro can leave only the function it stands in.
    quint16 start(const SimOptions &options = {});

    SimThread m_sim;
};

void tst_SimController::cleanup()
{
    m_sim.stop();
}

quint16 tst_SimController::start(const SimOptions &options)
{
    const quint16 port = m_sim.start(options);
    if (port == 0)
        qWarning("cannot start the controller: %s", qPrintable(m_sim.errorString()));
    return port;
}

void tst_SimController::answers_data()
{
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<QByteArrayList>("expected");

    // A row's commands go out one after another over one connection, so a later one can query what
    // an earlier one set. Entry i of `expected` answers command i, without its CR LF.
    auto row = [](const char *name, const QByteArrayList &commands,
                  const QByteArrayList &expected) { QTest::newRow(name) << commands << expected; };
    row("identification", {"*IDN?"}, {SimController::identification});
    row("position at start", {"1TP?", "4TP?"}, {"0", "0"});
    row("velocity at start", {"2VA?"}, {"10"});
    row("acceleration at start", {"3AC?"}, {"100"});
    row("set velocity", {"4VA2.5", "4VA?"}, {"OK", "2.5"});
    row("set acceleration", {"1AC250", "1AC?"}, {"OK", "250"});
    // The %g form keeps six significant digits, so 1234567 is rounded to 1.23457e+06; small values
    // such as 0.00001 turn to an exponent too.
    row("value in %g form, large", {"1AC1234567", "1AC?"}, {"OK", "1.23457e+06"});
    row("value in %g form, small", {"2VA0.00001", "2VA?"}, {"OK", "1e-05"});
    row("setting one axis leaves the others", {"1VA5", "2VA?", "1VA?"}, {"OK", "10", "5"});
    row("move answers at once", {"3PA1", "3PR-2"}, {"OK", "OK"});
    row("stop answers as a setting", {"2ST", "2TP?"}, {"OK", "0"});

    row("unknown mnemonic", {"1XX?"}, {"ERR unknown command"});
    row("empty line", {""}, {"ERR unknown command"});
    row("identification without ?", {"*IDN"}, {"ERR unknown command"});
    row("lower case", {"1tp?"}, {"ERR unknown command"});
    row("position is query only", {"1TP5"}, {"ERR unknown command"});
    row("move has no query", {"1PA?", "1PR?"}, {"ERR unknown command", "ERR unknown command"});
    row("blank inside", {"1 TP?"}, {"ERR unknown command"});
    row("stop has no query or value", {"1ST?", "1ST5"},
        {"ERR unknown command", "ERR unknown command"});

    row("axis 0", {"0TP?"}, {"ERR bad axis"});
    row("axis 5", {"5VA?", "5PA1"}, {"ERR bad axis", "ERR bad axis"});
    row("axis 12", {"12AC?"}, {"ERR bad axis"});
    row("stop of axis 5", {"5ST"}, {"ERR bad axis"});
    // The digits are taken as written: 01 is not axis 1, and a known mnemonic without digits is a
    // bad axis, not an unknown command.
    row("leading zero", {"01TP?"}, {"ERR bad axis"});
    row("no axis", {"TP?"}, {"ERR bad axis"});

    row("move to a word", {"1PAabc"}, {"ERR bad value"});
    row("move without value", {"1PA", "1PR"}, {"ERR bad value", "ERR bad value"});
    // Number parsers commonly accept nan and inf as doubles, so a successful conversion alone does
    // not make a usable target.
    row("move to nan", {"1PAnan"}, {"ERR bad value"});
    row("move to infinity", {"1PAinf", "1PR-inf"}, {"ERR bad value", "ERR bad value"});
    // Both values are finite, but their sum of 2e308 exceeds the largest double, about 1.8e308.
    // The refused step leaves the axis usable, so the move to 0 is accepted.
    row("relative move overflowing", {"1PA1e308", "1PR1e308", "1PA0"},
        {"OK", "ERR bad value", "OK"});
    row("trailing garbage", {"1VA5x"}, {"ERR bad value"});
    row("velocity zero", {"1VA0"}, {"ERR bad value"});
    // The query shows that a refused value leaves the setting in force, here the default of 10.
    row("velocity negative", {"1VA-1", "1VA?"}, {"ERR bad value", "10"});
    row("acceleration zero", {"2AC0", "2AC?"}, {"ERR bad value", "100"});
    row("velocity nan", {"1VAnan"}, {"ERR bad value"});
    row("velocity without value", {"1VA"}, {"ERR bad value"});
}

void tst_SimController::answers()
{
    QFETCH(QByteArrayList, commands);
    QFETCH(QByteArrayList, expected);

    const quint16 port = start();
    QVERIFY(port != 0);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, port));
    for (qsizetype i = 0; i < commands.size(); ++i)
        QCOMPARE(exchange(socket, commands.at(i)), expected.at(i) + "\r\n");
    // Exactly one line per command: the next line is the answer to the next command.
    QCOMPARE(exchange(socket, "*IDN?"), QByteArray(SimController::identification) + "\r\n");
}

// As the program does, the simulator keeps at most lineLimit bytes of a line: a client that
// sends megabytes without a line end costs it no more, and the next line is served as ever.
void tst_SimController::lineThatNeverEndsIsCut()
{
    const quint16 port = start();
    QVERIFY(port != 0);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, port));
    const QByteArray endless(8 * 1024 * 1024, 'x');
    socket.write(endless);
    QVERIFY(socket.waitForBytesWritten(10000));
    // The first wait returns once some bytes are written, so the loop goes on until the buffer is
    // empty, with 10 s for each wait.
    while (socket.bytesToWrite() > 0)
        QVERIFY(socket.waitForBytesWritten(10000));
    socket.write("\r\n");
    QVERIFY(!readLine(socket).isEmpty()); // what it makes of the cut line
    QCOMPARE(exchange(socket, "*IDN?"), QByteArray(SimController::identification) + "\r\n");
    const QByteArrayList received = m_sim.received();
    QCOMPARE(received.size(), 2);
    // The log holds lineLimit bytes and the LF that ended the line; the CR came after the limit
    // and is dropped with the rest.
    QCOMPARE(received.at(0), QByteArray(SimController::lineLimit, 'x') + "\n");
}

void tst_SimController::logsLinesAsReceived()
{
    const quint16 port = start();
    QVERIFY(port != 0);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, port));

    // One write holding three lines, the last with a bare LF as a person's client sends it.
    socket.write("1TP?\r\n2VA?\r\n3AC?\n");
    QCOMPARE(readLine(socket), QByteArray("0\r\n"));
    QCOMPARE(readLine(socket), QByteArray("10\r\n"));
    QCOMPARE(readLine(socket), QByteArray("100\r\n"));
    // The log keeps each line end as it was sent, although the three answers all end in CR LF.
    QCOMPARE(m_sim.received(), QByteArrayList({"1TP?\r\n", "2VA?\r\n", "3AC?\n"}));
    QCOMPARE(m_sim.connectionCount(), 1);
}

void tst_SimController::profile_data()
{
    QTest::addColumn<Moves>("moves");
    QTest::addColumn<double>("at");
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("speed");
    QTest::addColumn<bool>("moving");

    // Velocity 10, acceleration 100: ramps of 0.1 s and 0.5 units.
    const Moves ten = {{0.0, 10.0, 10.0}};
    // Halfway up the ramp: 100 * 0.05 * 0.05 / 2 = 0.125 units, at speed 100 * 0.05 = 5.
    QTest::newRow("ramp up") << ten << 0.05 << 0.125 << 5.0 << true;
    QTest::newRow("cruise") << ten << 0.5 << 4.5 << 10.0 << true;
    // Two ramps of 0.1 s and 9 units of cruising in 0.9 s end the move at 1.1 s; 0.05 s before
    // that it is 0.125 short.
    QTest::newRow("ramp down") << ten << 1.05 << 9.875 << 5.0 << true;
    QTest::newRow("arrived") << ten << 1.1 << 10.0 << 0.0 << false;
    QTest::newRow("stays") << ten << 5.0 << 10.0 << 0.0 << false;
    QTest::newRow("backwards") << Moves{{0.0, 10.0, -10.0}} << 0.05 << -0.125 << -5.0 << true;
    // Half the way is done after 0.01 s (100 * 0.01 * 0.01 / 2 = 0.005) at a speed of 1. The axis
    // then has to brake, so it never reaches its velocity of 10.
    QTest::newRow("short move is a triangle")
        << Moves{{0.0, 10.0, 0.01}} << 0.01 << 0.005 << 1.0 << true;
    QTest::newRow("triangle arrived") << Moves{{0.0, 10.0, 0.01}} << 0.02 << 0.01 << 0.0 << false;
    QTest::newRow("no move to where it stands")
        << Moves{{0.0, 10.0, 0.0}} << 0.01 << 0.0 << 0.0 << false;

    // At 0.5 s the first move cruises at 10 units/s through 4.5.
    const Moves further = {{0.0, 10.0, 10.0}, {0.5, 10.0, 20.0}};
    QTest::newRow("replaced further on: keeps cruising") << further << 0.6 << 5.5 << 10.0 << true;
    // From 4.5 at 0.5 s, 15.5 units remain: 15 at speed 10 until 2.0 s, then 0.5 in the braking
    // ramp until 2.1 s.
    QTest::newRow("replaced further on: arrives") << further << 2.1 << 20.0 << 0.0 << false;
    const Moves back = {{0.0, 10.0, 10.0}, {0.5, 10.0, 0.0}};
    // The axis cannot turn at once. From 4.5 at speed 10 it brakes for 0.1 s; after half of that
    // it has gone 0.5 - 0.125 = 0.375 further.
    QTest::newRow("reversed: brakes") << back << 0.55 << 4.875 << 5.0 << true;
    // At the turn the speed is 0 but the move is not over, so isMoving() must not go by speed
    // alone.
    QTest::newRow("reversed: stands at the turn") << back << 0.6 << 5.0 << 0.0 << true;
    QTest::newRow("reversed: ramps up backwards") << back << 0.65 << 4.875 << -5.0 << true;
    QTest::newRow("reversed: arrives") << back << 1.25 << 0.0 << 0.0 << false;
    const Moves tooClose = {{0.0, 10.0, 10.0}, {0.5, 10.0, 4.6}};
    // The target is 0.1 ahead but braking takes 0.5, so the axis runs on to 5.0 and then returns
    // 0.4.
    QTest::newRow("target too close: overshoots") << tooClose << 0.6 << 5.0 << 0.0 << true;
    QTest::newRow("target too close: comes back") << tooClose << 2.0 << 4.6 << 0.0 << false;
    const Moves slower = {{0.0, 10.0, 10.0}, {0.5, 5.0, 10.0}};
    // Slowing from 10 to 5 takes 0.05 s at a mean speed of 7.5, which is 0.375 units. Cruising at
    // 5 from 4.875 then gives 4.875 + 0.45 * 5 = 7.125 at 1.0 s.
    QTest::newRow("lower velocity: slows down") << slower << 0.55 << 4.875 << 5.0 << true;
    QTest::newRow("lower velocity: cruises") << slower << 1.0 << 7.125 << 5.0 << true;
}

void tst_SimController::profile()
{
    QFETCH(Moves, moves);
    QFETCH(double, at);
    QFETCH(double, position);
    QFETCH(double, speed);
    QFETCH(bool, moving);

    // No clock runs here: each call gets its time as an argument, so load on the machine cannot
    // change the result. The acceleration stays at its default of 100.
    SimAxis axis;
    for (const Move &move : moves) {
        axis.setVelocity(move.velocity);
        axis.moveTo(move.target, move.at);
    }
    QCOMPARE(axis.target(), moves.constLast().target);
    QVERIFY2(std::abs(axis.position(at) - position) < 1e-9,
             qPrintable(QString::number(axis.position(at), 'g', 12)));
    QVERIFY2(std::abs(axis.speed(at) - speed) < 1e-9,
             qPrintable(QString::number(axis.speed(at), 'g', 12)));
    QCOMPARE(axis.isMoving(at), moving);
}

void tst_SimController::stopBrakes_data()
{
    QTest::addColumn<double>("stopAt");
    QTest::addColumn<double>("at");
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("speed");
    QTest::addColumn<bool>("moving");

    // A move from 0 to 10 with velocity 10 and acceleration 100, stopped on its way.
    QTest::newRow("cruising: brakes") << 0.5 << 0.55 << 4.875 << 5.0 << true;
    // Braking from speed 10 takes 0.1 s and 0.5 units. Unlike at the turn of a reversed move, the
    // axis is then done.
    QTest::newRow("cruising: rests after 0.5") << 0.5 << 0.6 << 5.0 << 0.0 << false;
    QTest::newRow("cruising: stays") << 0.5 << 3.0 << 5.0 << 0.0 << false;
    // At 0.05 s the axis is at 0.125 with speed 5. Braking takes as long and as far again, so it
    // rests at 0.25 from 0.1 s on.
    QTest::newRow("ramping up: rests sooner") << 0.05 << 0.2 << 0.25 << 0.0 << false;
    QTest::newRow("arrived: stays at the target") << 2.0 << 2.5 << 10.0 << 0.0 << false;
}

void tst_SimController::stopBrakes()
{
    QFETCH(double, stopAt);
    QFETCH(double, at);
    QFETCH(double, position);
    QFETCH(double, speed);
    QFETCH(bool, moving);

    SimAxis axis;
    axis.moveTo(10.0, 0.0);
    axis.stop(stopAt);
    QVERIFY2(std::abs(axis.position(at) - position) < 1e-9,
             qPrintable(QString::number(axis.position(at), 'g', 12)));
    QVERIFY2(std::abs(axis.speed(at) - speed) < 1e-9,
             qPrintable(QString::number(axis.speed(at), 'g', 12)));
    QCOMPARE(axis.isMoving(at), moving);
    // Where it rests is the new target: a relative move counts from there.
    if (!moving)
        QVERIFY(std::abs(axis.target() - position) < 1e-9);
}

void tst_SimController::moveTakesTime_data()
{
    QTest::addColumn<QByteArrayList>("commands"); // sent at once
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("shortestMs");

    // At velocity 10 and acceleration 100 the two ramps take 0.2 s and cover 1 unit; the other
    // unit at speed 10 adds 0.1 s.
    QTest::newRow("absolute") << QByteArrayList{"1PA2"} << QByteArray("2") << 300;
    QTest::newRow("relative") << QByteArrayList{"1PR-1"} << QByteArray("-1") << 200;
    // Each ramp to speed 4 takes 0.04 s and 0.08 units. The 0.84 units between them take 0.21 s,
    // which makes 290 ms.
    QTest::newRow("lower velocity") << QByteArrayList{"1VA4", "1PA1"} << QByteArray("1") << 290;
    // The second step counts from the target of the first, not from where the axis is at that
    // moment, or it would end short of 2.
    QTest::newRow("relative steps add up while moving")
        << QByteArrayList{"1PR1", "1PR1"} << QByteArray("2") << 300;
    QTest::newRow("absolute replaces a move in progress")
        << QByteArrayList{"1PA50", "1PA-1"} << QByteArray("-1") << 200;
}

void tst_SimController::moveTakesTime()
{
    QFETCH(QByteArrayList, commands);
    QFETCH(QByteArray, target);
    QFETCH(int, shortestMs);

    const quint16 port = start();
    QVERIFY(port != 0);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, port));

    QElapsedTimer clock;
    clock.start();
    socket.write(commands.join("\r\n") + "\r\n");
    for (qsizetype i = 0; i < commands.size(); ++i)
        QCOMPARE(readLine(socket), QByteArray("OK\r\n"));

    // Poll the position until it arrives. Between two readings the axis cannot have gone
    // further than its top speed allows, which catches a profile that jumps.
    constexpr double topSpeed = SimAxis::defaultVelocity;
    double last = 0.0;
    qint64 lastAsked = 0;     // ns
    QSet<QByteArray> between; // readings on the way, neither start nor target
    QByteArray answer;
    while (clock.elapsed() < 3000) {
        const qint64 asked = clock.nsecsElapsed();
        answer = exchange(socket, "1TP?").chopped(2);
        if (answer == target)
            break;
        bool ok = false;
        const double position = answer.toDouble(&ok);
        QVERIFY2(ok, answer.constData());
        // The window runs from just before the previous query to just after this answer, so it is
        // never shorter than the time between the two readings. A window of 12 ms allows 0.12
        // units, plus 0.001 for rounded answers.
        const double window = (clock.nsecsElapsed() - lastAsked) * 1e-9;
        QVERIFY2(std::abs(position - last) <= topSpeed * window + 1e-3,
                 qPrintable(QStringLiteral("%1 after %2").arg(position).arg(last)));
        last = position;
        lastAsked = asked;
        if (answer != "0")
            between.insert(answer);
        QTest::qWait(int(pollInterval.count()));
    }
    QCOMPARE(answer, target);
    // A rounded answer reads as the target slightly before the move ends, which the 20 ms allow
    // for. Load can only lengthen the time, so it does not fail this check.
    QVERIFY2(clock.elapsed() >= shortestMs - 20, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(between.size() >= 2, "the position did not change over time");
    QCOMPARE(exchange(socket, "2TP?"), QByteArray("0\r\n"));
}

void tst_SimController::framing_data()
{
    QTest::addColumn<SimOptions>("options");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("expected"); // every byte that arrives

    SimOptions plain;
    QTest::newRow("plain") << plain << QByteArray("1TP?") << QByteArray("0\r\n");
    QTest::newRow("plain error") << plain << QByteArray("9TP?") << QByteArray("ERR bad axis\r\n");
    SimOptions twice;
    twice.doubleAnswer = true;
    QTest::newRow("two lines") << twice << QByteArray("1TP?") << QByteArray("0\r\nEXTRA\r\n");
    SimOptions blank;
    blank.blankLineFirst = true;
    QTest::newRow("blank line first") << blank << QByteArray("1VA1") << QByteArray("\r\nOK\r\n");
    SimOptions both = twice;
    both.blankLineFirst = true;
    QTest::newRow("blank line and two lines")
        << both << QByteArray("1TP?") << QByteArray("\r\n0\r\nEXTRA\r\n");
    SimOptions silent;
    silent.silent = true;
    QTest::newRow("silent, query") << silent << QByteArray("*IDN?") << QByteArray();
    QTest::newRow("silent, error") << silent << QByteArray("x") << QByteArray();
    SimOptions noSet;
    noSet.noSetAnswer = true;
    QTest::newRow("no set answer, query") << noSet << QByteArray("1VA?") << QByteArray("10\r\n");
    QTest::newRow("no set answer, velocity") << noSet << QByteArray("1VA5") << QByteArray();
    QTest::newRow("no set answer, move") << noSet << QByteArray("1PR1") << QByteArray();
    // The option holds back the error of a refused setting as well, while a bad query still gets
    // its line.
    QTest::newRow("no set answer, bad value") << noSet << QByteArray("1VA-1") << QByteArray();
    QTest::newRow("no set answer, bad query")
        << noSet << QByteArray("7TP?") << QByteArray("ERR bad axis\r\n");
}

void tst_SimController::framing()
{
    QFETCH(SimOptions, options);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, expected);

    const quint16 port = start(options);
    QVERIFY(port != 0);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, port));
    socket.write(command + "\r\n");
    QCOMPARE(readBytes(socket, expected.size(), answerTimeout), expected);
    // Anything beyond the expected bytes shows up here. When none are expected, the read before
    // returns at once and the longer quiet period is the whole check.
    QCOMPARE(readFor(socket, expected.isEmpty() ? quietPeriod : 50ms), QByteArray());
    QCOMPARE(m_sim.received(), QByteArrayList{command + "\r\n"});
}

void tst_SimController::noSetAnswerStillSets()
{
    SimOptions options;
    options.noSetAnswer = true;
    const quint16 port = start(options);
    QVERIFY(port != 0);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, port));

    socket.write("2VA100\r\n2PA1\r\n");
    // The first line back has to answer this query; an OK for either setting would arrive before
    // it and fail the comparison.
    QCOMPARE(exchange(socket, "2VA?"), QByteArray("100\r\n"));
    // The macro evaluates its expression anew on each try, so each one sends another query. One
    // unit at acceleration 100 takes 0.2 s, peaking at speed 10, well within the 2 s.
    QTRY_COMPARE_WITH_TIMEOUT(exchange(socket, "2TP?"), QByteArray("1\r\n"), 2000);
}

void tst_SimController::answerDelay()
{
    SimOptions options;
    options.answerDelay = 300ms;
    const quint16 port = start(options);
    QVERIFY(port != 0);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, port));

    QElapsedTimer clock;
    clock.start();
    // Sent together, both answers fall due at about 300 ms. Delays in sequence would bring the
    // second at 600 ms, above the limit of 590.
    socket.write("1TP?\r\n*IDN?\r\n");
    QCOMPARE(readLine(socket), QByteArray("0\r\n"));
    QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(readLine(socket), QByteArray(SimController::identification) + "\r\n");
    // Each answer is held back from its own command, not queued behind the previous delay.
    QVERIFY2(clock.elapsed() < 590, qPrintable(QString::number(clock.elapsed())));
}

void tst_SimController::greeting()
{
    SimOptions options;
    options.greeting = "Welcome";
    const quint16 port = start(options);
    QVERIFY(port != 0);

    for (int connection = 0; connection < 2; ++connection) {
        QTcpSocket socket;
        QVERIFY(connectTo(socket, port));
        QCOMPARE(readLine(socket), QByteArray("Welcome\r\n"));
        QCOMPARE(exchange(socket, "1AC?"), QByteArray("100\r\n"));
        socket.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.connectionCount(), connection + 1, 2000);
    }
    QCOMPARE(m_sim.received(), QByteArrayList({"1AC?\r\n", "1AC?\r\n"}));
}

void tst_SimController::splitWrites()
{
    SimOptions options;
    options.splitBytes = 8;
    options.splitGap = 40ms;
    const quint16 port = start(options);
    QVERIFY(port != 0);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, port));

    const QByteArray expected = QByteArray(SimController::identification) + "\r\n";
    // Rounds up: an answer of 20 bytes would make (20 + 7) / 8 = 3 pieces with two gaps, so 80 ms
    // less the 20 ms of tolerance below.
    const qsizetype pieces = (expected.size() + options.splitBytes - 1) / options.splitBytes;
    QElapsedTimer clock;
    clock.start();
    socket.write("*IDN?\r\n");
    QByteArray answer;
    int reads = 0;
    while (answer.size() < expected.size() && clock.elapsed() < 3000) {
        if (!socket.waitForReadyRead(int(answerTimeout.count())))
            break;
        const QByteArray piece = socket.readAll();
        // TCP keeps no borders between writes, so two pieces may arrive in one read when this side
        // is late.
        QVERIFY2(piece.size() <= options.splitBytes * 2, piece.constData());
        answer += piece;
        ++reads;
    }
    QCOMPARE(answer, expected);
    QVERIFY2(reads >= 2, "the answer came in one piece");
    QVERIFY2(clock.elapsed() >= (pieces - 1) * 40 - 20,
             qPrintable(QString::number(clock.elapsed())));
    // The next answer follows the last piece of this one.
    QCOMPARE(exchange(socket, "1TP?"), QByteArray("0\r\n"));
}

void tst_SimController::closeAfter()
{
    SimOptions options;
    options.closeAfter = 2;
    const quint16 port = start(options);
    QVERIFY(port != 0);

    for (int connection = 1; connection <= 2; ++connection) {
        QTcpSocket socket;
        QVERIFY(connectTo(socket, port));
        // One command more than the limit. The second round of the loop shows that the answers are
        // counted afresh for each connection.
        socket.write("1TP?\r\n1VA?\r\n1AC?\r\n");
        QCOMPARE(readLine(socket), QByteArray("0\r\n"));
        QCOMPARE(readLine(socket), QByteArray("10\r\n"));
        // waitForDisconnected() returns false on a socket that is already unconnected, as it may
        // be after the reads above, so the state is checked first.
        QVERIFY(socket.state() == QAbstractSocket::UnconnectedState
                || socket.waitForDisconnected(int(answerTimeout.count())));
        QCOMPARE(socket.readAll(), QByteArray()); // the third command is never answered
        QCOMPARE(m_sim.connectionCount(), connection);
    }
}

void tst_SimController::refuse()
{
    SimOptions options;
    options.refuseFor = 300ms;
    QElapsedTimer clock;
    clock.start();
    const quint16 port = start(options);
    QVERIFY(port != 0);

    // Bounded: 300 ms of refusals, then one connection that holds.
    auto connectWhenAccepted = [port](QTcpSocket &socket) {
        // Returns how often the port refused before it accepted, or -1 after 100 attempts. Callers
        // ask for more than 0, which rules out both a port that was open from the start and one
        // that never opened.
        int refusals = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(int(answerTimeout.count())))
                return refusals;
            if (socket.error() == QAbstractSocket::ConnectionRefusedError)
                ++refusals;
            socket.abort();
            QTest::qWait(int(pollInterval.count()));
        }
        return -1;
    };

    QTcpSocket first;
    QVERIFY(connectWhenAccepted(first) > 0);
    QVERIFY2(clock.elapsed() >= 280, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(exchange(first, "1TP?"), QByteArray("0\r\n"));

    // Dropped, it stays away for a while again, then comes back.
    m_sim.closeConnection();
    QVERIFY(first.state() == QAbstractSocket::UnconnectedState
            || first.waitForDisconnected(int(answerTimeout.count())));
    clock.restart();
    QTcpSocket second;
    QVERIFY(connectWhenAccepted(second) > 0);
    // The pause began when the simulator closed the line, before the clock was restarted, so the
    // limit lies well below 300 ms.
    QVERIFY2(clock.elapsed() >= 200, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(exchange(second, "1TP?"), QByteArray("0\r\n"));
    QCOMPARE(m_sim.connectionCount(), 2);
}

void tst_SimController::hostileAnswerBytes()
{
    SimOptions options;
    options.invalidUtf8 = true;
    const quint16 port = start(options);
    QVERIFY(port != 0);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, port));

    QByteArray line = exchange(socket, "1VA?");
    QVERIFY2(line.startsWith("10") && line.endsWith("\r\n"), line.constData());
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The call only prepares the conversion; assigning it to a QString runs it, and hasError()
    // tells nothing before that.
    const QString decoded = utf8(line);
    QVERIFY(utf8.hasError());
    QVERIFY(decoded.startsWith(QLatin1String("10")));

    options.invalidUtf8 = false;
    options.controlBytes = true;
    m_sim.setOptions(options);
    line = exchange(socket, "1VA?");
    QVERIFY2(line.startsWith("10") && line.endsWith("\r\n"), line.constData());
    QVERIFY(line.contains('\0'));
    QCOMPARE(line.count('\n'), 1);
    const QByteArray text = line.chopped(2).mid(2);
    QVERIFY(!text.isEmpty());
    // DEL and the codes below 0x20 pass, except the line ends. Where char is signed, bytes from
    // 0x80 up are negative and would count as below 0x20 without the check against 0.
    for (char byte : text)
        QVERIFY(byte == 0x7F || (byte >= 0 && byte < 0x20 && byte != '\n' && byte != '\r'));
    QCOMPARE(readFor(socket, 50ms), QByteArray());
}

void tst_SimController::longLine()
{
    constexpr int length = 200000;
    SimOptions options;
    options.longLine = length;
    const quint16 port = start(options);
    QVERIFY(port != 0);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, port));

    // These bytes come before any command and have no line end, so they are read by count. Left in
    // the buffer, they would run into the next answer.
    const QByteArray line = readBytes(socket, length, answerTimeout);
    QCOMPARE(line.size(), length);
    QVERIFY(!line.contains('\n') && !line.contains('\r'));
    QCOMPARE(readFor(socket, 50ms), QByteArray()); // nothing more until asked
    QCOMPARE(exchange(socket, "1TP?"), QByteArray("0\r\n"));
}

void tst_SimController::flood()
{
    constexpr int lines = 20000;
    SimOptions options;
    options.flood = lines;
    const quint16 port = start(options);
    QVERIFY(port != 0);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, port));
    socket.write("*IDN?\r\n");

    // The flood comes in order and complete, and the command is still answered in it.
    int flooded = 0;
    int answers = 0;
    QElapsedTimer clock;
    clock.start();
    // The answer may come anywhere between the numbered lines, so it is counted apart and the loop
    // runs until both are complete.
    while ((flooded < lines || answers == 0) && clock.elapsed() < 5000) {
        const QByteArray line = readLine(socket);
        if (line.isEmpty())
            break;
        if (line == QByteArray(SimController::identification) + "\r\n") {
            ++answers;
            continue;
        }
        QCOMPARE(line, "FLOOD " + QByteArray::number(flooded + 1) + "\r\n");
        ++flooded;
    }
    QCOMPARE(flooded, lines);
    QCOMPARE(answers, 1);
    QCOMPARE(readFor(socket, 50ms), QByteArray());
}

void tst_SimController::oneConnectionAtATime()
{
    const quint16 port = start();
    QVERIFY(port != 0);
    QTcpSocket first;
    QVERIFY(connectTo(first, port));
    QCOMPARE(exchange(first, "1TP?"), QByteArray("0\r\n"));

    // The second client gets through to the listen queue, but waits for its turn.
    QTcpSocket second;
    QVERIFY(connectTo(second, port));
    second.write("2TP?\r\n");
    QCOMPARE(readFor(second, quietPeriod), QByteArray());
    QCOMPARE(exchange(first, "1VA?"), QByteArray("10\r\n"));
    QCOMPARE(m_sim.connectionCount(), 1);

    first.disconnectFromHost();
    QCOMPARE(readLine(second), QByteArray("0\r\n"));
    QCOMPARE(m_sim.connectionCount(), 2);
    // The waiting client wrote its command before 1VA? was sent, yet it is logged last: the
    // simulator read it only once the first client had left.
    QCOMPARE(m_sim.received(), QByteArrayList({"1TP?\r\n", "1VA?\r\n", "2TP?\r\n"}));
}

void tst_SimController::closeConnectionKeepsAxisState()
{
    const quint16 port = start();
    QVERIFY(port != 0);
    QTcpSocket first;
    QVERIFY(connectTo(first, port));
    QCOMPARE(exchange(first, "3VA7.5"), QByteArray("OK\r\n"));
    // The move takes 0.1 s at acceleration 100, so the line may be cut while the axis is under
    // way; it has to arrive all the same.
    QCOMPARE(exchange(first, "3PA0.25"), QByteArray("OK\r\n"));

    m_sim.closeConnection();
    QVERIFY(first.state() == QAbstractSocket::UnconnectedState
            || first.waitForDisconnected(int(answerTimeout.count())));

    QTcpSocket second;
    QVERIFY(connectTo(second, port));
    QCOMPARE(exchange(second, "3VA?"), QByteArray("7.5\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(exchange(second, "3TP?"), QByteArray("0.25\r\n"), 2000);
    QCOMPARE(m_sim.connectionCount(), 2);
}

void tst_SimController::optionsChangeWhileRunning()
{
    const quint16 port = start();
    QVERIFY(port != 0);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, port));
    QCOMPARE(exchange(socket, "1TP?"), QByteArray("0\r\n"));

    SimOptions silent;
    silent.silent = true;
    m_sim.setOptions(silent);
    socket.write("1VA?\r\n");
    QCOMPARE(readFor(socket, quietPeriod), QByteArray());

    m_sim.setOptions({});
    // A command swallowed in silence is not answered late: the next line is the 100 of 1AC?, not
    // the 10 of 1VA?.
    QCOMPARE(exchange(socket, "1AC?"), QByteArray("100\r\n"));
    QCOMPARE(m_sim.received(), QByteArrayList({"1TP?\r\n", "1VA?\r\n", "1AC?\r\n"}));
}

void tst_SimController::startFailsOnBusyPort()
{
    const quint16 port = start();
    QVERIFY(port != 0);
    SimThread other;
    // The first simulator holds this port, so the second has to report 0 with a reason and must
    // not be left running.
    QCOMPARE(other.start({}, QHostAddress(QHostAddress::LocalHost), port), quint16(0));
    QVERIFY(!other.errorString().isEmpty());
    QVERIFY(!other.isRunning());

    // The first one is unharmed.
    QTcpSocket socket;
    QVERIFY(connectTo(socket, port));
    QCOMPARE(exchange(socket, "*IDN?"), QByteArray(SimController::identification) + "\r\n");
}

// Sockets and timed waits need an application object but no display, so the main without a GUI is
// enough.
QTEST_GUILESS_MAIN(tst_SimController)

#include "tst_simcontroller.moc"

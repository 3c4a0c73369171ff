// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Plays a controller that sends arbitrary bytes, in arbitrary pieces, between the questions of
// the link's exchanger, over a socket pair. The input is a script of steps: the peer writes a
// piece, the exchanger pulls, asks, asks behind, sends out of step, takes answers, gives up or
// finishes asking, turns careful; a second part feeds the line reader alone with arbitrary
// times. Checked: nothing crashes, no line holds more than its bound, and every answer matched
// to a question is a line of what the peer wrote after that question went out.

#include "exchanger.h"
#include "fuzzstats.h"
#include "linereader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

namespace {

FuzzStats stats("fuzz_exchange");

void fail(const char *what, const QByteArray &detail)
{
    std::fprintf(stderr, "%s: [%s]\n", what, detail.toPercentEncoding(" ").constData());
    std::abort();
}

// The script's bytes, taken in order; zero once they run out.
class Script
{
public:
    Script(const uint8_t *data, size_t size)
        : data(data)
        , size(size)
    {
    }
    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    QByteArray bytes(size_t count)
    {
        count = std::min(count, size - std::min(at, size));
        QByteArray taken(reinterpret_cast<const char *>(data + at), qsizetype(count));
        at += count;
        return taken;
    }

private:
    const uint8_t *data;
    size_t size;
    size_t at = 0;
};

// A line past the limit keeps the LF that follows its CR, as its end.
void checkLine(const QByteArray &bytes)
{
    if (bytes.size() > LineReader::lineLimit + 1)
        fail("a line beyond its bound", bytes.left(64));
}

void checkSeen(const QList<Exchanger::Seen> &seen)
{
    for (const Exchanger::Seen &line : seen)
        checkLine(line.bytes);
}

struct Pair
{
    int ours = -1;
    int peer = -1;
    Pair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            std::abort();
        ours = fds[0];
        peer = fds[1];
    }
    ~Pair()
    {
        if (peer >= 0)
            ::close(peer);
    }
};

void playExchanger(Script &script)
{
    Pair pair;
    QTcpSocket socket;
    if (!socket.setSocketDescriptor(pair.ours))
        std::abort();
    Exchanger exchanger(socket);
    exchanger.reset();

    QByteArray written;    // everything the peer wrote, in order
    qsizetype askedAt = 0; // how much of it was written when the questions now due went out
    QStringList asked;
    // Asked behind questions still due: which lines answer which is told by their count alone
    // (the due ones' answers are shown as late), so only the bound is checked.
    bool behind = false;
    const auto questions = [](int count) {
        QStringList made;
        for (int axis = 1; axis <= count; ++axis)
            made << QStringLiteral("%1TP?").arg(axis);
        return made;
    };
    // An answer is a line the peer wrote after the questions went out (a prompt or an echo
    // before it on that line taken off).
    const auto checkAnswers = [&] {
        const QByteArray since = written.mid(askedAt);
        for (const QByteArray &answer : exchanger.answers()) {
            checkLine(answer);
            if (!behind && !answer.isEmpty() && !since.contains(answer))
                fail("an answer that is not of what came after the question", answer);
        }
    };
    // Reads whatever the exchanger wrote, so that the pair never fills up.
    const auto drainPeer = [&] {
        char sink[4096];
        while (::recv(pair.peer, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    };

    for (int steps = 0; steps < 64 && !script.done(); ++steps) {
        QList<Exchanger::Seen> seen;
        switch (script.byte() % 10) {
        case 0:
        case 1: { // the peer writes a piece
            const QByteArray piece = script.bytes(script.byte() % 48 + 1);
            if (::send(pair.peer, piece.constData(), size_t(piece.size()), MSG_DONTWAIT) > 0)
                written += piece;
            break;
        }
        case 2:
            exchanger.pull(script.byte() % 2 ? Exchanger::Source::System
                                             : Exchanger::Source::QtBuffer);
            break;
        case 3:
            checkSeen(exchanger.idleLines());
            break;
        case 4:
            if (!exchanger.asking() && exchanger.readyToAsk()) {
                asked = questions(script.byte() % 4 + 1);
                askedAt = written.size();
                behind = false;
                exchanger.ask(asked);
            }
            break;
        case 5:
            if (exchanger.asking()) {
                exchanger.takeAnswers(seen);
                checkSeen(seen);
                checkAnswers();
            }
            break;
        case 6:
            if (exchanger.asking()) {
                exchanger.waitForAnswers(QDeadlineTimer(script.byte() % 3), seen);
                checkSeen(seen);
                checkAnswers();
            }
            break;
        case 7:
            if (exchanger.asking()) {
                checkAnswers();
                if (script.byte() % 2)
                    exchanger.abandonAsking();
                else
                    exchanger.finishAsking();
            }
            break;
        case 8:
            if (script.byte() % 2) {
                const bool due = exchanger.asking();
                const QStringList more = questions(script.byte() % 4 + 1);
                if (exchanger.askBehind(more)) {
                    asked = more;
                    askedAt = written.size();
                    behind = due;
                }
            } else {
                exchanger.sendOutOfStep(questions(1));
            }
            break;
        case 9:
            exchanger.setCareful(!exchanger.careful());
            exchanger.takeNewHabits();
            break;
        }
        drainPeer();
    }
}

void playLineReader(Script &script)
{
    LineReader reader;
    qint64 now = 0;
    while (!script.done()) {
        const uint8_t step = script.byte();
        now += step % 64; // the clock never goes back
        if (step & 0x80) {
            reader.expire(now);
        } else {
            // Long pieces reach the bound of a line.
            const size_t length = (step & 0x40) ? 5000 : script.byte() % 32 + 1;
            QByteArray piece = script.bytes(length % 64 + 1);
            if (length == 5000)
                piece = piece.repeated(80);
            reader.feed(piece, now);
        }
        while (reader.hasLine()) {
            const LineReader::Line line = reader.takeLine();
            checkLine(line.bytes);
        }
        if (reader.unfinished().size() > LineReader::lineLimit)
            fail("an unfinished line beyond its bound", reader.unfinished().left(64));
    }
    reader.close();
    while (reader.hasLine())
        checkLine(reader.takeLine().bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    stats.count(size);
    if (size == 0)
        return 0;
    // The first byte picks the part, so that each is fuzzed on its own terms.
    Script script(data + 1, size - 1);
    if (data[0] % 4 == 0)
        playLineReader(script);
    else
        playExchanger(script);
    return 0;
}

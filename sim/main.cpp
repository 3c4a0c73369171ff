// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// lorvex-sim: a simulated four-axis motor controller on TCP, for tests, benchmarks and demos.

#include "simcontroller.h"
#include "simoptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A signal is noticed within about this time, at the cost of waking an idle program 20 times a
// second.
constexpr auto signalPoll = 50ms;

// Written by the signal handler and read by the timer in main(). volatile sig_atomic_t is the type
// the language lets a handler store to; once 1, it stays 1.
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

// Goes to stderr, so stdout keeps to the listening line and, with "--log -", the received lines.
// The result is the exit code, which lets main() write "return fail(...)".
int fail(const QString &message)
{
    std::fprintf(stderr, "lorvex-sim: %s\n", qPrintable(message));
    return 1;
}

// Reads a whole number from 0 to max; false for anything else.
bool readCount(const QString &text, int max, int *value)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    // toInt() clears ok for empty text, "12x" and numbers too big for an int; "-1" parses and is
    // caught by the range. On failure *value keeps what it held.
    if (!ok || number < 0 || number > max)
        return false;
    *value = number;
    return true;
}

// 1073741824, about half of what a 32-bit int holds, so code that adds a little to a count stays
// in range.
constexpr int maxCount = 1 << 30;
// One day, 86400000 ms, which still fits an int.
constexpr int maxMilliseconds = 24 * 3600 * 1000;

// One fault option: its name, what it takes (none for a switch) and where it goes.
struct FaultOption
{
    // Without the leading dashes. main() looks the option up in the parser by this same text.
    const char *name;
    const char *valueName; // null for a switch
    const char *help;
    // A switch ignores the text it is handed.
    std::function<bool(SimOptions &, const QString &)> apply; // false for a bad value
    // Used only to word the error message; the check itself is in apply, so both must use the same
    // limit. It stays 0 where apply cannot fail.
    int max = 0;                                              // of a number it takes

    QCommandLineOption option() const
    {
        const QString description = QString::fromUtf8(help);
        // A value name is what tells the parser that the option takes a value; without one, text
        // after the switch would count as a positional argument, which main() refuses.
        return valueName ? QCommandLineOption(QString::fromLatin1(name), description,
                                              QString::fromLatin1(valueName))
                         : QCommandLineOption(QString::fromLatin1(name), description);
    }
};

// The member pointer picks the field to set, so one helper serves every switch. A switch can only
// turn its field on.
FaultOption flag(const char *name, const char *help, bool SimOptions::*member)
{
    return {name, nullptr, help, [member](SimOptions &options, const QString &) {
                options.*member = true;
                return true;
            }};
}

FaultOption count(const char *name, const char *valueName, const char *help,
                  int SimOptions::*member)
{
    return {name, valueName, help,
            [member](SimOptions &options, const QString &text) {
                return readCount(text, maxCount, &(options.*member));
            },
            maxCount};
}

FaultOption milliseconds(const char *name, const char *help,
                         std::chrono::milliseconds SimOptions::*member)
{
    return {name, "ms", help,
            [member](SimOptions &options, const QString &text) {
                // A duration cannot be filled through an int pointer, so the number is read here
                // first, and a bad value leaves the option's field as it was.
                int ms = 0;
                if (!readCount(text, maxMilliseconds, &ms))
                    return false;
                options.*member = std::chrono::milliseconds(ms);
                return true;
            },
            maxMilliseconds};
}

// Built at the first call and shared after that: main() walks it once to register the options and
// once to apply them. A new fault mode needs only a row here, with a name no other option uses,
// since the parser refuses a name already taken.
const std::vector<FaultOption> &faultOptions()
{
    static const std::vector<FaultOption> table = {
        flag("silent", "Never answer.", &SimOptions::silent),
        milliseconds("delay", "Send every answer <ms> late.", &SimOptions::answerDelay),
        flag("double-answer", "Follow every answer with a second line, \"EXTRA\".",
             &SimOptions::doubleAnswer),
        milliseconds("extra-after", "With --double-answer, send \"EXTRA\" <ms> after the answer.",
                     &SimOptions::extraAfter),
        flag("blank-line", "Send an empty line before every answer.", &SimOptions::blankLineFirst),
        {"greeting", "text", "Send the line <text> on connect.",
         [](SimOptions &options, const QString &text) {
             // Any text will do, so this cannot fail and the row needs no max.
             options.greeting = text.toUtf8();
             return true;
         }},
        count("split", "bytes", "Write answers in pieces of at most <bytes>, one TCP write each.",
              &SimOptions::splitBytes),
        milliseconds("split-gap", "Wait <ms> between those pieces (default 20).",
                     &SimOptions::splitGap),
        flag("no-set-answer", "Answer only queries; other commands still take effect.",
             &SimOptions::noSetAnswer),
        flag("relative-from-position",
             "Count a relative move from where the axis is, not from its last target.",
             &SimOptions::relativeFromPosition),
        count("close-after", "n",
              "Close the connection after <n> commands, once their answers are out.",
              &SimOptions::closeAfter),
        milliseconds("refuse", "Refuse connections for <ms> at start and after every connection.",
                     &SimOptions::refuseFor),
        flag("invalid-utf8", "End every answer text with bytes that are not UTF-8.",
             &SimOptions::invalidUtf8),
        flag("control-bytes", "End every answer text with NUL and other control bytes.",
             &SimOptions::controlBytes),
        count("long-line", "bytes", "On connect, send <bytes> bytes of '#' with no line end.",
              &SimOptions::longLine),
        count("flood", "n",
              "On connect, send <n> unsolicited lines \"FLOOD i\", as fast as the client reads "
              "them.",
              &SimOptions::flood),
        flag("close-at-once", "Close every connection as soon as it is accepted.",
             &SimOptions::closeAtOnce),
        flag("cr-only", "End answers with CR alone instead of CR LF.", &SimOptions::crOnly),
        flag("echo", "Send every command line back before its answer.", &SimOptions::echo),
        {"prompt", "text", "Send <text>, without a line end, on connect and after every answer.",
         [](SimOptions &options, const QString &text) {
             options.prompt = text.toUtf8();
             return true;
         }},
        milliseconds("status-every", "Send an unasked line \"STATUS n\" every <ms>.",
                     &SimOptions::statusEvery),
        count("flood-after", "n",
              "After answering <n> commands, send '#' without end and without a line end, as "
              "fast as the client reads.",
              &SimOptions::floodAfter),
    };
    return table;
}

} // namespace

// Everything that can be refused is checked before the event loop starts, and each failure returns
// 1. The order matters: options are complete before the controller is built from them, the log is
// connected before listening so that no early line is missed, and the address is announced only
// once connections can be made.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lorvex-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated four-axis motor controller. It serves one TCP connection at a time and\n"
        "answers every command line (ended by CR LF or LF) with one line ended by CR LF.\n"
        "Commands: *IDN?, nTP?, nVA?, nAC?, nPAv, nPRv, nVAv, nACv (n = 1 to 4).\n"
        "Errors: ERR unknown command, ERR bad axis, ERR bad value.\n"
        "Moves follow a trapezoidal profile; a new move replaces one in progress, and nPRv\n"
        "moves by v from the target of the latest move.\n"
        "Defaults: position 0, velocity 10 units/s, acceleration 100 units/s^2.\n"
        "Once listening it prints \"listening on ADDRESS:PORT\" on stdout.\n"
        "The options after --log switch on fault modes; they combine."));
    parser.addHelpOption();
    parser.addVersionOption();

    const QCommandLineOption listenOption(
        QStringLiteral("listen"),
        QStringLiteral("Listen on the numeric <address> (default 127.0.0.1)."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Listen on <port> (default 23); 0 picks a free one."),
        QStringLiteral("port"), QStringLiteral("23"));
    const QCommandLineOption logOption(
        QStringLiteral("log"),
        QStringLiteral("Write every received line, line end included, to <file> (- is stdout)."),
        QStringLiteral("file"));
    parser.addOptions({listenOption, portOption, logOption});
    for (const FaultOption &fault : faultOptions())
        parser.addOption(fault.option());
    // Ends the program itself for --help, --version and unknown or incomplete options, so the code
    // below sees only options that parsed.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: %1")
                        .arg(parser.positionalArguments().constFirst()));

    const QHostAddress address(parser.value(listenOption));
    // QHostAddress looks up no names: "localhost" gives a null address and is refused here.
    if (address.isNull())
        return fail(QStringLiteral("not a numeric address: %1").arg(parser.value(listenOption)));
    int port = 0;
    // 65535 is the highest TCP port, so the cast to quint16 below loses nothing.
    if (!readCount(parser.value(portOption), 65535, &port))
        return fail(QStringLiteral("not a port number: %1").arg(parser.value(portOption)));

    SimOptions options;
    for (const FaultOption &fault : faultOptions()) {
        const QString name = QString::fromLatin1(fault.name);
        // Fields of options not given keep their SimOptions defaults. With "--split abc" the
        // message reads: --split needs a whole number from 0 to 1073741824, not "abc". The user's
        // text is filled in last, so a "%1" inside it is not taken for a placeholder.
        if (parser.isSet(name) && !fault.apply(options, parser.value(name)))
            return fail(QStringLiteral("--%1 needs a whole number from 0 to %2, not \"%3\"")
                            .arg(name)
                            .arg(fault.max)
                            .arg(parser.value(name)));
    }

    // Declared before the controller, so it is destroyed after it and outlives the signals that
    // write to it.
    QFile log;
    if (parser.isSet(logOption)) {
        const QString name = parser.value(logOption);
        bool opened = false;
        if (name == QLatin1String("-")) {
            // QFile does not close a handle it was given, so stdout stays usable for the listening
            // line.
            opened = log.open(stdout, QIODevice::WriteOnly);
        } else {
            log.setFileName(name);
            opened = log.open(QIODevice::WriteOnly | QIODevice::Truncate);
        }
        if (!opened)
            return fail(QStringLiteral("cannot write %1: %2").arg(name, log.errorString()));
    }

    SimController controller(options);
    if (log.isOpen()) {
        QObject::connect(&controller, &SimController::lineReceived, &log,
                         [&log](const QByteArray &line) {
                             log.write(line);
                             // Lets whoever follows the log see each line at once, and keeps the
                             // lines if the program is killed.
                             log.flush();
                         });
    }
    if (!controller.listen(address, quint16(port)))
        return fail(QStringLiteral("cannot listen on %1 port %2: %3")
                        .arg(address.toString())
                        .arg(port)
                        .arg(controller.errorString()));

    // Brackets keep the colons of an IPv6 address apart from the one before the port, as in
    // [::1]:2300.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    // The port really bound, which differs from the one asked for when that was 0.
    std::printf("listening on %s:%u\n", qPrintable(host), unsigned(controller.serverPort()));
    // Into a pipe or file stdout is buffered in full: unflushed, a program waiting for this line
    // would not get it.
    std::fflush(stdout);

    // A signal handler may only set a flag; the event loop looks at it.
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    QTimer signalTimer;
    QObject::connect(&signalTimer, &QTimer::timeout, &app, [] {
        // quit() makes exec() return, so main() ends normally and its locals are destroyed, which
        // a signal's default action would skip.
        if (stopRequested)
            QCoreApplication::quit();
    });
    signalTimer.start(signalPoll);

    return app.exec();
}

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

namespace {

using namespace std::chrono_literals;

constexpr auto signalPoll = 50ms;

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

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
    if (!ok || number < 0 || number > max)
        return false;
    *value = number;
    return true;
}

} // namespace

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
    const QCommandLineOption silentOption(QStringLiteral("silent"),
                                          QStringLiteral("Never answer."));
    const QCommandLineOption delayOption(QStringLiteral("delay"),
                                         QStringLiteral("Send every answer <ms> late."),
                                         QStringLiteral("ms"));
    const QCommandLineOption doubleOption(
        QStringLiteral("double-answer"),
        QStringLiteral("Follow every answer with a second line, \"EXTRA\"."));
    const QCommandLineOption blankOption(QStringLiteral("blank-line"),
                                         QStringLiteral("Send an empty line before every answer."));
    const QCommandLineOption greetingOption(QStringLiteral("greeting"),
                                            QStringLiteral("Send the line <text> on connect."),
                                            QStringLiteral("text"));
    const QCommandLineOption splitOption(
        QStringLiteral("split"),
        QStringLiteral("Write answers in pieces of at most <bytes>, one TCP write each."),
        QStringLiteral("bytes"));
    const QCommandLineOption splitGapOption(
        QStringLiteral("split-gap"), QStringLiteral("Wait <ms> between those pieces (default 20)."),
        QStringLiteral("ms"));
    const QCommandLineOption noSetAnswerOption(
        QStringLiteral("no-set-answer"),
        QStringLiteral("Answer only queries; other commands still take effect."));
    const QCommandLineOption closeAfterOption(
        QStringLiteral("close-after"),
        QStringLiteral("Close the connection after <n> commands, once their answers are out."),
        QStringLiteral("n"));
    const QCommandLineOption refuseOption(
        QStringLiteral("refuse"),
        QStringLiteral("Refuse connections for <ms> at start and after every connection."),
        QStringLiteral("ms"));
    const QCommandLineOption invalidUtf8Option(
        QStringLiteral("invalid-utf8"),
        QStringLiteral("End every answer text with bytes that are not UTF-8."));
    const QCommandLineOption controlBytesOption(
        QStringLiteral("control-bytes"),
        QStringLiteral("End every answer text with NUL and other control bytes."));
    const QCommandLineOption longLineOption(
        QStringLiteral("long-line"),
        QStringLiteral("On connect, send <bytes> bytes of '#' with no line end."),
        QStringLiteral("bytes"));
    const QCommandLineOption floodOption(
        QStringLiteral("flood"),
        QStringLiteral("On connect, send <n> unsolicited lines \"FLOOD i\", as fast as the "
                       "client reads them."),
        QStringLiteral("n"));
    const QCommandLineOption closeAtOnceOption(
        QStringLiteral("close-at-once"),
        QStringLiteral("Close every connection as soon as it is accepted."));
    const QCommandLineOption crOnlyOption(
        QStringLiteral("cr-only"), QStringLiteral("End answers with CR alone instead of CR LF."));
    const QCommandLineOption floodAfterOption(
        QStringLiteral("flood-after"),
        QStringLiteral("After answering <n> commands, send '#' without end and without a line "
                       "end, as fast as the client reads."),
        QStringLiteral("n"));
    parser.addOptions({listenOption, portOption, logOption, silentOption, delayOption, doubleOption,
                       blankOption, greetingOption, splitOption, splitGapOption, noSetAnswerOption,
                       closeAfterOption, refuseOption, invalidUtf8Option, controlBytesOption,
                       longLineOption, floodOption});
    parser.addOptions({closeAtOnceOption, crOnlyOption, floodAfterOption});
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: %1")
                        .arg(parser.positionalArguments().constFirst()));

    const QHostAddress address(parser.value(listenOption));
    if (address.isNull())
        return fail(QStringLiteral("not a numeric address: %1").arg(parser.value(listenOption)));
    int port = 0;
    if (!readCount(parser.value(portOption), 65535, &port))
        return fail(QStringLiteral("not a port number: %1").arg(parser.value(portOption)));

    SimOptions options;
    constexpr int maxCount = 1 << 30;
    constexpr int maxMilliseconds = 24 * 3600 * 1000;
    struct CountOption
    {
        const QCommandLineOption &option;
        int max;
        int *value;
    };
    int delay = 0;
    int splitGap = int(options.splitGap.count());
    int refuse = 0;
    const CountOption counts[] = {
        {delayOption, maxMilliseconds, &delay},
        {splitOption, maxCount, &options.splitBytes},
        {splitGapOption, maxMilliseconds, &splitGap},
        {closeAfterOption, maxCount, &options.closeAfter},
        {refuseOption, maxMilliseconds, &refuse},
        {longLineOption, maxCount, &options.longLine},
        {floodOption, maxCount, &options.flood},
        {floodAfterOption, maxCount, &options.floodAfter},
    };
    for (const CountOption &count : counts) {
        if (parser.isSet(count.option)
            && !readCount(parser.value(count.option), count.max, count.value))
            return fail(QStringLiteral("--%1 needs a whole number from 0 to %2, not \"%3\"")
                            .arg(count.option.names().constFirst())
                            .arg(count.max)
                            .arg(parser.value(count.option)));
    }
    options.answerDelay = std::chrono::milliseconds(delay);
    options.splitGap = std::chrono::milliseconds(splitGap);
    options.refuseFor = std::chrono::milliseconds(refuse);
    options.silent = parser.isSet(silentOption);
    options.doubleAnswer = parser.isSet(doubleOption);
    options.blankLineFirst = parser.isSet(blankOption);
    options.greeting = parser.value(greetingOption).toUtf8();
    options.noSetAnswer = parser.isSet(noSetAnswerOption);
    options.invalidUtf8 = parser.isSet(invalidUtf8Option);
    options.controlBytes = parser.isSet(controlBytesOption);
    options.closeAtOnce = parser.isSet(closeAtOnceOption);
    options.crOnly = parser.isSet(crOnlyOption);

    QFile log;
    if (parser.isSet(logOption)) {
        const QString name = parser.value(logOption);
        bool opened = false;
        if (name == QLatin1String("-")) {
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
                             log.flush();
                         });
    }
    if (!controller.listen(address, quint16(port)))
        return fail(QStringLiteral("cannot listen on %1 port %2: %3")
                        .arg(address.toString())
                        .arg(port)
                        .arg(controller.errorString()));

    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    std::printf("listening on %s:%u\n", qPrintable(host), unsigned(controller.serverPort()));
    std::fflush(stdout);

    // A signal handler may only set a flag; the event loop looks at it.
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    QTimer signalTimer;
    QObject::connect(&signalTimer, &QTimer::timeout, &app, [] {
        if (stopRequested)
            QCoreApplication::quit();
    });
    signalTimer.start(signalPoll);

    return app.exec();
}

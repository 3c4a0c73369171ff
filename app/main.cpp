// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "body.h"
#include "config.h"
#include "language.h"
#include "logtext.h"
#include "problems.h"
#ifdef LORVEX_WITH_TANGO
#include "tangoserver.h"
#endif

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include <sys/resource.h>

namespace {

constexpr char helpText[] =
    "Usage: lorvex [-c FILE | -config FILE] [-e] [-j] [QT-OPTION...] [-KEY [WORD...]]...\n"
    "Operator console for multi-axis motor controllers on TCP.\n"
    "\n"
    "  -c FILE, -config FILE  read FILE instead of config.cfg in the program's folder;\n"
    "                         a relative name is taken from that folder too\n"
    "  -e                     do not load the Japanese translation\n"
    "  -j                     load the Japanese translation\n"
    "  -h, --help             print this help and exit\n"
    "  --version              print the version and exit\n"
    "\n"
    "Qt's own options, such as -style NAME or -platform NAME, are taken out first; every\n"
    "other word that begins with - becomes a configuration item with the next word as its\n"
    "value. The manual page lorvex(1) has the configuration file and the full rules.\n";

// Whether the process must end with std::_Exit() once the window is gone: a Tango server ran,
// whose threads and static objects do not survive the normal end of a process.
bool mustEndAtOnce()
{
#ifdef LORVEX_WITH_TANGO
    return TangoServer::endsProcess();
#else
    return false;
#endif
}

// Answered before QApplication exists, so that they need no display and start no connection.
bool answeredAtOnce(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(helpText, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("lorvex %s\n", LORVEX_VERSION);
            return true;
        }
    }
    return false;
}

// How many controllers may connect within the limit of open files, what is open now and a
// reserve for the rest of the program counted out. Each connection takes a file descriptor;
// beyond the limit the program itself could not open a file, a pipe or a thread any more.
qsizetype controllersThatFit()
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<qsizetype>::max();
    const auto open = qsizetype(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    // Room for what the program opens besides: threads' wake-ups, the display, a Tango server,
    // logs, dialogs.
    constexpr qsizetype reserve = 128;
    return std::max<qsizetype>(0, qsizetype(files.rlim_cur) - open - reserve);
}

} // namespace

int main(int argc, char *argv[])
{
    if (answeredAtOnce(argc, argv))
        return std::fflush(stdout) == 0 ? 0 : 1;
    // Every controller holds a connection: the usual soft limit of 1024 open files would end a
    // window of a thousand of them at start-up. The hard limit is what the system allows.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    QApplication app(argc, argv);
    // The title bar and the task switcher show the program's own icon rather than Qt's.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/lorvex.svg")));
    QTranslator translator;

    // Relative names, the configuration file and its includes among them, resolve against
    // the program's own folder wherever it was started from.
    QDir::setCurrent(QCoreApplication::applicationDirPath());

    const QString defaultFile = QStringLiteral("config.cfg");
    config.parseArgs(argc, argv, false, defaultFile,
                     {QStringLiteral("-c"), QStringLiteral("-config")});
    QString fileName = config.value(QStringLiteral("-c"), defaultFile);
    fileName = config.value(QStringLiteral("-config"), fileName);
    const bool named =
        config.contains(QStringLiteral("-c")) || config.contains(QStringLiteral("-config"));
    ConfigFileRead configFile;
    configFile.read = config.readFile(fileName);
    configFile.path = configFileAsKnown(fileName, named);
    if (!configFile.read && named)
        problems.report(QStringLiteral("Config file not read : %1 (%2)")
                            .arg(logText(configFile.path), logText(config.openError())),
                        QString());

    LanguageChoice choice;
    choice.hasLang = config.contains(QStringLiteral("lang"));
    if (choice.hasLang)
        choice.lang = config.value(QStringLiteral("lang"), QString());
    choice.programName = QFileInfo(QString::fromUtf8(argv[0])).baseName();
    // Asked by exact key; reading the value as well marks a file line "-j" or "-e" as read.
    const auto hasOption = [](const QString &key) {
        config.exactValue(key, QString());
        return config.containsExact(key);
    };
    choice.forceJapanese = hasOption(QStringLiteral("-j"));
    choice.forceEnglish = hasOption(QStringLiteral("-e"));
    if (wantsJapanese(choice))
        installJapanese(translator);

    auto body = std::make_unique<Body>(configFile, controllersThatFit());
    // Body has asked for every item it uses by now.
    config.logUnreadItems();
    config.logUnreadArguments();
    body->showProblems();
    QObject::connect(body.get(), SIGNAL(finishing()), &app, SLOT(closeAllWindows()),
                     Qt::AutoConnection);
    body->show();
    const int status = app.exec();
    body.reset();
    if (mustEndAtOnce()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

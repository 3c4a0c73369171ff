#include "body.h"
#include "config.h"
#include "language.h"
#include "logtext.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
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
    if (!config.readFile(fileName) && named)
        qDebug().noquote() << QStringLiteral("Config file not read : %1 (%2)")
                                  .arg(logText(QFileInfo(fileName).absoluteFilePath()),
                                       logText(config.openError()));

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

    Body body;
    // Body has asked for every item it uses by now.
    config.logUnreadItems();
    QObject::connect(&body, SIGNAL(finishing()), &app, SLOT(closeAllWindows()), Qt::AutoConnection);
    body.show();
    return app.exec();
}

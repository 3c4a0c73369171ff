#include "body.h"
#include "config.h"
#include "language.h"

#include <QApplication>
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
    ConfigFileRead configFile;
    configFile.read = config.readFile(fileName);
    configFile.path = QFileInfo(fileName).absoluteFilePath();

    LanguageChoice choice;
    choice.hasLang = config.contains(QStringLiteral("lang"));
    if (choice.hasLang)
        choice.lang = config.value(QStringLiteral("lang"), QString());
    choice.programName = QFileInfo(QString::fromUtf8(argv[0])).baseName();
    choice.forceJapanese = config.containsExact(QStringLiteral("-j"));
    choice.forceEnglish = config.containsExact(QStringLiteral("-e"));
    if (wantsJapanese(choice))
        installJapanese(translator);

    Body body(configFile);
    QObject::connect(&body, SIGNAL(finishing()), &app, SLOT(closeAllWindows()), Qt::AutoConnection);
    body.show();
    return app.exec();
}

// Reads config.xml from the working directory, grows its credits by the number of bytes
// given as the argument, and saves it. Exit 0: saved; 1: the save reported failure;
// 2: the file could not be read.
#include "settings/settingsdocument.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDomDocument doc;
    if (settings::readSettingsDocument(settings::kSettingsFileName, doc) !=
        settings::ReadStatus::Ok)
        return 2;
    const qsizetype grow = argc > 1 ? QByteArray(argv[1]).toLongLong() : 0;
    QDomElement credits = settings::findSetting(doc, QStringLiteral("credits"));
    credits.appendChild(doc.createTextNode(QString(grow, QLatin1Char('a'))));
    return settings::writeSettingsDocument(settings::kSettingsFileName, doc) ? 0 : 1;
}

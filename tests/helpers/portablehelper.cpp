// The portable folder's launcher up to its application object: prints the file its platform
// plugin was loaded from ("platform: PATH"), the folders Qt looks for plugins in ("plugin
// folder: PATH" each), the plugin variables that the programs it starts get ("NAME=VALUE") and
// the application's font ("font: FAMILY POINTS").
#include "app/portablefolder.h"

#include <QApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    keepToThePortableFolder();
    QApplication app(argc, argv);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : maps.readAll().split('\n')) {
            if (line.contains("/platforms/") || line.contains("libqoffscreen")) {
                std::printf("platform: %s\n", line.mid(line.indexOf('/')).constData());
                break;
            }
        }
    }
    for (const QString &folder : QCoreApplication::libraryPaths())
        std::printf("plugin folder: %s\n", qPrintable(folder));
    for (const char *name : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH"})
        std::printf("%s=%s\n", name, qgetenv(name).constData());
    std::printf("font: %s %g\n", qPrintable(QApplication::font().family()),
                QApplication::font().pointSizeF());
    return 0;
}

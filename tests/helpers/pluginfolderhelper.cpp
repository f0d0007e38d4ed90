// Prints the plugin folder that the launcher's display check finds before the application
// object, then the one Qt uses once it exists: a test copies it beside a qt.conf of its own.
#include "app/displaycheck.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    const QString before = pluginFolder();
    QCoreApplication app(argc, argv);
    std::printf("%s\n%s\n", qPrintable(before),
                qPrintable(QLibraryInfo::path(QLibraryInfo::PluginsPath)));
    return 0;
}

#include "app/displaycheck.h"

#include <QDir>
#include <QLibraryInfo>

QString missingDisplayMessage(const DisplayEnvironment &environment)
{
    if (!environment.qpaPlatform.isEmpty() || !environment.x11Display.isEmpty())
        return {};
    QString line = QStringLiteral("gamestarter: no display to open the dialog on");
    if (environment.waylandDisplay.isEmpty())
        return line;
    if (environment.waylandPluginInstalled)
        return {};
    return line + QStringLiteral(" (there is a Wayland display, but Qt's Wayland platform "
                                 "plugin is not installed: install the package qt6-wayland)");
}

DisplayEnvironment currentDisplayEnvironment()
{
    DisplayEnvironment environment;
    environment.qpaPlatform = qEnvironmentVariable("QT_QPA_PLATFORM");
    environment.x11Display = qEnvironmentVariable("DISPLAY");
    environment.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (environment.x11Display.isEmpty() && !environment.waylandDisplay.isEmpty()) {
        QStringList folders =
            qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
        folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
        for (const QString &folder : std::as_const(folders)) {
            if (!QDir(folder + QStringLiteral("/platforms"))
                     .entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files)
                     .isEmpty())
                environment.waylandPluginInstalled = true;
        }
    }
    return environment;
}

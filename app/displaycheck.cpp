#include "app/displaycheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>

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

QString pluginFolder()
{
    // Qt reads a qt.conf beside the executable (the portable folder has one,
    // packaging/bundle.cmake) only once the application object exists; before it, QLibraryInfo
    // gives the folder Qt was built with. So the file is read here the way Qt will read it.
    const QString folder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
    for (const QString &name : {QStringLiteral("qt6.conf"), QStringLiteral("qt.conf")}) {
        const QString file = folder + QLatin1Char('/') + name;
        if (!QFile::exists(file))
            continue;
        QSettings conf(file, QSettings::IniFormat);
        if (!conf.childGroups().contains(QStringLiteral("Paths")))
            break;
        conf.beginGroup(QStringLiteral("Paths"));
        const QDir prefix(
            QDir(folder).absoluteFilePath(conf.value(QStringLiteral("Prefix"), ".").toString()));
        return QDir::cleanPath(
            prefix.absoluteFilePath(conf.value(QStringLiteral("Plugins"), "plugins").toString()));
    }
    return QLibraryInfo::path(QLibraryInfo::PluginsPath);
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
        folders << pluginFolder();
        for (const QString &folder : std::as_const(folders)) {
            if (!QDir(folder + QStringLiteral("/platforms"))
                     .entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files)
                     .isEmpty())
                environment.waylandPluginInstalled = true;
        }
    }
    return environment;
}

#pragma once

#include <QString>
#include <QStringList>

// What decides whether Qt can open a window at all, taken from the process's environment.
struct DisplayEnvironment
{
    QString qpaPlatform;    // QT_QPA_PLATFORM
    QString x11Display;     // DISPLAY
    QString waylandDisplay; // WAYLAND_DISPLAY
    bool waylandPluginInstalled = false;
};

// The line to print instead of starting, when Qt would find no platform to open and abort;
// empty when there is a display, or when QT_QPA_PLATFORM names the platform and Qt decides.
QString missingDisplayMessage(const DisplayEnvironment &environment);

// The folder this process's Qt takes its plugins from, known before the application object.
QString pluginFolder();

// This process's environment, with Qt's plugin folders searched for the Wayland plugin.
DisplayEnvironment currentDisplayEnvironment();

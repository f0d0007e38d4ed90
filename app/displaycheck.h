#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Whether something answers where an environment variable points.
enum class Reach
{
    Listening,
    Absent,
    // Not asked, as asking would take more than a local connection: Qt is left to try.
    Unknown,
};

// What decides whether Qt can open a window at all, taken from the process's environment and
// from the sockets it names.
struct DisplayEnvironment
{
    QString qpaPlatform;    // QT_QPA_PLATFORM
    QString x11Display;     // DISPLAY
    QString waylandDisplay; // WAYLAND_DISPLAY
    bool waylandPluginInstalled = false;
    Reach x11 = Reach::Unknown;
    Reach wayland = Reach::Unknown;
};

// The line to print instead of starting, when Qt would find no display to open; empty when
// there is one, or when QT_QPA_PLATFORM names the platform (PlatformFailureGuard then
// speaks for Qt).
QString missingDisplayMessage(const DisplayEnvironment &environment);

// The line for a platform that Qt could not open after all.
QString platformFailureMessage(const DisplayEnvironment &environment);

// The folder this process's Qt takes its plugins from, known before the application object.
QString pluginFolder();

// This process's environment. The X server is asked only where DISPLAY names a local one,
// and Wayland's socket and Qt's plugin for it only where there is no X server to use.
DisplayEnvironment currentDisplayEnvironment();

// Whether an X server listens at a local DISPLAY (":0", "unix:0.1"), on its abstract or its
// file system socket; Unknown for a display on another host, which only Qt's connection tells.
Reach x11ServerReach(const QString &display);

// Whether a Wayland compositor listens at WAYLAND_DISPLAY: an absolute path, or a name in
// runtimeFolder ($XDG_RUNTIME_DIR).
Reach waylandReach(const QString &waylandDisplay, const QString &runtimeFolder);

// While it lives, whatever Qt says is held back, and Qt's fatal message (the one it ends the
// process with, by abort, when no platform plugin could be opened) becomes `line` on standard
// error and exit status 1. release() ends that and passes the held messages on.
class PlatformFailureGuard
{
public:
    explicit PlatformFailureGuard(const QString &line);
    ~PlatformFailureGuard();
    PlatformFailureGuard(const PlatformFailureGuard &) = delete;
    PlatformFailureGuard &operator=(const PlatformFailureGuard &) = delete;

    void release();

private:
    bool released = false;
};

#include "app/displaycheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kNoDisplay = QStringLiteral("gamestarter: no display to open the dialog on");

// Whether something accepts connections on the Unix socket at that address (an abstract one
// when it starts with a NUL byte). Never blocks: a full backlog still means someone is there.
bool unixSocketListens(const QByteArray &address)
{
    sockaddr_un socketAddress = {};
    if (address.isEmpty() || std::size_t(address.size()) >= sizeof socketAddress.sun_path)
        return false;
    socketAddress.sun_family = AF_UNIX;
    std::memcpy(socketAddress.sun_path, address.constData(), std::size_t(address.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(address.size()));
    int result = 0;
    while ((result = ::connect(fd, reinterpret_cast<const sockaddr *>(&socketAddress), length)) !=
               0 &&
           errno == EINTR) {
    }
    const bool listening = result == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return listening;
}

bool waylandPluginInstalled()
{
    QStringList folders =
        qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    folders << pluginFolder();
    for (const QString &folder : std::as_const(folders)) {
        if (!QDir(folder + QStringLiteral("/platforms"))
                 .entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files)
                 .isEmpty())
            return true;
    }
    return false;
}

// What Qt was given to open, for the line that says it could not.
QString tried(const DisplayEnvironment &environment)
{
    QStringList given;
    if (!environment.qpaPlatform.isEmpty())
        given << QStringLiteral("QT_QPA_PLATFORM=") + environment.qpaPlatform;
    if (!environment.x11Display.isEmpty())
        given << QStringLiteral("DISPLAY=") + environment.x11Display;
    if (!environment.waylandDisplay.isEmpty())
        given << QStringLiteral("WAYLAND_DISPLAY=") + environment.waylandDisplay;
    return given.join(QStringLiteral(", "));
}

} // namespace

QString missingDisplayMessage(const DisplayEnvironment &environment)
{
    if (!environment.qpaPlatform.isEmpty())
        return {};
    const bool x11Set = !environment.x11Display.isEmpty();
    const bool waylandSet = !environment.waylandDisplay.isEmpty();
    if (x11Set && environment.x11 != Reach::Absent)
        return {};
    if (waylandSet && environment.wayland != Reach::Absent && environment.waylandPluginInstalled)
        return {};
    QStringList why;
    if (x11Set)
        why << QStringLiteral("no X server at DISPLAY=") + environment.x11Display;
    if (waylandSet && environment.wayland == Reach::Absent)
        why << QStringLiteral("no Wayland compositor at WAYLAND_DISPLAY=") +
                   environment.waylandDisplay;
    else if (waylandSet)
        why << QStringLiteral("there is a Wayland display, but Qt's Wayland platform plugin is "
                              "not installed: install the package qt6-wayland");
    if (why.isEmpty())
        return kNoDisplay;
    return kNoDisplay + QStringLiteral(" (") + why.join(QStringLiteral("; ")) + u')';
}

QString platformFailureMessage(const DisplayEnvironment &environment)
{
    const QString given = tried(environment);
    if (given.isEmpty())
        return kNoDisplay + QStringLiteral(" (Qt could open no platform)");
    return kNoDisplay + QStringLiteral(" (Qt could not open one with ") + given + u')';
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

Reach x11ServerReach(const QString &display)
{
    // [protocol/][host]:number[.screen]; only a local server is asked.
    const qsizetype colon = display.lastIndexOf(u':');
    if (colon < 0)
        return Reach::Absent; // Qt could not read it either
    QString host = display.left(colon);
    if (host.startsWith(u'/'))
        return Reach::Unknown; // a socket's own path, which Qt's X library reads its own way
    if (const qsizetype slash = host.indexOf(u'/'); slash >= 0) {
        if (host.left(slash) != QLatin1String("unix"))
            return Reach::Unknown;
        host = host.mid(slash + 1);
    }
    if (!host.isEmpty() && host != QLatin1String("unix"))
        return Reach::Unknown;
    bool number = false;
    const uint server = display.mid(colon + 1).section(u'.', 0, 0).toUInt(&number);
    if (!number)
        return Reach::Absent;
    const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(server);
    return unixSocketListens('\0' + path) || unixSocketListens(path) ? Reach::Listening
                                                                     : Reach::Absent;
}

Reach waylandReach(const QString &waylandDisplay, const QString &runtimeFolder)
{
    if (waylandDisplay.startsWith(u'/'))
        return unixSocketListens(QFile::encodeName(waylandDisplay)) ? Reach::Listening
                                                                    : Reach::Absent;
    // A relative name without a runtime folder is one Wayland's library does not look for.
    if (runtimeFolder.isEmpty())
        return Reach::Absent;
    return unixSocketListens(QFile::encodeName(runtimeFolder + u'/' + waylandDisplay))
               ? Reach::Listening
               : Reach::Absent;
}

DisplayEnvironment currentDisplayEnvironment()
{
    DisplayEnvironment environment;
    environment.qpaPlatform = qEnvironmentVariable("QT_QPA_PLATFORM");
    environment.x11Display = qEnvironmentVariable("DISPLAY");
    environment.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    // The platform named is Qt's to open; the guard speaks if it cannot.
    if (!environment.qpaPlatform.isEmpty())
        return environment;
    if (!environment.x11Display.isEmpty())
        environment.x11 = x11ServerReach(environment.x11Display);
    if (environment.x11 != Reach::Listening && !environment.waylandDisplay.isEmpty()) {
        // A socket handed down by the compositor is Wayland's library's to use.
        environment.wayland =
            qEnvironmentVariableIsSet("WAYLAND_SOCKET")
                ? Reach::Unknown
                : waylandReach(environment.waylandDisplay, qEnvironmentVariable("XDG_RUNTIME_DIR"));
        environment.waylandPluginInstalled = waylandPluginInstalled();
    }
    return environment;
}

namespace {

struct HeldMessage
{
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

// A message handler is a plain function: what it needs lives here.
struct GuardState
{
    std::mutex mutex;
    QList<HeldMessage> held;
    QtMessageHandler previous = nullptr;
    QByteArray failureLine;
};

GuardState &guardState()
{
    static GuardState state;
    return state;
}

void holdOrFail(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    GuardState &state = guardState();
    if (type == QtFatalMsg) {
        // Qt would abort after this; the probe's child dies with the launcher.
        std::fwrite(state.failureLine.constData(), 1, std::size_t(state.failureLine.size()),
                    stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    const std::lock_guard lock(state.mutex);
    state.held.append({type, context.file, context.line, context.function, context.category, text});
}

} // namespace

PlatformFailureGuard::PlatformFailureGuard(const QString &line)
{
    GuardState &state = guardState();
    state.failureLine = line.toLocal8Bit() + '\n';
    state.previous = qInstallMessageHandler(holdOrFail);
}

PlatformFailureGuard::~PlatformFailureGuard()
{
    release();
}

void PlatformFailureGuard::release()
{
    if (released)
        return;
    released = true;
    GuardState &state = guardState();
    qInstallMessageHandler(state.previous);
    QList<HeldMessage> held;
    {
        const std::lock_guard lock(state.mutex);
        held.swap(state.held);
    }
    for (const HeldMessage &message : std::as_const(held)) {
        const QMessageLogContext context(
            message.file.isNull() ? nullptr : message.file.constData(), message.line,
            message.function.isNull() ? nullptr : message.function.constData(),
            message.category.isNull() ? nullptr : message.category.constData());
        if (state.previous)
            state.previous(message.type, context, message.text);
    }
}

#include "app/run.h"

#include "app/displaycheck.h"
#include "app/gamestarter.h"

#include <QApplication>

#include <csignal>
#include <cstdio>

namespace {

// SIGCHLD ignored by whoever started the launcher stays ignored across exec, and the kernel
// then reaps the probe's child by itself: its end, clean or not, could no longer be told, and
// every probe would read as a failed SDL start.
void takeBackChildExits()
{
#ifdef Q_OS_UNIX
    struct sigaction current = {};
    if (::sigaction(SIGCHLD, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == SIG_IGN)
        std::signal(SIGCHLD, SIG_DFL);
#endif
}

HeldSystemQuery startProbe(SystemQuery probe, ProbeProcess where)
{
    if (where == ProbeProcess::Own)
        return {[] {}, std::move(probe)};
    takeBackChildExits();
    if (where == ProbeProcess::Helper) {
        if (const std::string helper = probeHelperPath(); !helper.empty())
            return spawnHeldSystemQueryAside(helper, probe);
    }
    // Forked here and nowhere later: this thread is still the process's only one.
    return forkHeldSystemQuery(probe);
}

} // namespace

int runGameStarter(int &argc, char **argv, SystemQuery probe, ProbeProcess where)
{
    // Without a platform to open, QApplication would abort with Qt's own words.
    if (const QString missing = missingDisplayMessage(currentDisplayEnvironment());
        !missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", missing.toLocal8Bit().constData());
        return 1;
    }
    // Started here, while the process has one thread and no toolkit state a forked child
    // could trip over; the child works while the dialog is built.
    HeldSystemQuery probeChild = startProbe(std::move(probe), where);
    QApplication app(argc, argv);
    // Only now: SDL's start makes some hundred round trips to the X server and maps some
    // thirty libraries, and while the application object sets up its own connection (every
    // round trip waits for the server, which serves one client at a time) and loads its
    // plugins, that slowed the first paint by 2 to 12 %. Building the widgets, which
    // comes next, asks little of the server.
    probeChild.release();
    QGuiApplication::setDesktopFileName(QStringLiteral(GAMESTARTER_APP_ID));
    GameStarter dialog(nullptr, std::move(probeChild.query));
    dialog.setVisible(true);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}

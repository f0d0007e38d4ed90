// Runs the launcher as main does, with the real system probe, and prints "running" once the
// event loop has started, so a test knows when to act on the process, then the application's
// desktop file name on a line "desktop file name: NAME".
#include "app/run.h"

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

namespace {

void announceRunning()
{
    QTimer::singleShot(0, [] {
        std::puts("running");
        std::printf("desktop file name: %s\n",
                    QGuiApplication::desktopFileName().toLocal8Bit().constData());
        std::fflush(stdout);
    });
}

} // namespace

// Runs as the application object is built, so the timer fires once its event loop runs.
Q_COREAPP_STARTUP_FUNCTION(announceRunning)

int main(int argc, char **argv)
{
    return runGameStarter(argc, argv, startSdlSystemQuery());
}

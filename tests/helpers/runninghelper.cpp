// Runs the launcher as main does, with the system probe in a child process, and prints
// "running" once the event loop has started, so a test knows when to act on the process.
// Then the application's desktop file name on a line "desktop file name: NAME", one line
// "SDL mapped: yes" or "SDL mapped: no" for this process, and one line "info: TEXT" per row
// of the info list.
//   runninghelper        the real SDL probe
//   runninghelper hang   a probe child that never answers
#include "app/run.h"

#include <QApplication>
#include <QListWidget>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include <link.h>
#include <unistd.h>

namespace {

bool sdlMapped()
{
    const auto visit = [](dl_phdr_info *info, size_t, void *) {
        return info->dlpi_name && std::strstr(info->dlpi_name, "libSDL2") ? 1 : 0;
    };
    return dl_iterate_phdr(visit, nullptr) != 0;
}

void announceRunning()
{
    QTimer::singleShot(0, [] {
        std::puts("running");
        std::printf("desktop file name: %s\n",
                    QGuiApplication::desktopFileName().toLocal8Bit().constData());
        std::printf("SDL mapped: %s\n", sdlMapped() ? "yes" : "no");
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (const auto *infos = window->findChild<QListWidget *>(QStringLiteral("infos"))) {
                for (int i = 0; i < infos->count(); ++i)
                    std::printf("info: %s\n", qPrintable(infos->item(i)->text()));
            }
        }
        std::fflush(stdout);
    });
}

SystemReport neverAnswer()
{
    for (;;)
        ::pause();
}

} // namespace

// Runs as the application object is built, so the timer fires once its event loop runs.
Q_COREAPP_STARTUP_FUNCTION(announceRunning)

int main(int argc, char **argv)
{
    const bool hang = argc > 1 && std::strcmp(argv[1], "hang") == 0;
    // The real probe as shipped, by the helper program beside this one; a hanging one in a
    // forked child.
    if (hang)
        return runGameStarter(argc, argv, neverAnswer, ProbeProcess::Child);
    return runGameStarter(argc, argv);
}

// Runs the launcher as main does, and prints "running" once the event loop has started, so a
// test knows when to act on the process. Then the application's desktop file name on a line
// "desktop file name: NAME", one line "SDL mapped: yes" or "SDL mapped: no" for this process,
// and one line "info: TEXT" per row of the info list.
#include "app/run.h"

#include <QApplication>
#include <QListWidget>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include <link.h>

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

} // namespace

// Runs as the application object is built, so the timer fires once its event loop runs.
Q_COREAPP_STARTUP_FUNCTION(announceRunning)

int main(int argc, char **argv)
{
    return runGameStarter(argc, argv);
}

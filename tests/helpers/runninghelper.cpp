// Runs the launcher as main does, with the real system probe, and prints "running" once the
// event loop has started, so a test knows when to act on the process.
#include "app/gamestarter.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    GameStarter dialog(nullptr);
    dialog.setVisible(true);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    QTimer::singleShot(0, [] {
        std::puts("running");
        std::fflush(stdout);
    });
    return app.exec();
}

// The launcher as it was: SDL queried in line, on the GUI thread, when the probe step comes,
// and (see CMakeLists.txt) libSDL2 linked, so loaded before main. The comparison shows what
// loading SDL at run time and overlapping its query save.
#include "app/gamestarter.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    GameStarter dialog(nullptr, querySdlSystem);
    dialog.setVisible(true);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}

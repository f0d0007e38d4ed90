#include "app/gamestarter.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // SDL's start-up costs about as much as building the dialog: run the two side by side.
    // The probe step still comes in its place, on this thread, with SDL's answer.
    GameStarter dialog(nullptr, startSdlSystemQuery());
    dialog.setVisible(true);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}

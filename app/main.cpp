#include "app/gamestarter.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    GameStarter dialog(nullptr);
    dialog.setVisible(true);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}

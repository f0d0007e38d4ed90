#include "app/run.h"

#include "app/gamestarter.h"

#include <QApplication>

int runGameStarter(int &argc, char **argv, SystemQuery query)
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(GAMESTARTER_APP_ID));
    GameStarter dialog(nullptr, std::move(query));
    dialog.setVisible(true);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}

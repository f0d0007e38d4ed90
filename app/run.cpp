#include "app/run.h"

#include "app/gamestarter.h"

#include <QApplication>

int runGameStarter(int &argc, char **argv, SystemQuery probe, ProbeProcess where)
{
    // Forked here, while the process has one thread and no toolkit state the child could
    // trip over; the child works while the dialog is built.
    SystemQuery query =
        where == ProbeProcess::Child ? startForkedSystemQuery(probe) : std::move(probe);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(GAMESTARTER_APP_ID));
    GameStarter dialog(nullptr, std::move(query));
    dialog.setVisible(true);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}

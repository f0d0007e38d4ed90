#include "app/run.h"

#include "app/controllerdriver.h"
#include "app/displaycheck.h"
#include "app/gamestarter.h"
#include "app/inheriteddescriptors.h"
#include "app/playerstart.h"
#include "app/windowname.h"
#include "probe/probechild.h"

#include <QApplication>

#include <cstdio>
#include <optional>

int runGameStarter(int &argc, char **argv)
{
    keepInheritedDescriptorsFromChildren();
    // Started first: the helper asks SDL while the toolkit sets up and the dialog is built.
    ProbeChild probe(ProbeChild::helperPath());
    // Read before the application object takes Qt's own options out of argv.
    const QString windowName = windowNameArgument(argc, argv);
    // Only Qt can tell whether it can open a display; where it cannot, one line says why.
    PlatformFailureGuard platformFailure;
    QApplication app(argc, argv);
    platformFailure.release();
    if (windowName.isEmpty()) {
        QGuiApplication::setDesktopFileName(QStringLiteral(GAMESTARTER_APP_ID));
    } else {
        // The class half of WM_CLASS on X11, where -name gives the instance half; the app id on
        // Wayland. Both must name the game's entry, not the launcher's.
        QCoreApplication::setApplicationName(windowName);
        QGuiApplication::setDesktopFileName(windowName);
    }
    std::optional<StartedPlayer> player;
    int status = 0;
    {
        GameStarter dialog(nullptr, [&probe] { return probe.answer(); });
        // The probe's helper, once it has answered, bridges the game controllers.
        new ControllerDriver(&dialog, probe.controllerChannel());
        dialog.setVisible(true);
        QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
        status = app.exec();
        player = dialog.startedPlayer();
    }
    // The choices are saved and the dialog is gone: a player that ended at once says why.
    if (player)
        reportEarlyEnd(*player);
    return status;
}

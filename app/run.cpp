#include "app/run.h"

#include "app/displaycheck.h"
#include "app/gamestarter.h"
#include "app/inheriteddescriptors.h"
#include "app/windowname.h"
#include "probe/probechild.h"

#include <QApplication>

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
    GameStarter dialog(nullptr, [&probe] { return probe.answer(); });
    dialog.setVisible(true);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}

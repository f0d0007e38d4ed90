#include "app/run.h"

#include "app/displaycheck.h"
#include "app/gamestarter.h"
#include "probe/probechild.h"
#include "probe/reportwire.h"
#include "probe/sdlquery.h"

#include <QApplication>

#include <cstdio>

int runGameStarter(int &argc, char **argv)
{
    // Without a platform to open, QApplication would abort with Qt's own words. What a look
    // at the environment and a local socket can tell is said before anything starts.
    const DisplayEnvironment environment = currentDisplayEnvironment();
    if (const QString missing = missingDisplayMessage(environment); !missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", missing.toLocal8Bit().constData());
        return 1;
    }
    // Forked here, while the process has one thread and no toolkit state for the child to
    // trip over; it works while the dialog is built.
    ProbeChild probe([] { return reportwire::encode(querySdlSystem()); });
    // The rest (a server that refuses us, a platform named that cannot open) only Qt finds.
    PlatformFailureGuard platformFailure(platformFailureMessage(environment));
    QApplication app(argc, argv);
    platformFailure.release();
    probe.release();
    QGuiApplication::setDesktopFileName(QStringLiteral(GAMESTARTER_APP_ID));
    GameStarter dialog(nullptr, [&probe] { return probe.answer(); });
    dialog.setVisible(true);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}

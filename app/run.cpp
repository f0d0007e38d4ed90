#include "app/run.h"

#include "app/displaycheck.h"
#include "app/gamestarter.h"
#include "probe/probechild.h"

#include <QApplication>

#include <cstdio>

int runGameStarter(int &argc, char **argv)
{
    // Without a platform to open, QApplication would abort with Qt's own words.
    if (const QString missing = missingDisplayMessage(currentDisplayEnvironment());
        !missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", missing.toLocal8Bit().constData());
        return 1;
    }
    // Started first: the helper maps SDL while the toolkit sets up and the dialog is built.
    ProbeChild probe(ProbeChild::helperPath());
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(GAMESTARTER_APP_ID));
    GameStarter dialog(nullptr, [&probe] { return probe.answer(); });
    dialog.setVisible(true);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}

#include "app/run.h"

#include "app/displaycheck.h"
#include "app/gamestarter.h"

#include <QApplication>

#include <cstdio>

int runGameStarter(int &argc, char **argv, SystemQuery query)
{
    // Without a platform to open, QApplication would abort with Qt's own words.
    if (const QString missing = missingDisplayMessage(currentDisplayEnvironment());
        !missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", missing.toLocal8Bit().constData());
        return 1;
    }
    QApplication app(argc, argv);
    GameStarter dialog(nullptr, std::move(query));
    dialog.setVisible(true);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}

// A saver for tests that kill it mid-save. It works on config.xml in the working directory and
// writes "saving" to stdout just before the save starts and "saved" once it is over, so the test
// can aim its kill at the save rather than at start-up.
//   killsavehelper document N   read the file, grow its credits by N bytes, save it
//   killsavehelper launcher     build the real dialog offscreen with a fixed probe answer, then
//                               destroy it: its destructor saves
// Exit 0: saved (or, for the launcher, destroyed); 1: the save reported failure; 2: the file
// could not be read; 3: a message box came up, which a test of the save never expects.
#include "app/gamestarter.h"
#include "settings/settingsdocument.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

void mark(const char *line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}

int saveDocument(qsizetype grow)
{
    QDomDocument doc;
    if (settings::readSettingsDocument(settings::kSettingsFileName, doc) !=
        settings::ReadStatus::Ok)
        return 2;
    QDomElement credits = settings::findSetting(doc, QStringLiteral("credits"));
    credits.appendChild(doc.createTextNode(QString(grow, QLatin1Char('a'))));
    mark("saving\n");
    const bool saved = settings::writeSettingsDocument(settings::kSettingsFileName, doc);
    mark("saved\n");
    return saved ? 0 : 1;
}

int saveThroughLauncher()
{
    // A message box would wait for a click that never comes; close it from its own event loop
    // and report it instead.
    bool sawMessage = false;
    QTimer guard;
    guard.setInterval(10);
    QObject::connect(&guard, &QTimer::timeout, [&sawMessage] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            sawMessage = true;
            modal->close();
        }
    });
    guard.start();

    // A machine with a few modes: the probe rebuilds the resolution list without a message.
    SystemReport report;
    report.initialised = true;
    report.modes = QList<QSize>{{640, 480}, {800, 600}, {1024, 768}, {1920, 1080}};
    auto *dialog = new GameStarter(nullptr, [report] { return report; });
    if (sawMessage)
        return 3;
    mark("saving\n");
    delete dialog;
    mark("saved\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "launcher") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return saveThroughLauncher();
    }
    QCoreApplication app(argc, argv);
    return saveDocument(argc > 2 ? QByteArray(argv[2]).toLongLong() : 0);
}

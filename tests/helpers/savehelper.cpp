// A saver for the tests of the save. It works on config.xml in the working directory and writes
// "saving" to stdout just before the save starts and "saved" once it is over, so a test can aim
// a kill at the save rather than at start-up.
//   savehelper document N   read the file, grow its credits by N bytes (shorten them by -N
//                           characters where N is negative), save it
//   savehelper inplace N    the same, but write the file in place, as where its folder is not
//                           writable
//   ... N wait              after "saving", wait for a line on stdin, so that a test can follow
//                           the whole save from its first system call
//   savehelper read N       read the file with N bytes of address space more than this
//                           process has at that point (RLIMIT_AS), and print how it went:
//                           "read", "could not be loaded" or "could not be opened"
//   savehelper launcher     run the launcher offscreen with the real probe and close its dialog
//                           as soon as the event loop runs: the dialog's destructor saves
// Exit 0: saved (or, for the launcher, closed); 1: the save reported failure; 2: the file could
// not be read; 3: a message box came up, which a test of the save never expects.
#include "app/run.h"
#include "files/safefile.h"
#include "settings/settingsdocument.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

namespace {

bool launcherMode = false;
bool sawMessage = false;

void mark(const char *line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}

int saveDocument(qsizetype grow, bool inPlace, bool wait)
{
    QDomDocument doc;
    files::FileIdentity read;
    if (settings::readSettingsDocument(settings::kSettingsFileName, doc, &read) !=
        settings::ReadStatus::Ok)
        return 2;
    QDomElement credits = settings::findSetting(doc, QStringLiteral("credits"));
    if (grow >= 0) {
        credits.appendChild(doc.createTextNode(QString(grow, QLatin1Char('a'))));
    } else {
        QDomText text = credits.firstChild().toText();
        text.setData(text.data().chopped(qMin(-grow, text.length())));
    }
    mark("saving\n");
    if (wait) {
        char go[2];
        if (std::fgets(go, sizeof go, stdin) == nullptr)
            return 1;
    }
    const bool saved =
        inPlace ? files::rewriteInPlace(settings::kSettingsFileName,
                                        settings::serializeSettingsDocument(doc))
                      .isEmpty()
                : settings::writeSettingsDocument(settings::kSettingsFileName, doc, read);
    mark("saved\n");
    return saved ? 0 : 1;
}

// The bytes of address space this process has mapped.
rlim_t addressSpace()
{
    FILE *statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!statm)
        return 0;
    if (std::fscanf(statm, "%lu", &pages) != 1)
        pages = 0;
    std::fclose(statm);
    return rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
}

int readUnder(rlim_t more)
{
    const rlim_t limit = addressSpace() + more;
    const rlimit r{limit, limit};
    if (more > 0 && setrlimit(RLIMIT_AS, &r) != 0)
        return 4;
    QDomDocument doc;
    const settings::ReadStatus status =
        settings::readSettingsDocument(settings::kSettingsFileName, doc);
    mark(status == settings::ReadStatus::Ok            ? "read\n"
         : status == settings::ReadStatus::ParseFailed ? "could not be loaded\n"
                                                       : "could not be opened\n");
    return 0;
}

// Runs as the launcher's application object is built, before its dialog exists.
void driveLauncher()
{
    if (!launcherMode)
        return;
    // A message box would wait for a click that never comes; close it from its own event loop
    // and report it instead.
    auto *guard = new QTimer(qApp);
    guard->setInterval(10);
    QObject::connect(guard, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            sawMessage = true;
            modal->close();
        }
    });
    guard->start();
    QTimer::singleShot(0, [] {
        for (QWidget *window : QApplication::topLevelWidgets())
            window->close();
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { mark("saving\n"); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(driveLauncher)

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "launcher") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        launcherMode = true;
        const int status = runGameStarter(argc, argv);
        mark("saved\n");
        return sawMessage ? 3 : status;
    }
    QCoreApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "read") == 0)
        return readUnder(rlim_t(QByteArray(argv[2]).toULongLong()));
    return saveDocument(argc > 2 ? QByteArray(argv[2]).toLongLong() : 0,
                        argc > 1 && std::strcmp(argv[1], "inplace") == 0,
                        argc > 3 && std::strcmp(argv[3], "wait") == 0);
}

// libFuzzer target: any bytes as config.xml, through the whole dialog and the file (read,
// load into the widgets, probe, save at destruction), with the save's promises checked on
// every input and the saved bytes compared with fuzz_pipeline's session without widgets.
// About a hundred inputs a second: it replays what the fast target keeps.
#include "app/gamestarter.h"
#include "fuzz/properties.h"
#include "settings/settingsdocument.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

namespace {

QByteArray readFile(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

struct LauncherRun
{
    QByteArray saved;
    bool replaced = false; // the file is a new one (the save renames its temporary over it)
};

ino_t inodeOf(const QString &name)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_ino : 0;
}

// One launcher lifetime on this config.xml: construct (read, load, probe, credits), destroy
// (save). The message boxes on the way are closed by the watcher set up at initialisation.
LauncherRun runLauncher(const QByteArray &config, const SystemReport &report)
{
    const QString name = settings::kSettingsFileName;
    writeFile(name, config);
    const ino_t inodeBefore = inodeOf(name);
    {
        GameStarter dialog(nullptr, [report] { return report; });
    }
    if (QApplication::activeModalWidget())
        fuzz::fail("a modal widget outlived the dialog", config);
    LauncherRun run;
    run.saved = readFile(name);
    run.replaced = inodeOf(name) != inodeBefore;
    return run;
}

void checkOneInput(const QByteArray &input)
{
    const SystemReport report = fuzz::reportFor(input);
    const LauncherRun first = runLauncher(input, report);
    // The fast target's session without widgets must be this dialog's, byte for byte, so
    // that what that target shows holds for the launcher.
    const fuzz::Session pure = fuzz::pureSession(input, report, true);
    if (!pure.read) {
        // The user's file, unreadable to us, is left exactly as it was.
        if (first.replaced || first.saved != input)
            fuzz::fail("config.xml changed after a failed read", input, first.saved);
        return;
    }
    if (pure.saved.isEmpty()) {
        // A save that cannot fit leaves the file as it was.
        if (first.replaced || first.saved != input)
            fuzz::fail("config.xml changed where its save could not fit", input, first.saved);
        return;
    }
    if (!first.replaced)
        fuzz::fail("a file that was read was not saved", input, first.saved);
    if (pure.saved != first.saved)
        fuzz::fail("the dialog saved other bytes than its pure functions", input, pure.saved);
    fuzz::checkSaves(input, pure, fuzz::pureSession(first.saved, report, true), report);

    // The dialog too gives the same bytes on the saved file (checkSaves says when it cannot).
    const LauncherRun second = runLauncher(first.saved, report);
    if (second.saved != first.saved && !fuzz::probeDropsLoadedSettings(pure.asRead, report))
        fuzz::fail("saving the saved file again gave other bytes", first.saved, second.saved);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's warnings about the offscreen platform would drown libFuzzer's own report.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(text));
            std::abort();
        }
    });
    // One application for the whole run; Qt keeps a reference to argc.
    static int argc = 1;
    static char name[] = "fuzz_settings";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);

    // Every message box is closed as soon as its event loop runs, so no input can block.
    static QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->done(QMessageBox::Ok);
    });
    closer.start();

    // A private working directory, removed at a normal exit; fuzz/run.sh points TMPDIR into
    // its scratch directory, so even a crashed run leaves nothing behind.
    static QTemporaryDir workDir(QDir::tempPath() + QStringLiteral("/fuzz_settings-XXXXXX"));
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path()))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const double start = fuzz::cpuSeconds();
    const QByteArray input = fuzz::bytesOf(data, size);
    checkOneInput(input);
    // Two dialogs and two sessions without widgets.
    fuzz::checkCpuBound(start, input, 4);
    return 0;
}

#include "app/run.h"

#include "app/afterfirstpaint.h"
#include "app/controllerdriver.h"
#include "app/displaycheck.h"
#include "app/gamestarter.h"
#include "app/inheriteddescriptors.h"
#include "app/playerstart.h"
#include "app/windowname.h"
#include "probe/probechild.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

void startProbe(std::optional<ProbeChild> &probe)
{
    if (!probe)
        probe.emplace(ProbeChild::helperPath());
}

// Once the dialog is on the screen, the helper starts, and the probe step runs when its answer
// is in, or its time is up: the dialog takes input meanwhile.
void probeOnceShown(GameStarter &dialog, std::optional<ProbeChild> &probe)
{
    new AfterFirstPaint(&dialog, [&dialog, &probe] {
        startProbe(probe);
        const auto probeStep = [&dialog, &probe] {
            dialog.probeSystem();
            // The probe's helper, once it has answered, bridges the game controllers.
            new ControllerDriver(&dialog, probe->controllerChannel());
        };
        if (probe->socket() < 0) {
            probeStep();
            return;
        }
        auto *answer = new QSocketNotifier(probe->socket(), QSocketNotifier::Read, &dialog);
        const auto once = [answer, probeStep] {
            if (!answer->isEnabled())
                return;
            answer->setEnabled(false);
            answer->deleteLater();
            probeStep();
        };
        QObject::connect(answer, &QSocketNotifier::activated, answer, once);
        QTimer::singleShot(ProbeChild::kTimeout, answer, once);
    });
}

} // namespace

int runGameStarter(int &argc, char **argv)
{
    keepInheritedDescriptorsFromChildren();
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
        // Started after the first paint: SDL's start beside the toolkit's made the dialog appear
        // later. A save before the answer asks for it first.
        std::optional<ProbeChild> probe;
        GameStarter dialog(
            nullptr,
            [&probe] {
                startProbe(probe);
                return probe->answer();
            },
            GameStarter::ProbeStep::WhenAsked);
        probeOnceShown(dialog, probe);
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

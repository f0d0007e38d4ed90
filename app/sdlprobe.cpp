// The one place that talks to SDL.
#include "app/systemreport.h"

#include <SDL.h>

SystemReport querySdlSystem()
{
    // SDL is a guest: leave SIGINT and SIGTERM to their default action and the screensaver
    // to the desktop.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");

    SystemReport report;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0)
        return report;
    report.initialised = true;

    const int joysticks = SDL_NumJoysticks();
    for (int i = 0; i < joysticks; ++i)
        report.joystickNames << QString::fromUtf8(SDL_JoystickNameForIndex(i));

    const int count = SDL_GetNumDisplayModes(0);
    if (count < 0)
        return report;
    QList<QSize> modes;
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0)
            modes.append(QSize(mode.w, mode.h));
    }
    report.modes = modes;
    return report;
}

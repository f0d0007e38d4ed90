// The one place that talks to SDL. The library is loaded when the query runs rather than
// linked: it brings some thirty libraries of its own (audio, Wayland, DRM) that the dynamic
// loader would otherwise map and relocate before main, on the way to the dialog.
#include "app/systemreport.h"

#include <SDL.h>

#include <QLibrary>

#include <future>

namespace {

// The one place that names SDL's library: SDL 2's ABI, libSDL2-2.0.so.0 on Linux. Loaded
// once, by the first call, and never unloaded: SDL stays initialised until the process ends.
QFunctionPointer sdlFunction(const char *name)
{
    struct SdlLibrary : QLibrary
    {
        SdlLibrary() : QLibrary(QStringLiteral("SDL2-2.0"), 0)
        {
            setLoadHints(QLibrary::PreventUnloadHint);
            load();
        }
    };
    static SdlLibrary library;
    return library.resolve(name);
}

// The SDL calls of the probe, found in the library at run time.
struct SdlCalls
{
    decltype(&SDL_SetHint) setHint = nullptr;
    decltype(&SDL_Init) init = nullptr;
    decltype(&SDL_NumJoysticks) numJoysticks = nullptr;
    decltype(&SDL_JoystickNameForIndex) joystickNameForIndex = nullptr;
    decltype(&SDL_GetNumDisplayModes) getNumDisplayModes = nullptr;
    decltype(&SDL_GetDisplayMode) getDisplayMode = nullptr;
};

template <typename Function> bool resolve(const char *name, Function &function)
{
    function = reinterpret_cast<Function>(sdlFunction(name));
    return function != nullptr;
}

bool loadSdl(SdlCalls &sdl)
{
    return resolve("SDL_SetHint", sdl.setHint) && resolve("SDL_Init", sdl.init) &&
           resolve("SDL_NumJoysticks", sdl.numJoysticks) &&
           resolve("SDL_JoystickNameForIndex", sdl.joystickNameForIndex) &&
           resolve("SDL_GetNumDisplayModes", sdl.getNumDisplayModes) &&
           resolve("SDL_GetDisplayMode", sdl.getDisplayMode);
}

// SDL keeps data of its own (its error text among them) for each thread that calls it, and
// frees it by itself only for the threads it created.
SystemReport querySdlSystemAndForgetThread()
{
    const SystemReport report = querySdlSystem();
    decltype(&SDL_TLSCleanup) cleanup = nullptr;
    if (resolve("SDL_TLSCleanup", cleanup))
        cleanup();
    return report;
}

} // namespace

SystemReport querySdlSystem()
{
    SystemReport report;
    // Without the library SDL cannot start: the same report as a failed SDL_Init.
    SdlCalls sdl;
    if (!loadSdl(sdl))
        return report;

    // SDL is a guest: leave SIGINT and SIGTERM to their default action and the screensaver
    // to the desktop.
    sdl.setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.setHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");

    if (sdl.init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0)
        return report;
    report.initialised = true;

    const int joysticks = sdl.numJoysticks();
    for (int i = 0; i < joysticks; ++i)
        report.joystickNames << QString::fromUtf8(sdl.joystickNameForIndex(i));

    const int count = sdl.getNumDisplayModes(0);
    if (count < 0)
        return report;
    QList<QSize> modes;
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (sdl.getDisplayMode(0, i, &mode) == 0)
            modes.append(QSize(mode.w, mode.h));
    }
    report.modes = modes;
    return report;
}

SystemQuery startSdlSystemQuery()
{
    // Deferred as well: when no thread can be had, the query runs when it is first asked.
    const std::shared_future<SystemReport> answer =
        std::async(std::launch::async | std::launch::deferred, querySdlSystemAndForgetThread)
            .share();
    return [answer] { return answer.get(); };
}

// The one place that talks to SDL. The library is loaded at run time rather than linked, so
// that only the probe's helper maps it and the launcher's own tests can link this file.
#include "probe/sdlquery.h"

#include "probe/controllerinput.h"

#include <SDL.h>

#include <dlfcn.h>

namespace {

// SDL 2's ABI on Linux. Loaded once, by the first call, and never unloaded: SDL stays
// initialised until the process ends.
void *sdlLibrary()
{
    static void *const library = ::dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    return library;
}

template <typename Function> bool resolve(const char *name, Function &function)
{
    void *const library = sdlLibrary();
    function = library ? reinterpret_cast<Function>(::dlsym(library, name)) : nullptr;
    return function != nullptr;
}

// The SDL calls of the probe and of the controller bridge, found in the library at run time.
struct SdlCalls
{
    decltype(&SDL_SetHint) setHint = nullptr;
    decltype(&SDL_Init) init = nullptr;
    decltype(&SDL_NumJoysticks) numJoysticks = nullptr;
    decltype(&SDL_JoystickNameForIndex) joystickNameForIndex = nullptr;
    decltype(&SDL_GetNumDisplayModes) getNumDisplayModes = nullptr;
    decltype(&SDL_GetDisplayMode) getDisplayMode = nullptr;
    decltype(&SDL_GetDesktopDisplayMode) getDesktopDisplayMode = nullptr;
    decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&SDL_PollEvent) pollEvent = nullptr;
    decltype(&SDL_GameControllerOpen) openController = nullptr;
    decltype(&SDL_GameControllerFromInstanceID) controllerOf = nullptr;
    decltype(&SDL_GameControllerClose) closeController = nullptr;
};

bool loadSdl(SdlCalls &sdl)
{
    return resolve("SDL_SetHint", sdl.setHint) && resolve("SDL_Init", sdl.init) &&
           resolve("SDL_NumJoysticks", sdl.numJoysticks) &&
           resolve("SDL_JoystickNameForIndex", sdl.joystickNameForIndex) &&
           resolve("SDL_GetNumDisplayModes", sdl.getNumDisplayModes) &&
           resolve("SDL_GetDisplayMode", sdl.getDisplayMode) &&
           resolve("SDL_GetDesktopDisplayMode", sdl.getDesktopDisplayMode) &&
           resolve("SDL_InitSubSystem", sdl.initSubSystem) &&
           resolve("SDL_PollEvent", sdl.pollEvent) &&
           resolve("SDL_GameControllerOpen", sdl.openController) &&
           resolve("SDL_GameControllerFromInstanceID", sdl.controllerOf) &&
           resolve("SDL_GameControllerClose", sdl.closeController);
}

// Loaded by the query, used again by the bridge.
SdlCalls sdl;

// The buttons of the standard layout that do something in the dialog.
constexpr std::pair<int, ControllerAction> kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, ControllerAction::Up},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, ControllerAction::Down},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, ControllerAction::Left},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, ControllerAction::Right},
    {SDL_CONTROLLER_BUTTON_A, ControllerAction::Accept},
    {SDL_CONTROLLER_BUTTON_B, ControllerAction::Back},
    {SDL_CONTROLLER_BUTTON_START, ControllerAction::Start},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, ControllerAction::PreviousPage},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, ControllerAction::NextPage},
};

// What one SDL event asks of the dialog, with the controllers opened and closed on the way.
std::string actionsOf(const SDL_Event &event, ControllerInput &input)
{
    const auto now = ControllerInput::Time::clock::now();
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED: // which: the device index
        if (sdl.openController(event.cdevice.which))
            input.added();
        return {};
    case SDL_CONTROLLERDEVICEREMOVED: // which: the instance id, from here on
        input.removed(event.cdevice.which);
        if (SDL_GameController *controller = sdl.controllerOf(event.cdevice.which))
            sdl.closeController(controller);
        return {};
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        for (const auto &[button, action] : kButtons) {
            if (button == event.cbutton.button)
                return input.button(event.cbutton.which, action,
                                    event.type == SDL_CONTROLLERBUTTONDOWN, now);
        }
        return {};
    case SDL_CONTROLLERAXISMOTION:
        if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX ||
            event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
            return input.stick(event.caxis.which, event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY,
                               event.caxis.value, now);
        return {};
    default:
        return {};
    }
}

} // namespace

bool startControllers()
{
    // No window of the helper's ever has the focus: without this SDL would hold events back.
    sdl.setHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    return sdl.initSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

std::string takeControllerActions(ControllerInput &input)
{
    std::string actions;
    SDL_Event event;
    while (sdl.pollEvent(&event))
        actions += actionsOf(event, input);
    return actions + input.repeat(ControllerInput::Time::clock::now());
}

SystemReport querySdlSystem()
{
    SystemReport report;
    // Without the library SDL cannot start: the same report as a failed SDL_Init.
    if (!loadSdl(sdl))
        return report;

    // SDL is a guest: leave SIGINT and SIGTERM to their default action and the screensaver
    // to the desktop.
    sdl.setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.setHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The query opens no window, so libdecor, which draws window frames on Wayland, has nothing
    // to do; unloaded, it also says nothing about its plugin folder.
    sdl.setHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");

    if (sdl.init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0)
        return report;
    report.initialised = true;

    const int joysticks = sdl.numJoysticks();
    for (int i = 0; i < joysticks; ++i) {
        const char *name = sdl.joystickNameForIndex(i);
        report.joystickNames.emplace_back(name ? name : "");
    }

    SDL_DisplayMode desktop;
    if (sdl.getDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
        report.desktopMode = DisplayMode{desktop.w, desktop.h};

    const int count = sdl.getNumDisplayModes(0);
    if (count < 0)
        return report;
    std::vector<DisplayMode> modes;
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (sdl.getDisplayMode(0, i, &mode) == 0)
            modes.push_back({mode.w, mode.h});
    }
    report.modes = std::move(modes);
    return report;
}

// A stand-in for libSDL2-2.0.so.0, put before the real one with LD_LIBRARY_PATH, so a test can
// make the launcher's probe helper hang or crash inside SDL, or play it a controller.
// FAKE_SDL_LOG names a file that gets the line "init" when SDL_Init is called, and "open N" and
// "close N" as game controllers are opened and closed. FAKE_SDL says what SDL_Init then does:
// "hang" (never returns) or "crash" (aborts).
// FAKE_SDL_SCRIPT names a script of controller events: SDL then starts, with FAKE_SDL_PADS
// controllers attached (none when unset), each named FAKE_SDL_PAD_NAME ("Fake Pad" when
// unset), three display modes (1280x800, 1024x768, 800x600) and a desktop of 1280x800, and
// SDL_PollEvent plays the script's lines in order:
//   add              a controller plugged in, the one the next lines are of
//   remove           that controller pulled out
//   press BUTTON     a button of the standard layout down: a b start up down left right lb rb
//   release BUTTON   ... up again; "click BUTTON" is both
//   axis AXIS VALUE  a stick moved: leftx lefty rightx
//   wait MS          the next line comes no sooner than MS later
//   await NAME       the next line waits for a file NAME beside the script
//   crash, hang      the bridge aborts, or never returns from SDL_PollEvent
// Only the calls the probe makes are here.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const char *env(const char *name)
{
    return std::getenv(name);
}

void log(const std::string &line)
{
    if (const char *path = env("FAKE_SDL_LOG")) {
        if (FILE *file = std::fopen(path, "a")) {
            std::fputs((line + "\n").c_str(), file);
            std::fclose(file);
        }
    }
}

int attachedAtStart()
{
    return env("FAKE_SDL_PADS") ? std::atoi(env("FAKE_SDL_PADS")) : 0;
}

double nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

void crash()
{
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::abort();
}

struct Script
{
    std::vector<std::string> lines;
    std::size_t next = 0;
    double notBefore = 0;
    std::string folder;
    int controllers = 0; // instance ids handed out so far
    int current = -1;    // the one the lines are of
};

Script &script()
{
    static Script script = [] {
        Script loaded;
        const std::string path = env("FAKE_SDL_SCRIPT");
        loaded.folder = path.substr(0, path.rfind('/') + 1);
        std::ifstream file(path);
        for (std::string line; std::getline(file, line);)
            loaded.lines.push_back(line);
        return loaded;
    }();
    return script;
}

const std::map<std::string, Uint8> kButtons = {
    {"a", SDL_CONTROLLER_BUTTON_A},
    {"b", SDL_CONTROLLER_BUTTON_B},
    {"start", SDL_CONTROLLER_BUTTON_START},
    {"up", SDL_CONTROLLER_BUTTON_DPAD_UP},
    {"down", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {"left", SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {"right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    {"lb", SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
    {"rb", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
};
const std::map<std::string, Uint8> kAxes = {
    {"leftx", SDL_CONTROLLER_AXIS_LEFTX},
    {"lefty", SDL_CONTROLLER_AXIS_LEFTY},
    {"rightx", SDL_CONTROLLER_AXIS_RIGHTX},
};

// Events waiting to be polled: the added events of the start, a click's release.
std::vector<SDL_Event> queued;

SDL_Event buttonEvent(Uint8 button, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    event.cbutton.which = script().current;
    event.cbutton.button = button;
    event.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return event;
}

SDL_Event deviceEvent(Uint32 type, int which)
{
    SDL_Event event{};
    event.type = type;
    event.cdevice.which = which;
    return event;
}

// The next line's event; false while the script waits or has ended.
bool playNext(SDL_Event &event)
{
    Script &s = script();
    while (s.next < s.lines.size()) {
        if (nowMs() < s.notBefore)
            return false;
        std::istringstream words(s.lines[s.next]);
        std::string verb, name;
        words >> verb >> name;
        if (verb == "await") {
            if (::access((s.folder + name).c_str(), F_OK) != 0)
                return false;
            ++s.next;
            continue;
        }
        ++s.next;
        if (verb == "wait") {
            s.notBefore = nowMs() + std::atof(name.c_str());
        } else if (verb == "add") {
            // Device index and instance id are the same here.
            s.current = s.controllers++;
            event = deviceEvent(SDL_CONTROLLERDEVICEADDED, s.current);
            return true;
        } else if (verb == "remove") {
            event = deviceEvent(SDL_CONTROLLERDEVICEREMOVED, s.current);
            return true;
        } else if ((verb == "press" || verb == "release" || verb == "click") &&
                   kButtons.count(name)) {
            event = buttonEvent(kButtons.at(name), verb != "release");
            if (verb == "click")
                queued.push_back(buttonEvent(kButtons.at(name), false));
            return true;
        } else if (verb == "axis" && kAxes.count(name)) {
            int value = 0;
            words >> value;
            event = SDL_Event{};
            event.type = SDL_CONTROLLERAXISMOTION;
            event.caxis.which = s.current;
            event.caxis.axis = kAxes.at(name);
            event.caxis.value = Sint16(value);
            return true;
        } else if (verb == "crash") {
            crash();
        } else if (verb == "hang") {
            for (;;)
                ::pause();
        }
    }
    return false;
}

// Stands for the controllers SDL would hand out.
SDL_GameController *handleOf(int instance)
{
    static char handles[16];
    return instance >= 0 && instance < 16
               ? reinterpret_cast<SDL_GameController *>(&handles[instance])
               : nullptr;
}

const int kModes[][2] = {{1280, 800}, {1024, 768}, {800, 600}};

bool scripted()
{
    return env("FAKE_SDL_SCRIPT") != nullptr;
}

} // namespace

extern "C" {

SDL_bool SDL_SetHint(const char *, const char *)
{
    return SDL_TRUE;
}

int SDL_Init(Uint32)
{
    log("init");
    const char *what = env("FAKE_SDL");
    if (what && std::strcmp(what, "hang") == 0) {
        for (;;)
            ::pause();
    }
    if (what && std::strcmp(what, "crash") == 0)
        crash();
    return scripted() ? 0 : -1;
}

int SDL_InitSubSystem(Uint32 flags)
{
    if (!scripted() || !(flags & SDL_INIT_GAMECONTROLLER))
        return -1;
    // As SDL does, an added event for each controller already there.
    for (int i = 0; i < attachedAtStart(); ++i) {
        script().current = script().controllers++;
        queued.push_back(deviceEvent(SDL_CONTROLLERDEVICEADDED, i));
    }
    return 0;
}

int SDL_PollEvent(SDL_Event *event)
{
    if (!queued.empty()) {
        *event = queued.front();
        queued.erase(queued.begin());
        return 1;
    }
    return playNext(*event) ? 1 : 0;
}

SDL_GameController *SDL_GameControllerOpen(int index)
{
    log("open " + std::to_string(index));
    return handleOf(index);
}

SDL_GameController *SDL_GameControllerFromInstanceID(SDL_JoystickID instance)
{
    return handleOf(instance);
}

void SDL_GameControllerClose(SDL_GameController *controller)
{
    for (int i = 0; i < 16; ++i) {
        if (handleOf(i) == controller)
            log("close " + std::to_string(i));
    }
}

int SDL_NumJoysticks()
{
    return scripted() ? attachedAtStart() : 0;
}

const char *SDL_JoystickNameForIndex(int)
{
    if (!scripted())
        return nullptr;
    const char *name = env("FAKE_SDL_PAD_NAME");
    return name ? name : "Fake Pad";
}

int SDL_GetNumDisplayModes(int)
{
    return scripted() ? int(std::size(kModes)) : -1;
}

int SDL_GetDisplayMode(int, int index, SDL_DisplayMode *mode)
{
    if (!scripted() || index < 0 || index >= int(std::size(kModes)))
        return -1;
    *mode = SDL_DisplayMode{};
    mode->w = kModes[index][0];
    mode->h = kModes[index][1];
    return 0;
}

int SDL_GetDesktopDisplayMode(int, SDL_DisplayMode *mode)
{
    if (!scripted())
        return -1;
    *mode = SDL_DisplayMode{};
    mode->w = 1280;
    mode->h = 800;
    return 0;
}
}

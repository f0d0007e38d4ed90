// SDL's start-up alone, step by step: loads the library and initialises the video and then
// the joystick subsystem, as SDL_Init does, and prints wall and CPU milliseconds of each step.
// It links neither SDL nor Qt, so that loading the library is part of what it measures.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>

namespace {

template <typename F> F symbol(void *library, const char *name)
{
    return reinterpret_cast<F>(dlsym(library, name));
}

struct Stamp
{
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
};

void printStep(const Stamp &from, const Stamp &to)
{
    std::printf("%.3f %.3f ",
                std::chrono::duration<double, std::milli>(to.wall - from.wall).count(),
                1000.0 * double(to.cpu - from.cpu) / CLOCKS_PER_SEC);
}

} // namespace

int main()
{
    const Stamp start;
    void *library = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return 1;
    const Stamp loaded;
    auto setHint = symbol<decltype(&SDL_SetHint)>(library, "SDL_SetHint");
    auto initSubSystem = symbol<decltype(&SDL_InitSubSystem)>(library, "SDL_InitSubSystem");
    if (!setHint || !initSubSystem)
        return 1;
    setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    setHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (initSubSystem(SDL_INIT_VIDEO) < 0)
        return 1;
    const Stamp video;
    if (initSubSystem(SDL_INIT_JOYSTICK) < 0)
        return 1;
    const Stamp joystick;
    printStep(start, loaded);
    printStep(loaded, video);
    printStep(video, joystick);
    std::printf("\n");
    return 0;
}

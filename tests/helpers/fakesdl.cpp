// A stand-in for libSDL2-2.0.so.0, put before the real one with LD_LIBRARY_PATH, so a test can
// make the launcher's probe child hang or crash inside SDL. FAKE_SDL_LOG names a file that gets
// the line "init" when SDL_Init is called; FAKE_SDL says what SDL_Init then does: "hang"
// (never returns) or "crash" (aborts). Only the calls the probe makes are here.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

extern "C" {

SDL_bool SDL_SetHint(const char *, const char *)
{
    return SDL_TRUE;
}

int SDL_Init(Uint32)
{
    if (const char *log = std::getenv("FAKE_SDL_LOG")) {
        if (FILE *file = std::fopen(log, "a")) {
            std::fputs("init\n", file);
            std::fclose(file);
        }
    }
    const char *what = std::getenv("FAKE_SDL");
    if (what && std::strcmp(what, "hang") == 0) {
        for (;;)
            ::pause();
    }
    if (what && std::strcmp(what, "crash") == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::abort();
    }
    return -1;
}

int SDL_NumJoysticks()
{
    return 0;
}

const char *SDL_JoystickNameForIndex(int)
{
    return nullptr;
}

int SDL_GetNumDisplayModes(int)
{
    return -1;
}

int SDL_GetDisplayMode(int, int, SDL_DisplayMode *)
{
    return -1;
}

int SDL_GetDesktopDisplayMode(int, SDL_DisplayMode *)
{
    return -1;
}
}

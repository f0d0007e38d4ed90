/*
 * Loads the SDL library at run time and asks it for its version, so this call needs no link to
 * SDL; a missing library or symbol gives "not found".
 */
#include "sdlversion.h"

#include <SDL.h>

#include <dlfcn.h>

namespace bench {

std::string sdlVersion()
{
    void *library = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    auto getVersion =
        library ? reinterpret_cast<decltype(&SDL_GetVersion)>(dlsym(library, "SDL_GetVersion"))
                : nullptr;
    if (!getVersion)
        return "not found";
    SDL_version version;
    getVersion(&version);
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.patch);
}

} // namespace bench

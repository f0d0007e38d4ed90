#pragma once

// What SDL reports, in types that need no toolkit: the probe's helper program links only the C
// and C++ runtimes, so that starting it costs the dialog next to nothing.
#include <optional>
#include <string>
#include <vector>

struct PlainMode
{
    int width = 0;
    int height = 0;
    bool operator==(const PlainMode &) const = default;
};

struct PlainSystemReport
{
    bool initialised = false;
    std::vector<std::string> joystickNames; // UTF-8, as SDL gives them
    // No value: SDL gave no mode list at all.
    std::optional<std::vector<PlainMode>> modes;
    std::optional<PlainMode> desktopMode;
    bool operator==(const PlainSystemReport &) const = default;
};

// Initialises SDL's video and joystick subsystems (left initialised) and reports what they
// see: joysticks and the fullscreen modes of display 0, in SDL's order. Without SDL's library
// the report is that of a failed SDL start.
PlainSystemReport queryPlainSdlSystem();

// Maps libSDL2 and its libraries ahead of the query, which otherwise does it first. False
// without the library.
bool preloadSdl();

// Frees what SDL keeps for the calling thread (its error text among them); SDL frees it by
// itself only for the threads it created. Does nothing where SDL was never loaded.
void forgetSdlThread();

#pragma once

// What the system probe learnt from SDL, as plain data: the probe's helper program, which links
// nothing but the C and C++ runtimes, makes it, and the rest of the launcher can be driven by
// any report.
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct DisplayMode
{
    int width = 0;
    int height = 0;
    friend bool operator==(const DisplayMode &, const DisplayMode &) = default;
};

struct SystemReport
{
    bool initialised = false;
    std::vector<std::string> joystickNames; // UTF-8, as SDL gives them
    // No value: SDL gave no mode list at all.
    std::optional<std::vector<DisplayMode>> modes;
    // The desktop's own mode on display 0, where SDL could tell it.
    std::optional<DisplayMode> desktopMode;
    friend bool operator==(const SystemReport &, const SystemReport &) = default;
};

// Where the dialog takes its report from: the probe's helper in the launcher, a fixed report
// in tests.
using SystemQuery = std::function<SystemReport()>;

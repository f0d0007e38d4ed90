#pragma once

#include <QList>
#include <QSize>
#include <QStringList>

#include <functional>
#include <optional>

// What the system probe learnt from SDL, as plain data, so the rest of the launcher can be
// driven by any report.
struct SystemReport
{
    bool initialised = false;
    QStringList joystickNames;
    // No value: SDL gave no mode list at all.
    std::optional<QList<QSize>> modes;
    // The desktop's own mode on display 0, where SDL could tell it.
    std::optional<QSize> desktopMode;
};

using SystemQuery = std::function<SystemReport()>;

// Initialises SDL's video and joystick subsystems (left initialised) and reports what they
// see: joysticks and the fullscreen modes of display 0, in SDL's order.
SystemReport querySdlSystem();

// Starts querySdlSystem on a thread of its own and returns a query that waits for its
// answer, so that SDL's start-up overlaps whatever the caller does meanwhile. Nothing else
// may use SDL until the answer is in. Start it only once the application object exists:
// SDL's video start-up sets and restores the process locale, which that object sets too.
SystemQuery startSdlSystemQuery();

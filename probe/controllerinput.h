#pragma once

// What a controller asks of the dialog, decided in the bridge (the probe's helper, kept after
// its report) and sent over the socket as one byte an action. A held direction repeats there
// as a held key does, so a bridge that stops, for whatever reason, leaves nothing held in the
// dialog.
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>

// Any other byte on the socket is no action.
enum class ControllerAction : char
{
    Up = 'u',
    Down = 'd',
    Left = 'l',
    Right = 'r',
    Accept = 'a', // the south button
    Back = 'b',   // the east button
    Start = 's',
    PreviousPage = '[',
    NextPage = ']',
};

class ControllerInput
{
public:
    using Time = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds kRepeatDelay{400};
    static constexpr std::chrono::milliseconds kRepeatInterval{100};
    // Half the stick's travel: a resting or drifting stick stays well inside it.
    static constexpr int kStickDeadZone = 16384;
    // How often the bridge looks at SDL: about once a frame while a controller is there, often
    // enough for the repeat; without one, only to see one plugged in, which spares a battery.
    static constexpr std::chrono::milliseconds kLook{16};
    static constexpr std::chrono::milliseconds kIdleLook{250};

    // A button of the standard layout pressed (down) or let go, on the controller of that
    // instance id; returns the actions to send now.
    std::string button(int controller, ControllerAction action, bool down, Time now);
    // The left stick's position along one axis, in SDL's range, where up and left are negative.
    std::string stick(int controller, bool vertical, int value, Time now);
    // A controller plugged in, and one pulled out: nothing of it stays held.
    void added() { ++attached; }
    void removed(int controller);
    // The held direction's repeat, when one is due by now: at most one, however late the call.
    std::string repeat(Time now);
    // When to look again.
    std::chrono::milliseconds look() const { return attached > 0 ? kLook : kIdleLook; }

private:
    struct Held
    {
        int controller;
        ControllerAction action;
        Time next;
    };
    std::optional<Held> held;
    // Per controller, the stick's direction along x and y: -1, 0 or 1.
    std::map<int, std::array<int, 2>> sticks;
    int attached = 0;
};

/*
 * Turns button and stick changes into action bytes and keeps a single held direction, shared by
 * all controllers, for repeating. Stick movement becomes direction presses and releases that take
 * the button path. The caller supplies the time and must keep calling repeat().
 */
#include "probe/controllerinput.h"

#include <algorithm>

namespace {

ControllerAction directionOf(bool vertical, int sign)
{
    if (vertical)
        return sign < 0 ? ControllerAction::Up : ControllerAction::Down;
    return sign < 0 ? ControllerAction::Left : ControllerAction::Right;
}

} // namespace

std::string ControllerInput::button(int controller, ControllerAction action, bool down, Time now)
{
    if (!down) {
        if (held && held->controller == controller && held->action == action)
            held.reset();
        return {};
    }
    // The latest direction pressed is the one that repeats, as with keys.
    if (action == ControllerAction::Up || action == ControllerAction::Down ||
        action == ControllerAction::Left || action == ControllerAction::Right)
        held = Held{controller, action, now + kRepeatDelay};
    return std::string(1, char(action));
}

std::string ControllerInput::stick(int controller, bool vertical, int value, Time now)
{
    const int sign = value <= -kStickDeadZone ? -1 : value >= kStickDeadZone ? 1 : 0;
    int &current = sticks[controller][vertical ? 1 : 0];
    if (sign == current)
        return {};
    // A swing from 20000 straight to -20000 skips the centre, so the old direction is let go
    // before the new one is pressed; a release returns no bytes to send.
    if (current != 0)
        button(controller, directionOf(vertical, current), false, now);
    current = sign;
    return sign == 0 ? std::string() : button(controller, directionOf(vertical, sign), true, now);
}

void ControllerInput::removed(int controller)
{
    attached = std::max(0, attached - 1);
    sticks.erase(controller);
    if (held && held->controller == controller)
        held.reset();
}

std::string ControllerInput::repeat(Time now)
{
    if (!held || now < held->next)
        return {};
    // Counted from now, not from the time that was due: a repeat due at 400 ms but taken at 950 ms
    // is next due at 1050 ms, without a burst.
    held->next = now + kRepeatInterval;
    return std::string(1, char(held->action));
}

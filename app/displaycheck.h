#pragma once

// Without a display it can open, QApplication ends the process by abort, after a page of Qt's
// words. While this guard lives, whatever Qt says is held back, and its fatal message becomes
// one line on standard error and exit status 1: that there is no display, what Qt was given
// (QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY) and, for a platform plugin Qt found but could not
// load, Qt's own reason, such as the library it lacks. release() ends that and writes the held
// messages to standard error, as Qt's own handler would have.
class PlatformFailureGuard
{
public:
    PlatformFailureGuard();
    ~PlatformFailureGuard();
    PlatformFailureGuard(const PlatformFailureGuard &) = delete;
    PlatformFailureGuard &operator=(const PlatformFailureGuard &) = delete;

    void release();

private:
    bool released = false;
};

#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct xcb_connection_t;

namespace bench {

// One Xvfb server at 1024x768 on the first free display, started for the whole benchmark and
// stopped with this object.
class XServer
{
public:
    XServer();
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool isRunning() const { return !display_.empty(); }
    // ":N"
    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A private D-Bus session bus, as a desktop session has one; stopped with this object.
class SessionBus
{
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    bool isRunning() const { return !address_.empty(); }
    const std::string &address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

struct Program
{
    std::string label;
    std::string path;
    std::string workDir;
    std::vector<std::string> args;
};

struct StartupSample
{
    bool ok = false;
    std::string error;
    double mappedMs = 0;  // exec to the MapNotify of the program's top-level window
    double paintedMs = 0; // exec to the first pixels of that window on the screen
    long hwmKiB = 0;      // VmHWM when the paint was seen
    // After the process ended: user and system time, and ru_maxrss, of it and of the children
    // it waited for.
    double cpuMs = 0;
    long maxRssKiB = 0;
};

// Watches the server's top-level windows and times programs from exec to first paint.
class PaintWatcher
{
public:
    explicit PaintWatcher(const std::string &display);
    ~PaintWatcher();
    PaintWatcher(const PaintWatcher &) = delete;
    PaintWatcher &operator=(const PaintWatcher &) = delete;

    bool isConnected() const { return connection_ != nullptr; }
    // Sets a variable of the programs' environment; an empty value removes it.
    void setVariable(const std::string &name, const std::string &value);
    enum class Ending
    {
        Terminate, // SIGTERM: the launcher ends without saving
        // WM_DELETE_WINDOW, as the close button, to each window the program maps until it
        // exits with status 0: a message box first if it shows one, then the dialog, which
        // saves as it closes.
        Close,
    };
    // Starts the program, waits for its first paint, ends it and collects it.
    StartupSample run(const Program &program, Ending ending = Ending::Terminate);

private:
    bool isOwnedBy(unsigned window, pid_t pid);
    void sendClose(unsigned window);

    xcb_connection_t *connection_ = nullptr;
    unsigned root_ = 0;
    unsigned pidAtom_ = 0;
    unsigned protocolsAtom_ = 0;
    unsigned deleteAtom_ = 0;
    std::vector<std::string> environment_;
};

} // namespace bench

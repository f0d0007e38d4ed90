/*
 * Times a program from outside: starts it on a private X server and session bus, watches for its
 * first window and first drawn pixel, then ends it and collects its memory and CPU use. XServer
 * and SessionBus each start a helper process, learn its address through a pipe and stop it when
 * destroyed. PaintWatcher keeps one X connection and the environment given to the children, so the
 * server must be up before it is built, and variables must be set before the run they are meant
 * for.
 */
#include "startup.h"

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace bench {

namespace {

// posix_spawn's argument and environment vectors, pointing into strings that outlive them.
struct SpawnVectors
{
    // The words are complete before any pointer is taken, because growing the vector would move
    // the strings and leave argv dangling. The environment is only pointed into, so it must stay
    // unchanged until the spawn is done.
    SpawnVectors(const Program &program, std::vector<std::string> &environment)
        : words{program.path}
    {
        words.insert(words.end(), program.args.begin(), program.args.end());
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        for (std::string &variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
    }
    std::vector<std::string> words;
    std::vector<char *> argv;
    std::vector<char *> envp;
};

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// xcb allocates replies with malloc, hence free as the deleter; a null reply is held as null and
// never freed.
template <typename T> Reply<T> owned(T *reply)
{
    return Reply<T>(reply, &std::free);
}

// Turns a line such as "VmHWM:   51200 kB" into 51200. A process that is gone or a field that is
// absent gives 0.
long statusField(pid_t pid, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return 0;
}

// True once the child has ended; it is left to be collected.
bool hasEnded(pid_t pid)
{
    // With WNOHANG, waitid also returns 0 when nothing has ended, so the zeroed si_pid tells the
    // two cases apart. WNOWAIT keeps the ended child for the wait4 that reads its usage.
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

void killAndReap(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Starts program with its output on /dev/null except for the line it writes to a pipe given as
// "<flag><fd>", and returns that line (empty when none came within ten seconds).
std::string startAndReadLine(pid_t &pid, const char *program, const std::vector<std::string> &args,
                             const std::string &flag)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid = fork();
    if (pid == 0) {
        // The write end stays open across exec, and its number is passed on: descriptor 4 with the
        // flag "--print-address=" gives "--print-address=4", with an empty flag just "4".
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(flag + std::to_string(fds[1]));
        std::vector<char *> argv;
        for (std::string &arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execvp(program, argv.data());
        // Reached only when exec failed. _exit skips the exit handlers and output buffers copied
        // from the parent.
        _exit(127);
    }
    // With the parent's copy closed, a child that dies without writing gives end of file here
    // instead of a full wait.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return {};
    }
    std::string line;
    pollfd readable{fds[0], POLLIN, 0};
    // Each byte gets its own wait of up to ten seconds; a newline, end of file or timeout ends the
    // loop, and what was read so far is returned.
    while (poll(&readable, 1, 10000) == 1) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    close(fds[0]);
    return line;
}

void stop(pid_t pid)
{
    // A failed fork leaves -1, and kill with -1 would signal every process this user may signal.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

} // namespace

XServer::XServer()
{
    // A black root makes "any pixel that is not black" mean "the client has drawn".
    const std::string number = startAndReadLine(
        pid_, "Xvfb",
        {"-screen", "0", "1024x768x24", "-br", "-nolisten", "tcp", "-noreset", "-displayfd"}, "");
    // Xvfb picks a free display and reports its number, so "99" becomes ":99".
    if (!number.empty())
        display_ = ":" + number;
}

XServer::~XServer()
{
    stop(pid_);
}

SessionBus::SessionBus()
{
    address_ = startAndReadLine(pid_, "dbus-daemon", {"--session", "--nofork"}, "--print-address=");
}

SessionBus::~SessionBus()
{
    stop(pid_);
}

PaintWatcher::PaintWatcher(const std::string &display)
{
    // xcb_connect returns an object even on failure, which must still be disconnected. connection_
    // is set only after the check, and run tests it first.
    xcb_connection_t *connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Top-level windows are the root's children: their MapNotify reaches us from here.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // This request is only queued; waiting for the atom replies below flushes it, so the mask is
    // in place before a program starts.
    xcb_change_window_attributes(connection, root_, XCB_CW_EVENT_MASK, &mask);
    auto intern = [connection](const std::string &name) {
        auto atom = owned(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str()),
            nullptr));
        return atom ? atom->atom : 0u;
    };
    pidAtom_ = intern("_NET_WM_PID");
    protocolsAtom_ = intern("WM_PROTOCOLS");
    deleteAtom_ = intern("WM_DELETE_WINDOW");

    // The programs see this server and nothing that would steer them elsewhere.
    for (char **entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        bool drop = false;
        for (const char *name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",
                                 "SDL_VIDEODRIVER=", "XAUTHORITY="}) {
            // The "=" is part of each prefix, so a variable whose name merely begins with DISPLAY
            // is kept.
            drop = drop || variable.compare(0, std::strlen(name), name) == 0;
        }
        if (!drop)
            environment_.push_back(variable);
    }
    environment_.push_back("DISPLAY=" + display);
}

// Replaces the variable for later runs; an empty value removes it.
void PaintWatcher::setVariable(const std::string &name, const std::string &value)
{
    const std::string prefix = name + "=";
    std::erase_if(environment_, [&prefix](const std::string &variable) {
        return variable.compare(0, prefix.size(), prefix) == 0;
    });
    if (!value.empty())
        environment_.push_back(prefix + value);
}

PaintWatcher::~PaintWatcher()
{
    if (connection_)
        xcb_disconnect(connection_);
}

// Once the spawn has succeeded, every return path has reaped the child, so no run leaves a process
// behind for the next one.
StartupSample PaintWatcher::run(const Program &program, Ending ending)
{
    StartupSample sample;
    if (!connection_) {
        sample.error = "no X connection";
        return sample;
    }
    // Drops events left over from an earlier run.
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection_))
        std::free(event);

    // Built before the clock starts, so copying the strings is not timed.
    SpawnVectors vectors(program, environment_);
    const std::string &path = program.path;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child changes directory before it executes the program, so a relative program path would
    // be looked up from workDir.
    posix_spawn_file_actions_addchdir_np(&actions, program.workDir.c_str());
    // Qt's start-up notes would only cost the driver time to read them.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // Taken right before the spawn, so process creation counts towards the figures.
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    // posix_spawn returns the error number itself and does not report through errno.
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, vectors.argv.data(),
                                    vectors.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        sample.error = std::string("cannot start: ") + std::strerror(spawned);
        return sample;
    }

    xcb_window_t window = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    bool painted = false;
    while (!painted) {
        if (msSince(start) > 20000) {
            sample.error = "no paint within 20 s";
            killAndReap(pid);
            return sample;
        }
        int status = 0;
        // This waitpid has already collected the child, so there is nothing left to kill.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            sample.error = "ended before its first paint";
            return sample;
        }
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
            // The mask removes the top bit, which marks events sent by another client. Only the
            // first window owned by the child is followed.
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && window == 0) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (isOwnedBy(map->window, pid)) {
                    sample.mappedMs = msSince(start);
                    // If the window has already gone there is no geometry; window stays 0, and the
                    // next one mapped is tried and sets mappedMs anew.
                    auto geometry = owned(xcb_get_geometry_reply(
                        connection_, xcb_get_geometry(connection_, map->window), nullptr));
                    if (geometry) {
                        window = map->window;
                        width = geometry->width;
                        height = geometry->height;
                    }
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection_)) {
            sample.error = "X connection lost";
            killAndReap(pid);
            return sample;
        }
        if (window == 0) {
            // Wakes on an X event, or after 5 ms so that the time limit and the child's end are
            // still checked.
            pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&readable, 1, 5);
            continue;
        }
        // The window has no background of its own (Qt's windows have none), so until the
        // client draws, the screen there stays the black root. One row near the bottom is
        // plain dialog background and small to fetch.
        const int16_t row = int16_t(height > 8 ? height - 4 : height / 2);
        // A 600 pixel high window is read at row 596. No image comes back while the window cannot
        // be read, and the loop then tries again.
        auto image = owned(xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, row, width, 1, ~0u),
            nullptr));
        if (image) {
            const uint8_t *data = xcb_get_image_data(image.get());
            const int length = xcb_get_image_data_length(image.get());
            for (int i = 0; i < length && !painted; ++i)
                painted = data[i] != 0;
        }
        if (painted)
            sample.paintedMs = msSince(start);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    // Must be read while the process lives, since the memory fields vanish from its status when it
    // exits.
    sample.hwmKiB = statusField(pid, "VmHWM");
    if (ending == Ending::Close) {
        sendClose(window);
        // Up to 10000 waits of a millisecond, about ten seconds or a little more.
        for (int waited = 0; waited < 10000 && !hasEnded(pid); ++waited) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                // A window the program opens while closing, such as a message box, is closed too,
                // or it would hold up the exit.
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && isOwnedBy(map->window, pid))
                    sendClose(map->window);
                std::free(event);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        kill(pid, SIGTERM);
    }
    int status = 0;
    rusage usage{};
    // Checked again so that the wait4 below cannot block on a program that ignored the close.
    if (ending == Ending::Close && !hasEnded(pid)) {
        sample.error = "did not end when its window was closed";
        killAndReap(pid);
        return sample;
    }
    // wait4 reports this child's usage alone, not a sum over all children so far.
    wait4(pid, &status, 0, &usage);
    // User and system time together: 1.2 s and 0.3 s give 1000 + 500 = 1500 ms.
    sample.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    sample.maxRssKiB = usage.ru_maxrss;
    if (ending == Ending::Close && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        sample.error = "did not exit with status 0 after its window was closed";
        return sample;
    }
    // A program that handles SIGTERM and exits by itself fails here, as its own shutdown work
    // would be in the CPU figure.
    if (ending == Ending::Terminate && (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM)) {
        sample.error = "did not end by SIGTERM's default action";
        return sample;
    }
    sample.ok = true;
    return sample;
}

bool PaintWatcher::isOwnedBy(unsigned window, pid_t pid)
{
    auto property = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    // One 32-bit value is 4 bytes long; a window without the property has length 0 and counts as
    // not owned.
    return property && xcb_get_property_value_length(property.get()) == 4 &&
           *static_cast<uint32_t *>(xcb_get_property_value(property.get())) == uint32_t(pid);
}

void PaintWatcher::sendClose(unsigned window)
{
    // What a window's close button does: the window manager's WM_DELETE_WINDOW.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocolsAtom_;
    message.data.data32[0] = deleteAtom_;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&message));
    // No reply is awaited here, so without the flush the message could stay in the output buffer.
    xcb_flush(connection_);
}

} // namespace bench

// The probe's helper, from start to reaping:
//
// 1. The constructor starts gamestarter-probe with the launcher's process id as its one
//    argument and its end of a socket pair as standard input, in an environment that leaves
//    the desktop's locale, compose table and buses aside (SDL's X11 start would parse the
//    whole compose table and connect to the buses, which the report needs none of). A spawned
//    program, unlike a fork, costs the launcher no copy of its memory.
// 2. The helper ties its life to the launcher's (killed when the launcher ends, whichever way),
//    runs the SDL query at once and writes the encoded report to the socket. It then stays as
//    the controller bridge: one byte per controller action on the same socket
//    (controllerinput.h).
// 3. answer(), at the dialog's probe step, reads until the report's end line is in, the
//    helper closes its end or the timeout, counted from the helper's start, has passed. Only
//    one whole report that decodes is an answer; without one, the helper is killed, whatever it
//    is doing, and reaped.
// 4. With one, the helper goes on as the bridge, read by the dialog's side, until this object
//    goes: then it is killed and reaped too. A bridge that crashes or hangs costs the
//    controller only.
#include "probe/probechild.h"

#include "probe/reportwire.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long a killed helper may take to die before the dialog stops waiting for it. One stuck
// in the kernel is left to be reaped later rather than freeze the dialog.
constexpr int kReapMs = 1000;

// SIGCHLD ignored by whoever started the launcher stays ignored across exec, and the kernel
// then reaps the helper by itself: its process id could be another process's by the time it
// is killed.
void takeBackChildExits()
{
    struct sigaction current = {};
    if (::sigaction(SIGCHLD, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == SIG_IGN)
        std::signal(SIGCHLD, SIG_DFL);
}

// This process's environment with the helper's own settings in place of the desktop's;
// libdbus refuses these bus addresses at once. Its entries point into environ and own.
std::vector<char *> helperEnvironment()
{
    static char own[][40] = {
        "LC_ALL=C", "XCOMPOSEFILE=/dev/null",
        "DBUS_SESSION_BUS_ADDRESS=disabled:", "DBUS_SYSTEM_BUS_ADDRESS=disabled:"};
    const auto nameOf = [](const char *entry) {
        return std::string_view(entry, std::strcspn(entry, "="));
    };
    std::vector<char *> environment;
    for (char **entry = environ; *entry; ++entry) {
        if (std::none_of(std::begin(own), std::end(own),
                         [&](const char *o) { return nameOf(o) == nameOf(*entry); }))
            environment.push_back(*entry);
    }
    environment.insert(environment.end(), std::begin(own), std::end(own));
    environment.push_back(nullptr);
    return environment;
}

void killAndReap(pid_t pid)
{
    ::kill(pid, SIGKILL);
    // A look every millisecond: a killed helper is gone within one or two.
    for (int waited = 0; ::waitpid(pid, nullptr, WNOHANG) == 0 && waited < kReapMs; ++waited)
        ::usleep(1000);
}

std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

ProbeChild::ProbeChild(const std::string &helper, std::chrono::milliseconds timeout)
    : deadline(Clock::now() + timeout)
{
    takeBackChildExits();
    // The info page then says that SDL cannot start, as the player saw it; standard error names
    // the program that is missing, for whoever looks into why.
    if (helper.empty()) {
        std::fprintf(stderr,
                     "gamestarter: no gamestarter-probe beside the launcher or at %s: "
                     "the display's modes and the joysticks are not listed\n",
                     GAMESTARTER_PROBE_INSTALLED);
        return;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    std::vector<char *> envp = helperEnvironment();
    std::string program = helper;
    std::string parent = std::to_string(::getpid());
    char *const argv[] = {program.data(), parent.data(), nullptr};
    posix_spawn_file_actions_t actions;
    pid_t started = -1;
    int error = ENOMEM;
    if (posix_spawn_file_actions_init(&actions) == 0) {
        // Its end of the socket as standard input: dup2 clears close-on-exec on the copy.
        error = posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
        if (error == 0)
            error = posix_spawn(&started, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
    }
    ::close(fds[1]);
    if (error != 0) {
        std::fprintf(stderr, "gamestarter: cannot start %s: %s\n", program.c_str(),
                     std::strerror(error));
        ::close(fds[0]);
        return;
    }
    pid = started;
    channel = fds[0];
}

ProbeChild::~ProbeChild()
{
    finish();
}

SystemReport ProbeChild::answer()
{
    if (!answered) {
        answered = true;
        const std::optional<SystemReport> decoded = reportwire::decode(receive());
        report = decoded.value_or(SystemReport{});
        if (!decoded)
            finish();
    }
    return report;
}

std::string ProbeChild::receive()
{
    std::string bytes;
    if (channel < 0)
        return bytes;
    while (bytes.size() < reportwire::kMaxBytes) {
        // Past the deadline, what is already there is still taken.
        const auto left = std::max<std::int64_t>(
            0,
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        pollfd fd{channel, POLLIN, 0};
        const int ready = ::poll(&fd, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        // A look before taking: the controller's bytes after the end line stay on the socket.
        char buffer[4096];
        const ssize_t n =
            ::recv(channel, buffer, std::min(sizeof buffer, reportwire::kMaxBytes - bytes.size()),
                   MSG_PEEK);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // the helper closed its end before the whole report
            break;
        const std::size_t had = bytes.size();
        bytes.append(buffer, std::size_t(n));
        const std::optional<std::size_t> length = reportwire::lengthIn(bytes);
        const std::size_t take = length ? *length - had : std::size_t(n);
        if (::recv(channel, buffer, take, MSG_WAITALL) != ssize_t(take))
            break;
        if (length) {
            bytes.resize(*length);
            break;
        }
    }
    return bytes;
}

void ProbeChild::finish()
{
    if (channel >= 0) {
        ::close(channel);
        channel = -1;
    }
    if (pid > 0) {
        killAndReap(pid);
        pid = 0;
    }
}

std::string ProbeChild::helperIn(const std::string &exeDir, const std::string &installed)
{
    for (const std::string &path :
         {exeDir.empty() ? exeDir : exeDir + "/gamestarter-probe", installed})
        if (!path.empty() && ::access(path.c_str(), X_OK) == 0)
            return path;
    return {};
}

std::string ProbeChild::helperPath()
{
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    return helperIn(length > 0 ? directoryOf(std::string(exe, std::size_t(length))) : "",
                    GAMESTARTER_PROBE_INSTALLED);
}

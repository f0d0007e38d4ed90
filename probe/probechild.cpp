// The probe's child, from fork to reaping:
//
// 1. The constructor forks while the launcher has one thread and no toolkit state, and keeps
//    its end of a socket pair. The child ties its life to the launcher's (killed when the
//    launcher ends, whichever way), leaves the desktop's locale, compose table and buses
//    aside, and waits for one byte on the socket.
// 2. release() sends that byte once the application object stands: SDL's start talks to the X
//    server, which would otherwise slow the toolkit's own set-up.
// 3. The child runs its work (the SDL query), writes the encoded report to the socket and
//    ends without running exit handlers, which belong to the launcher's copy of the process.
// 4. answer() reads until the header's announced length is in, the child closes its end or
//    the timeout passes. Then the child is killed, whatever it is doing, and reaped; only one
//    whole report that decodes is an answer.
#include "probe/probechild.h"

#include "probe/reportwire.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How long a killed child may take to die before the dialog stops waiting for it. One stuck in
// the kernel is left to be reaped later rather than freeze the dialog.
constexpr int kReapMs = 1000;

// SIGCHLD ignored by whoever started the launcher stays ignored across exec, and the kernel
// then reaps the child by itself: its process id could be another process's by the time it
// is killed.
void takeBackChildExits()
{
    struct sigaction current = {};
    if (::sigaction(SIGCHLD, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == SIG_IGN)
        std::signal(SIGCHLD, SIG_DFL);
}

// Killed with the launcher; a launcher already gone before the request took effect is seen
// here. SDL's X11 start parses the locale's whole compose table and connects to the desktop's
// buses (or autolaunches one): the report needs none of it, and libdbus refuses these
// addresses at once.
bool enterChild(pid_t parent)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        return false;
    ::setenv("LC_ALL", "C", 1);
    std::setlocale(LC_ALL, "C");
    ::setenv("XCOMPOSEFILE", "/dev/null", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "disabled:", 1);
    return true;
}

bool waitForRelease(int channel)
{
    char byte = 0;
    ssize_t got = 0;
    while ((got = ::read(channel, &byte, 1)) < 0 && errno == EINTR) {
    }
    return got == 1;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

[[noreturn]] void runChild(int channel, pid_t parent, const ProbeChild::Work &work)
{
    if (!enterChild(parent) || !waitForRelease(channel))
        ::_exit(1);
    ::_exit(writeAll(channel, work()) ? 0 : 1);
}

void killAndReap(pid_t pid)
{
    ::kill(pid, SIGKILL);
    // Readable once the process has ended; where the kernel has no such descriptor, a look
    // every millisecond.
    const int ended = int(::syscall(SYS_pidfd_open, pid, 0));
    if (ended >= 0) {
        pollfd fd{ended, POLLIN, 0};
        while (::poll(&fd, 1, kReapMs) < 0 && errno == EINTR) {
        }
        ::close(ended);
    }
    for (int waited = 0; ::waitpid(pid, nullptr, WNOHANG) == 0 && waited < kReapMs; ++waited)
        ::usleep(1000);
}

} // namespace

ProbeChild::ProbeChild(const Work &work, std::chrono::milliseconds timeout) : timeout(timeout)
{
    takeBackChildExits();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    const pid_t parent = ::getpid();
    const pid_t forked = ::fork();
    if (forked == 0) {
        ::close(fds[0]);
        runChild(fds[1], parent, work);
    }
    ::close(fds[1]);
    if (forked < 0) {
        ::close(fds[0]);
        return;
    }
    pid = forked;
    channel = fds[0];
}

ProbeChild::~ProbeChild()
{
    finish();
}

void ProbeChild::release()
{
    if (released || channel < 0)
        return;
    released = true;
    // A child that is gone must not raise SIGPIPE here: its answer tells.
    (void)::send(channel, "r", 1, MSG_NOSIGNAL);
}

SystemReport ProbeChild::answer()
{
    if (!report) {
        release();
        report = reportwire::decode(receive()).value_or(SystemReport{});
        finish();
    }
    return *report;
}

QByteArray ProbeChild::receive()
{
    QByteArray bytes;
    if (channel < 0)
        return bytes;
    const Clock::time_point deadline = Clock::now() + timeout;
    qsizetype wanted = reportwire::kHeaderBytes;
    while (bytes.size() < wanted) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd fd{channel, POLLIN, 0};
        const int ready = ::poll(&fd, 1, int(left) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(channel, buffer,
                                 size_t(std::min<qsizetype>(sizeof buffer, wanted - bytes.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // the child closed its end before the whole report
            break;
        bytes.append(buffer, n);
        if (bytes.size() == reportwire::kHeaderBytes) {
            wanted = reportwire::totalLength(bytes);
            if (wanted < 0) // not one of our reports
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

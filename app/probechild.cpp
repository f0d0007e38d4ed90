#include "app/probechild.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace probechild {

namespace {

constexpr int kUnknownCpu = -1;

// The released child may still be woken on the processor the parent goes on building the
// dialog on. Until the scheduler splits them the two share it, which slowed the first paint.
void leaveCpu(int cpu)
{
    if (cpu < 0 || cpu >= CPU_SETSIZE)
        return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || !CPU_ISSET(cpu, &allowed) ||
        CPU_COUNT(&allowed) < 2)
        return;
    CPU_CLR(cpu, &allowed);
    ::sched_setaffinity(0, sizeof allowed, &allowed);
}

} // namespace

bool enter(pid_t parent)
{
    // Killed with the launcher, whichever way it ends; a parent already gone before the
    // request took effect is seen here.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        return false;
    // SDL's X11 start takes the locale from the environment and parses its whole Compose
    // table; the report does not depend on it.
    ::setenv("LC_ALL", "C", 1);
    std::setlocale(LC_ALL, "C");
    // Even the C locale's table is read, twice, for an input method the probe never uses:
    // a third of SDL's video start after the release. An empty one costs nothing.
    ::setenv("XCOMPOSEFILE", "/dev/null", 1);
    // Nor does it need the desktop's buses, which SDL's start connects to (for input
    // methods) beside the GUI's own connection, or, with no session bus, forks to autolaunch
    // one. libdbus refuses these addresses at once.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "disabled:", 1);
    return true;
}

bool runAtIdlePriority()
{
    const sched_param none{};
    return ::sched_setscheduler(0, SCHED_IDLE, &none) == 0;
}

sigset_t maskBlockingRelease()
{
    sigset_t mask;
    ::sigemptyset(&mask);
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    ::sigaddset(&mask, kReleaseSignal);
    return mask;
}

void release(pid_t child)
{
    const int cpu = ::sched_getcpu();
    sigval where{};
    where.sival_int = cpu >= 0 ? cpu : kUnknownCpu;
    ::sigqueue(child, kReleaseSignal, where);
}

bool waitForRelease(pid_t parent)
{
    sigset_t release;
    ::sigemptyset(&release);
    ::sigaddset(&release, kReleaseSignal);
    for (;;) {
        siginfo_t info{};
        if (::sigwaitinfo(&release, &info) == kReleaseSignal) {
            if (info.si_pid != parent)
                continue;
            leaveCpu(info.si_code == SI_QUEUE ? info.si_value.sival_int : kUnknownCpu);
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += std::size_t(n);
    }
    return true;
}

} // namespace probechild

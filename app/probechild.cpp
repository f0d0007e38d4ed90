#include "app/probechild.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>

#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace probechild {

namespace {

constexpr unsigned char kUnknownCpu = 255;

// The release wakes the child on the processor of the parent that sent it (the kernel takes
// the sender for one about to wait), and the parent goes on building the dialog there. Until
// the scheduler splits them the two share it, which slowed the first paint.
void leaveCpu(unsigned char cpu)
{
    if (cpu == kUnknownCpu)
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

char releaseByte()
{
    const int cpu = ::sched_getcpu();
    return char(cpu >= 0 && cpu < kUnknownCpu ? cpu : kUnknownCpu);
}

bool waitForRelease(int channel)
{
    for (;;) {
        unsigned char cpu = 0;
        const ssize_t n = ::read(channel, &cpu, 1);
        if (n == 1) {
            leaveCpu(cpu);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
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

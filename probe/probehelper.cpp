// gamestarter-probe: the launcher's SDL query in a process of its own, then its controller
// bridge (probechild.cpp tells the sequence). The launcher starts it with its own process id as
// the one argument and a socket as standard input. Run any other way, it ends at once with
// status 1.
#include "probe/controllerinput.h"
#include "probe/reportwire.h"
#include "probe/sdlquery.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const std::string &bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += std::size_t(n);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Below the dialog: on a small machine SDL's start would otherwise take the CPU from the
    // dialog the player is already using.
    ::setpriority(PRIO_PROCESS, 0, 10);
    if (argc != 2)
        return 1;
    char *end = nullptr;
    errno = 0;
    const long parent = std::strtol(argv[1], &end, 10);
    if (errno != 0 || end == argv[1] || *end != '\0' || parent < 1 || pid_t(parent) != parent)
        return 1;
    // Killed with the launcher; a launcher already gone before the request took effect, or a
    // process that is not our parent, is seen here.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != pid_t(parent))
        return 1;
    const SystemReport report = querySdlSystem();
    if (!writeAll(STDIN_FILENO, reportwire::encode(report)))
        ::_exit(1);
    // Then the controller bridge, until a write fails: the launcher kills it as it ends, or is
    // gone and the kernel has done it.
    ControllerInput input;
    if (report.initialised && startControllers()) {
        while (writeAll(STDIN_FILENO, takeControllerActions(input)))
            std::this_thread::sleep_for(input.look());
    }
    // SDL stays initialised, and its exit handlers are not ours to run.
    ::_exit(0);
}

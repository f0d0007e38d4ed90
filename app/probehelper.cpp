// gamestarter-probe: the launcher's SDL query in a process of its own. The launcher starts it
// with its own process id as the first argument, a socket as standard input and its release
// signal blocked; the program waits for that signal from the launcher, runs the query and
// sends the report through the socket. With --idle as the second argument it runs at idle priority,
// so that it never takes a processor from the launcher's dialog or the processes that dialog waits
// on. Run any other way, it ends at once with status 1.
#include "app/plainreport.h"
#include "app/plainwire.h"
#include "app/probechild.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3)
        return 1;
    const bool idle = argc == 3;
    if (idle && std::strcmp(argv[2], "--idle") != 0)
        return 1;
    char *end = nullptr;
    errno = 0;
    const long parent = std::strtol(argv[1], &end, 10);
    if (errno != 0 || end == argv[1] || *end != '\0' || parent < 1 || pid_t(parent) != parent)
        return 1;
    constexpr int channel = STDIN_FILENO;
    if (idle)
        probechild::runAtIdlePriority();
    if (!probechild::enter(pid_t(parent)))
        ::_exit(1);
    // Mapping SDL's libraries is most of its start and asks nothing of the X server: it is
    // done while the launcher sets up its toolkit, which spends much of that time waiting on
    // the server. Only SDL's own start, which talks to the server, waits for the release.
    preloadSdl();
    if (!probechild::waitForRelease(pid_t(parent)))
        ::_exit(1);
    const std::string report = reportwire::encodePlain(queryPlainSdlSystem());
    // SDL stays initialised, and its exit handlers are not ours to run.
    ::_exit(probechild::writeAll(channel, report.data(), report.size()) ? 0 : 1);
}

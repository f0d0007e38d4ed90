// gamestarter-probe: the launcher's SDL query in a process of its own. The launcher starts it
// with its own process id as the one argument and a socket as standard input; the program
// waits for the launcher's release on that socket, runs the query and sends the report back
// the same way. Run any other way, it ends at once with status 1.
#include "app/plainwire.h"
#include "app/probechild.h"

#include <cerrno>
#include <cstdlib>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 1;
    char *end = nullptr;
    errno = 0;
    const long parent = std::strtol(argv[1], &end, 10);
    if (errno != 0 || end == argv[1] || *end != '\0' || parent < 1 || pid_t(parent) != parent)
        return 1;
    constexpr int channel = STDIN_FILENO;
    if (!probechild::enter(pid_t(parent)) || !probechild::waitForRelease(channel))
        ::_exit(1);
    const std::string report = reportwire::encodePlain(queryPlainSdlSystem());
    // SDL stays initialised, and its exit handlers are not ours to run.
    ::_exit(probechild::writeAll(channel, report.data(), report.size()) ? 0 : 1);
}

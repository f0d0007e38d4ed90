/*
 * Gathers the facts that identify the machine from /proc, /etc/os-release, system calls, short
 * shell commands and the Qt and SDL libraries. The two text helpers answer "unknown" instead of
 * failing, so describeMachine can still build its table where a source is absent. The load average
 * is a separate call that shares no state with it.
 */
#include "machine.h"

#include "sdlversion.h"

#include <QtGlobal>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace bench {

namespace {

// The value of the first "key: value" (or key=value) line that starts with key.
std::string fieldOf(const char *path, const std::string &key, char separator)
{
    // A file that cannot be opened yields no lines and so ends in "unknown", like a missing key.
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        const std::size_t at = line.find(separator);
        if (at == std::string::npos)
            continue;
        std::string value = line.substr(at + 1);
        // Strips blanks and quotes at both ends: PRETTY_NAME="Debian" gives Debian.
        value.erase(0, value.find_first_not_of(" \t\""));
        value.erase(value.find_last_not_of(" \t\"") + 1);
        return value;
    }
    return "unknown";
}

// Reads at most 255 characters of the command's first line; no output gives "unknown".
std::string firstLineOf(const char *command)
{
    std::string line;
    if (FILE *pipe = popen(command, "r")) {
        std::array<char, 256> buffer{};
        if (std::fgets(buffer.data(), int(buffer.size()), pipe))
            line = buffer.data();
        pclose(pipe);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line.empty() ? "unknown" : line;
}

} // namespace

std::vector<std::pair<std::string, std::string>> describeMachine()
{
    std::vector<std::pair<std::string, std::string>> facts;
    facts.emplace_back("CPU", fieldOf("/proc/cpuinfo", "model name", ':'));
    facts.emplace_back("Cores (online)", std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
    // strtol stops at the unit, so "16384000 kB" becomes 16384000 and prints as 15.6 GiB;
    // "unknown" becomes 0.
    const long memKiB = std::strtol(fieldOf("/proc/meminfo", "MemTotal", ':').c_str(), nullptr, 10);
    char memory[64];
    std::snprintf(memory, sizeof memory, "%.1f GiB", double(memKiB) / (1024.0 * 1024.0));
    facts.emplace_back("RAM", memory);
    utsname system{};
    uname(&system);
    facts.emplace_back("OS", fieldOf("/etc/os-release", "PRETTY_NAME", '=') + ", kernel " +
                                 system.release + " " + system.machine);
    const std::string virt = firstLineOf("systemd-detect-virt 2>/dev/null");
    // The row is left out when the command is missing or prints nothing.
    if (virt != "unknown")
        facts.emplace_back("Virtualisation", virt);
    // qVersion is the library loaded now, QT_VERSION_STR the headers compiled against; the two can
    // differ.
    facts.emplace_back("Qt", std::string(qVersion()) + " (built with " QT_VERSION_STR ")");
    facts.emplace_back("SDL", sdlVersion());
    facts.emplace_back("X server",
                       "Xvfb " + firstLineOf("dpkg-query -W -f '${Version}' xvfb 2>/dev/null"));
    facts.emplace_back("Compiler", __VERSION__);
    std::array<char, 64> date{};
    const std::time_t now = std::time(nullptr);
    std::strftime(date.data(), date.size(), "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    facts.emplace_back("Date", date.data());
    return facts;
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

} // namespace bench

#include "app/workingfolder.h"

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

std::string chooseWorkingFolder(const std::string &current, const FolderFacts &executable)
{
    if (executable.hasConfig && !executable.path.empty())
        return executable.path;
    return current;
}

namespace {

bool holdsConfig(const std::string &folder)
{
    struct stat status;
    return ::stat((folder + "/config.xml").c_str(), &status) == 0;
}

} // namespace

void enterWorkingFolder()
{
    std::string current;
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer))
        current = buffer;

    FolderFacts executable;
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) {
        const std::string exe(buffer, std::size_t(length));
        const std::size_t slash = exe.rfind('/');
        if (slash != std::string::npos) {
            executable.path = slash == 0 ? std::string("/") : exe.substr(0, slash);
            executable.hasConfig = holdsConfig(executable.path);
        }
    }

    const std::string chosen = chooseWorkingFolder(current, executable);
    if (chosen.empty() || chosen == current)
        return;
    // A folder that cannot be entered leaves the launcher where it was, without a config.xml.
    if (::chdir(chosen.c_str()) != 0)
        return;
}

#include "app/workingfolder.h"

#include <filesystem>
#include <system_error>

std::string chooseWorkingFolder(const std::string &current, const FolderFacts &executable)
{
    if (executable.hasConfig && !executable.path.empty())
        return executable.path;
    return current;
}

void enterWorkingFolder()
{
    namespace fs = std::filesystem;
    // Each step that fails leaves what it would have found empty, and the launcher where it was.
    std::error_code error;
    const std::string current = fs::current_path(error);
    FolderFacts executable;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (!error && exe.has_parent_path()) {
        executable.path = exe.parent_path();
        executable.hasConfig = fs::exists(exe.parent_path() / "config.xml", error);
    }
    const std::string chosen = chooseWorkingFolder(current, executable);
    // A folder that cannot be entered leaves the launcher where it was, without a config.xml.
    if (!chosen.empty() && chosen != current)
        fs::current_path(chosen, error);
}

// Enters the folder the launcher would work in and prints it: the launcher's first step, in a
// program a test can copy beside a config.xml of its own.
#include "app/workingfolder.h"

#include <climits>
#include <cstdio>

#include <unistd.h>

int main()
{
    enterWorkingFolder();
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof folder))
        return 1;
    std::puts(folder);
    return 0;
}

#include "app/inheriteddescriptors.h"

#include <algorithm>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kFirstInherited = 3;

void markCloseOnExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC))
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

} // namespace

void keepInheritedDescriptorsFromChildren()
{
    if (::close_range(kFirstInherited, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        markListedDescriptorsCloseOnExec();
}

void markListedDescriptorsCloseOnExec()
{
    if (DIR *listing = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(listing);
        while (const dirent *entry = ::readdir(listing)) {
            char *end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd >= kFirstInherited && fd != own)
                markCloseOnExec(int(fd));
        }
        ::closedir(listing);
        return;
    }
    // No /proc (a chroot, a container without it): every number the process may hold, within
    // reason, since a limit of millions would make this the slowest step of the start.
    rlimit limit{};
    rlim_t last = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        last = limit.rlim_cur;
    last = std::min<rlim_t>(last, 65536);
    for (rlim_t fd = kFirstInherited; fd < last; ++fd)
        markCloseOnExec(int(fd));
}

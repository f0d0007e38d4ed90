// A stand-in player: stores the numbers of the descriptors it was started with, one per line,
// in fds.rec in its working directory (written under another name first, then renamed).
#include <cstdio>
#include <cstdlib>

#include <dirent.h>

int main()
{
    DIR *listing = opendir("/proc/self/fd");
    FILE *out = std::fopen("fds.rec.part", "w");
    if (!listing || !out)
        return 1;
    const int own = dirfd(listing);
    while (const dirent *entry = readdir(listing)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own &&
            std::atoi(entry->d_name) != fileno(out))
            std::fprintf(out, "%s\n", entry->d_name);
    }
    closedir(listing);
    if (std::fclose(out) != 0)
        return 1;
    return std::rename("fds.rec.part", "fds.rec") == 0 ? 0 : 1;
}

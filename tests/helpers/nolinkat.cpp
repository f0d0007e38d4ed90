// Put before the C library with LD_PRELOAD: linkat() fails with ENOENT, as it does for an
// ordinary user where /proc is not mounted on kernels before 6.10, so that an unnamed file
// (O_TMPFILE) can never be given a name.
#include <cerrno>

extern "C" int linkat(int, const char *, int, const char *, int)
{
    errno = ENOENT;
    return -1;
}

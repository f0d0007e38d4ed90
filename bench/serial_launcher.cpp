// The launcher as it was: SDL queried in line, on the GUI thread, when the probe step comes,
// and (see CMakeLists.txt) libSDL2 linked, so loaded before main. The comparison shows what
// loading SDL at run time and overlapping its query save.
#include "app/run.h"

int main(int argc, char **argv)
{
    return runGameStarter(argc, argv, querySdlSystem, ProbeProcess::Own);
}

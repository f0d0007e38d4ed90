/*
 * Prepares the working folder, then returns runGameStarter()'s result as exit status.
 */
#include "app/portablefolder.h"
#include "app/run.h"
#include "app/workingfolder.h"

int main(int argc, char **argv)
{
    enterWorkingFolder();
#ifdef GAMESTARTER_PORTABLE
    keepToThePortableFolder();
#endif
    return runGameStarter(argc, argv);
}

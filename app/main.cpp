/*
 * Calls enterWorkingFolder first, then returns runGameStarter's result as the exit status.
 */
#include "app/run.h"
#include "app/workingfolder.h"

int main(int argc, char **argv)
{
    enterWorkingFolder();
    return runGameStarter(argc, argv);
}

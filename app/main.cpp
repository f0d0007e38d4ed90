#include "app/run.h"
#include "app/workingfolder.h"

int main(int argc, char **argv)
{
    enterWorkingFolder();
    // SDL's start-up costs about as much as building the dialog, and it maps some thirty
    // libraries: it runs in a child process beside the GUI, which takes its answer at the
    // probe step.
    return runGameStarter(argc, argv);
}

#include "app/run.h"

int main(int argc, char **argv)
{
    // SDL's start-up costs about as much as building the dialog: run the two side by side.
    // The probe step still comes in its place, on the GUI thread, with SDL's answer.
    return runGameStarter(argc, argv, startSdlSystemQuery());
}

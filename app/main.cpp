#include "app/run.h"

int main(int argc, char **argv)
{
    return runGameStarter(argc, argv);
}

#pragma once

#include "app/systemreport.h"

// The launcher's whole run: the application object on the command line, one dialog asking
// query for the system, the event loop until the last window closes. Returns the exit status.
int runGameStarter(int &argc, char **argv, SystemQuery query);

#pragma once

// The launcher's whole run: the system probe's child forked first, then the application object
// on the command line, one dialog whose probe step takes the child's report, and the event loop
// until the last window closes. Returns the exit status.
int runGameStarter(int &argc, char **argv);

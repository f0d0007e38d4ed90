#pragma once

// The launcher's whole run: the system probe's helper started first, then the application object
// on the command line, one dialog whose probe step takes the helper's report, and the event loop
// until the last window closes. Returns the exit status.
int runGameStarter(int &argc, char **argv);

#pragma once

#include "app/systemreport.h"

// Where the system probe runs.
enum class ProbeProcess
{
    // The helper program (probeHelperPath), started before anything else, on a thread of its
    // own: the launcher as shipped. Where it is missing, a forked child, as below, runs probe;
    // where it is there but cannot be started, probe runs in this process at the probe step.
    Helper,
    // A child process forked before anything else starts, running probe.
    Child,
    // This process, on the GUI thread, at the probe step.
    Own,
};

// The launcher's whole run: the system probe started first, then the application object on
// the command line, one dialog whose probe step takes probe's report, the event loop until
// the last window closes. Returns the exit status.
int runGameStarter(int &argc, char **argv, SystemQuery probe = querySdlSystem,
                   ProbeProcess where = ProbeProcess::Helper);

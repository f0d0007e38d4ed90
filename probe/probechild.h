#pragma once

#include "probe/systemreport.h"

#include <chrono>
#include <string>

#include <sys/types.h>

// The system probe in a process of its own, the helper program gamestarter-probe, which then
// bridges the game controllers (probechild.cpp tells the whole sequence): the GUI process never
// maps SDL, and a driver that crashes or hangs takes only the helper with it.
class ProbeChild
{
public:
    static constexpr std::chrono::milliseconds kTimeout{3000};

    // Starts the helper program at once. One that cannot be started answers as a failed SDL
    // start.
    explicit ProbeChild(const std::string &helper, std::chrono::milliseconds timeout = kTimeout);
    // Kills and reaps a helper that is still there: none outlives its ProbeChild.
    ~ProbeChild();
    ProbeChild(const ProbeChild &) = delete;
    ProbeChild &operator=(const ProbeChild &) = delete;

    // Waits for the helper's whole report, until the timeout after the helper's start. Anything
    // else (a crash, silence, a cut-off or garbled report) is the report of a failed SDL start.
    // The first answer is kept: later calls return it again.
    SystemReport answer();
    // After a whole report, the socket on which the helper sends the controllers' actions; -1
    // without one. It stays this object's to close.
    int controllerChannel() const { return answered ? channel : -1; }
    // The socket itself, to wait on without blocking: readable once the report, or the
    // helper's end, is there. -1 without a helper.
    int socket() const { return channel; }

    // The helper beside the launcher's binary, as in a build folder or the portable folder, else
    // where the package installs it; empty where there is neither. Never the working folder or
    // the search path.
    static std::string helperPath();
    // The same for a launcher binary in exeDir and the installed helper at installed.
    static std::string helperIn(const std::string &exeDir, const std::string &installed);

private:
    std::string receive();
    void finish();

    std::chrono::steady_clock::time_point deadline;
    pid_t pid = 0;
    int channel = -1;
    bool answered = false;
    SystemReport report;
};

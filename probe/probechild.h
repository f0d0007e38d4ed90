#pragma once

#include "probe/systemreport.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <optional>

#include <sys/types.h>

// The system probe in a child process of its own (probechild.cpp tells the whole sequence): the
// GUI process never maps SDL, and a driver that crashes or hangs takes only the child with it.
class ProbeChild
{
public:
    // What the child runs once released: the encoded report (reportwire) it sends back.
    using Work = std::function<QByteArray()>;
    static constexpr std::chrono::milliseconds kTimeout{3000};

    // Forks the child at once, so call it while the process has a single thread. A child that
    // cannot be had answers as a failed SDL start.
    explicit ProbeChild(const Work &work, std::chrono::milliseconds timeout = kTimeout);
    // Kills and reaps a child that is still there: none outlives its ProbeChild.
    ~ProbeChild();
    ProbeChild(const ProbeChild &) = delete;
    ProbeChild &operator=(const ProbeChild &) = delete;

    // Lets the child start its work; later calls, and a child that is gone, do nothing.
    void release();
    // Releases the child if need be and waits up to the timeout for its whole report. Anything
    // else (a crash, silence, a cut-off or garbled report) is the report of a failed SDL start.
    // The first answer is kept: later calls return it again.
    SystemReport answer();

private:
    QByteArray receive();
    void finish();

    std::chrono::milliseconds timeout;
    pid_t pid = 0;
    int channel = -1;
    bool released = false;
    std::optional<SystemReport> report;
};

#pragma once

#include <QList>
#include <QSize>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// What the system probe learnt from SDL, as plain data, so the rest of the launcher can be
// driven by any report.
struct SystemReport
{
    bool initialised = false;
    QStringList joystickNames;
    // No value: SDL gave no mode list at all.
    std::optional<QList<QSize>> modes;
    // The desktop's own mode on display 0, where SDL could tell it.
    std::optional<QSize> desktopMode;
};

using SystemQuery = std::function<SystemReport()>;

struct PlainSystemReport;
SystemReport toSystemReport(const PlainSystemReport &plain);
PlainSystemReport toPlainReport(const SystemReport &report);

// Initialises SDL's video and joystick subsystems (left initialised) and reports what they
// see: joysticks and the fullscreen modes of display 0, in SDL's order.
SystemReport querySdlSystem();

// Starts querySdlSystem on a thread of its own and returns a query that waits for its
// answer, so that SDL's start-up overlaps whatever the caller does meanwhile. Nothing else
// may use SDL until the answer is in. Start it only once the application object exists:
// SDL's video start-up sets and restores the process locale, which that object sets too.
SystemQuery startSdlSystemQuery();

// How long the probe step waits for the child's answer.
constexpr std::chrono::milliseconds kProbeTimeout{3000};

// Forks a child process that runs work (the SDL query in the launcher) and sends its report
// back through a socket, and returns a query that waits up to timeout for that report. A child
// that crashes, stops without a whole report or does not answer in time is killed and
// reaped, and the answer is a failed SDL start. Call it while the process has one thread,
// before the application object exists; the child uses nothing of the toolkit's GUI and runs
// in the C locale. No child outlives the query or the calling process: it is killed then, and
// reaped once it has died, which the caller does not wait for. Where there is no fork, work
// runs in this process when the query is asked.
SystemQuery startForkedSystemQuery(const SystemQuery &work,
                                   std::chrono::milliseconds timeout = kProbeTimeout);

// A probe child that is forked at once but waits to start its work until it is released, so
// that the caller can choose when that work runs beside its own.
struct HeldSystemQuery
{
    // Lets the child start; later calls do nothing. A child that is already gone is no error:
    // the query's answer then is a failed SDL start.
    std::function<void()> release;
    // Waits for the report as startForkedSystemQuery's query does, releasing the child first
    // if that has not been done.
    SystemQuery query;
};

// startForkedSystemQuery with a child that waits for its release. A child never released
// does no work and ends like any other: killed and reaped when the last copy of its query and
// its release goes, or with this process.
HeldSystemQuery forkHeldSystemQuery(const SystemQuery &work,
                                    std::chrono::milliseconds timeout = kProbeTimeout);

// The probe's helper program (gamestarter-probe): beside the launcher's binary, as in a build
// folder, else where the package installs it (libexec); empty where there is neither. Only
// those two places are looked in, never the working folder, the search path or any folder
// found from the binary's place.
std::string probeHelperPath();
// The same, for a launcher binary in exeDir and the installed helper at installed.
std::string probeHelperIn(const std::string &exeDir, const std::string &installed);

// forkHeldSystemQuery, with the SDL query in a fresh process of the helper program instead of
// a copy of this one: a small process, started without copying this one's memory, whose SDL
// libraries need not be linked against all of the toolkit's. It runs at idle priority, so that
// it takes no processor that this process or those it waits on want; one that has not
// answered when asked and is kept from running by other processes is replaced by another at
// normal priority, within the same timeout. Nothing when the helper cannot be started.
std::optional<HeldSystemQuery>
spawnHeldSystemQuery(const std::string &helper, std::chrono::milliseconds timeout = kProbeTimeout);

// spawnHeldSystemQuery on a thread of its own, so that the caller goes on at once. Where the
// helper cannot be started after all, fallback runs in this process when the query is asked.
HeldSystemQuery spawnHeldSystemQueryAside(const std::string &helper, const SystemQuery &fallback,
                                          std::chrono::milliseconds timeout = kProbeTimeout);

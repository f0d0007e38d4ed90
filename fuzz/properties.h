#pragma once

// What both fuzz targets share: the probe's answer made from the input, the launcher's
// session through its pure functions, and the promises every saved file must keep.
#include "probe/systemreport.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The probe's answer as a function of the input, so a crash reproduces from the file alone
// and a second start sees the same hardware as the first.
SystemReport reportFor(const QByteArray &input);

struct Session
{
    bool read = false;   // the file was read; only then is anything written back
    QByteArray saved;    // what the save writes; empty when it refuses to write
    QString unsaved;     // then why
    QDomDocument asRead; // the document before the launcher changed it, when asked for
};

// One launcher lifetime without widgets: read the bytes, load the dialog's state, probe,
// take the credits, store the state and serialise, in the dialog's order.
Session pureSession(const QByteArray &config, const SystemReport &report, bool keepAsRead);

// Prints the property, the input and the output whole, then aborts.
[[noreturn]] void fail(const char *what, const QByteArray &input, const QByteArray &output = {});

// Whether the probe's new resolution list replaces an element holding the first element of
// a setting that the dialog loaded (a depth list inside the resolution list, say). The save
// then stores that choice into the next element of the tag, so the saved file settles one
// start later.
bool probeDropsLoadedSettings(const QDomDocument &asRead, const SystemReport &report);

// The promises of a start whose session was `first`, checked with `again`, the session on
// the bytes it saved: a file that was read is saved, unless its save would pass the reading
// limits; the saved bytes read again; no value
// the launcher does not own changes; the resolution list is the probe's; and saving the
// saved file gives the same bytes (one start later where probeDropsLoadedSettings). Both sessions
// keep the document as read. Each broken promise is a call of fail().
void checkSaves(const QByteArray &input, const Session &first, const Session &again,
                const SystemReport &report);

// A file the reader refuses as not well-formed is one that Qt's own DOM parser refuses too.
void checkRefusal(const QByteArray &input);

// The CPU time this process has used, in seconds.
double cpuSeconds();

// Every start must stay within 2 s of CPU from start to saved exit. A target allows 1 s for
// each launcher lifetime it runs on one input (fuzz_pipeline two, fuzz_settings four: two
// dialogs and two sessions without widgets), under the sanitizers, which only ever add time:
// an input within that is within 2 s in the release build as well. Measured as CPU time and
// not as wall-clock time, so that a busy machine does not make a run fail.
// The large inputs of the long CI run cost the sanitizers more than that: each MiB allows
// three seconds more, which the largest list the reader takes keeps well within (see
// docs/performance.md), and a step in quadratic time over a few MiB does not.
inline constexpr double kCpuSecondsPerLifetime = 1.0;
inline constexpr double kCpuSecondsPerLifetimeAndMiB = 3.0;
void checkCpuBound(double startCpuSeconds, const QByteArray &input, int lifetimes);

inline QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace fuzz

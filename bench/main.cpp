// The benchmark: start-up to first paint against the floor program, the cost of the settings
// file as it grows, and peak memory. Prints a table and writes it, with the machine's
// description, to the results file.
#include "filecost.h"
#include "machine.h"
#include "startup.h"
#include "stats.h"

#include "settings/settingsdocument.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace bench;

namespace {

struct Options
{
    std::string launcher;
    std::string floor;
    std::string serial;
    std::string demo;
    std::string work;
    std::string results;
    int runs = 40;
    int warmup = 3;
    int fileRepeats = 3;
};

bool parse(int argc, char **argv, Options &options)
{
    std::map<std::string, std::string *> paths{
        {"--launcher", &options.launcher}, {"--floor", &options.floor},
        {"--serial", &options.serial},     {"--demo", &options.demo},
        {"--work", &options.work},         {"--results", &options.results}};
    std::map<std::string, int *> numbers{{"--runs", &options.runs},
                                         {"--warmup", &options.warmup},
                                         {"--file-repeats", &options.fileRepeats}};
    if (argc % 2 == 0)
        return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (auto path = paths.find(argv[i]); path != paths.end())
            *path->second = fs::absolute(argv[i + 1]).string();
        else if (auto number = numbers.find(argv[i]); number != numbers.end())
            *number->second = std::atoi(argv[i + 1]);
        else
            return false;
    }
    for (const auto &[flag, value] : paths) {
        if (value->empty()) {
            std::fprintf(stderr, "missing %s\n", flag.c_str());
            return false;
        }
    }
    return options.runs >= 1 && options.warmup >= 0 && options.fileRepeats >= 1;
}

std::string format(const char *pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string readAll(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// One program's start-up figures in one environment.
struct Series
{
    std::vector<double> painted;
    std::vector<double> mapped;
    std::vector<double> hwmKiB;
    std::vector<double> maxRssKiB;
    int failures = 0;
    std::string firstError;
};

struct Environment
{
    std::string name;
    std::string busAddress;     // empty: no session bus
    std::vector<Series> series; // in the order of the programs
    // Medians over the SDL breakdown runs: load, video, joystick; wall then CPU.
    std::vector<double> sdlSteps;
};

const char *const kStepNames[] = {"load libSDL2 and its libraries", "SDL_InitSubSystem(VIDEO)",
                                  "SDL_InitSubSystem(JOYSTICK)"};

void measureStartup(PaintWatcher &watcher, const std::vector<Program> &programs,
                    const Options &options, Environment &environment)
{
    watcher.setVariable("DBUS_SESSION_BUS_ADDRESS", environment.busAddress);
    environment.series.assign(programs.size(), Series{});
    const int rounds = options.warmup + options.runs;
    for (int round = 0; round < rounds; ++round) {
        // Each round starts with another program, so none always runs first or last.
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const std::size_t index = (k + std::size_t(round)) % programs.size();
            const StartupSample sample = watcher.run(programs[index]);
            Series &series = environment.series[index];
            if (!sample.ok) {
                if (series.failures++ == 0)
                    series.firstError = sample.error;
                continue;
            }
            if (round < options.warmup)
                continue;
            series.painted.push_back(sample.paintedMs);
            series.mapped.push_back(sample.mappedMs);
            series.hwmKiB.push_back(double(sample.hwmKiB));
            series.maxRssKiB.push_back(double(sample.maxRssKiB));
        }
        std::fprintf(stderr, "\r  %s: round %d of %d", environment.name.c_str(), round + 1, rounds);
    }
    std::fprintf(stderr, "\n");
}

void measureSdlSteps(PaintWatcher &watcher, const Program &phases, Environment &environment)
{
    std::vector<std::vector<double>> steps(6);
    for (int run = 0; run < 10; ++run) {
        std::istringstream line(watcher.capture(phases));
        std::vector<double> values(6);
        for (double &value : values)
            line >> value;
        if (!line)
            continue;
        for (std::size_t i = 0; i < values.size(); ++i)
            steps[i].push_back(values[i]);
    }
    environment.sdlSteps.clear();
    for (const auto &values : steps)
        environment.sdlSteps.push_back(values.empty() ? -1 : median(values));
}

// Both launchers once more, closed as by the close button so that they save: the overlap
// must leave the saved file as the in-line query does.
struct SameResult
{
    std::string error;
    bool identical = false;
    std::string savedModes; // the saved resolution list, "WxH WxH ..."
    std::string demoModes;
};

std::string modesOf(const fs::path &file)
{
    SettingsDocument doc;
    settings::readSettingsDocument(QString::fromStdString(file.string()), doc);
    std::string modes;
    const QDomElement list = settings::findSetting(doc, QStringLiteral("resolution"));
    for (QDomElement item = list.firstChildElement(); !item.isNull();
         item = item.nextSiblingElement()) {
        modes += (modes.empty() ? "" : " ") + item.attribute(QStringLiteral("x")).toStdString() +
                 "x" + item.attribute(QStringLiteral("y")).toStdString();
    }
    return modes;
}

SameResult compareSavedFiles(PaintWatcher &watcher, const std::vector<Program> &programs,
                             const Options &options)
{
    SameResult result;
    std::vector<std::string> saved;
    for (std::size_t index : {std::size_t(1), std::size_t(2)}) {
        const fs::path dir = fs::path(options.work) / ("saved-" + std::to_string(index));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char *file : {"config.xml", "splash.png"})
            fs::copy_file(fs::path(options.demo) / file, dir / file);
        Program program = programs[index];
        program.workDir = dir.string();
        const StartupSample sample = watcher.run(program, PaintWatcher::Ending::Close);
        if (!sample.ok) {
            result.error = program.label + ": " + sample.error;
            return result;
        }
        saved.push_back(readAll(dir / "config.xml"));
        if (index == 1)
            result.savedModes = modesOf(dir / "config.xml");
    }
    result.identical = saved[0] == saved[1];
    result.demoModes = modesOf(fs::path(options.demo) / "config.xml");
    return result;
}

struct FileRow
{
    FileCase fileCase;
    FileCaseSample median;
    std::string error;
};

std::vector<FileRow> measureFiles(const std::string &self, const Options &options)
{
    std::vector<FileRow> rows;
    for (const long credits : {1024L, 1024L * 1024L}) {
        for (const int items : {10, 1000, 10000, 100000}) {
            FileRow row;
            row.fileCase = FileCase{items, credits};
            const fs::path dir = fs::path(options.work) /
                                 ("file-" + std::to_string(items) + "-" + std::to_string(credits));
            fs::create_directories(dir);
            std::vector<FileCaseSample> samples;
            // The largest files take seconds a child and vary little: one child is enough.
            const int children = items >= 100000 ? 1 : options.fileRepeats;
            for (int repeat = 0; repeat < children; ++repeat) {
                FileCaseSample sample = runFileCase(self, dir.string(), row.fileCase);
                if (sample.ok)
                    samples.push_back(sample);
                else if (row.error.empty())
                    row.error = sample.error;
            }
            std::fprintf(stderr, "  file case %d items, %ld bytes of credits: %zu runs\n", items,
                         credits, samples.size());
            auto mid = [&samples](auto field) {
                std::vector<double> values;
                for (const FileCaseSample &sample : samples)
                    values.push_back(double(sample.*field));
                return median(values);
            };
            if (!samples.empty()) {
                FileCaseSample &m = row.median;
                m.ok = true;
                m.fileBytes = samples.front().fileBytes;
                m.readMs = mid(&FileCaseSample::readMs);
                m.loadMs = mid(&FileCaseSample::loadMs);
                m.applyMs = mid(&FileCaseSample::applyMs);
                m.probeMs = mid(&FileCaseSample::probeMs);
                m.saveMs = mid(&FileCaseSample::saveMs);
                m.writeMs = mid(&FileCaseSample::writeMs);
                m.baselineKiB = long(mid(&FileCaseSample::baselineKiB));
                m.readPeakKiB = long(mid(&FileCaseSample::readPeakKiB));
                m.peakKiB = long(mid(&FileCaseSample::peakKiB));
            }
            rows.push_back(row);
        }
    }
    return rows;
}

std::string mib(double kib)
{
    return format("%.1f MiB", kib / 1024.0);
}

std::string bytesText(long bytes)
{
    if (bytes >= 1024 * 1024)
        return format("%.1f MiB", double(bytes) / (1024.0 * 1024.0));
    if (bytes >= 1024)
        return format("%.1f KiB", double(bytes) / 1024.0);
    return std::to_string(bytes) + " B";
}

std::string itemsText(int items)
{
    const std::string digits = std::to_string(items);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

// Markdown tables, which also read well as plain text on the terminal.
std::string startupTable(const Environment &environment, const std::vector<Program> &programs)
{
    std::ostringstream out;
    const double floorMedian = median(environment.series.front().painted);
    out << "| program | runs | p10 ms | median ms | p90 ms | median / floor | mapped, median ms "
           "| peak RSS at paint | max RSS at exit |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Series &series = environment.series[i];
        out << "| " << programs[i].label << " | " << series.painted.size();
        if (series.painted.empty()) {
            out << " | failed: " << series.firstError << " | | | | | | |\n";
            continue;
        }
        out << " | " << format("%.1f", quantile(series.painted, 0.1)) << " | "
            << format("%.1f", median(series.painted)) << " | "
            << format("%.1f", quantile(series.painted, 0.9)) << " | "
            << format("%.2f", median(series.painted) / floorMedian) << " | "
            << format("%.1f", median(series.mapped)) << " | " << mib(median(series.hwmKiB)) << " | "
            << mib(median(series.maxRssKiB)) << " |\n";
    }
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (environment.series[i].failures > 0)
            out << "\n"
                << programs[i].label << ": " << environment.series[i].failures
                << " failed runs (first: " << environment.series[i].firstError << ")\n";
    }
    return out.str();
}

std::string sdlTable(const Environment &environment)
{
    std::ostringstream out;
    out << "| step, alone in a process | wall ms | CPU ms |\n|---|---:|---:|\n";
    for (std::size_t step = 0; step < 3; ++step)
        out << "| " << kStepNames[step] << " | " << format("%.1f", environment.sdlSteps[2 * step])
            << " | " << format("%.1f", environment.sdlSteps[2 * step + 1]) << " |\n";
    return out.str();
}

std::string fileTable(const std::vector<FileRow> &rows)
{
    std::ostringstream out;
    out << "| items | credits | file | read ms | load ms | probe-apply ms | probe in dialog ms "
           "| save ms | of which write ms | peak RSS | over baseline | document alone |\n"
        << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const FileRow &row : rows) {
        out << "| " << itemsText(row.fileCase.items) << " | "
            << bytesText(row.fileCase.creditsBytes) << " | ";
        const FileCaseSample &m = row.median;
        if (!m.ok) {
            out << "failed: " << row.error << " | | | | | | | | | |\n";
            continue;
        }
        out << bytesText(m.fileBytes) << " | " << format("%.2f", m.readMs) << " | "
            << format("%.2f", m.loadMs) << " | " << format("%.2f", m.applyMs) << " | "
            << format("%.2f", m.probeMs) << " | " << format("%.2f", m.saveMs) << " | "
            << format("%.2f", m.writeMs) << " | " << mib(double(m.peakKiB)) << " | "
            << mib(double(m.peakKiB - m.baselineKiB)) << " | "
            << mib(double(m.readPeakKiB - m.baselineKiB)) << " |\n";
    }
    return out.str();
}

// Each step to ten times as many items: about x10 is linear growth.
std::string growthTable(const std::vector<FileRow> &rows)
{
    std::ostringstream out;
    out << "| credits | items | read | load | probe-apply | probe in dialog | save | write "
           "| memory over baseline |\n|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    auto find = [&rows](long credits, int items) -> const FileCaseSample * {
        for (const FileRow &row : rows) {
            if (row.fileCase.creditsBytes == credits && row.fileCase.items == items &&
                row.median.ok)
                return &row.median;
        }
        return nullptr;
    };
    auto ratio = [](double big, double little) {
        return little > 0 && big > 0 ? format("x%.1f", big / little) : std::string("-");
    };
    for (const long credits : {1024L, 1024L * 1024L}) {
        for (const int items : {1000, 10000}) {
            const FileCaseSample *small = find(credits, items);
            const FileCaseSample *large = find(credits, items * 10);
            if (!small || !large)
                continue;
            out << "| " << bytesText(credits) << " | " << itemsText(items) << " to "
                << itemsText(items * 10) << " | " << ratio(large->readMs, small->readMs) << " | "
                << ratio(large->loadMs, small->loadMs) << " | "
                << ratio(large->applyMs, small->applyMs) << " | "
                << ratio(large->probeMs, small->probeMs) << " | "
                << ratio(large->saveMs, small->saveMs) << " | "
                << ratio(large->writeMs, small->writeMs) << " | "
                << ratio(double(large->peakKiB - large->baselineKiB),
                         double(small->peakKiB - small->baselineKiB))
                << " |\n";
        }
    }
    return out.str();
}

const char *const kFindings = R"(## Where the start-up time goes

Figures marked *(one-off)* come from instrumented builds and experiments made while this
benchmark was written, not from the run above.

- **The floor** (about 50 ms on a quiet run of this machine) is: the dynamic loader mapping
  48 libraries (about 11 ms to `main`), the QApplication (12 to 20 ms, about half of it
  waiting on the X server and on plugin loading), `setupForm` (about 25 ms of CPU: style,
  fonts, the splash image through Qt's image plugins) and show plus the first paint (about
  5 ms) *(one-off)*.
- **SDL alone** (table above) costs about as much again: loading libSDL2 maps some thirty
  libraries that the launcher never uses (PulseAudio with libsndfile and its codecs, ALSA,
  libsamplerate, Wayland, DRM/GBM, libdecor, libsystemd, libgcrypt); `SDL_Init(VIDEO)` is
  mostly Xlib opening an input method, which parses the locale's whole Compose table
  (`_XimLocalOpenIM` was about 44% of SDL's samples under `perf`, loading the library about
  25%); the joystick scan is small. Without a session bus, libdbus forks to autolaunch one,
  in SDL as in Qt.
- **The launcher's own work** (read `config.xml`, fill the widgets, probe rows, credits, the
  Qt XML library) adds about 1 ms over the floor *(one-off: the launcher with a fake query)*.

What the launcher does about it:

1. **libSDL2 is loaded with `dlopen` by the query instead of being linked** (`app/sdlprobe.cpp`,
   `CMakeLists.txt`): linked, the dynamic loader mapped and relocated SDL's libraries before
   `main`, which came 4.5 ms later (`LD_DEBUG=statistics` counted 9.5 against 2.7 million
   cycles in the loader alone) *(one-off)*. A missing library reads as a failed `SDL_Init`.
2. **The query runs on a thread of its own**, started by `main` right after the QApplication
   (`startSdlSystemQuery()`), while the GUI thread builds the form, reads and loads the file;
   `probeSystem` takes its answer at its step, so the info rows, the message box and the
   document change still happen there, on the GUI thread, in the same order. The thread
   cannot start before the QApplication: SDL's X11 video start-up sets the locale from the
   environment and then restores the previous one around `XOpenIM`, and QApplication's
   constructor sets the process locale too; run together, SDL could put back the locale from
   before Qt's. Starting only the library load and the joystick part earlier, behind a gate,
   gained nothing measurable *(one-off)*. The thread frees SDL's per-thread data
   (`SDL_TLSCleanup`) before it ends, so no leak is left behind.
3. **What remains** of the gap is SDL's 20 ms or so of CPU running beside the GUI thread. On
   this virtual machine concurrent CPU work slows the GUI thread: a second thread, or even a
   separate process, that only spins for 30 ms next to the floor made it 8 to 12 ms slower,
   whichever core it was pinned to, though most cores were idle *(one-off)*. The probe itself
   seldom waits for the answer (median 0 ms; one run in ten 4 ms or more) *(one-off)*. The
   ratio therefore moves with the machine's load (see the load average above): between 1.11
   and 1.19 over the runs made while this was written, 1.13 to 1.17 in full runs of
   `make bench` started on a quiet machine. The goal of 1.15 sits at the edge of what this
   machine allows.

Left alone on purpose: anything that would change what SDL reports (turning off HIDAPI or
XRandR, another video driver), environment tricks (an Xlib compose cache in
`~/.compose-cache`, `XMODIFIERS`), and static SDL (it needs the same libraries).

## What the file sizes showed

- **Worse than linear, fixed**: `usableModes` (`app/probe.cpp`) dropped duplicate modes by
  searching the list built so far, so the probe was quadratic in the number of modes:
  `applySystemReport` with 100,000 modes took about 3.8 s; with a set of the sizes already
  kept it takes the figure in the table above *(one-off: the 3.8 s)*.
- Everything else does the same work per item at every size. Qt's DOM dominates: 3 to 5
  microseconds to read and 3 KiB of memory per resolution item (an element, two attributes
  and the whitespace text node between items). The time per item still creeps up at the
  largest sizes, as the document outgrows the caches: reading 300,000 items cost no more per
  item than 100,000 *(one-off)*.
- `settings::findSetting` walks the document from the top for every lookup, and every lookup
  after `resolution` walks all of its items: some 25 lookups in loading and saving, about
  20 ms each at 100,000 items *(one-off)*. That is linear in the file and nothing at real
  sizes, but it is why *load* grows a little faster than tenfold: a walk over hundreds of MiB
  of DOM runs at memory speed, not cache speed (the same 25 walks cost 0.09 microseconds per
  item at 1,000 items and 0.19 at 100,000) *(one-off)*. An index of first elements would
  remove the walks if files ever grew that large.
- Peak memory at 100,000 items is about two thirds of a GiB: the dialog's document, the widgets
  holding every item (resolution box and info rows) and, while saving, the parse of the
  written bytes that checks them. It grows linearly too.

)";

const char *const kMethod = R"(## How it is measured

**Start-up.** One Xvfb server (1024x768x24, black root, no window manager) serves every run.
The benchmark starts each program with `posix_spawn` in a copy of `demo/` (`config.xml`,
`splash.png`) and takes the time just before the spawn as the start. It watches the server
from outside over its own X connection, selecting `SubstructureNotify` on the root window:
the program's top-level window is the first `MapNotify` whose `_NET_WM_PID` is the child's pid.
Qt's windows have no background of their own, so until the program draws, the screen at the
window stays the black root; from the map on, the benchmark fetches one row of the window
(near its bottom edge, plain dialog background) with `GetImage` every 0.1 ms, and the first
non-black pixel is the first paint. Nothing in the programs is changed or hooked for this.
Then the benchmark reads `VmHWM` from `/proc/PID/status` (peak resident set at paint), ends
the program with SIGTERM (its default action: the launcher saves nothing) and collects
`ru_maxrss` with `wait4`. The programs are run interleaved, each round starting with another
one, after a few warm-up rounds that are not counted; p10, median and p90 are over the
counted runs. Every run gets a private `XDG_RUNTIME_DIR`; runs are made twice, with a private
D-Bus session bus (as a desktop session has) and without one (libdbus then tries to autolaunch
a bus, which costs a fork in every process that asks).

- *floor*: `bench/floor.cpp`, a QApplication and a QDialog with `setupForm`, shown, nothing
  else: no settings file, no SDL, not even linked to them.
- *launcher*: the real `gamestarter`.
- *launcher as before*: `bench/serial_launcher.cpp`, the launcher's library as the launcher
  was before this benchmark: libSDL2 linked (so loaded before `main`) and SDL queried in line,
  on the GUI thread, when the probe step comes.

**SDL alone.** `bench/sdl_steps.cpp`, run under the same server and environment, loads
libSDL2 with `dlopen` and initialises the video and then the joystick subsystem, as
`SDL_Init` does; wall and CPU time of each step, median of 10 runs.

**The file.** Each case is a `config.xml` with that many distinct resolution items and credits
of that size (lines of text), measured in a child process on Qt's offscreen platform; each
step is repeated in the child (six times, twice at 100,000 items) and its fastest time kept,
and the table shows the median over a few such children (one at 100,000 items). The child is
linked with `--wrap` for `readSettingsDocument` and `writeSettingsDocument`, so the dialog's
own calls are timed where they happen. *read*: the dialog's `readSettingsDocument`. *load*:
the rest of the dialog's construction, from the end of the read, with a report that has no
modes (its probe step is one row): `loadSettings`, the depth state, the credits.
*probe-apply*: `applySystemReport` alone, with a report of the same modes as the file (the
steady state: the list is rebuilt unchanged). *probe in dialog*: how much longer the
construction runs after the query with that report than with the empty one: apply, the info
rows and the resolution box (a difference of two runs: near zero it can come out slightly
negative). *save*: the dialog's destructor up to the end of its write
(store the widgets, then `writeSettingsDocument`: serialise, parse the result again, write
atomically); *of which write* is that last call. Peak RSS is the child's `ru_maxrss`;
*over baseline* takes off what the process held before it read the file (toolkit and a form);
*document alone* is the peak once the file has been read, over the same baseline.
)";

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--file-case") == 0)
        return fileCaseChild(argc, argv);

    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --launcher PATH --floor PATH --serial PATH --demo DIR --work DIR "
                     "--results FILE [--runs N] [--warmup N] [--file-repeats N]\n",
                     argv[0]);
        return 2;
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto machine = describeMachine();
    const double loadBefore = loadAverage();

    // The programs' working folder, and the runtime folder that a desktop session provides.
    const fs::path startupDir = fs::path(options.work) / "startup";
    const fs::path runtimeDir = fs::path(options.work) / "runtime";
    fs::remove_all(startupDir);
    fs::create_directories(startupDir);
    fs::create_directories(runtimeDir);
    chmod(runtimeDir.c_str(), 0700);
    for (const char *file : {"config.xml", "splash.png"})
        fs::copy_file(fs::path(options.demo) / file, startupDir / file,
                      fs::copy_options::overwrite_existing);
    const std::string configBefore = readAll(startupDir / "config.xml");
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);

    const std::vector<Program> programs{
        {"floor", options.floor, startupDir.string(), {}},
        {"launcher", options.launcher, startupDir.string(), {}},
        {"launcher as before", options.serial, startupDir.string(), {}},
    };
    const Program phases{"SDL alone",
                         (fs::path(self).parent_path() / "sdl_steps").string(),
                         startupDir.string(),
                         {}};

    std::vector<Environment> environments;
    SameResult sameResult;
    {
        XServer server;
        if (!server.isRunning()) {
            std::fprintf(stderr, "cannot start Xvfb\n");
            return 1;
        }
        PaintWatcher watcher(server.display());
        if (!watcher.isConnected()) {
            std::fprintf(stderr, "cannot connect to Xvfb on %s\n", server.display().c_str());
            return 1;
        }
        SessionBus bus;
        if (bus.isRunning())
            environments.push_back({"with a session bus", bus.address(), {}, {}});
        environments.push_back({"without a session bus", "", {}, {}});
        for (Environment &environment : environments) {
            measureStartup(watcher, programs, options, environment);
            measureSdlSteps(watcher, phases, environment);
        }
        watcher.setVariable("DBUS_SESSION_BUS_ADDRESS", environments.front().busAddress);
        sameResult = compareSavedFiles(watcher, programs, options);
    }
    const bool configKept = readAll(startupDir / "config.xml") == configBefore;

    const std::vector<FileRow> files = measureFiles(self, options);
    const double loadAfter = loadAverage();

    std::ostringstream report;
    report << "# Benchmark results\n\nWritten by `make bench` (`bench/main.cpp`); the figures "
              "below are those of the run on this date.\n\n## Machine\n\n| | |\n|---|---|\n";
    for (const auto &[label, value] : machine)
        report << "| " << label << " | " << value << " |\n";
    report << "| Load average (1 min) | " << format("%.2f", loadBefore) << " before, "
           << format("%.2f", loadAfter) << " after |\n\n";
    report << "## Start-up: exec to first paint\n\n";
    for (const Environment &environment : environments) {
        const double ratio =
            median(environment.series[1].painted) / median(environment.series[0].painted);
        report << "### " << environment.name << "\n\n"
               << startupTable(environment, programs) << "\nLauncher / floor: **"
               << format("%.2f", ratio) << "x** (goal: at most 1.15x; "
               << (ratio <= 1.15 ? "met" : "not met") << ").\n\n"
               << sdlTable(environment) << "\n";
    }
    report << "The launcher's `config.xml` was " << (configKept ? "unchanged" : "CHANGED")
           << " after all runs (SIGTERM must end it without saving).\n\n";
    if (!sameResult.error.empty())
        report << "Saved-file check failed: " << sameResult.error << "\n\n";
    else
        report << "Closed by WM_DELETE_WINDOW instead, the launcher and the launcher as before "
                  "saved "
               << (sameResult.identical ? "byte-identical" : "DIFFERENT") << " `config.xml` "
               << "files; the saved resolution list is SDL's (" << sameResult.savedModes
               << "), where the demo file has " << sameResult.demoModes << ".\n\n";
    report << "## Cost as the file grows\n\n"
           << fileTable(files)
           << "\nGrowth with ten times as many items (about x10 is linear; with 1 MiB of "
              "credits the fixed cost of the credits hides it at the smaller sizes):\n\n"
           << growthTable(files) << "\n";
    report << kFindings << kMethod;

    std::printf("%s", report.str().c_str());
    std::ofstream results(options.results, std::ios::trunc);
    results << report.str();
    if (!results) {
        std::fprintf(stderr, "cannot write %s: %s\n", options.results.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return 0;
}

// The benchmark: start-up to first paint against the bare dialog, the settings file's cost
// against Qt's DOM, and peak memory, each judged against its goal. Prints the report, writes
// it to the results file and appends it to the history file.
#include "filecost.h"
#include "machine.h"
#include "startup.h"
#include "stats.h"

#include "settings/settingsdocument.h"

#include <QString>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace bench;

namespace {

// The goals the figures are judged against.
constexpr double kStartupRatioGoal = 1.05;
constexpr double kMemoryOverFloorGoalMiB = 8;
constexpr double kFileWorkRatioGoal = 1.5;
constexpr double kLargestFileGoalMs = 2000;
constexpr double kLargestFileGoalMiB = 512;

struct Options
{
    std::string launcher;
    std::string floor;
    std::string domFloor;
    std::string serial;
    std::string demo;
    std::string work;
    std::string results;
    std::string history;
    std::string display; // Xvfb's display, ":N"; empty: the first free one
    bool quick = false;
    // Only the start-up part (programs to first paint, SDL alone, the saved-file check): for
    // trying a change to the start-up. It writes no results file, only the history.
    bool startupOnly = false;
    // Start-up pairs in each environment. Pair ratios here spread from 0.6 to 1.8 (the middle
    // half over 0.15), even between two builds of the floor itself: with 40 pairs the median
    // moved by 3 to 4 points between two runs of the same builds, with 100 by 1 to 2 either
    // way, and with 300 the interval of the median (medianInterval) was still 1.5 points
    // wide either way. 900 pairs make that under a point.
    int runs = 900;
    int warmup = 3;
    // Fresh-process pairs per file case. On this machine a process that allocates some
    // hundreds of MiB now and then runs half as long again as the one before, for no cause
    // of its own, so a pair's ratio may mix a slow run with a fast one: with 11 pairs the
    // median at 100,000 items moved from 1.27 to 1.50 between runs of the same build.
    int filePairs = 31;
    int largeFilePairs = 31;
    int largestFileRuns = 3; // the largest file the read accepts
};

bool parse(int argc, char **argv, Options &options)
{
    std::map<std::string, std::string *> paths{
        {"--launcher", &options.launcher},  {"--floor", &options.floor},
        {"--dom-floor", &options.domFloor}, {"--serial", &options.serial},
        {"--demo", &options.demo},          {"--work", &options.work},
        {"--results", &options.results},    {"--history", &options.history}};
    std::map<std::string, int *> numbers{{"--runs", &options.runs},
                                         {"--warmup", &options.warmup},
                                         {"--file-pairs", &options.filePairs},
                                         {"--large-file-pairs", &options.largeFilePairs},
                                         {"--largest-file-runs", &options.largestFileRuns}};
    std::vector<std::string> words(argv + 1, argv + argc);
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "--display") {
            options.display = words[i + 1];
            words.erase(words.begin() + long(i), words.begin() + long(i) + 2);
            break;
        }
    }
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "--only") {
            if (words[i + 1] != "startup")
                return false;
            options.startupOnly = true;
            words.erase(words.begin() + long(i), words.begin() + long(i) + 2);
            break;
        }
    }
    // --quick first, so that explicit counts after it still win.
    if (std::erase(words, std::string("--quick")) > 0) {
        options.quick = true;
        options.runs = 10;
        options.warmup = 2;
        options.filePairs = 3;
        options.largeFilePairs = 2;
        options.largestFileRuns = 1;
    }
    if (words.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
        if (auto path = paths.find(words[i]); path != paths.end())
            *path->second = fs::absolute(words[i + 1]).string();
        else if (auto number = numbers.find(words[i]); number != numbers.end())
            *number->second = std::atoi(words[i + 1].c_str());
        else
            return false;
    }
    for (const auto &[flag, value] : paths) {
        if (value->empty()) {
            std::fprintf(stderr, "missing %s\n", flag.c_str());
            return false;
        }
    }
    return options.runs >= 1 && options.warmup >= 0 && options.filePairs >= 1 &&
           options.largeFilePairs >= 1 && options.largestFileRuns >= 1;
}

std::string format(const char *pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The median, and beside it where the true median lies with 95 % confidence.
std::string withInterval(const char *pattern, const std::vector<double> &values)
{
    const auto [low, high] = medianInterval(values);
    return format(pattern, median(values)) + " (95 %: " + format(pattern, low) + " to " +
           format(pattern, high) + ")";
}

std::string readAll(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The 1-minute load average when a measurement started and when it ended.
struct Load
{
    double start = loadAverage();
    double end = -1;
    void finish() { end = loadAverage(); }
};

std::string loadText(const Load &load)
{
    return format("%.2f", load.start) + " to " + format("%.2f", load.end);
}

std::string verdict(bool met)
{
    return met ? "met" : "**not met**";
}

// Every sample of a figure, in the order taken, and its summary.
std::string samplesText(const std::vector<double> &values, const char *pattern = "%.1f")
{
    std::string text;
    for (const double value : values)
        text += (text.empty() ? "" : " ") + format(pattern, value);
    return text.empty() ? "(none)" : text;
}

double minimum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double maximum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

std::string spread(const std::vector<double> &values, const char *pattern = "%.1f")
{
    if (values.empty())
        return "-";
    return format(pattern, minimum(values)) + " / " + format(pattern, median(values)) + " / " +
           format(pattern, maximum(values));
}

// One program's start-up figures in one environment; a round without a sample has none.
struct Series
{
    std::vector<std::optional<StartupSample>> rounds; // counted rounds only
    int failures = 0;
    std::string firstError;

    std::vector<double> values(double StartupSample::*field) const
    {
        std::vector<double> out;
        for (const auto &sample : rounds)
            if (sample)
                out.push_back((*sample).*field);
        return out;
    }
    std::vector<double> kib(long StartupSample::*field) const
    {
        std::vector<double> out;
        for (const auto &sample : rounds)
            if (sample)
                out.push_back(double((*sample).*field));
        return out;
    }
};

// The figure of program a over program b (0 the floor), round by round: both ran in the same
// round, one right after the other.
std::vector<double>
pairwise(const Series &a, const Series &b,
         const std::function<double(const StartupSample &, const StartupSample &)> &combine)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < a.rounds.size() && i < b.rounds.size(); ++i)
        if (a.rounds[i] && b.rounds[i])
            out.push_back(combine(*a.rounds[i], *b.rounds[i]));
    return out;
}

std::vector<double> paintRatios(const Series &program, const Series &floor)
{
    return pairwise(program, floor, [](const StartupSample &p, const StartupSample &f) {
        return p.paintedMs / f.paintedMs;
    });
}

std::vector<double> memoryOverFloorMiB(const Series &program, const Series &floor)
{
    return pairwise(program, floor, [](const StartupSample &p, const StartupSample &f) {
        return double(p.hwmKiB - f.hwmKiB) / 1024.0;
    });
}

struct Environment
{
    std::string name;
    std::string busAddress;     // empty: no session bus
    std::vector<Series> series; // in the order of the programs
    Load load;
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
    environment.load = Load{};
    const int rounds = options.warmup + options.runs;
    for (int round = 0; round < rounds; ++round) {
        // Each round starts with another program, so none always runs first or last.
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const std::size_t index = (k + std::size_t(round)) % programs.size();
            const StartupSample sample = watcher.run(programs[index]);
            Series &series = environment.series[index];
            if (round >= options.warmup)
                series.rounds.emplace_back();
            if (!sample.ok) {
                if (series.failures++ == 0)
                    series.firstError = sample.error;
                continue;
            }
            if (round >= options.warmup)
                series.rounds.back() = sample;
        }
        std::fprintf(stderr, "\r  %s: round %d of %d", environment.name.c_str(), round + 1, rounds);
    }
    environment.load.finish();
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

// One file case: fresh-process pairs of the DOM floor and the launcher's file work.
struct FileRow
{
    FileCase fileCase;
    long fileBytes = 0;
    std::vector<FileWorkSample> work; // the successful ones, in order
    std::vector<DomFloorSample> floor;
    std::vector<double> ratios; // work / floor, pair by pair
    Load load;
    int failures = 0;
    std::string error;

    template <typename T> std::vector<double> workValues(T FileWorkSample::*field) const
    {
        std::vector<double> out;
        for (const FileWorkSample &sample : work)
            out.push_back(double(sample.*field));
        return out;
    }
    template <typename T> std::vector<double> floorValues(T DomFloorSample::*field) const
    {
        std::vector<double> out;
        for (const DomFloorSample &sample : floor)
            out.push_back(double(sample.*field));
        return out;
    }
};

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

FileRow measureFileCase(const std::string &self, const Options &options, const FileCase &fileCase,
                        int pairs)
{
    FileRow row;
    row.fileCase = fileCase;
    const fs::path dir = fs::path(options.work) / ("file-" + std::to_string(fileCase.items) + "-" +
                                                   std::to_string(fileCase.creditsBytes));
    fs::create_directories(dir);
    for (int pair = 0; pair < pairs; ++pair) {
        // Every process starts from the same bytes: a save turns the credits' line feeds into
        // tabs. Each pair starts with the other program than the last.
        std::optional<FileWorkSample> work;
        std::optional<DomFloorSample> floor;
        for (int step = 0; step < 2; ++step) {
            row.fileBytes = writeCaseFile(dir.string(), fileCase);
            if ((step + pair) % 2 == 0)
                floor = runDomFloor(options.domFloor, dir.string());
            else
                work = runFileWork(self, dir.string(), fileCase.items);
        }
        for (const std::string &error : {work->error, floor->error}) {
            if (!error.empty() && row.failures++ == 0)
                row.error = error;
        }
        if (work->ok)
            row.work.push_back(*work);
        if (floor->ok)
            row.floor.push_back(*floor);
        if (work->ok && floor->ok)
            row.ratios.push_back(work->workMs / floor->workMs);
    }
    row.load.finish();
    std::fprintf(stderr, "  file work, %s items, %ld bytes of credits: %zu pairs\n",
                 itemsText(fileCase.items).c_str(), fileCase.creditsBytes, row.ratios.size());
    return row;
}

// The largest file that the read accepts, from start to saved exit.
struct LargestFile
{
    int items = 0;
    long fileBytes = 0;
    std::vector<FileWorkSample> runs; // the accepted ones
    std::vector<DomFloorSample> floor;
    Load load;
    int failures = 0;
    std::string error;
    std::string search; // how the size was found
};

LargestFile measureLargestFile(const std::string &self, const Options &options)
{
    LargestFile largest;
    const fs::path dir = fs::path(options.work) / "file-largest";
    fs::create_directories(dir);
    // As many resolution items as the size limit lets in; if the read refuses that many (a
    // limit of another kind), the most it accepts, to within 1/64 of the count.
    int accepted = 0;
    int refused = itemsWithin(settings::kMaxSettingsFileBytes) + 1;
    int items = refused - 1;
    std::optional<FileWorkSample> first;
    for (int step = 0; step < 8 && items > accepted; ++step) {
        writeCaseFile(dir.string(), FileCase{items, 0});
        FileWorkSample sample = runFileWork(self, dir.string(), items);
        // A run that crashed or was killed did not refuse the file: it counts, as a failure.
        if (sample.refused) {
            refused = items;
            largest.search += itemsText(items) + " items refused; ";
        } else {
            accepted = items;
            first = sample;
            if (refused - accepted <= refused / 64 + 1)
                break;
        }
        items = accepted + (refused - accepted) / 2;
    }
    if (accepted == 0) {
        largest.error = "no accepted size found";
        return largest;
    }
    largest.items = accepted;
    for (int run = 0; run < options.largestFileRuns; ++run) {
        largest.fileBytes = writeCaseFile(dir.string(), FileCase{accepted, 0});
        // The search's last accepted run is a fresh process on the same file: it counts.
        FileWorkSample sample =
            run == 0 && first ? *first : runFileWork(self, dir.string(), accepted);
        if (sample.ok)
            largest.runs.push_back(sample);
        else if (largest.failures++ == 0)
            largest.error = sample.error;
    }
    largest.fileBytes = writeCaseFile(dir.string(), FileCase{accepted, 0});
    DomFloorSample floor = runDomFloor(options.domFloor, dir.string());
    if (floor.ok)
        largest.floor.push_back(floor);
    largest.load.finish();
    std::fprintf(stderr, "  largest file: %s items, %zu runs\n", itemsText(accepted).c_str(),
                 largest.runs.size());
    return largest;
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

// One line of the goals table.
struct Goal
{
    std::string what;
    std::string figure;
    std::string goal;
    std::size_t runs = 0;
    std::string load;
    bool met = false;
};

std::string goalsTable(const std::vector<Goal> &goals)
{
    std::ostringstream out;
    out << "| what | figure | goal | runs | load (1 min) | |\n|---|---:|---:|---:|---|---|\n";
    for (const Goal &goal : goals)
        out << "| " << goal.what << " | " << goal.figure << " | " << goal.goal << " | " << goal.runs
            << " | " << goal.load << " | " << verdict(goal.met) << " |\n";
    return out.str();
}

// What a history heading says after the machine for a run that is not a full one.
constexpr const char *kQuickMark = " (quick mode)";
constexpr const char *kStartupOnlyMark = " (start-up only)";

// The goal tables of the last full runs in the history text, newest first, each under its
// heading and with its load: the goals' spread from run to run in the results file itself.
std::string recentRuns(const std::string &history, std::size_t count)
{
    std::vector<std::string> runs;
    std::size_t at = history.find("\n## ");
    while (at != std::string::npos) {
        const std::size_t next = history.find("\n## ", at + 1);
        std::istringstream entry(
            history.substr(at + 4, next == std::string::npos ? std::string::npos : next - at - 4));
        at = next;
        std::string heading;
        std::getline(entry, heading);
        if (heading.find(kStartupOnlyMark) != std::string::npos ||
            heading.find(kQuickMark) != std::string::npos)
            continue;
        std::string text = "### " + heading + "\n\n";
        bool inTable = false;
        for (std::string line; std::getline(entry, line);) {
            if (line.rfind("Load average", 0) == 0)
                text += line + "\n\n";
            else if (line.rfind("|", 0) == 0) {
                inTable = true;
                text += line + "\n";
            } else if (inTable) {
                break;
            }
        }
        if (inTable)
            runs.push_back(text);
    }
    std::string out;
    for (std::size_t i = 0; i < count && i < runs.size(); ++i)
        out += runs[runs.size() - 1 - i] + "\n";
    return out;
}

// Markdown tables, which also read well as plain text on the terminal.
std::string startupTable(const Environment &environment, const std::vector<Program> &programs)
{
    std::ostringstream out;
    const Series &floor = environment.series.front();
    out << "Load average (1 min) " << loadText(environment.load) << ".\n\n"
        << "| program | runs | p10 ms | median ms | p90 ms | median of pairs / floor "
           "| mapped, median ms | peak RSS at paint | over floor, median of pairs "
           "| max RSS at exit |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Series &series = environment.series[i];
        const std::vector<double> painted = series.values(&StartupSample::paintedMs);
        out << "| " << programs[i].label << " | " << painted.size();
        if (painted.empty()) {
            out << " | failed: " << series.firstError << " | | | | | | | |\n";
            continue;
        }
        const std::vector<double> ratios = paintRatios(series, floor);
        const std::vector<double> over = memoryOverFloorMiB(series, floor);
        out << " | " << format("%.1f", quantile(painted, 0.1)) << " | "
            << format("%.1f", median(painted)) << " | " << format("%.1f", quantile(painted, 0.9))
            << " | " << (i == 0 ? "1.00" : format("%.3f", median(ratios))) << " | "
            << format("%.1f", median(series.values(&StartupSample::mappedMs))) << " | "
            << mib(median(series.kib(&StartupSample::hwmKiB))) << " | "
            << (i == 0 ? "-" : format("%+.1f MiB", median(over))) << " | "
            << mib(median(series.kib(&StartupSample::maxRssKiB))) << " |\n";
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
    out << "| items | credits | file | pairs | load (1 min) | DOM floor ms | file work ms "
           "| median of pairs / floor | read ms | probe-apply ms | rest of construction ms "
           "| save ms | of which write ms | process, fork to exit ms | peak RSS "
           "| DOM floor peak RSS |\n"
        << "|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const FileRow &row : rows) {
        out << "| " << itemsText(row.fileCase.items) << " | "
            << bytesText(row.fileCase.creditsBytes) << " | " << bytesText(row.fileBytes) << " | "
            << row.ratios.size() << " | " << loadText(row.load) << " | ";
        if (row.work.empty() || row.floor.empty()) {
            out << "failed: " << row.error << " | | | | | | | | | | |\n";
            continue;
        }
        auto mid = [](const std::vector<double> &values) { return format("%.1f", median(values)); };
        out << mid(row.floorValues(&DomFloorSample::workMs)) << " | "
            << mid(row.workValues(&FileWorkSample::workMs)) << " | "
            << (row.ratios.empty() ? "-" : format("%.2f", median(row.ratios))) << " | "
            << mid(row.workValues(&FileWorkSample::readMs)) << " | "
            << mid(row.workValues(&FileWorkSample::applyMs)) << " | "
            << format("%.1f", median(row.workValues(&FileWorkSample::buildMs)) -
                                  median(row.workValues(&FileWorkSample::applyMs)))
            << " | " << mid(row.workValues(&FileWorkSample::saveMs)) << " | "
            << mid(row.workValues(&FileWorkSample::writeMs)) << " | "
            << mid(row.workValues(&FileWorkSample::processMs)) << " | "
            << mib(median(row.workValues(&FileWorkSample::maxRssKiB))) << " | "
            << mib(median(row.floorValues(&DomFloorSample::maxRssKiB))) << " |\n";
        if (row.failures > 0)
            out << "| | | | " << row.failures << " failed runs (first: " << row.error
                << ") | | | | | | | | | | | | |\n";
    }
    return out.str();
}

// Each step to ten times as many items: about x10 is linear growth.
std::string growthTable(const std::vector<FileRow> &rows)
{
    std::ostringstream out;
    out << "| credits | items | DOM floor | file work | read | probe-apply | save | peak RSS |\n"
           "|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    auto find = [&rows](long credits, int items) -> const FileRow * {
        for (const FileRow &row : rows) {
            if (row.fileCase.creditsBytes == credits && row.fileCase.items == items &&
                !row.work.empty() && !row.floor.empty())
                return &row;
        }
        return nullptr;
    };
    auto ratio = [](const std::vector<double> &big, const std::vector<double> &little) {
        const double b = median(big);
        const double l = median(little);
        return l > 0 && b > 0 ? format("x%.1f", b / l) : std::string("-");
    };
    for (const long credits : {1024L, 1024L * 1024L}) {
        for (const int items : {1000, 10000}) {
            const FileRow *small = find(credits, items);
            const FileRow *large = find(credits, items * 10);
            if (!small || !large)
                continue;
            out << "| " << bytesText(credits) << " | " << itemsText(items) << " to "
                << itemsText(items * 10) << " | "
                << ratio(large->floorValues(&DomFloorSample::workMs),
                         small->floorValues(&DomFloorSample::workMs))
                << " | "
                << ratio(large->workValues(&FileWorkSample::workMs),
                         small->workValues(&FileWorkSample::workMs))
                << " | "
                << ratio(large->workValues(&FileWorkSample::readMs),
                         small->workValues(&FileWorkSample::readMs))
                << " | "
                << ratio(large->workValues(&FileWorkSample::applyMs),
                         small->workValues(&FileWorkSample::applyMs))
                << " | "
                << ratio(large->workValues(&FileWorkSample::saveMs),
                         small->workValues(&FileWorkSample::saveMs))
                << " | "
                << ratio(large->workValues(&FileWorkSample::maxRssKiB),
                         small->workValues(&FileWorkSample::maxRssKiB))
                << " |\n";
        }
    }
    return out.str();
}

std::string largestTable(const LargestFile &largest)
{
    std::ostringstream out;
    if (largest.runs.empty()) {
        out << "Failed: " << largest.error << " (" << largest.search << ")\n";
        return out.str();
    }
    auto values = [&largest](auto field) {
        std::vector<double> out;
        for (const FileWorkSample &sample : largest.runs)
            out.push_back(double(sample.*field));
        return out;
    };
    out << itemsText(largest.items) << " resolution items, " << bytesText(largest.fileBytes)
        << " (the size limit is " << bytesText(settings::kMaxSettingsFileBytes) << "; "
        << (largest.search.empty() ? std::string("the read accepts a file that fills it")
                                   : largest.search + "the most accepted is above")
        << "). Load average (1 min) " << loadText(largest.load) << ".\n\n"
        << "| | runs | min / median / max |\n|---|---:|---:|\n"
        << "| start to saved exit, ms | " << largest.runs.size() << " | "
        << spread(values(&FileWorkSample::processMs), "%.0f") << " |\n"
        << "| peak RSS, MiB | " << largest.runs.size() << " | "
        << spread(
               [&] {
                   std::vector<double> v = values(&FileWorkSample::maxRssKiB);
                   for (double &x : v)
                       x /= 1024.0;
                   return v;
               }(),
               "%.0f")
        << " |\n"
        << "| file work (read + construction + save), ms | " << largest.runs.size() << " | "
        << spread(values(&FileWorkSample::workMs), "%.0f") << " |\n"
        << "| of which read, ms | " << largest.runs.size() << " | "
        << spread(values(&FileWorkSample::readMs), "%.0f") << " |\n"
        << "| of which probe-apply, ms | " << largest.runs.size() << " | "
        << spread(values(&FileWorkSample::applyMs), "%.0f") << " |\n"
        << "| of which save, ms | " << largest.runs.size() << " | "
        << spread(values(&FileWorkSample::saveMs), "%.0f") << " |\n";
    if (!largest.floor.empty())
        out << "| DOM floor on the same file, ms (peak RSS) | 1 | "
            << format("%.0f", largest.floor.front().workMs) << " ("
            << mib(double(largest.floor.front().maxRssKiB)) << ") |\n";
    if (largest.failures > 0)
        out << "\n"
            << largest.failures << " failed runs (first: " << largest.error
            << "): the goals count as not met.\n";
    return out.str();
}

// Every figure that went into a median, in the order measured, so that no run is hidden.
std::string allSamples(const std::vector<Environment> &environments,
                       const std::vector<Program> &programs, const std::vector<FileRow> &files,
                       const LargestFile &largest)
{
    std::ostringstream out;
    out << "Start-up, exec to first paint (ms) and peak RSS at paint (MiB), counted rounds in "
           "order (\"-\": a failed run); min / median / max.\n\n";
    for (const Environment &environment : environments) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const Series &series = environment.series[i];
            std::string painted;
            std::string hwm;
            for (const auto &sample : series.rounds) {
                painted += (painted.empty() ? "" : " ") +
                           (sample ? format("%.1f", sample->paintedMs) : std::string("-"));
                hwm +=
                    (hwm.empty() ? "" : " ") +
                    (sample ? format("%.1f", double(sample->hwmKiB) / 1024.0) : std::string("-"));
            }
            out << "- " << environment.name << ", " << programs[i].label << ": paint "
                << spread(series.values(&StartupSample::paintedMs)) << ": " << painted
                << "; RSS: " << hwm << "\n";
            if (i > 0)
                out << "- " << environment.name << ", " << programs[i].label
                    << " / floor, pair by pair: "
                    << spread(paintRatios(series, environment.series[0]), "%.3f") << ": "
                    << samplesText(paintRatios(series, environment.series[0]), "%.3f") << "\n";
        }
    }
    // A start-up-only run has no file work.
    if (files.empty())
        return out.str();
    out << "\nFile work in fresh processes (ms): DOM floor, launcher's file work, their ratio "
           "pair by pair.\n\n";
    for (const FileRow &row : files) {
        const std::string name = itemsText(row.fileCase.items) + " items, " +
                                 bytesText(row.fileCase.creditsBytes) + " credits";
        out << "- " << name << ", DOM floor: " << spread(row.floorValues(&DomFloorSample::workMs))
            << ": " << samplesText(row.floorValues(&DomFloorSample::workMs)) << "\n"
            << "- " << name << ", file work: " << spread(row.workValues(&FileWorkSample::workMs))
            << ": " << samplesText(row.workValues(&FileWorkSample::workMs)) << "\n"
            << "- " << name << ", ratio: " << spread(row.ratios, "%.2f") << ": "
            << samplesText(row.ratios, "%.2f") << "\n"
            << "- " << name << ", file work process, fork to exit: "
            << spread(row.workValues(&FileWorkSample::processMs)) << ": "
            << samplesText(row.workValues(&FileWorkSample::processMs)) << "\n";
    }
    std::vector<double> process;
    std::vector<double> rss;
    for (const FileWorkSample &sample : largest.runs) {
        process.push_back(sample.processMs);
        rss.push_back(double(sample.maxRssKiB) / 1024.0);
    }
    out << "\nLargest file: start to saved exit (ms): " << samplesText(process, "%.0f")
        << "; peak RSS (MiB): " << samplesText(rss, "%.0f") << "\n";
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
2. **The query runs in a child process** (`app/forkedprobe.cpp`), forked at the top of
   `runGameStarter` while the process has one thread and before the QApplication exists; the
   GUI process never maps libSDL2 or its libraries, so its dynamic loader's lock is never
   held by SDL's thirty libraries while the GUI thread needs it. The child runs in the C
   locale, so Xlib's input method parses the small C Compose table instead of the UTF-8
   one (and since item 8 none at all), and it dies with its parent (`PR_SET_PDEATHSIG`). It sends the report through a socket
   in a versioned, length-checked form (`app/reportwire.cpp`); `probeSystem` reads it at its
   step, so the info rows, the message box and the document change happen there, in the
   same order. A child that crashes, stops short or has not answered within 3 s is killed
   and reaped, and the probe reads that as a failed SDL start. (Before: a thread of the GUI
   process, started after the QApplication.) The peak memory at paint is the GUI
   process's: the child's own memory, SDL's libraries among it, is not in that figure.
3. **The child uses neither of the desktop's buses** (`app/probechild.cpp`): `SDL_Init`
   opens libdbus's session and system bus connections first of all, for input methods and
   the screensaver, which the probe does not need. With a session bus that is a connection,
   its authentication and a round trip to the bus daemon, which the GUI process talks to at
   the same time; without one, libdbus forks the child to autolaunch a bus and tries to
   exec `dbus-launch` from every `PATH` directory (13 failed `execve`s here, where it is not
   installed; where it is, a bus daemon would be started and left behind). The child gets
   addresses that libdbus rejects at once; the report stays the same byte for byte. In
   paired runs of the two builds against the floor (first paint, load 4 to 5) the launcher
   went from 1.113x to 1.079x with a session bus (60 pairs, medians 128.5 and 128.6 ms
   against 118.2) and from 1.111x to 1.072x without one (50 pairs, medians 143.1 and 131.5
   ms against 122.9) *(one-off)*.
4. **The child waits to start until the QApplication exists** (`app/forkedprobe.cpp`,
   `app/run.cpp`): it is forked at the same place, but blocks on its socket until the GUI
   sends it one byte right after the QApplication's constructor; asking for the answer sends
   it too, so a child never released still answers. While the QApplication sets up its X
   connection and loads its plugins, SDL's some hundred round trips to the same
   single-threaded server and its thirty libraries slowed the GUI most; the widgets, built
   next, ask little of the server, and the child is still done before the probe step (median
   wait there 0.06 ms, 90th percentile 1.8 ms, at load 8) *(one-off)*. In paired runs against
   the floor (`BENCH_ONLY=startup`, 80 to 100 pairs each, with and without a session bus) the
   launcher went from 1.233x/1.209x to 1.128x/1.048x at load 8.6 to 9.2, from 1.255x/1.190x
   to 1.159x/1.089x at load 7.4 to 7.6, and at load 1.2 to 2.8, in four batches of 100 pairs
   with the two builds in either slot, from 1.183x to 1.217x to 1.073x to 1.173x *(one-off)*:
   a gain of 2 to 12 %, never a loss, and still short of the goal. Loading libSDL2 before the
   hold and starting SDL after it was worse (1.174x/1.172x), as was starting the joystick
   subsystem before it; a release after `setupForm` made the probe step wait some 15 ms
   *(one-off)*.
5. **The child is a helper program of its own** (`gamestarter-probe`: `app/probehelper.cpp`,
   built from `app/sdlprobe.cpp`, `app/plainwire.cpp` and `app/probechild.cpp`, which need no
   toolkit, and linking only the C library), started with `posix_spawn` where the child was
   forked and held the same way; `app/run.cpp` forks as before where the helper is missing.
   The spawn copies nothing of the GUI process, so the GUI takes no copy-on-write faults
   while its child lives, and the helper's `dlopen` of libSDL2 binds against the C library
   alone instead of Qt's 48 libraries. The release names the processor the GUI runs on, and
   the child leaves it: a byte on the socket, as the release was then, woke the child there
   (the kernel takes a socket's sender for one about to wait), and in 5 of 15 traced starts
   the two shared it until the scheduler split them. In paired runs (120 to 200 pairs, with / without
   a session bus, load 0.5 to 1.6, each *one-off*): the held fork 1.120x/1.073x and
   1.135x/1.081x, a spawned helper without the move 1.073x to 1.122x/1.046x, with it
   1.092x/1.048x and 1.081x/1.044x, and the launcher as built 1.080x/1.038x and
   1.093x/1.055x. Loading libSDL2 in the helper before its release was no better
   (1.085x/1.074x against 1.083x/1.036x).
6. **What remains** (each *one-off*, 100 to 200 pairs against the floor, with / without a
   session bus): the launcher with no child at all and a made-up report measured
   1.007x/1.009x to 1.053x/1.041x in five batches (load 0.5 to 1.6): the launcher's own work
   is 1 to 3 %. A spawned helper that answers at once without SDL measured 1.041x/1.019x,
   one that only loads libSDL2 1.086x/1.020x, and the whole query 1.108x/1.030x, in the same
   batch (load 1.3). So with a session bus the child's work cost some 6 points where it
   cost 1 to 2 without one: with a bus, `setupForm` waits on the toolkit's session bus
   connection (item 7), and on this machine every process that works at the same time slows
   the GUI thread: a loop that
   takes 5.4 ms alone took 6.5 ms beside three busy loops and 13.9 ms beside seven, on 15
   CPUs (`/proc/stat` counts steal time). Keeping the child alive after its report until
   the GUI has painted changed nothing (1.144x/1.098x against 1.149x/1.115x), nor did
   running it at nice 19, or at idle priority kept to the GUI's own processor; idle priority
   on the others did (item 7).
7. **The helper works at idle priority, maps libSDL2 before its release, is started on a
   thread of its own and is released by a signal** (`app/probehelper.cpp`,
   `app/forkedprobe.cpp`, `app/probechild.cpp`). Traced from inside (marks in the GUI
   process, 100 pairs a batch, each *one-off*):
   - **Why idle priority.** A helper that answers at once and then keeps a processor busy
     for 8 ms measured 1.136x/1.071x, against 1.022x/1.041x for one that answers and ends;
     the same busy helper at idle priority (`SCHED_IDLE`) measured 1.065x/0.999x, in a batch
     where the one at normal priority measured 1.163x/1.042x. The GUI thread's
     own processor time hardly moved (0.4 ms more); what grew was its sleep between the
     QApplication and the probe step, from 10.0 to 13.6 ms. With a session bus `setupForm`
     waits there on the toolkit's bus connection (connect, authentication, `Hello`,
     `NameHasOwner` for `org.a11y.Bus`), made by its D-Bus thread, and that thread waited a
     median 1.24 ms for a processor beside the busy helper against 0.04 ms beside the idle
     one: other processes take a processor from an idle-priority one at once, and the
     scheduler counts one that runs only such work as free.
   - **Why map libSDL2 first.** At idle priority alone the probe step waited for the answer
     (75th percentile 1.4 ms, 90th 3.1 ms): the whole query no longer fits between the
     release and the probe step. Mapped while the QApplication sets up, the query after the
     release is SDL's start only, and the wait is 0.1 ms.
   - **Why a thread.** `posix_spawn` held the GUI thread 0.45 ms; on a thread of its own it
     costs that thread 0.1 ms. The thread stays, asleep, while the launcher runs: the kernel
     sends a child its parent-death signal when the *thread* that started it ends, and a
     thread that ended killed the helper in some starts.
   - **Why a signal.** A signal wakes the child without taking the waker's processor for
     it. Against the socket byte, in six batches: 1.055x, 1.033x, 1.064x, 1.028x, 1.074x,
     1.030x against 1.057x, 1.056x, 1.094x, 1.056x, 1.058x, 1.025x with a bus, and 1.041x,
     1.015x, 1.026x, 1.061x, 1.035x, 1.043x against 1.039x, 1.033x, 1.043x, 1.063x, 1.059x,
     1.054x without (load 0.1 to 1.9).
   - **Starvation.** Without privileges a process cannot leave idle priority again. Where
     other processes keep every processor busy, a child at idle priority could get no
     processor for seconds and the probe would read as a failed SDL start. So a child that
     has not answered 50 ms after the probe step asked, could run and had less than half of
     that time on a processor, is killed and replaced by one at normal priority, within the
     same 3 s. One that waits on something else, the X server say, is left to finish.
   - **Together**, against the helper of item 5, in three batches at load 2.3 to 3.9:
     1.056x/1.011x, 1.063x/1.055x, 1.064x/1.096x against 1.119x/1.021x, 1.123x/1.049x,
     1.140x/1.101x (before the signal). What is left over the floor is 0.3 to 0.7 ms while
     the QApplication sets up (the spawn, and the helper mapping libSDL2 beside it; 1.1 ms
     beside two busy loops) and up to 0.6 ms while the widgets are built (SDL's start).
8. **The child reads an empty compose table, and the probe step no longer waits on the
   child's death** (`app/probechild.cpp`, `app/forkedprobe.cpp`).
   - Even in the C locale Xlib's input method, which SDL opens and the probe never uses,
     read the locale's Compose table. With `XCOMPOSEFILE=/dev/null`, in the child only, it
     opens the system's table without reading it. `SDL_InitSubSystem(VIDEO)` alone, in the
     child's environment on a 1280x1024 Xvfb, took 4.3 ms and 3.2 ms of processor time
     before and 3.0 and 2.1 ms after (medians of 30) *(one-off)*.
   - After a whole report the probe step waited for the child's clean exit, looking every
     0.2 ms, and it reaped every killed child before going on. A child at idle priority
     needs a free processor even to die: killed beside a busy loop on its processor, one
     took 25 ms, 335 ms and 1.3 s to end *(one-off)*. The probe step waited that long for a
     starved child that was being replaced, and a child that had answered and then got no
     processor read as a failed SDL start after 3 s. Now the step wakes on the exit (a
     process descriptor, `pidfd_open`); a child that answered gets 50 ms to end cleanly and
     is then taken at its word, a killed one 5 ms, and one slower than that is reaped on a
     thread of its own.
   - Neither shows in the start-up figures beyond their noise: in one batch of 100 pairs
     against the build before the second change, 1.046x/1.084x against 1.061x/1.056x
     *(one-off)*.
9. **What is left** (marks in both programs' GUI processes, 60 to 80 pairs a batch, each
   *one-off*): the launcher paints 1.5 to 2.9 ms after the floor.
   - Before `main`, 0.3 to 0.7 ms: the Qt XML library and a larger binary. The dynamic
     loader's own processor time is the same (`LD_DEBUG=statistics`: 423 more relocations of
     11,331).
   - The QApplication, 0.3 to 1.1 ms more, of which the spawn is 0.1 ms. A helper that maps
     nothing and answers at once costs as much, so this is the helper's start beside the
     toolkit's, not SDL. Spawning on the GUI thread instead took 0.5 ms there and gained
     nothing.
   - The constructor, 0.8 to 1.4 ms more: the read of `config.xml` 0.22 to 0.28 ms, the load
     0.1 ms, the probe step 0.23 to 0.31 ms (0.1 ms with a made-up answer and no child; the
     difference is taking the report, decoding it and the child's exit), the other steps
     0.1 ms. `setupForm` takes what the floor's takes.
   - Show and the first paint take the same time in both.
   On a floor of 46 to 62 ms that is 3 to 6 %, so the ratio reads either side of 1.05x from
   run to run (`bench/history.md`).
10. **Where the helper's share sits, and what did not move it** (marks in the GUI process
    from the top of `main` to the end of the first paint event, on a 1280x1024 Xvfb with
    `-noreset`; 150 to 300 rounds a batch, each program against the floor of its round, at a
    1-minute load of 0.2 to 1.8; each figure *one-off*).
    - The launcher with a made-up answer and no helper was 0.5 to 1.7 ms over the floor: the
      read 0.21 to 0.26 ms, the load 0.11 to 0.16, the probe step 0.09 to 0.13, and the
      paint of the filled boxes 0.2 to 0.4. With its helper it was 1.7 to 3.7 ms over.
    - The helper's share, from the means of the steps: 0.7 to 1.2 ms in the QApplication
      (its spawn, and its mapping libSDL2 beside it; a helper that maps nothing, 0.6 to
      0.9 ms; a thread that only sleeps, 0.5 to 0.8 ms), 0.75 to 1.3 ms while the widgets
      are built (SDL's start beside them; the dialog sends nothing to the X server then, by
      `strace`), and 0.1 to 0.4 ms at the probe step.
    - Tried and dropped, each against the launcher of the same batch (median over the
      rounds): reading `config.xml` on a thread of its own, during the QApplication or
      during the widgets' build, took the read off the GUI thread but the build took that
      long longer (-0.45 ms in one batch, +0.15 ms in another); taking the helper's answer
      on its thread (-0.1 ms); spawning the helper from the GUI thread (+0.25 ms); starting
      SDL's joysticks before the release (+0.6 ms); the helper at normal priority (+1.9 ms)
      or at nice 19 (+0.05 ms); keeping the helper off the processor the dialog ran on
      (+0.35 ms); releasing it before the QApplication (+1.8 ms); and keeping it alive
      until after the paint, so that its exit (2.6 to 3 ms under `strace`, three starts:
      SDL's fifty libraries torn down) falls later (no change: the build gained 0.5 ms, the
      show lost 0.6).
    - Kept: the probe step reads the child's progress (two files in `/proc`) only while the
      report has not begun to come in. With the helper's report in, the probe call took
      0.23 ms and takes 0.12 ms (medians of 60 in one batch, at a load of about 1).

11. **The launcher's own work, counted in instructions** (`callgrind` of both programs' GUI
    processes from exec to the first paint on a 1280x1024 Xvfb, the launcher with a made-up
    answer and no helper: a count, the same from run to run whatever the machine does;
    *one-off*). The floor runs 77.96 million instructions, the launcher 2.55 million more:
    1.0 million before `main` (the dynamic loader's symbol lookups for the Qt XML library and
    the launcher's 554 imported symbols, against the floor's 256), 0.57 million in the first
    paint (mostly FreeType rendering the glyphs of the filled boxes), the read 0.27 million
    (`QDomDocument::setContent` 0.25), the load 0.24 and the probe step 0.23 million. Of the
    last two, 0.19 million each was the resolution box taking on a new model: its
    `setModel` disconnects and connects the model's signals by name. The box now keeps its
    own model for a short list and gets a shared model only for a long one, given once and
    refilled after (`app/widgetstate.cpp`): the load is 0.06 million, the probe step 0.05,
    and the launcher 2.18 million over the floor. In time that is some 0.1 ms, below what
    the start-up pairs can tell.
12. **What the pairs can tell, and where the rest is** (300 pairs a batch against the floor of
    the same round, load 0.4 to 1.1; each figure *one-off*, with / without a session bus).
    - Three copies of the floor against each other: 0.993x/0.995x, the middle half of the
      pair ratios 0.12 to 0.14 wide. That spread is the machine's, not the programs': a
      30 ms pause and a round trip to the X server before each start left it as wide
      (0.11 to 0.14). The median of 300 such pairs moves by 0.6 to 0.9 points (bootstrap);
      hence 900 pairs and the interval beside each median.
    - The floor with a thread that sleeps from the top of `main`: 0.999x/0.988x; with one
      that ends at once, 0.998x/1.007x. A second thread costs the GUI nothing that shows.
    - The launcher 1.036x/1.022x; with a helper that answers a made-up report without
      loading SDL, 1.037x/1.045x; with one that maps libSDL2 and then answers it,
      1.043x/1.040x; with a made-up answer and no helper at all, 1.030x/1.040x. The helper's
      share is now below what the pairs can tell: what is left is the launcher's own work of
      item 11 (about 1.2 ms on a floor of some 43 ms).
    - The Qt XML library after QtCore in the executable's list of libraries, linked by hand:
      60,000 instructions fewer (item 11 had 0.2 million for the loader alone). Left.

The ratio moves with the machine's load and with the floor's own speed: see the load
averages beside the figures, and `bench/history.md` for every run.

Left alone on purpose: anything that would change what SDL reports (turning off HIDAPI or
XRandR, another video driver), settings that reach beyond the child (an Xlib compose cache
in `~/.compose-cache`, `XMODIFIERS`), and static SDL (it needs the same libraries).

## What the file work costs over the DOM floor

Counted with `callgrind` at 10,000 items (*one-off*): the DOM floor runs 203.6 million
instructions with 1 KiB of credits (`setContent` 144.7, `toString` 58.9) and 318.5 million
with 1 MiB. With 1 KiB the launcher's read is `setContent` and the quick scan (8.6), its load
17.0 (the resolution list, 16.4), its probe step 22.3 (the comparison 10.7 and the info list's
10,000 rows 11.2), and its save 86.9 (`QDomNode::save` 58.5, the stable attribute order 16.8,
the check that the output reads back 8.6): some 1.38 times the floor's instructions. With
1 MiB of credits the scans of the text were 75 million: the quick scan before the read and
in the save's check 22.2 each, the save's look for forbidden characters 12.3, the stable
order 18.0. The quick scan now takes a run of ordinary characters sixteen bytes at a time
and the look for forbidden characters eight units at a time (`settings/quickscan.cpp`,
`settings/readguard.cpp`): 25.2 million for both scans together and 4.9 for the look. In time
the gain is smaller than in instructions: in alternating pairs at 10,000 items with 1 MiB of
credits (40 a batch) the old build measured 1.445x and 1.456x, the new one 1.422x and 1.424x.
Timed from outside, one and the same file-work process takes 60 to 110 ms at 10,000 items
with 1 MiB of credits within a few minutes, for no cause in the process: a pair of fresh
processes may join a fast run with a slow one, which is why the file cases take 31 pairs.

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
- **Made cheaper** (each *one-off* figure at 100,000 items, measured while this was written):
  the save checked its output by parsing it into a second DOM (about 0.45 s and 290 MiB); one
  `QXmlStreamReader` pass with the reading limits does the same check, since Qt's DOM parses
  with that reader. Some 25 `findSetting` walks (20 to 25 ms each) became one walk that
  indexes the first element of every tag, built where the lookups happen (`SettingIndex`,
  in `dialogStateFrom` and `storeDialogState`) and dropped before the tree changes. The
  probe no longer rebuilds a resolution list that already is SDL's list (the saved file is
  the same either way; building it cost as much as reading the file). The info rows go in
  with one `insertItems`, the box is not refilled with the list it already shows, and the
  dialog keeps the two lists beside their boxes instead of reading every item back. The
  save serialises into a string and encodes it in one go (through a byte stream Qt encodes
  it piece by piece, about 0.1 s), and the repair walk runs only when the output shows a
  forbidden character, a CDATA section or fails the check.
- **Made cheaper again** (the figures *one-off*, at 100,000 items):
  - The reading guard's stream-reader walk and the save's check (about 130 ms each) run only
    for files that a quick scan of the raw bytes does not vouch for (`settings/quickscan.cpp`,
    about 5 ms): UTF-8 in the plain shape real files and the launcher's own output have. The
    fuzzer checks that the scan never takes what the full walk refuses.
  - The load reads the resolution list first and says whether it is plain (a value and
    nothing but `<item x= y=/>`). Then the probe compares the modes with the strings the load
    read instead of walking the list again, and the index passes over the items; the dialog
    keeps that index for the store unless the probe rebuilt the list.
  - `findSetting` is Qt's own `elementsByTagName` walk (about 3 ms instead of 20).
  - The resolution box shares its list through a `QStringListModel` (its own model made an
    item object per entry, about 30 ms).
  - A tag whose attributes are already in name order is copied whole, and a short list is
    sorted without the buffer `std::stable_sort` allocates on every call.
  - The credits go into their browser when its page is first shown (laying out 1 MiB of
    text took about 18 ms on the way to the dialog).
- **What is left** above the DOM floor: reading the items' attributes into the box's strings
  (about 50 ms), the info rows and the list widget that holds them (about 55 ms), the probe's
  own strings, the index walk and the stable attribute order (10 to 20 ms each).
- **The limits** are 4 MiB (it was 16 MiB, which cost 14 s and 3.9 GiB) and 330,000 nodes
  (elements, attributes, comments, processing instructions and text that is not only white
  space): per byte, list items cost the most time and memory (DOM nodes, box items and
  info rows), so the node limit is what bounds the largest accepted file, at some 110,000
  items (table above). Other shapes at the limits cost less: 329,000 `<a/>` about 0.6 s and
  120 MiB, 4 MiB of credits 0.2 s and 100 MiB, 109,000 depth items 0.7 s and 330 MiB, at a
  load of 5 to 8 *(one-off)*. A real settings file is under 10 KiB.
- Peak memory grows linearly: the dialog's document and the widgets holding every item.

)";

const char *const kMethod = R"(## How it is measured

**Goals.** Start-up: the launcher's first paint at most 1.05 times the floor's, and its peak
resident set at paint at most the floor's plus 8 MiB, both as the median over interleaved
pairs (the launcher's run over the floor's run of the same round). File work: the launcher's
read, load, probe-apply and save at most 1.5 times Qt's DOM floor at 10,000 and 100,000
resolution items, median over pairs of fresh processes. The largest file the read accepts: at
most 2 s and 512 MiB from start to saved exit (medians). Beside each figure stand the number
of runs and the 1-minute load average (`/proc/loadavg`) when that measurement started and
ended: on this machine the start-up ratio moves with the load. Beside each median ratio
stands its 95 % interval: the pair ratios of ranks n/2 - 0.98 sqrt(n) and 1 + n/2 +
0.98 sqrt(n), between which the median of all such pairs lies with that confidence whatever
their distribution. A goal is judged on the median itself.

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
counted runs, the ratios and memory differences over the pairs of one round. Every run gets
a private `XDG_RUNTIME_DIR`; runs are made twice, with a private D-Bus session bus (as a
desktop session has) and without one (libdbus then tries to autolaunch a bus, which costs a
fork in every process that asks).

- *floor*: `bench/floor.cpp`, a QApplication and a QDialog with the library's `setupForm` (the
  launcher's own widget tree, from the same source file), shown, nothing else: no settings
  file, no SDL, not even linked to them.
- *launcher*: the real `gamestarter`.
- *launcher as before*: `bench/serial_launcher.cpp`, the launcher's library with libSDL2
  linked (so loaded before `main`) and SDL queried in line, on the GUI thread, when the probe
  step comes.

**SDL alone.** `bench/sdl_steps.cpp`, run under the same server and environment, loads
libSDL2 with `dlopen` and initialises the video and then the joystick subsystem, as
`SDL_Init` does; wall and CPU time of each step, median of 10 runs.

**The file.** Each case is a `config.xml` with that many distinct resolution items and credits
of that size (lines of text). Every run is a fresh process on Qt's offscreen platform, written
from the same bytes, and the two programs of a pair run one after the other, each pair
starting with the other one.
- *DOM floor*: `bench/dom_floor.cpp`, Qt's DOM alone: read the file, `QDomDocument::setContent`,
  `toString(1)`, timed inside the process from before the read to after the serialisation.
- *file work*: the benchmark itself (`--file-work`) builds the launcher's dialog, with a probe
  report of the file's own modes (SDL's answer made before the clock starts; the list is
  rebuilt unchanged, so all of it is kept and saved), and destroys it, which saves. The child
  is linked with `--wrap` for `readSettingsDocument`, `applySystemReport` and
  `writeSettingsDocument`, so the dialog's own calls are timed where they happen. *file work*
  is read + the rest of the construction + save. *read*: `readSettingsDocument`.
  *probe-apply*: `applySystemReport`. *rest of construction*: from the end of the read to
  the end of the constructor, less the probe-apply: `loadSettings`, the depth state, the
  probe's rows and resolution box, the credits. *save*: the destructor up to the end of its
  write (store the widgets, then `writeSettingsDocument`: serialise, check, write atomically);
  *of which write* is that last call. *process* is the whole child as the benchmark saw it,
  from `fork` to its end (toolkit start, the dialog, teardown). Peak RSS is the process's
  `ru_maxrss`.
- *The largest file*: as many resolution items as fit in `kMaxSettingsFileBytes`, with no
  credits (items cost the most per byte); if the read refuses it, the count is halved towards
  the largest it accepts. The same `--file-work` child, timed by the benchmark from `fork` to
  the end of the process (toolkit start, read, dialog, save, teardown), and its `ru_maxrss`.
)";

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--file-work") == 0)
        return fileWorkChild(argc, argv);

    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --launcher PATH --floor PATH --dom-floor PATH --serial PATH "
                     "--demo DIR --work DIR --results FILE --history FILE [--display :N] [--quick] "
                     "[--only startup] "
                     "[--runs N] "
                     "[--warmup N] [--file-pairs N] [--large-file-pairs N] "
                     "[--largest-file-runs N]\n",
                     argv[0]);
        return 2;
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto machine = describeMachine();
    const Load overall;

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
        XServer server(options.display);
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
            environments.push_back({"with a session bus", bus.address(), {}, {}, {}});
        environments.push_back({"without a session bus", "", {}, {}, {}});
        for (Environment &environment : environments) {
            measureStartup(watcher, programs, options, environment);
            measureSdlSteps(watcher, phases, environment);
        }
        watcher.setVariable("DBUS_SESSION_BUS_ADDRESS", environments.front().busAddress);
        sameResult = compareSavedFiles(watcher, programs, options);
    }
    const bool configKept = readAll(startupDir / "config.xml") == configBefore;

    std::vector<FileRow> files;
    LargestFile largest;
    if (!options.startupOnly) {
        for (const long credits : {1024L, 1024L * 1024L})
            for (const int items : {10, 1000, 10000, 100000})
                files.push_back(
                    measureFileCase(self, options, FileCase{items, credits},
                                    items >= 100000 ? options.largeFilePairs : options.filePairs));
        largest = measureLargestFile(self, options);
    }
    Load whole = overall;
    whole.finish();

    std::vector<Goal> goals;
    for (const Environment &environment : environments) {
        const std::vector<double> ratios =
            paintRatios(environment.series[1], environment.series[0]);
        const std::vector<double> over =
            memoryOverFloorMiB(environment.series[1], environment.series[0]);
        goals.push_back({"start-up, " + environment.name + ": launcher / floor",
                         ratios.empty() ? "failed" : withInterval("%.3fx", ratios),
                         format("at most %.2fx", kStartupRatioGoal), ratios.size(),
                         loadText(environment.load),
                         !ratios.empty() && median(ratios) <= kStartupRatioGoal});
        goals.push_back({"peak memory at paint, " + environment.name + ": launcher - floor",
                         over.empty() ? "failed" : format("%+.1f MiB", median(over)),
                         format("at most %.0f MiB", kMemoryOverFloorGoalMiB), over.size(),
                         loadText(environment.load),
                         !over.empty() && median(over) <= kMemoryOverFloorGoalMiB});
    }
    for (const FileRow &row : files) {
        if (row.fileCase.items < 10000)
            continue;
        goals.push_back(
            {"file work, " + itemsText(row.fileCase.items) + " items, " +
                 bytesText(row.fileCase.creditsBytes) + " credits: launcher / DOM floor",
             row.ratios.empty() ? "failed" : withInterval("%.2fx", row.ratios),
             format("at most %.1fx", kFileWorkRatioGoal), row.ratios.size(), loadText(row.load),
             row.failures == 0 && !row.ratios.empty() && median(row.ratios) <= kFileWorkRatioGoal});
    }
    if (!options.startupOnly) {
        std::vector<double> process;
        std::vector<double> rss;
        for (const FileWorkSample &sample : largest.runs) {
            process.push_back(sample.processMs);
            rss.push_back(double(sample.maxRssKiB) / 1024.0);
        }
        const std::string what = "largest accepted file (" + itemsText(largest.items) + " items, " +
                                 bytesText(largest.fileBytes) + "): ";
        goals.push_back(
            {what + "start to saved exit",
             process.empty() ? "failed" : format("%.0f ms", median(process)),
             format("at most %.0f ms", kLargestFileGoalMs), process.size(), loadText(largest.load),
             largest.failures == 0 && !process.empty() && median(process) <= kLargestFileGoalMs});
        goals.push_back(
            {what + "peak RSS", rss.empty() ? "failed" : format("%.0f MiB", median(rss)),
             format("at most %.0f MiB", kLargestFileGoalMiB), rss.size(), loadText(largest.load),
             largest.failures == 0 && !rss.empty() && median(rss) <= kLargestFileGoalMiB});
    }

    std::string machineLine;
    std::ostringstream report;
    report << "# Benchmark results\n\nWritten by `make bench` (`bench/main.cpp`): the run on this "
              "date"
           << (options.quick ? ", in quick mode (`BENCH_QUICK=1`: fewer runs)" : "")
           << ". Every run is also appended to `bench/history.md`.\n\n## Machine\n\n"
              "| | |\n|---|---|\n";
    std::string date;
    for (const auto &[label, value] : machine) {
        report << "| " << label << " | " << value << " |\n";
        if (label == "Date")
            date = value;
        else if (label == "CPU" || label == "Cores (online)" || label == "Virtualisation")
            machineLine += ", " + label + " " + value;
    }
    machineLine = date + machineLine;
    report << "| Load average (1 min) | " << loadText(whole) << " |\n\n";
    const std::string goalText = goalsTable(goals);
    report << "## Goals\n\n" << goalText << "\n";
    if (const std::string earlier = recentRuns(readAll(options.history), 4); !earlier.empty())
        report << "## The runs before this one\n\nThe goals of the last full runs before "
                  "this one, newest first, from `bench/history.md`.\n\n"
               << earlier;
    report << "## Start-up: exec to first paint\n\n";
    for (const Environment &environment : environments)
        report << "### " << environment.name << "\n\n"
               << startupTable(environment, programs) << "\n"
               << sdlTable(environment) << "\n";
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
    if (!options.startupOnly)
        report << "## File work against Qt's DOM, fresh processes\n\nMedians over the runs.\n\n"
               << fileTable(files)
               << "\nGrowth with ten times as many items (about x10 is linear; with 1 MiB of "
                  "credits the fixed cost of the credits hides it at the smaller sizes):\n\n"
               << growthTable(files) << "\n## The largest file the read accepts\n\n"
               << largestTable(largest) << "\n";
    const std::string samples = allSamples(environments, programs, files, largest);
    report << "## All samples\n\n" << samples << "\n" << kFindings << kMethod;

    std::printf("%s", report.str().c_str());
    std::ofstream results;
    if (!options.startupOnly)
        results.open(options.results, std::ios::trunc);
    results << report.str();
    if (!options.startupOnly && !results) {
        std::fprintf(stderr, "cannot write %s: %s\n", options.results.c_str(),
                     std::strerror(errno));
        return 1;
    }

    const bool fresh = !fs::exists(options.history);
    std::ofstream history(options.history, std::ios::app);
    if (fresh)
        history << "# Benchmark history\n\nEvery run of `make bench`, oldest first, as it "
                   "was measured; `bench/results.md` holds the latest in full.\n";
    history << "\n## " << machineLine << (options.quick ? kQuickMark : "")
            << (options.startupOnly ? kStartupOnlyMark : "") << "\n\n"
            << "Load average (1 min) " << loadText(whole) << ".\n\n"
            << goalText << "\n### All samples\n\n"
            << samples;
    if (!history) {
        std::fprintf(stderr, "cannot write %s: %s\n", options.history.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return 0;
}

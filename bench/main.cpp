// The benchmark: the launcher, timed from outside as a whole program, against the floor (the
// same dialog and nothing else), and the largest settings file the reader takes, each judged
// against its goal. Prints the goals, writes them to the results file after a full run, and
// every sample to a CSV file.
#include "startup.h"
#include "stats.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sched.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr double kPaintRatioGoal = 1.05;
// The portable folder's launcher against the system build of the same commit.
constexpr double kPortableRatioGoal = 1.02;
constexpr double kMemoryOverFloorGoalMiB = 8;
constexpr double kLargestCpuGoalMs = 2000;
constexpr double kLargestPeakGoalMiB = 512;
// The reader's node limit (settings/readguard.h). The largest file is built up to it, and one
// item more must be refused, so a limit that moves stops the bench instead of going unseen.
constexpr long kMaxSettingsNodes = 330'000;
// The files beside config.xml in the crowded folder.
constexpr int kCrowdedFiles = 100'000;

struct Options
{
    std::string launcher;
    std::string floor;
    std::string demo;
    std::string work;
    std::string samples;
    std::string results;  // written by full runs only
    std::string portable; // where given, only the portable folder's launcher against ours
    std::string commit = "unknown";
    bool quick = false;
    // Pair ratios of first paint spread widely from one pair to the next; at 300 pairs the
    // median's interval is narrow enough to tell a few per cent.
    int pairs = 300;
    int warmup = 5;
    int largestRuns = 21;
};

bool parse(int argc, char **argv, Options &options)
{
    std::map<std::string, std::string *> values{
        {"--launcher", &options.launcher}, {"--floor", &options.floor},
        {"--demo", &options.demo},         {"--work", &options.work},
        {"--samples", &options.samples},   {"--results", &options.results},
        {"--commit", &options.commit},     {"--portable", &options.portable}};
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--quick") {
            options.quick = true;
            options.pairs = 20;
            options.warmup = 2;
            options.largestRuns = 3;
        } else if (word == "--pairs" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            options.pairs = std::atoi(argv[++i]);
        } else if (auto value = values.find(word); value != values.end() && i + 1 < argc) {
            *value->second = argv[++i];
        } else {
            return false;
        }
    }
    for (std::string *path :
         {&options.launcher, &options.floor, &options.demo, &options.work, &options.samples}) {
        if (path->empty())
            return false;
        *path = fs::absolute(*path).string();
    }
    if (!options.portable.empty())
        options.portable = fs::absolute(options.portable).string();
    return true;
}

std::string format(const char *pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

double loadAverage()
{
    double load = -1;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

// A settings file as the launcher writes one: a resolution list, three depths, the switches,
// the stereo mode, the program and its credits (lines split by tabs).
std::string settingsText(const std::vector<std::pair<int, int>> &modes, const std::string &credits)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n <resolution value=\"1\">\n";
    for (const auto &[x, y] : modes)
        out << "  <item x=\"" << x << "\" y=\"" << y << "\"/>\n";
    out << " </resolution>\n <depth value=\"2\">\n";
    for (const char *depth : {"16", "24", "32"})
        out << "  <item value=\"" << depth << "\"/>\n";
    out << " </depth>\n <fullscreen value=\"1\"/>\n";
    for (const char *name : {"fixedtime", "nomipmap", "vertexarrays", "zandrel_material",
                             "show_properties", "show_profile", "show_framerate", "keep_console"})
        out << " <" << name << " value=\"0\"/>\n";
    out << " <stereo_mode value=\"nostereo\"/>\n <bin value=\"demo.dat\"/>\n <credits>" << credits
        << "</credits>\n</config>\n";
    return out.str();
}

// Nodes as the reader counts them in settingsText's output: elements, attributes and the
// credits' text; the XML declaration is none.
long nodesOf(const std::string &text)
{
    long nodes = 1;
    for (std::size_t i = text.find("?>"); i + 1 < text.size(); ++i)
        nodes +=
            (text[i] == '<' && std::isalpha(text[i + 1])) || (text[i] == '=' && text[i + 1] == '"');
    return nodes;
}

// A file of about 10 KiB as a real game might ship: the common modes and long credits.
std::string tenKiBText()
{
    const std::vector<std::pair<int, int>> modes{
        {640, 480},   {720, 480},   {720, 576},   {800, 600},   {1024, 600},  {1024, 768},
        {1152, 864},  {1280, 720},  {1280, 768},  {1280, 800},  {1280, 960},  {1280, 1024},
        {1360, 768},  {1366, 768},  {1400, 1050}, {1440, 900},  {1600, 900},  {1600, 1200},
        {1680, 1050}, {1920, 1080}, {1920, 1200}, {2048, 1152}, {2560, 1080}, {2560, 1440},
        {2560, 1600}, {3440, 1440}, {3840, 2160}};
    const char *const roles[] = {"Programming", "Level design", "Art",     "Animation", "Music",
                                 "Sound",       "Writing",      "Testing", "Thanks to"};
    const char *const first[] = {"Anna", "Boris", "Clara", "Dmitri", "Elena", "Felix", "Greta",
                                 "Hugo", "Irina", "Jonas", "Katja",  "Lukas", "Marta"};
    const char *const last[] = {"Albrecht", "Brandt",  "Castell",  "Dorn",
                                "Eckhart",  "Fischer", "Galloway", "Hartmann",
                                "Iversen",  "Jaeger",  "Kovacs",   "Lindqvist"};
    std::string credits = "GameStarter demo\tMade with the GameStarter launcher";
    for (std::size_t n = 0; settingsText(modes, credits).size() < 10 * 1024; ++n) {
        if (n % 24 == 0)
            credits += std::string("\t\t") + roles[(n / 24) % std::size(roles)];
        // Thirteen first names and twelve surnames pair up every way before a pair comes
        // again, and by then the middle initial has moved on: no name is there twice.
        credits += std::string("\t") + first[n % std::size(first)] + " " +
                   char('A' + (n / 156) % 26) + ". " + last[n % std::size(last)];
    }
    return settingsText(modes, credits);
}

// The file with this many resolution items, all of them different.
std::string itemsText(long items)
{
    std::vector<std::pair<int, int>> modes;
    for (long i = 0; i < items; ++i)
        modes.emplace_back(640 + int(i % 3200), 480 + int(i / 3200));
    return settingsText(modes, "GameStarter demo\tMade with the GameStarter launcher");
}

void writeFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

ino_t inodeOf(const fs::path &path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Counts up on one line on a terminal; into a log goes the last count only.
void progress(const std::string &what, int done, int of)
{
    if (isatty(STDERR_FILENO))
        std::fprintf(stderr, "\r%s %d of %d%s", what.c_str(), done, of, done == of ? "\n" : "");
    else if (done == of)
        std::fprintf(stderr, "%s %d of %d\n", what.c_str(), done, of);
}

struct Goal
{
    std::string what;
    std::vector<double> values;
    double goal;
    const char *pattern; // the figure's format, with its unit
    double loadStart;
    double loadEnd;

    bool met() const { return median(values) <= goal; }
    std::string row() const
    {
        const auto [low, high] = medianInterval(values);
        return "| " + what + " | " + format(pattern, median(values)) + " | " +
               format(pattern, low) + " to " + format(pattern, high) + " | " +
               format(pattern, goal) + " | " + std::to_string(values.size()) + " | " +
               format("%.2f", loadStart) + " to " + format("%.2f", loadEnd) + " | " +
               (met() ? "met" : "**not met**") + " |\n";
    }
};

struct Bench
{
    Options options;
    PaintWatcher &watcher;
    std::ofstream csv;
    std::vector<Goal> goals;

    void record(const std::string &name, int run, const char *program, const StartupSample &s)
    {
        csv << name << ',' << run << ',' << program << ',' << format("%.2f", s.paintedMs) << ','
            << format("%.2f", s.mappedMs) << ',' << s.hwmKiB << ',' << format("%.1f", s.cpuMs)
            << ',' << s.maxRssKiB << '\n';
    }

    // Launcher and floor by turns in the case's folder; each pair is a launcher run and the
    // floor's run right after it. With portable, the portable folder's launcher takes the
    // launcher's place and ours the floor's.
    bool startup(const std::string &name, const fs::path &dir, bool portable = false)
    {
        const Program launcher = portable ? Program{"portable", options.portable, dir.string(), {}}
                                          : Program{"launcher", options.launcher, dir.string(), {}};
        const Program floor = portable ? Program{"system", options.launcher, dir.string(), {}}
                                       : Program{"floor", options.floor, dir.string(), {}};
        std::vector<double> ratios;
        std::vector<double> overMiB;
        const double loadStart = loadAverage();
        for (int pair = -options.warmup; pair < options.pairs; ++pair) {
            const StartupSample ours = watcher.run(launcher);
            const StartupSample bare = ours.ok ? watcher.run(floor) : StartupSample{};
            if (!ours.ok || !bare.ok) {
                std::fprintf(stderr, "%s: %s\n", (ours.ok ? floor : launcher).label.c_str(),
                             (ours.ok ? bare : ours).error.c_str());
                return false;
            }
            if (pair < 0)
                continue;
            record(name, pair, launcher.label.c_str(), ours);
            record(name, pair, floor.label.c_str(), bare);
            ratios.push_back(ours.paintedMs / bare.paintedMs);
            overMiB.push_back(double(ours.hwmKiB - bare.hwmKiB) / 1024);
            progress(name + ": pair", pair + 1, options.pairs);
        }
        const double loadEnd = loadAverage();
        if (portable) {
            goals.push_back({"first paint, " + name + ", portable folder / system build", ratios,
                             kPortableRatioGoal, "%.3f", loadStart, loadEnd});
            return true;
        }
        goals.push_back({"first paint, " + name + ", launcher / floor", ratios, kPaintRatioGoal,
                         "%.3f", loadStart, loadEnd});
        goals.push_back({"peak memory at first paint, " + name + ", over floor", overMiB,
                         kMemoryOverFloorGoalMiB, "%+.1f MiB", loadStart, loadEnd});
        return true;
    }

    // Writes the file, starts the launcher on it, closes it and tells whether it saved: the
    // save replaces the file, so its inode changes; a file it refused it leaves alone.
    std::optional<StartupSample> startAndClose(const fs::path &dir, const std::string &bytes,
                                               bool &saved)
    {
        writeFile(dir / "config.xml", bytes);
        const ino_t before = inodeOf(dir / "config.xml");
        const StartupSample sample = watcher.run({"launcher", options.launcher, dir.string(), {}},
                                                 PaintWatcher::Ending::Close);
        saved = inodeOf(dir / "config.xml") != before;
        if (!sample.ok) {
            std::fprintf(stderr, "launcher on the largest file: %s\n", sample.error.c_str());
            return std::nullopt;
        }
        return sample;
    }

    bool largestFile(const fs::path &dir)
    {
        const long items = (kMaxSettingsNodes - nodesOf(itemsText(0))) / 3;
        const std::string largest = itemsText(items);
        const std::string name = "largest file (" + std::to_string(items) + " items, " +
                                 format("%.1f MiB", double(largest.size()) / (1 << 20)) + ")";
        bool saved = false;
        if (!startAndClose(dir, itemsText(items + 1), saved))
            return false;
        if (saved) {
            std::fprintf(stderr, "the launcher took %ld items: the reader's limit moved\n",
                         items + 1);
            return false;
        }
        std::vector<double> cpuMs;
        std::vector<double> peakMiB;
        const double loadStart = loadAverage();
        for (int run = 0; run < options.largestRuns; ++run) {
            const std::optional<StartupSample> sample = startAndClose(dir, largest, saved);
            if (!sample)
                return false;
            if (!saved) {
                std::fprintf(stderr, "the launcher did not save %s\n", name.c_str());
                return false;
            }
            record("largest file", run, "launcher", *sample);
            cpuMs.push_back(sample->cpuMs);
            peakMiB.push_back(double(sample->maxRssKiB) / 1024);
            progress(name + ": run", run + 1, options.largestRuns);
        }
        const double loadEnd = loadAverage();
        goals.push_back({name + ", CPU start to saved exit", cpuMs, kLargestCpuGoalMs, "%.0f ms",
                         loadStart, loadEnd});
        goals.push_back({name + ", peak memory start to saved exit", peakMiB, kLargestPeakGoalMiB,
                         "%.0f MiB", loadStart, loadEnd});
        return true;
    }
};

// The CPUs this process may run on, which a container or taskset may make fewer than the
// machine's, and which ones, as taskset names them.
int cpus(std::string *which = nullptr)
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return -1;
    for (int cpu = 0; which && cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            *which += (which->empty() ? "" : ",") + std::to_string(cpu);
    }
    return CPU_COUNT(&set);
}

std::string header(const Options &options)
{
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::string which;
    const int count = cpus(&which);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const std::string held =
        count < online ? " (" + which + " of " + std::to_string(online) + ", taskset)" : "";
    return std::string(options.quick ? "Quick run" : "Full run") + ", " + date + ", commit " +
           options.commit + ", " + std::to_string(count) + " CPUs" + held +
           ", Xvfb 1024x768 with a session bus.\n";
}

// The number of CPUs a run's first line names ("..., 2 CPUs (0,1 of 15, taskset), ...").
int cpusOf(const std::string &title)
{
    const std::size_t end = title.find(" CPUs");
    const std::size_t start = title.rfind(", ", end);
    return end == std::string::npos || start == std::string::npos
               ? -1
               : std::atoi(title.c_str() + start + 2);
}

// The results file holds one table for each number of CPUs, most CPUs first, so that a run on
// two and one on all of them stand side by side; a run replaces the table of its own number.
void writeResults(const std::string &path, const std::string &table)
{
    std::vector<std::string> runs;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Full run, ", 0) == 0)
            runs.emplace_back();
        if (!runs.empty())
            runs.back() += line + '\n';
    }
    const int mine = cpusOf(table);
    std::erase_if(runs, [mine](const std::string &run) { return cpusOf(run) == mine; });
    runs.push_back(table);
    std::stable_sort(runs.begin(), runs.end(), [](const std::string &a, const std::string &b) {
        return cpusOf(a) > cpusOf(b);
    });
    std::ofstream out(path);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::string run = runs[i];
        while (run.size() > 1 && run[run.size() - 2] == '\n')
            run.pop_back();
        out << (i ? "\n" : "") << run;
    }
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --launcher PATH --floor PATH --demo DIR --work DIR "
                     "--samples CSV [--results MD] [--commit ID] [--pairs N] [--quick]"
                     " [--portable PATH]\n",
                     argv[0]);
        return 1;
    }
    const std::string title = header(options);
    std::fprintf(stderr, "%s", title.c_str());

    const fs::path work = options.work;
    fs::remove_all(work);
    for (const char *dir : {"demo", "crowded", "10kib", "largest"})
        fs::create_directories(work / dir);
    for (const fs::path &dir : {work / "demo", work / "crowded", work / "10kib", work / "largest"})
        fs::copy(options.demo, dir, fs::copy_options::recursive);
    writeFile(work / "10kib" / "config.xml", tenKiBText());
    // A game's folder can hold a great many files; first paint must not depend on them.
    for (int i = 0; i < kCrowdedFiles; ++i)
        writeFile(work / "crowded" / ("data-" + std::to_string(i)), {});

    XServer server;
    SessionBus bus;
    PaintWatcher watcher(server.display());
    if (!server.isRunning() || !bus.isRunning() || !watcher.isConnected()) {
        std::fprintf(stderr, "cannot start Xvfb and a session bus, or connect to them\n");
        return 1;
    }
    watcher.setVariable("DBUS_SESSION_BUS_ADDRESS", bus.address());

    Bench bench{options, watcher, std::ofstream(options.samples), {}};
    bench.csv << "case,run,program,first_paint_ms,mapped_ms,vmhwm_kib,cpu_ms,maxrss_kib\n";
    if (!options.portable.empty()) {
        if (!bench.startup("demo config.xml", work / "demo", true))
            return 1;
    } else if (!bench.startup("demo config.xml", work / "demo") ||
               !bench.startup("demo config.xml, " + std::to_string(kCrowdedFiles) +
                                  " files beside it",
                              work / "crowded") ||
               !bench.startup("10 KiB config.xml", work / "10kib") ||
               !bench.largestFile(work / "largest")) {
        return 1;
    }

    std::string table = title + "\n| goal | figure | 95 % interval | at most | runs | load (1 min) "
                                "| |\n|---|---:|---:|---:|---:|---|---|\n";
    bool allMet = true;
    for (const Goal &goal : bench.goals) {
        table += goal.row();
        allMet = allMet && goal.met();
    }
    std::printf("%s", table.c_str());
    if (!options.quick && !options.results.empty())
        writeResults(options.results, table);
    // A quick run is too short to judge by: it only has to run.
    return allMet || options.quick ? 0 : 2;
}

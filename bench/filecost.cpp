/*
 * Makes config.xml files of chosen sizes and measures, in fresh processes, what the dialog's read,
 * probe, build and save of them cost. runFileWork starts the program given as self with
 * --file-work; there fileWorkChild creates and destroys a GameStarter, the wrapped functions leave
 * their times in three shared Spans, and one printed line carries the differences back to the
 * parent. runDomFloor sends the plain DOM program through the same runner. writeCaseFile has to
 * fill the folder first, with the item count that runFileWork is then given.
 */
#include "filecost.h"

#include "app/gamestarter.h"
#include "app/probe.h"
#include "settings/settingsdocument.h"

#include <QApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Span
{
    Clock::time_point start;
    Clock::time_point end;
};

// The dialog's own read, probe and write, timed where they happen.
Span lastRead;
// A call overwrites the Span of its function, so the figures belong to the latest call.
Span lastApply;
Span lastWrite;

} // namespace

// The benchmark is linked with --wrap for these functions (bench/CMakeLists.txt): every call
// of them, the dialog's included, comes through here.
extern "C" {
// The linker binds a __real_ name to the original function and sends calls of that function to the
// __wrap_ one. It matches mangled names, so a changed signature must be followed in both names and
// in the link options; extern "C" keeps the compiler from mangling them again.
settings::ReadStatus
__real__ZN8settings20readSettingsDocumentERK7QStringR12QDomDocument(const QString &path,
                                                                    QDomDocument &doc);
bool __real__ZN8settings21writeSettingsDocumentERK7QStringRK12QDomDocument(const QString &path,
                                                                           const QDomDocument &doc);
ProbeOutcome
__real__Z17applySystemReportRK12SystemReportR12QDomDocumentiPKN8settings14ResolutionListE(
    const SystemReport &report, QDomDocument &doc, int chosenResolution,
    const settings::ResolutionList *loaded);

settings::ReadStatus
__wrap__ZN8settings20readSettingsDocumentERK7QStringR12QDomDocument(const QString &path,
                                                                    QDomDocument &doc)
{
    lastRead.start = Clock::now();
    const settings::ReadStatus status =
        __real__ZN8settings20readSettingsDocumentERK7QStringR12QDomDocument(path, doc);
    lastRead.end = Clock::now();
    // A refused file would open a message box that nobody closes.
    if (status != settings::ReadStatus::Ok) {
        // _exit does not flush the stdio buffers, hence the explicit flush. Status 3 is what
        // runFileWork reports as refused.
        std::printf("refused\n");
        std::fflush(stdout);
        _exit(3);
    }
    return status;
}

ProbeOutcome
__wrap__Z17applySystemReportRK12SystemReportR12QDomDocumentiPKN8settings14ResolutionListE(
    const SystemReport &report, QDomDocument &doc, int chosenResolution,
    const settings::ResolutionList *loaded)
{
    lastApply.start = Clock::now();
    ProbeOutcome outcome =
        __real__Z17applySystemReportRK12SystemReportR12QDomDocumentiPKN8settings14ResolutionListE(
            report, doc, chosenResolution, loaded);
    lastApply.end = Clock::now();
    return outcome;
}

bool __wrap__ZN8settings21writeSettingsDocumentERK7QStringRK12QDomDocument(const QString &path,
                                                                           const QDomDocument &doc)
{
    lastWrite.start = Clock::now();
    const bool written =
        __real__ZN8settings21writeSettingsDocumentERK7QStringRK12QDomDocument(path, doc);
    lastWrite.end = Clock::now();
    return written;
}
}

namespace bench {

namespace {

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Distinct sizes, so that the probe keeps every one of them.
QSize modeAt(int i)
{
    // The width counts up a thousand steps before the height moves by one: 0 gives 320 x 200, 999
    // gives 1319 x 200, 1000 gives 320 x 201 and 2345 gives 665 x 202.
    return QSize(320 + i % 1000, 200 + i / 1000);
}

std::string creditsOf(long bytes)
{
    // Lines of plain text, as real credits are; the launcher turns their line feeds into tabs.
    static const std::string line = "Level design, sound and a great deal of patience: The Team\n";
    std::string text;
    text.reserve(std::size_t(bytes));
    // Whole lines while they fit, then dots for the rest, so the length is exactly bytes: 150
    // gives two lines of 59 and 32 dots.
    while (long(text.size()) + long(line.size()) <= bytes)
        text += line;
    text.append(std::size_t(bytes - long(text.size())), '.');
    return text;
}

std::string itemLine(int i)
{
    const QSize mode = modeAt(i);
    return "  <item x=\"" + std::to_string(mode.width()) + "\" y=\"" +
           std::to_string(mode.height()) + "\"/>\n";
}

std::string caseText(const FileCase &fileCase)
{
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n <resolution value=\"1\">\n";
    for (int i = 0; i < fileCase.items; ++i)
        xml += itemLine(i);
    xml += " </resolution>\n <depth value=\"1\">\n  <item value=\"16\"/>\n  <item value=\"32\"/>\n"
           " </depth>\n";
    for (const char *option :
         {"fullscreen", "fixedtime", "nomipmap", "vertexarrays", "zandrel_material",
          "show_properties", "show_profile", "show_framerate", "keep_console"})
        xml += std::string(" <") + option + " value=\"0\"/>\n";
    // The credits go in unescaped, which works because creditsOf uses no character special to XML.
    xml += " <stereo_mode value=\"nostereo\"/>\n <bin value=\"demo.dat\"/>\n <credits>" +
           creditsOf(fileCase.creditsBytes) + "</credits>\n</config>\n";
    return xml;
}

SystemReport reportWithModes(int count)
{
    SystemReport report;
    report.initialised = true;
    QList<QSize> modes;
    modes.reserve(count);
    for (int i = 0; i < count; ++i)
        modes.append(modeAt(i));
    report.modes = modes;
    return report;
}

// The child's one line of output and its end, waited for at most timeoutMs.
struct ChildRun
{
    std::string line;
    // Empty when the child ended by itself, whatever its exit code.
    std::string error;
    double processMs = 0;
    long maxRssKiB = 0;
    int exitCode = -1;
};

ChildRun runChild(const std::string &dir, const std::vector<std::string> &args, int timeoutMs)
{
    ChildRun run;
    int out[2];
    if (pipe(out) != 0) {
        run.error = "pipe failed";
        return run;
    }
    std::vector<std::string> words = args;
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Taken before the fork, so that processMs covers the program's loading and exit as well as
    // its work.
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        // The child finds config.xml by a relative name. The move comes before execv, so a
        // relative program path would be looked up from dir.
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Otherwise the parent itself would hold the write end open, and the loop below would not see
    // the output end before the timeout.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        run.error = "fork failed";
        return run;
    }
    bool overdue = false;
    char buffer[512];
    for (;;) {
        const int left = timeoutMs - int(msBetween(start, Clock::now()));
        pollfd readable{out[0], POLLIN, 0};
        // The time left shrinks with each turn, so output in small pieces cannot stretch the
        // limit. A poll that times out or fails counts as overdue.
        if (left <= 0 || poll(&readable, 1, left) != 1) {
            overdue = true;
            break;
        }
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.line.append(buffer, std::size_t(n));
    }
    close(out[0]);
    if (overdue)
        kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    // Reaps this one child and gives its own peak, in KiB on Linux; getrusage for children would
    // give the largest of those run so far.
    wait4(pid, &status, 0, &usage);
    run.processMs = msBetween(start, Clock::now());
    run.maxRssKiB = usage.ru_maxrss;
    // Asked first, since a child killed for its time would otherwise be reported as ended by a
    // signal.
    if (overdue)
        run.error = "killed after " + std::to_string(timeoutMs / 1000) + " s";
    else if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else
        run.error = std::string("ended by signal ") + strsignal(WTERMSIG(status));
    return run;
}

constexpr int kChildTimeoutMs = 120000;

} // namespace

long writeCaseFile(const std::string &dir, const FileCase &fileCase)
{
    const std::string bytes = caseText(fileCase);
    std::ofstream file(dir + "/config.xml", std::ios::binary | std::ios::trunc);
    file << bytes;
    return file.good() ? long(bytes.size()) : -1;
}

int itemsWithin(long maxBytes)
{
    // Starts from the file without items and adds real line lengths, which grow with the digits:
    // 26 bytes for 320 x 200, 27 once the width reaches 1000. With 100 bytes left, three lines of
    // 26 fit. A limit below the bare file gives 0.
    long size = long(caseText(FileCase{0, 0}).size());
    int items = 0;
    while (size + long(itemLine(items).size()) <= maxBytes)
        size += long(itemLine(items++).size());
    return items;
}

FileWorkSample runFileWork(const std::string &self, const std::string &dir, int items)
{
    FileWorkSample sample;
    const ChildRun run =
        runChild(dir, {self, "--file-work", std::to_string(items)}, kChildTimeoutMs);
    sample.processMs = run.processMs;
    sample.maxRssKiB = run.maxRssKiB;
    sample.error = run.error;
    if (!run.error.empty())
        return sample;
    if (run.exitCode == 3) {
        sample.refused = true;
        sample.error = "refused by the read";
        return sample;
    }
    if (run.exitCode != 0) {
        sample.error = "child exited with " + std::to_string(run.exitCode);
        return sample;
    }
    std::istringstream fields(run.line);
    // The same order as the printf in fileWorkChild. Fewer than six numbers make the stream fail,
    // and ok stays false.
    fields >> sample.readMs >> sample.applyMs >> sample.buildMs >> sample.saveMs >>
        sample.writeMs >> sample.workMs;
    sample.ok = bool(fields);
    if (!sample.ok)
        sample.error = "unreadable child output: " + run.line;
    return sample;
}

DomFloorSample runDomFloor(const std::string &domFloor, const std::string &dir)
{
    DomFloorSample sample;
    const ChildRun run = runChild(dir, {domFloor, "config.xml"}, kChildTimeoutMs);
    sample.processMs = run.processMs;
    sample.maxRssKiB = run.maxRssKiB;
    sample.error = run.error;
    if (!run.error.empty())
        return sample;
    if (run.exitCode != 0) {
        sample.error = "exited with " + std::to_string(run.exitCode);
        return sample;
    }
    std::istringstream fields(run.line);
    // The program prints its milliseconds first; the text length after them is left unread.
    fields >> sample.workMs;
    sample.ok = bool(fields);
    if (!sample.ok)
        sample.error = "unreadable output: " + run.line;
    return sample;
}

int fileWorkChild(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const int items = std::atoi(argv[2]);
    QApplication app(argc, argv);
    // SDL's answer, made before the clock starts: the query is not file work. The same modes
    // as the file: the list is rebuilt unchanged and all of it is saved.
    const SystemReport report = reportWithModes(items);
    // The lambda refers to report, which is declared earlier and so outlives the dialog.
    auto dialog = std::make_unique<GameStarter>(nullptr, [&report] { return report; });
    const auto built = Clock::now();
    const auto saving = Clock::now();
    // The save is timed as part of the dialog's destruction, so lastWrite is read after this.
    dialog.reset();
    const double readMs = msBetween(lastRead.start, lastRead.end);
    const double applyMs = msBetween(lastApply.start, lastApply.end);
    // Runs from the end of the read to the finished dialog, and so takes in the probe's apply
    // time.
    const double buildMs = msBetween(lastRead.end, built);
    const double saveMs = msBetween(saving, lastWrite.end);
    const double writeMs = msBetween(lastWrite.start, lastWrite.end);
    // The sum leaves out apply and write, which lie inside build and save. Read 2, build 5 with
    // apply 3, and save 4 with write 3 make 11, not 17.
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f\n", readMs, applyMs, buildMs, saveMs, writeMs,
                readMs + buildMs + saveMs);
    return 0;
}

} // namespace bench

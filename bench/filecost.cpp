#include "filecost.h"

#include "app/gamestarter.h"
#include "app/probe.h"
#include "forms/gamestarterform.h"
#include "settings/settingsdocument.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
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

// The dialog's own read and write, timed where they happen.
Span lastRead;
Span lastWrite;

} // namespace

// The benchmark is linked with --wrap for these two functions (bench/CMakeLists.txt): every
// call of them, the dialog's included, comes through here.
extern "C" {
settings::ReadStatus
__real__ZN8settings20readSettingsDocumentERK7QStringR12QDomDocument(const QString &path,
                                                                    QDomDocument &doc);
bool __real__ZN8settings21writeSettingsDocumentERK7QStringRK12QDomDocument(const QString &path,
                                                                           const QDomDocument &doc);

settings::ReadStatus
__wrap__ZN8settings20readSettingsDocumentERK7QStringR12QDomDocument(const QString &path,
                                                                    QDomDocument &doc)
{
    lastRead.start = Clock::now();
    const settings::ReadStatus status =
        __real__ZN8settings20readSettingsDocumentERK7QStringR12QDomDocument(path, doc);
    lastRead.end = Clock::now();
    return status;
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
    return QSize(320 + i % 1000, 200 + i / 1000);
}

std::string creditsOf(long bytes)
{
    // Lines of plain text, as real credits are; the launcher turns their line feeds into tabs.
    static const std::string line = "Level design, sound and a great deal of patience: The Team\n";
    std::string text;
    text.reserve(std::size_t(bytes));
    while (long(text.size()) + long(line.size()) <= bytes)
        text += line;
    text.append(std::size_t(bytes - long(text.size())), '.');
    return text;
}

long statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0)
            return std::strtol(line.c_str() + length, nullptr, 10);
    }
    return 0;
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

} // namespace

long writeCaseFile(const std::string &dir, const FileCase &fileCase)
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n <resolution value=\"1\">\n";
    for (int i = 0; i < fileCase.items; ++i) {
        const QSize mode = modeAt(i);
        xml << "  <item x=\"" << mode.width() << "\" y=\"" << mode.height() << "\"/>\n";
    }
    xml << " </resolution>\n <depth value=\"1\">\n  <item value=\"16\"/>\n  <item value=\"32\"/>\n"
        << " </depth>\n";
    for (const char *option :
         {"fullscreen", "fixedtime", "nomipmap", "vertexarrays", "zandrel_material",
          "show_properties", "show_profile", "show_framerate", "keep_console"})
        xml << " <" << option << " value=\"0\"/>\n";
    xml << " <stereo_mode value=\"nostereo\"/>\n <bin value=\"demo.dat\"/>\n <credits>"
        << creditsOf(fileCase.creditsBytes) << "</credits>\n</config>\n";
    const std::string bytes = xml.str();
    std::ofstream file(dir + "/config.xml", std::ios::binary | std::ios::trunc);
    file << bytes;
    return file.good() ? long(bytes.size()) : -1;
}

FileCaseSample runFileCase(const std::string &self, const std::string &dir,
                           const FileCase &fileCase)
{
    FileCaseSample sample;
    sample.fileBytes = writeCaseFile(dir, fileCase);
    if (sample.fileBytes < 0) {
        sample.error = "cannot write " + dir + "/config.xml";
        return sample;
    }
    int out[2];
    if (pipe(out) != 0) {
        sample.error = "pipe failed";
        return sample;
    }
    const std::string items = std::to_string(fileCase.items);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(self.c_str(), self.c_str(), "--file-case", items.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, std::size_t(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    sample.peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        sample.error = "child failed";
        return sample;
    }
    std::istringstream fields(line);
    fields >> sample.readMs >> sample.loadMs >> sample.applyMs >> sample.probeMs >> sample.saveMs >>
        sample.writeMs >> sample.baselineKiB >> sample.readPeakKiB;
    sample.ok = bool(fields);
    if (!sample.ok)
        sample.error = "unreadable child output: " + line;
    return sample;
}

int fileCaseChild(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const int items = std::atoi(argv[2]);
    QApplication app(argc, argv);
    // Each step is repeated and its fastest time kept: the cost of the work itself, with as
    // little as possible of what else the machine was doing.
    const int rounds = items >= 100000 ? 2 : 6;
    auto fastest = [](double &best, double ms) { best = best < 0 ? ms : std::min(best, ms); };

    // The toolkit's first-use costs (style, fonts) belong to no step: a first form pays them.
    {
        QDialog warm;
        GameStarterForm form;
        setupForm(form, &warm);
    }
    const long baseline = statusKiB("VmRSS:");
    const QString original = QStringLiteral("original.xml");
    QFile::remove(original);
    QFile::copy(settings::kSettingsFileName, original);
    // A dialog saves the file with its credits' line feeds turned into tabs: every dialog
    // starts from the same bytes.
    auto restore = [&original] {
        QFile::remove(settings::kSettingsFileName);
        QFile::copy(original, settings::kSettingsFileName);
    };

    long readPeak = 0;
    {
        SettingsDocument doc;
        settings::readSettingsDocument(settings::kSettingsFileName, doc);
        readPeak = statusKiB("VmHWM:");
    }

    const SystemReport report = reportWithModes(items);
    double applyMs = -1;
    for (int round = 0; round < rounds; ++round) {
        SettingsDocument doc;
        settings::readSettingsDocument(original, doc);
        const auto start = Clock::now();
        applySystemReport(report, doc, 1);
        fastest(applyMs, msBetween(start, Clock::now()));
    }

    // The dialog with a report that changes nothing: its probe step is a single row. From the
    // end of its read to the end of its construction, that leaves the dialog's own work on
    // the document: loadSettings, the depth state, the credits.
    Clock::time_point asked;
    auto quiet = [&asked] {
        asked = Clock::now();
        SystemReport nothing;
        nothing.initialised = true;
        return nothing;
    };
    auto full = [&asked, &report] {
        SystemReport copy = report;
        asked = Clock::now();
        return copy;
    };
    double readMs = -1;
    double loadMs = -1;
    double quietAfterMs = -1;
    double fullAfterMs = -1;
    double saveMs = -1;
    double writeMs = -1;
    auto quietDialog = [&] {
        restore();
        auto dialog = std::make_unique<GameStarter>(nullptr, quiet);
        const auto built = Clock::now();
        fastest(readMs, msBetween(lastRead.start, lastRead.end));
        fastest(loadMs, msBetween(lastRead.end, built));
        fastest(quietAfterMs, msBetween(asked, built));
        // Saving: the widgets stored into the document and the file written; the widgets'
        // own teardown comes after that and is not part of it.
        const auto start = Clock::now();
        dialog.reset();
        fastest(saveMs, msBetween(start, lastWrite.end));
        fastest(writeMs, msBetween(lastWrite.start, lastWrite.end));
    };
    // The same with the modes: what comes after the query then also holds the probe's work.
    auto fullDialog = [&] {
        restore();
        auto dialog = std::make_unique<GameStarter>(nullptr, full);
        fastest(fullAfterMs, msBetween(asked, Clock::now()));
    };
    // Each goes first in every other round: the second of two finds memory already grown.
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            quietDialog();
            fullDialog();
        } else {
            fullDialog();
            quietDialog();
        }
    }
    const double probeMs = fullAfterMs - quietAfterMs;

    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %ld %ld\n", readMs, loadMs, applyMs, probeMs, saveMs,
                writeMs, baseline, readPeak);
    return 0;
}

} // namespace bench

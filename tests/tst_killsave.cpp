// Saves that die: a saver killed with SIGKILL at random moments of its save, also under a
// file-size limit and on a full disk, must leave config.xml as the old file or the new one, byte
// for byte, and nothing that stops the next save. A temporary file a kill leaves is one of the
// save's own naming, which the next save removes once it is a minute old. The in-place rewrite
// is killed at each of its system calls in turn, and saved on ext2, btrfs and tmpfs filled to
// the last byte: config.xml is always the old document or the new one, whole.
//
// The kill moments come from a seeded generator with a fixed seed, so a commit draws the same
// kills on every run; GAMESTARTER_KILL_SEED=<seed> draws others (a timed kill still lands where
// the machine's timing puts it).
#include "files/safefile.h"
#include "settings/settingsdocument.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using settings::kSettingsFileName;

namespace {

enum class Mode
{
    Document, // read, grow the credits, write: the settings code alone
    Launcher, // the real dialog, saving from its destructor
    InPlace,  // read, change the credits, rewrite the file in place
};

// About 2 MB (3 MB once the document saver has grown it): a write long enough for timed kills
// to land in it now and then, a file small enough for many runs.
QByteArray oldSettings(int creditLines = 60000)
{
    QByteArray credits;
    for (int i = 0; i < creditLines; ++i)
        credits += "line of credits, with a line feed\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<config>\n"
           " <resolution value=\"1\">\n"
           "  <item x=\"800\" y=\"600\"/>\n"
           "  <item x=\"1024\" y=\"768\"/>\n"
           " </resolution>\n"
           " <depth value=\"1\">\n"
           "  <item value=\"16\"/>\n"
           "  <item value=\"32\"/>\n"
           " </depth>\n"
           " <fullscreen value=\"1\"/>\n"
           " <stereo_mode value=\"nostereo\"/>\n"
           " <credits>" +
           credits +
           "</credits>\n"
           "</config>\n";
}

// The document saver grows the credits by this much, so old and new differ in size too.
constexpr qsizetype kGrowth = 1024 * 1024;
// The in-place rewrite works on a file a tenth that size, grown or shortened by this much.
constexpr int kInPlaceCreditLines = 6000;
constexpr qsizetype kInPlaceChange = 100 * 1024;
// The small disks made for the in-place rewrite: room for the old file, the new one and some.
constexpr qint64 kSmallDiskBytes = qint64(16) * 1024 * 1024;

// What the document saver must store: the same edit, serialised here. A negative growth
// shortens the credits by as many characters.
QByteArray grownSettings(const QByteArray &old, qsizetype growth = kGrowth)
{
    QDomDocument doc;
    if (!settings::parseSettingsBytes(old, doc))
        return {};
    QDomElement credits = settings::findSetting(doc, QStringLiteral("credits"));
    if (growth >= 0) {
        credits.appendChild(doc.createTextNode(QString(growth, QLatin1Char('a'))));
    } else {
        QDomText text = credits.firstChild().toText();
        text.setData(text.data().chopped(std::min<qsizetype>(-growth, text.length())));
    }
    return settings::serializeSettingsDocument(doc);
}

struct Saver
{
    Mode mode = Mode::Document;
    QString dir;
    std::optional<rlim_t> fileSizeLimit;
    qsizetype growth = kGrowth; // of the credits, by the document and in-place savers
};

QStringList helperArguments(const Saver &saver)
{
    if (saver.mode == Mode::Launcher)
        return {QStringLiteral("launcher")};
    if (saver.mode == Mode::InPlace)
        return {QStringLiteral("inplace"), QString::number(saver.growth), QStringLiteral("wait")};
    return {QStringLiteral("document"), QString::number(saver.growth)};
}

// Whether a file rewritten in place holds that document whole: its bytes, then blanks at
// most, as the rewrite claims room and pads a shorter text.
bool holdsDocument(const QByteArray &file, const QByteArray &document)
{
    return file.startsWith(document) &&
           std::all_of(file.begin() + document.size(), file.end(), [](char c) { return c == ' '; });
}

void startSaver(QProcess &process, const Saver &saver)
{
    if (saver.fileSizeLimit) {
        const rlim_t limit = *saver.fileSizeLimit;
        process.setChildProcessModifier([limit] {
            // A write past the limit then fails with EFBIG instead of killing the saver.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit r{limit, limit};
            setrlimit(RLIMIT_FSIZE, &r);
        });
    }
    process.setWorkingDirectory(saver.dir);
    process.start(helperPath(QStringLiteral("savehelper")), helperArguments(saver));
}

// The in-place saver waits after "saving" until it is told to go on: a stepped kill can then
// count from the first system call of the save however long attaching takes.
void letSave(QProcess &process, const Saver &saver)
{
    if (saver.mode == Mode::InPlace) {
        process.write("\n");
        process.waitForBytesWritten(5000);
    }
}

// Waits for one line of the saver's output; false when it ends or goes quiet first.
bool waitForLine(QProcess &process, const QByteArray &line)
{
    const QDeadlineTimer deadline(30s);
    for (;;) {
        while (process.canReadLine()) {
            if (process.readLine().trimmed() == line)
                return true;
        }
        if (deadline.hasExpired() || !process.waitForReadyRead(int(deadline.remainingTime())))
            return process.canReadLine() && process.readLine().trimmed() == line;
    }
}

bool finish(QProcess &process)
{
    if (process.waitForFinished(30000))
        return true;
    process.kill();
    process.waitForFinished(5000);
    return false;
}

enum class Holding
{
    Nothing,
    AFile,
    Gone,
};

// Whether name is what the save names a temporary file of config.xml.
bool isTemporaryName(const QString &name)
{
    const QString prefix = files::temporaryPrefix(kSettingsFileName);
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    });
}

bool ageByTwoMinutes(const QString &path)
{
    struct timespec times[2] = {};
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 120;
    times[1] = times[0];
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Files beside config.xml that the next save must leave, into kept, and one stale temporary
// of this user's more, into stale: a young temporary, one of another user's (as root), old
// files named like the temporaries of other programs.
bool addTemporaryDecoys(const QString &dir, QStringList &stale, QStringList &kept)
{
    const QString prefix = files::temporaryPrefix(kSettingsFileName);
    const auto make = [&dir](const QString &name) {
        return writeBytes(dir + QLatin1Char('/') + name, "x");
    };
    const QString oldOne = prefix + QStringLiteral("Stale1");
    const QString young = prefix + QStringLiteral("Young1");
    const QString otherPrograms[] = {kSettingsFileName + QStringLiteral(".Ab12Cd"),
                                     kSettingsFileName + QStringLiteral(".backup"),
                                     prefix + QStringLiteral("Long123")};
    if (!make(oldOne) || !ageByTwoMinutes(dir + QLatin1Char('/') + oldOne) || !make(young))
        return false;
    stale << oldOne;
    kept << young;
    for (const QString &name : otherPrograms) {
        if (!make(name) || !ageByTwoMinutes(dir + QLatin1Char('/') + name))
            return false;
        kept << name;
    }
    if (geteuid() == 0) {
        const QString theirs = prefix + QStringLiteral("Theirs");
        const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + theirs);
        if (!make(theirs) || chown(path.constData(), 65534, 65534) != 0 ||
            !ageByTwoMinutes(dir + QLatin1Char('/') + theirs))
            return false;
        kept << theirs;
    }
    return true;
}

// Whether the process holds a file of dir open: after "saving" that is the save's temporary
// file, named or still unnamed (an unnamed one shows as "dir/#inode (deleted)"), or config.xml
// itself were it written in place. Raw calls, as this runs between the chosen moment and the
// kill.
Holding holding(pid_t pid, const QByteArray &dir)
{
    const QByteArray fdDir = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *fds = opendir(fdDir.constData());
    if (!fds)
        return Holding::Gone;
    const QByteArray prefix = dir + '/';
    bool any = false;
    bool found = false;
    char target[4096];
    while (!found) {
        const dirent *entry = readdir(fds);
        if (!entry)
            break;
        if (entry->d_name[0] == '.')
            continue;
        any = true;
        const ssize_t n = readlinkat(dirfd(fds), entry->d_name, target, sizeof target);
        if (n > 0) {
            const QByteArray path(target, n);
            found = path.startsWith(prefix);
        }
    }
    closedir(fds);
    // A live saver always has its standard streams; a zombie has no descriptors left.
    if (found)
        return Holding::AFile;
    return any ? Holding::Nothing : Holding::Gone;
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QString settingsPathIn(const QString &dir)
{
    return dir + QLatin1Char('/') + kSettingsFileName;
}

// The files in dir that are neither config.xml nor among those known before the run.
QStringList newFilesIn(const QString &dir, const QStringList &known)
{
    QStringList result;
    for (const QString &name : filesIn(dir)) {
        if (name != kSettingsFileName && !known.contains(name))
            result << name;
    }
    return result;
}

// Whether the save is writing: its temporary file open, or linked under a temporary name and
// not yet renamed over config.xml.
bool inWrite(pid_t pid, const QString &dir, const QStringList &known)
{
    return holding(pid, QFile::encodeName(dir)) == Holding::AFile ||
           !newFilesIn(dir, known).isEmpty();
}

// Runs a saver from one system-call entry or exit to the next under ptrace, so a kill can land
// at a chosen step of the write however loaded the machine is. The saver stays this
// process's child: only stops are collected here, its end is left for QProcess to reap.
class Stepper
{
public:
    explicit Stepper(pid_t pid) : pid(pid)
    {
        seized = ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0;
        attached = seized && ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0 &&
                   nextStop() == Stop::Event;
    }
    Stepper(const Stepper &) = delete;
    Stepper &operator=(const Stepper &) = delete;
    // Lets the saver run on untraced from where it stopped.
    ~Stepper()
    {
        if (seized && stopped)
            ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    }

    bool isAttached() const { return attached; }

    // To the next system-call stop; false once the saver has ended.
    bool step()
    {
        long signal = 0;
        for (;;) {
            stopped = false;
            if (ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0)
                return false;
            signal = 0;
            switch (nextStop()) {
            case Stop::SystemCall:
                return true;
            case Stop::Event:
                break;
            case Stop::Signal:
                signal = pendingSignal;
                break;
            case Stop::Ended:
                return false;
            }
        }
    }

private:
    enum class Stop
    {
        SystemCall,
        Event,
        Signal,
        Ended,
    };

    Stop nextStop()
    {
        // Looked at without being collected first, so that an end stays for QProcess.
        siginfo_t info{};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WSTOPPED | WNOWAIT) != 0 ||
            info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
            return Stop::Ended;
        int status = 0;
        if (waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status))
            return Stop::Ended;
        stopped = true;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80))
            return Stop::SystemCall;
        if (status >> 16 != 0)
            return Stop::Event;
        pendingSignal = WSTOPSIG(status);
        return Stop::Signal;
    }

    pid_t pid;
    bool seized = false;
    bool attached = false;
    bool stopped = false;
    int pendingSignal = 0;
};

// How an unkilled save went, measured from its "saving" line.
struct Timing
{
    qint64 saveNs = 0;   // until "saved"
    int writeSteps = -1; // system-call stops while it wrote; -1: could not be traced
};

struct Calibration
{
    QByteArray newBytes;
    Timing timing;
};

// One unkilled save, timed, and when traced also followed step by step through its write (the
// stops add well under a millisecond). Ends with config.xml as the save left it, in result.
void saveOnce(const Saver &saver, bool traced, int expectedExit, QByteArray &result, Timing &timing)
{
    const QStringList known = filesIn(saver.dir);
    QProcess process;
    startSaver(process, saver);
    QVERIFY2(waitForLine(process, "saving"), process.readAllStandardError().constData());
    QElapsedTimer clock;
    clock.start();
    if (traced) {
        const auto pid = pid_t(process.processId());
        Stepper stepper(pid);
        letSave(process, saver);
        if (stepper.isAttached()) {
            timing.writeSteps = 0;
            const QDeadlineTimer deadline(30s);
            while (!deadline.hasExpired() && stepper.step()) {
                const bool writing = inWrite(pid, saver.dir, known);
                // Past the write the saver finishes untraced (a leak checker at its exit
                // needs ptrace for itself).
                if (!writing && timing.writeSteps > 0)
                    break;
                timing.writeSteps += writing;
            }
        }
    } else {
        letSave(process, saver);
    }
    QVERIFY2(waitForLine(process, "saved"), process.readAllStandardError().constData());
    timing.saveNs = clock.nsecsElapsed();
    QVERIFY(finish(process));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), expectedExit);
    result = readBytes(settingsPathIn(saver.dir));
}

// An unkilled, traced save from the old file: the bytes to expect and the measures to aim kills
// by. The old file is put back afterwards.
void calibrate(const Saver &saver, const QByteArray &old, int expectedExit, Calibration &out)
{
    QVERIFY(writeBytes(settingsPathIn(saver.dir), old));
    saveOnce(saver, true, expectedExit, out.newBytes, out.timing);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(writeBytes(settingsPathIn(saver.dir), old));
}

// When to kill. Timed: a random delay after "saving", over the whole save and a little past
// it, so a kill may land anywhere, inside a system call too. Stepped: at a random system-call
// stop of the write; the write is short beside building and checking the bytes, and on a busy
// machine a timed kill cannot be trusted to find it.
struct Kill
{
    bool stepped = false;
    int step = 0;
    std::chrono::nanoseconds delay{};
};

// An early kill is stepped into the first quarter of the write, before the file can have been
// put in place, so it lands in the write however slow the machine is.
Kill drawKill(std::mt19937_64 &rng, const Timing &t, bool stepped, bool early)
{
    if ((stepped || early) && t.writeSteps > 0) {
        const int last = early ? std::max(0, t.writeSteps / 4 - 1) : t.writeSteps - 1;
        return {true, std::uniform_int_distribution<int>(0, last)(rng), {}};
    }
    return {false, 0,
            std::chrono::nanoseconds(
                std::uniform_int_distribution<qint64>(0, t.saveNs + t.saveNs / 5)(rng))};
}

struct Tally
{
    int runs = 0;
    int stepped = 0;
    int outside = 0; // old file, not writing at the kill: before the write or after a failed one
    int during = 0;  // old file, writing at the kill
    int timedDuring = 0; // of those, kills that were timed
    int after = 0;       // killed with the new file in place
    int exited = 0;      // finished before the kill came
    int leftovers = 0;
    int wholeLeftovers = 0; // leftovers that hold the whole new file
};

struct KillPlan
{
    int maxRuns = 0;
    std::chrono::milliseconds budget{};
    // On a small disk a leftover takes room the next save needs; clearing it keeps every
    // run at the row's free space.
    bool clearLeftovers = false;
};

quint64 theSeed()
{
    static const quint64 seed = qEnvironmentVariableIsSet("GAMESTARTER_KILL_SEED")
                                    ? qEnvironmentVariable("GAMESTARTER_KILL_SEED").toULongLong()
                                    : quint64(0x6b696c6c73617665);
    return seed;
}

// Each data row draws from its own stream, so one row can be replayed alone.
std::mt19937_64 generatorForThisRow()
{
    const QByteArray row = QTest::currentDataTag() ? QTest::currentDataTag() : "";
    std::seed_seq seq{quint32(theSeed()), quint32(theSeed() >> 32), quint32(qHash(row, 0))};
    return std::mt19937_64(seq);
}

// Through a pidfd the kill cannot reach another process should the saver have been reaped and
// its id reused. Raw system calls: Debian 12's <sys/pidfd.h> cannot be included from C++.
int openPidFd(pid_t pid)
{
    return int(syscall(SYS_pidfd_open, pid, 0));
}

void sendKill(pid_t pid, int pidFd)
{
    if (pidFd < 0 || syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0) != 0)
        ::kill(pid, SIGKILL);
}

// Starts the saver and kills it as drawn; true in writing when the kill found it writing.
void runAndKill(const Saver &saver, const Kill &kill, const QStringList &known, QProcess &process,
                bool &writing)
{
    startSaver(process, saver);
    QVERIFY2(waitForLine(process, "saving"), process.readAllStandardError().constData());
    const auto pid = pid_t(process.processId());
    const int pidFd = openPidFd(pid);
    if (kill.stepped) {
        Stepper stepper(pid);
        letSave(process, saver);
        const QDeadlineTimer deadline(30s);
        for (int seen = 0; stepper.isAttached() && !deadline.hasExpired() && stepper.step();) {
            if (!inWrite(pid, saver.dir, known)) {
                if (seen > 0)
                    break; // this write was shorter than the measured one
                continue;
            }
            if (seen++ == kill.step) {
                writing = true;
                sendKill(pid, pidFd);
                break;
            }
        }
    } else {
        letSave(process, saver);
        std::this_thread::sleep_for(kill.delay);
        writing = inWrite(pid, saver.dir, known);
        sendKill(pid, pidFd);
    }
    if (pidFd >= 0)
        close(pidFd);
    QVERIFY(finish(process));
}

// Runs the saver again and again from the old file, killing it at a drawn moment of its save,
// and checks what every kill left behind. expectedExit is what an unkilled run returns.
void killRepeatedly(const Saver &saver, const QByteArray &old, const Calibration &c,
                    int expectedExit, const KillPlan &plan, Tally &tally)
{
    std::mt19937_64 rng = generatorForThisRow();
    const QString settingsPath = settingsPathIn(saver.dir);
    const bool saves = c.newBytes != old;
    QStringList known = filesIn(saver.dir);
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        const bool planned = tally.runs < plan.maxRuns && elapsed.elapsed() < plan.budget.count();
        // Until a kill has landed in the write, go on with early kills for a few runs more:
        // counted, not timed, as a slow build may have used the whole budget on two runs.
        const bool owed = tally.during == 0 && tally.runs < plan.maxRuns + 3;
        if (!planned && !owed)
            break;
        // Stepped and timed kills take turns; what varies at random is the moment.
        const Kill kill = drawKill(rng, c.timing, tally.runs % 2 == 0, !planned);
        ++tally.runs;
        tally.stepped += kill.stepped;

        QProcess process;
        bool writing = false;
        runAndKill(saver, kill, known, process, writing);
        if (QTest::currentTestFailed())
            return;

        const QByteArray now = readBytes(settingsPath);
        const QString where =
            QStringLiteral("run %1, kill %2, seed %3")
                .arg(tally.runs)
                .arg(kill.stepped
                         ? QStringLiteral("at step %1 of the write").arg(kill.step)
                         : QStringLiteral("%1 us after \"saving\"").arg(kill.delay.count() / 1000))
                .arg(theSeed());
        QVERIFY2(now == old || now == c.newBytes,
                 qPrintable(QStringLiteral("config.xml is neither the old nor the new file "
                                           "(%1 bytes): %2")
                                .arg(now.size())
                                .arg(where)));
        // A saver the kill missed must have saved as the unkilled one did, whatever earlier
        // kills left behind.
        const bool exited = process.exitStatus() == QProcess::NormalExit;
        if (exited) {
            QVERIFY2(process.exitCode() == expectedExit && now == c.newBytes,
                     qPrintable(QStringLiteral("the saver the kill missed exited with %1 and "
                                               "stored %2 bytes; files there: %3; %4")
                                    .arg(process.exitCode())
                                    .arg(now.size())
                                    .arg(filesIn(saver.dir).join(QLatin1String(", ")))
                                    .arg(where)));
        }

        for (const QString &name : newFilesIn(saver.dir, known)) {
            QVERIFY2(isTemporaryName(name),
                     qPrintable(QStringLiteral("a kill left %1, not a temporary of the save's "
                                               "own naming; %2")
                                    .arg(name, where)));
            ++tally.leftovers;
            const QString path = saver.dir + QLatin1Char('/') + name;
            if (saves && readBytes(path) == c.newBytes)
                ++tally.wholeLeftovers;
            if (plan.clearLeftovers)
                QVERIFY(QFile::remove(path));
            else
                known << name;
        }

        if (exited) {
            ++tally.exited;
        } else if (now == c.newBytes && saves) {
            ++tally.after;
        } else if (writing) {
            ++tally.during;
            tally.timedDuring += !kill.stepped;
        } else {
            ++tally.outside;
        }
        if (now != old)
            QVERIFY(writeBytes(settingsPath, old));
    }

    // Whatever the kills left lying about, a minute later, and beside files that are not
    // stale temporaries of this user's
    QStringList stale;
    QStringList kept;
    if (!plan.clearLeftovers) {
        for (const QString &name : filesIn(saver.dir)) {
            if (isTemporaryName(name))
                stale << name;
        }
        for (const QString &name : std::as_const(stale))
            QVERIFY(ageByTwoMinutes(saver.dir + QLatin1Char('/') + name));
        QVERIFY(addTemporaryDecoys(saver.dir, stale, kept));
    }

    // the next save still works, and stores the same bytes as the unkilled one before them
    QByteArray result;
    Timing unused;
    saveOnce(saver, false, expectedExit, result, unused);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(result == c.newBytes, "the save after the kills did not store the new file");
    // AND the stale temporaries are gone, and nothing else is
    const QStringList after = filesIn(saver.dir);
    for (const QString &name : std::as_const(stale))
        QVERIFY2(!after.contains(name), qPrintable(name + QStringLiteral(" was left")));
    for (const QString &name : std::as_const(kept))
        QVERIFY2(after.contains(name), qPrintable(name + QStringLiteral(" was removed")));
}

void report(const char *what, const Calibration &c, const Tally &t)
{
    qInfo().noquote() << QStringLiteral("%1: %2 kills, %3 at a step of the write, the rest "
                                        "timed (seed %4). Old file kept: killed outside the "
                                        "write %5, in it %6 (%7 of them timed); new file: killed "
                                        "after the rename %8; saver already done %9. Leftover "
                                        "temporary files %10 (%11 holding the whole new file). "
                                        "Unkilled save %12 ms, its write %13 system-call stops")
                             .arg(QLatin1String(what))
                             .arg(t.runs)
                             .arg(t.stepped)
                             .arg(theSeed())
                             .arg(t.outside)
                             .arg(t.during)
                             .arg(t.timedDuring)
                             .arg(t.after)
                             .arg(t.exited)
                             .arg(t.leftovers)
                             .arg(t.wholeLeftovers)
                             .arg(double(c.timing.saveNs) / 1e6, 0, 'f', 1)
                             .arg(c.timing.writeSteps);
}

// The whole exercise for one saver: calibrate, kill repeatedly, insist some kills hit the write.
void exercise(const char *what, const Saver &saver, const QByteArray &old,
              const QByteArray &expectedNew, int expectedExit, const KillPlan &plan)
{
    Calibration c;
    calibrate(saver, old, expectedExit, c);
    if (QTest::currentTestFailed())
        return;
    if (!expectedNew.isNull())
        QVERIFY2(c.newBytes == expectedNew, "an unkilled save did not store the expected file");
    if (c.timing.writeSteps < 0)
        qWarning("ptrace is not allowed here: every kill is timed, none stepped");
    else
        QVERIFY2(c.timing.writeSteps > 0, "the traced save was never seen writing");
    Tally tally;
    killRepeatedly(saver, old, c, expectedExit, plan, tally);
    report(what, c, tally);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(tally.during > 0,
             qPrintable(QStringLiteral("no kill landed while the file was being written "
                                       "(seed %1)")
                            .arg(theSeed())));
}

// The file the launcher stores for the old file, from one unkilled run without limits.
QByteArray launcherResult(const QString &dir, const QByteArray &old)
{
    const Saver saver{Mode::Launcher, dir, std::nullopt};
    if (!writeBytes(settingsPathIn(dir), old))
        return {};
    QByteArray result;
    Timing unused;
    saveOnce(saver, false, 0, result, unused);
    return result;
}

// A private mount namespace for this process, so a tmpfs mounted here is seen by it and its
// children only and vanishes with it.
bool enterPrivateMountNamespace()
{
    static const bool entered = unshare(CLONE_NEWNS) == 0 &&
                                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
}

bool runQuietly(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A small file system of its own at path, seen by this process and its children only: a
// tmpfs, or a file system of that type made by its mkfs in an image file beside path and
// mounted through a loop device. Where it cannot be had, whyNot() says why.
class SmallDisk
{
public:
    SmallDisk(const QString &type, const QString &path, qint64 bytes)
        : where(QFile::encodeName(path))
    {
        if (!enterPrivateMountNamespace()) {
            why = QStringLiteral("this machine does not allow a private mount namespace");
            return;
        }
        if (type == QLatin1String("tmpfs")) {
            const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
            mounted = mount("tmpfs", where.constData(), "tmpfs", 0, options.constData()) == 0;
            if (!mounted)
                why = QStringLiteral("this machine does not allow mounting a tmpfs");
            return;
        }
        const QStringList tools = {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                   QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.") + type, tools);
        const QString mountTool = QStandardPaths::findExecutable(QStringLiteral("mount"), tools);
        if (mkfs.isEmpty() || mountTool.isEmpty()) {
            why = QStringLiteral("mkfs.%1 or mount is not installed").arg(type);
            return;
        }
        const QString image = path + QStringLiteral(".img");
        QFile file(image);
        // Btrfs keeps data and metadata together on a disk this small (-M); ext2 keeps no
        // blocks back for root (-m 0), so that full is full for everyone.
        const QStringList options = type == QLatin1String("btrfs")
                                        ? QStringList{QStringLiteral("-q"), QStringLiteral("-M")}
                                        : QStringList{QStringLiteral("-q"), QStringLiteral("-F"),
                                                      QStringLiteral("-m"), QStringLiteral("0")};
        if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes) ||
            !runQuietly(mkfs, options + QStringList{image})) {
            why = QStringLiteral("mkfs.%1 could not make a file system").arg(type);
            return;
        }
        mounted = runQuietly(mountTool, {QStringLiteral("-o"), QStringLiteral("loop"),
                                         QStringLiteral("-t"), type, image, path});
        if (!mounted)
            why = QStringLiteral("cannot mount a loop device here (not root?)");
    }
    ~SmallDisk()
    {
        if (mounted)
            umount2(where.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool isMounted() const { return mounted; }
    QString whyNot() const { return why; }

private:
    QByteArray where;
    bool mounted = false;
    QString why;
};

// Fills a disk to its last byte but room, with the file filler: a spare file of room bytes
// first, then filler until not one byte more goes in, then the spare removed (a full
// copy-on-write file system may not even cut a file short), all committed so that such a file
// system counts the room as free.
bool fillDisk(const QString &filler, qint64 room)
{
    const QString spare = filler + QStringLiteral(".spare");
    const QByteArray chunk(1 << 20, 'f');
    const auto write = [&chunk](const QString &path, qint64 bytes) {
        const int fd =
            open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        for (const qsizetype piece : {qsizetype(1) << 20, qsizetype(4096), qsizetype(1)}) {
            while (bytes >= piece && ::write(fd, chunk.constData(), size_t(piece)) == piece)
                bytes -= piece;
        }
        const bool synced = syncfs(fd) == 0;
        close(fd);
        return synced;
    };
    if (!write(spare, room) || !write(filler, std::numeric_limits<qint64>::max()) ||
        !QFile::remove(spare))
        return false;
    const int fd = open(QFile::encodeName(filler).constData(), O_RDONLY);
    const bool synced = fd >= 0 && syncfs(fd) == 0;
    if (fd >= 0)
        close(fd);
    return synced;
}

qint64 pages(qint64 bytes)
{
    const qint64 page = sysconf(_SC_PAGESIZE);
    return (bytes + page - 1) / page;
}

} // namespace

class TestKillSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedSaveLeavesOldOrNewFile_data();
    void killedSaveLeavesOldOrNewFile();
    void killedSaveUnderFileSizeLimit_data();
    void killedSaveUnderFileSizeLimit();
    void killedSaveOnFullDisk_data();
    void killedSaveOnFullDisk();
    void killedInPlaceRewriteAtEveryStep_data();
    void killedInPlaceRewriteAtEveryStep();
    void inPlaceRewriteOnFullDisk_data();
    void inPlaceRewriteOnFullDisk();

private:
    QByteArray old = oldSettings();
    QByteArray smallOld = oldSettings(kInPlaceCreditLines);
};

void TestKillSave::initTestCase()
{
    // Short sleeps as asked for, not rounded up by the default 50 us of slack.
    prctl(PR_SET_TIMERSLACK, 1UL);
    qInfo().noquote()
        << QStringLiteral("kill seed %1 (GAMESTARTER_KILL_SEED=%1 draws it again)").arg(theSeed());
    QVERIFY(QFile::exists(helperPath(QStringLiteral("savehelper"))));
}

void TestKillSave::killedSaveLeavesOldOrNewFile_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("maxRuns");
    QTest::addColumn<int>("budgetMs");
    QTest::newRow("settings document") << Mode::Document << 200 << 5000;
    QTest::newRow("launcher destructor") << Mode::Launcher << 200 << 5000;
}

void TestKillSave::killedSaveLeavesOldOrNewFile()
{
    QFETCH(Mode, mode);
    QFETCH(int, maxRuns);
    QFETCH(int, budgetMs);
    // GIVEN a 2 MB config.xml and a saver that replaces it with a different file
    TempWorkDir dir;
    QVERIFY(dir.isValid());
    const Saver saver{mode, QDir(dir.path()).canonicalPath(), std::nullopt};
    const QByteArray expected = mode == Mode::Document ? grownSettings(old) : QByteArray();

    // WHEN the saver is killed at random moments of its save, many times over
    // THEN every kill leaves the old file or the new one, some kills hit the write itself,
    // and a save after all of them still stores the new file
    exercise(QTest::currentDataTag(), saver, old, expected, 0,
             {maxRuns, std::chrono::milliseconds(budgetMs), false});
}

void TestKillSave::killedSaveUnderFileSizeLimit_data()
{
    QTest::addColumn<Mode>("mode");
    // The limit: the new file's size times scale, plus offset bytes.
    QTest::addColumn<double>("scale");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("fits");
    QTest::newRow("document, half the new size") << Mode::Document << 0.5 << qint64(0) << false;
    QTest::newRow("document, one byte short") << Mode::Document << 1.0 << qint64(-1) << false;
    QTest::newRow("document, exactly the new size") << Mode::Document << 1.0 << qint64(0) << true;
    QTest::newRow("document, twice the new size") << Mode::Document << 2.0 << qint64(0) << true;
    QTest::newRow("launcher, one byte short") << Mode::Launcher << 1.0 << qint64(-1) << false;
}

void TestKillSave::killedSaveUnderFileSizeLimit()
{
    QFETCH(Mode, mode);
    QFETCH(double, scale);
    QFETCH(qint64, offset);
    QFETCH(bool, fits);
    TempWorkDir dir;
    QVERIFY(dir.isValid());
    const QString path = QDir(dir.path()).canonicalPath();
    const QByteArray grown =
        mode == Mode::Document ? grownSettings(old) : launcherResult(path, old);
    QVERIFY(!grown.isEmpty() && grown != old);

    // GIVEN a saver whose files may not grow past the limit, with SIGXFSZ ignored
    const auto limit = rlim_t(double(grown.size()) * scale) + offset;
    const Saver saver{mode, path, limit};

    // WHEN it saves, unkilled and killed at random moments
    // THEN a save within the limit stores the new file, one past it keeps the old file, and
    // no kill leaves anything else
    const int expectedExit = mode == Mode::Launcher || fits ? 0 : 1;
    exercise(QTest::currentDataTag(), saver, old, fits ? grown : old, expectedExit,
             {40, 1000ms, false});
}

void TestKillSave::killedSaveOnFullDisk_data()
{
    // The disk's size in pages: those of the old file, those of the new file times newShare,
    // and extraPages more.
    QTest::addColumn<double>("newShare");
    QTest::addColumn<qint64>("extraPages");
    QTest::addColumn<bool>("fits");
    QTest::newRow("room for half the new file") << 0.5 << qint64(0) << false;
    QTest::newRow("one page short") << 1.0 << qint64(-1) << false;
    QTest::newRow("exactly room for both") << 1.0 << qint64(0) << true;
    QTest::newRow("room for the new file twice") << 2.0 << qint64(0) << true;
}

void TestKillSave::killedSaveOnFullDisk()
{
    QFETCH(double, newShare);
    QFETCH(qint64, extraPages);
    QFETCH(bool, fits);
    TempWorkDir dir;
    QVERIFY(dir.isValid());
    const QString disk = QDir(dir.path()).canonicalPath() + QStringLiteral("/disk");
    QVERIFY(QDir().mkdir(disk));
    const QByteArray grown = grownSettings(old);
    QVERIFY(!grown.isEmpty());

    // GIVEN config.xml alone on a small tmpfs (tmpfs counts whole pages of file data)
    const qint64 size =
        pages(old.size()) + qint64(double(pages(grown.size())) * newShare) + extraPages;
    const SmallDisk tmpfs(QStringLiteral("tmpfs"), disk, size * sysconf(_SC_PAGESIZE));
    if (!tmpfs.isMounted())
        QSKIP(qPrintable(tmpfs.whyNot()));
    const Saver saver{Mode::Document, disk, std::nullopt};

    // WHEN the document saver runs there, unkilled and killed at random moments
    // THEN a save that fits stores the new file, one that does not keeps the old file, and
    // no kill leaves anything else
    exercise(QTest::currentDataTag(), saver, old, fits ? grown : old, fits ? 0 : 1,
             {40, 1000ms, true});
}

// The in-place rewrite on the test's own folder and on small disks of the kinds that matter:
// one without fallocate (ext2), one that writes every block anew (btrfs), and tmpfs.
void addInPlaceRows(bool ownFolder)
{
    QTest::addColumn<QString>("disk"); // its type; empty: the test's own folder
    QTest::addColumn<qsizetype>("growth");
    QStringList disks{QStringLiteral("tmpfs"), QStringLiteral("ext2"), QStringLiteral("btrfs")};
    if (ownFolder)
        disks.prepend(QString());
    for (const QString &disk : std::as_const(disks)) {
        const QByteArray name = disk.isEmpty() ? QByteArray("own folder") : disk.toLatin1();
        QTest::addRow("%s, growing", name.constData()) << disk << kInPlaceChange;
        QTest::addRow("%s, shrinking", name.constData()) << disk << -kInPlaceChange;
    }
}

// The folder the in-place saver works in: the test's own, or a small disk mounted in it.
QString inPlaceFolder(const TempWorkDir &dir, const QString &disk,
                      std::unique_ptr<SmallDisk> &small)
{
    const QString own = QDir(dir.path()).canonicalPath();
    if (disk.isEmpty())
        return own;
    const QString where = own + QStringLiteral("/disk");
    if (!QDir().mkdir(where))
        return {};
    small = std::make_unique<SmallDisk>(disk, where, kSmallDiskBytes);
    return where;
}

void TestKillSave::killedInPlaceRewriteAtEveryStep_data()
{
    addInPlaceRows(true);
}

void TestKillSave::killedInPlaceRewriteAtEveryStep()
{
    QFETCH(QString, disk);
    QFETCH(qsizetype, growth);
    TempWorkDir dir;
    QVERIFY(dir.isValid());
    std::unique_ptr<SmallDisk> small;
    const QString where = inPlaceFolder(dir, disk, small);
    QVERIFY(!where.isEmpty());
    if (small && !small->isMounted())
        QSKIP(qPrintable(small->whyNot()));
    const Saver saver{Mode::InPlace, where, std::nullopt, growth};
    const QByteArray grown = grownSettings(smallOld, growth);
    QVERIFY(!grown.isEmpty() && grown.size() != smallOld.size());

    // GIVEN config.xml rewritten in place, once unkilled and followed system call by system
    // call
    Calibration c;
    calibrate(saver, smallOld, 0, c);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(holdsDocument(c.newBytes, grown), "an unkilled rewrite did not store the new text");
    if (c.timing.writeSteps < 0)
        QSKIP("ptrace is not allowed here: no kill can be aimed at a system call");
    QVERIFY(c.timing.writeSteps > 0);

    // WHEN the rewrite is killed at each of those system calls in turn
    // THEN every kill leaves the old document or the new one whole, and no file beside it
    const QString settingsPath = settingsPathIn(where);
    const QStringList known = filesIn(where);
    int keptOld = 0;
    int madeNew = 0;
    for (int step = 0; step < c.timing.writeSteps; ++step) {
        QProcess process;
        bool writing = false;
        runAndKill(saver, Kill{true, step, {}}, known, process, writing);
        if (QTest::currentTestFailed())
            return;
        const QByteArray now = readBytes(settingsPath);
        const bool isNew = holdsDocument(now, grown);
        QVERIFY2(isNew || holdsDocument(now, smallOld),
                 qPrintable(QStringLiteral("killed at step %1 of %2, config.xml is neither "
                                           "document (%3 bytes)")
                                .arg(step)
                                .arg(c.timing.writeSteps)
                                .arg(now.size())));
        QCOMPARE(newFilesIn(where, known), QStringList());
        ++(isNew ? madeNew : keptOld);
        QVERIFY(writeBytes(settingsPath, smallOld));
    }
    qInfo().noquote() << QStringLiteral("%1: %2 system-call stops, old document kept by %3 "
                                        "kills, new one whole after %4")
                             .arg(QLatin1String(QTest::currentDataTag()))
                             .arg(c.timing.writeSteps)
                             .arg(keptOld)
                             .arg(madeNew);
    // AND the kills spanned the write: some came before the new text, some after
    QVERIFY(keptOld > 0 && madeNew > 0);
}

void TestKillSave::inPlaceRewriteOnFullDisk_data()
{
    addInPlaceRows(false);
}

void TestKillSave::inPlaceRewriteOnFullDisk()
{
    QFETCH(QString, disk);
    QFETCH(qsizetype, growth);
    TempWorkDir dir;
    QVERIFY(dir.isValid());
    std::unique_ptr<SmallDisk> small;
    const QString where = inPlaceFolder(dir, disk, small);
    QVERIFY(!where.isEmpty());
    if (!small->isMounted())
        QSKIP(qPrintable(small->whyNot()));
    const Saver saver{Mode::InPlace, where, std::nullopt, growth};
    const QByteArray grown = grownSettings(smallOld, growth);
    // A shorter text is padded to the old length.
    const qint64 fileSize = std::max(grown.size(), smallOld.size());
    const QString settingsPath = settingsPathIn(where);
    const QString filler = where + QStringLiteral("/filler");

    // GIVEN config.xml on a small disk filled to its last byte, then given back this much room
    const qint64 rooms[] = {
        0, 1, 4096, fileSize / 4, fileSize - qint64(smallOld.size()), fileSize, 2 * fileSize};
    for (const qint64 room : rooms) {
        if (room < 0)
            continue;
        QVERIFY(!QFileInfo::exists(filler) || QFile::remove(filler));
        QVERIFY(writeBytes(settingsPath, smallOld));
        QVERIFY(fillDisk(filler, room));

        // WHEN config.xml is rewritten in place
        QProcess process;
        startSaver(process, saver);
        QVERIFY(waitForLine(process, "saving"));
        letSave(process, saver);
        QVERIFY(finish(process));

        // THEN it holds the old document or the new one, whole, and the saver says which
        const QByteArray now = readBytes(settingsPath);
        const bool saved = holdsDocument(now, grown);
        const QString where =
            QStringLiteral("%1 bytes of room: %2 bytes in config.xml, saver exit %3")
                .arg(room)
                .arg(now.size())
                .arg(process.exitCode());
        QVERIFY2(saved || holdsDocument(now, smallOld), qPrintable(where));
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && (process.exitCode() == 0) == saved,
                 qPrintable(where));
        // AND a full disk takes no longer text, and room for twice the file takes it
        if (room == 0 && growth > 0)
            QVERIFY2(!saved, qPrintable(where));
        if (room >= 2 * fileSize)
            QVERIFY2(saved, qPrintable(where));
        qInfo().noquote() << QStringLiteral("%1, %2").arg(QLatin1String(QTest::currentDataTag()),
                                                          where);
    }
}

QTEST_GUILESS_MAIN(TestKillSave)
#include "tst_killsave.moc"

// The system probe in a child process of its own: the GUI process never maps SDL and its
// libraries, and a video or input driver that crashes or hangs takes only the child with it.
#include "app/probechild.h"
#include "app/reportwire.h"
#include "app/systemreport.h"

#include <QtGlobal>

#include <future>
#include <system_error>
#include <thread>
#include <utility>

#ifdef Q_OS_LINUX

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Forked with the release signal blocked.
[[noreturn]] void runChild(int channel, pid_t parent, const std::function<QByteArray()> &work)
{
    if (!probechild::enter(parent) || !probechild::waitForRelease(parent))
        ::_exit(1);
    const QByteArray report = work();
    // No exit handlers, no destructors: they belong to the parent's copy of the process.
    ::_exit(probechild::writeAll(channel, report.constData(), std::size_t(report.size())) ? 0 : 1);
}

qint64 nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A child that runs, and this process's end of the socket between them.
struct StartedChild
{
    pid_t pid = 0;
    int in = -1;
};

// How long the probe step waits for a child at idle priority before it looks whether the
// child is starved. An unstarved child has answered long before.
constexpr qint64 kPatienceMs = 50;

// Whether pid could run right now, and the processor time it has had so far, in nanoseconds;
// nothing where the kernel does not tell.
struct Progress
{
    bool runnable = false;
    long long ranNs = 0;
};

std::optional<Progress> progressOf(pid_t pid)
{
    char path[64];
    Progress progress;
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *file = std::fopen(path, "re");
    if (!file)
        return std::nullopt;
    // The state follows the name, which is in parentheses and may hold any character.
    char line[512];
    const bool haveLine = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const char *const nameEnd = haveLine ? std::strrchr(line, ')') : nullptr;
    if (!nameEnd || nameEnd[1] != ' ' || nameEnd[2] == '\0')
        return std::nullopt;
    progress.runnable = nameEnd[2] == 'R';
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", int(pid));
    file = std::fopen(path, "re");
    if (!file)
        return std::nullopt;
    const bool haveTime = std::fscanf(file, "%lld", &progress.ranNs) == 1;
    std::fclose(file);
    return haveTime ? std::optional<Progress>(progress) : std::nullopt;
}

enum class End
{
    Clean,   // exited with status 0, and reaped
    Unclean, // ended any other way, and reaped; or no child of this process
    Running, // still there when the time was up
};

// Waits up to until for child pid to end, and reaps it if it did.
End reapBy(pid_t pid, qint64 until)
{
    // Readable once the process has ended; where the kernel has no such descriptor, a look
    // every 0.2 ms.
    const int ended = int(::syscall(SYS_pidfd_open, pid, 0));
    End end = End::Running;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            end = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? End::Clean : End::Unclean;
            break;
        }
        if (done < 0 && errno != EINTR) {
            end = End::Unclean;
            break;
        }
        const qint64 left = until - nowMs();
        if (left <= 0)
            break;
        if (ended >= 0) {
            pollfd fd{ended, POLLIN, 0};
            ::poll(&fd, 1, int(left));
        } else {
            const timespec pause{0, 200 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }
    if (ended >= 0)
        ::close(ended);
    return end;
}

// A killed child normally ends within a millisecond. One at idle priority waits for a free
// processor even to die, and on a busy machine that takes up to a second or more: the dialog
// does not wait for it. A thread of its own reaps it, so that none is left unreaped.
constexpr qint64 kDeathWaitMs = 5;

// For the threads this file starts: the process's signals are for its other threads.
void blockAllSignals()
{
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

void reapOnceEnded(pid_t pid)
{
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void killAndReap(pid_t pid)
{
    ::kill(pid, SIGKILL);
    if (reapBy(pid, nowMs() + kDeathWaitMs) != End::Running)
        return;
    try {
        std::thread([pid] {
            blockAllSignals();
            reapOnceEnded(pid);
        }).detach();
    } catch (const std::system_error &) {
        reapOnceEnded(pid);
    }
}

// The child and this end of the socket between them, until the answer is taken; then the child
// is reaped. A signal releases the child, and the socket carries its report.
class ProbeChild
{
public:
    // Starts a child at normal priority in place of one at idle priority that other processes
    // keep from running; nothing where none can be had.
    using Replacement = std::function<std::optional<StartedChild>()>;

    // A child already started, and this end of its socket.
    ProbeChild(pid_t pid, int in, std::chrono::milliseconds timeout, Replacement replacement = {})
        : timeout(timeout), pid(pid), in(in), replacement(std::move(replacement))
    {}

    ~ProbeChild() { finish(); }
    ProbeChild(const ProbeChild &) = delete;
    ProbeChild &operator=(const ProbeChild &) = delete;

    // A child already gone takes no release; its answer then tells.
    void release()
    {
        if (released || pid <= 0)
            return;
        released = true;
        probechild::release(pid);
    }

    SystemReport answer()
    {
        // The child's progress from here on tells whether it is starved; one whose report has
        // begun to come in, or that has closed its end, is not, and reading its progress would
        // cost the dialog a tenth of a millisecond for nothing.
        if (replacement && pid > 0 && !answered && !hasSomethingToRead())
            atAsk = progressOf(pid);
        release();
        if (!answered) {
            answered = true;
            report = receive();
        }
        return report;
    }

private:
    // Waits for the whole report until the deadline, and for the child's clean exit; anything
    // else is a failed probe.
    SystemReport receive()
    {
        if (pid <= 0)
            return {};
        const qint64 deadline = nowMs() + timeout.count();
        QByteArray bytes;
        if (replacement) {
            const Reading early = readReport(bytes, qMin(deadline, nowMs() + kPatienceMs));
            if (early == Reading::TimedOut && bytes.isEmpty() && isStarved())
                replace();
        }
        readReport(bytes, deadline);
        const std::optional<SystemReport> decoded = reportwire::decode(bytes);
        if (!decoded) {
            finish();
            return {};
        }
        // A child on its way out after a whole report must end cleanly; one that takes longer
        // than the patience, waiting for a processor, has answered all the same.
        const End end = reapBy(pid, qMin(deadline, nowMs() + kPatienceMs));
        if (end != End::Running)
            pid = 0;
        finish();
        return end == End::Unclean ? SystemReport{} : *decoded;
    }

    // A child at idle priority gets no processor while other processes want them all, and
    // cannot be raised again without privileges. One that could run but had less than half
    // the patience of processor time is starved; so is one whose progress cannot be told. One
    // that waits on something else, the X server say, is not.
    bool isStarved() const
    {
        const std::optional<Progress> now = progressOf(pid);
        const long long halfPatienceNs = kPatienceMs * 500000;
        return !now || !atAsk || (now->runnable && now->ranNs - atAsk->ranNs < halfPatienceNs);
    }

    void replace()
    {
        finish();
        if (const std::optional<StartedChild> started = std::exchange(replacement, {})()) {
            pid = started->pid;
            in = started->in;
            released = false;
            release();
        }
    }

    enum class Reading
    {
        Whole,   // the report is all in
        Some,    // some more of it came
        Stopped, // the child closed its end, or sent what is not one of our reports
        TimedOut,
    };

    // Adds to bytes until they are as many as the header announces, the child stops, or the
    // time is up.
    Reading readReport(QByteArray &bytes, qint64 until)
    {
        qsizetype wanted = bytes.size() < reportwire::kHeaderBytes
                               ? reportwire::kHeaderBytes
                               : reportwire::totalLength(bytes.first(reportwire::kHeaderBytes));
        while (wanted >= 0 && bytes.size() < wanted) {
            if (const Reading read = readSome(bytes, wanted, until); read != Reading::Some)
                return read;
            if (wanted == reportwire::kHeaderBytes && bytes.size() == wanted)
                wanted = reportwire::totalLength(bytes);
        }
        return wanted < 0 ? Reading::Stopped : Reading::Whole;
    }

    Reading readSome(QByteArray &bytes, qsizetype wanted, qint64 until)
    {
        if (in < 0)
            return Reading::Stopped;
        for (;;) {
            const qint64 left = until - nowMs();
            if (left <= 0)
                return Reading::TimedOut;
            pollfd fd{in, POLLIN, 0};
            const int ready = ::poll(&fd, 1, int(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                return Reading::TimedOut;
            if (ready < 0)
                return Reading::Stopped;
            char buffer[4096];
            const ssize_t n =
                ::read(in, buffer, size_t(qMin<qsizetype>(sizeof buffer, wanted - bytes.size())));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) // the child closed its end before the whole report
                return Reading::Stopped;
            bytes.append(buffer, n);
            return Reading::Some;
        }
    }

    bool hasSomethingToRead() const
    {
        pollfd fd{in, POLLIN, 0};
        return in >= 0 && ::poll(&fd, 1, 0) > 0;
    }

    // Kills the child if it still runs, so none is left behind.
    void finish()
    {
        if (in >= 0) {
            ::close(in);
            in = -1;
        }
        if (pid > 0) {
            killAndReap(pid);
            pid = 0;
        }
    }

    std::chrono::milliseconds timeout;
    pid_t pid = 0;
    int in = -1;
    bool released = false;
    bool answered = false;
    SystemReport report;
    Replacement replacement;
    std::optional<Progress> atAsk;
};

// A socket pair whose ends are both closed when this process starts another program; the
// child's end is made its standard input where it is wanted.
struct Channel
{
    Channel()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            parentEnd = fds[0];
            childEnd = fds[1];
        }
    }
    ~Channel()
    {
        for (const int fd : {parentEnd, childEnd})
            if (fd >= 0)
                ::close(fd);
    }
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    bool isOpen() const { return parentEnd >= 0; }
    // The parent's end, for a child that is running; the child's end is closed here.
    int takeParentEnd()
    {
        ::close(childEnd);
        childEnd = -1;
        return std::exchange(parentEnd, -1);
    }

    int parentEnd = -1;
    int childEnd = -1;
};

HeldSystemQuery heldQuery(std::shared_ptr<ProbeChild> child)
{
    return {[child] { child->release(); }, [child] { return child->answer(); }};
}

} // namespace

HeldSystemQuery forkHeldReportQuery(const std::function<QByteArray()> &childBytes,
                                    std::chrono::milliseconds timeout)
{
    Channel channel;
    const pid_t parent = ::getpid();
    const sigset_t blocking = probechild::maskBlockingRelease();
    sigset_t previous;
    ::pthread_sigmask(SIG_SETMASK, &blocking, &previous);
    const pid_t pid = channel.isOpen() ? ::fork() : -1;
    if (pid == 0) {
        ::close(channel.parentEnd);
        runChild(channel.childEnd, parent, childBytes);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // A child that could not be had answers as a failed SDL start.
    return heldQuery(std::make_shared<ProbeChild>(pid > 0 ? pid : 0,
                                                  pid > 0 ? channel.takeParentEnd() : -1, timeout));
}

HeldSystemQuery forkHeldSystemQuery(const SystemQuery &work, std::chrono::milliseconds timeout)
{
    return forkHeldReportQuery([&work] { return reportwire::encode(work()); }, timeout);
}

namespace {

// The helper program with the launcher's process id, the socket as its standard input, and at
// idle priority where asked.
std::optional<StartedChild> startHelper(const std::string &helper, bool idle)
{
    Channel channel;
    if (helper.empty() || !channel.isOpen())
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return std::nullopt;
    // The child's end as its standard input: the one descriptor it gets of this process's,
    // as the others are closed on exec or are its standard output and error.
    const bool ready = posix_spawn_file_actions_adddup2(&actions, channel.childEnd, 0) == 0;
    const std::string parent = std::to_string(::getpid());
    char idleFlag[] = "--idle";
    char *const arguments[] = {const_cast<char *>(helper.c_str()),
                               const_cast<char *>(parent.c_str()), idle ? idleFlag : nullptr,
                               nullptr};
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::nullopt;
    }
    const sigset_t blocking = probechild::maskBlockingRelease();
    const bool masked = posix_spawnattr_setsigmask(&attributes, &blocking) == 0 &&
                        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK) == 0;
    pid_t pid = -1;
    const bool spawned =
        ready && masked &&
        posix_spawn(&pid, helper.c_str(), &actions, &attributes, arguments, environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned)
        return std::nullopt;
    return StartedChild{pid, channel.takeParentEnd()};
}

} // namespace

std::optional<HeldSystemQuery> spawnHeldSystemQuery(const std::string &helper,
                                                    std::chrono::milliseconds timeout)
{
    const std::optional<StartedChild> started = startHelper(helper, true);
    if (!started)
        return std::nullopt;
    return heldQuery(std::make_shared<ProbeChild>(started->pid, started->in, timeout,
                                                  [helper] { return startHelper(helper, false); }));
}

HeldSystemQuery spawnHeldSystemQueryAside(const std::string &helper, const SystemQuery &fallback,
                                          std::chrono::milliseconds timeout)
{
    using Started = std::optional<HeldSystemQuery>;
    auto promise = std::make_shared<std::promise<Started>>();
    const std::shared_future<Started> started = promise->get_future().share();
    try {
        std::thread([promise, helper, timeout]() mutable {
            promise->set_value(spawnHeldSystemQuery(helper, timeout));
            promise.reset();
            // The kernel sends the helper its parent-death signal when the thread that started
            // it ends, not the process: this one stays, asleep and deaf to signals, until the
            // process ends.
            blockAllSignals();
            for (;;)
                ::pause();
        }).detach();
    } catch (const std::system_error &) {
        promise->set_value(spawnHeldSystemQuery(helper, timeout));
    }
    return {[started] {
                if (const Started &held = started.get())
                    held->release();
            },
            [started, fallback] {
                const Started &held = started.get();
                return held ? held->query() : fallback();
            }};
}

namespace {

std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool isProgram(const std::string &path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string probeHelperIn(const std::string &exeDir, const std::string &installed)
{
    for (const std::string &path :
         {exeDir.empty() ? exeDir : exeDir + "/gamestarter-probe", installed})
        if (!path.empty() && isProgram(path))
            return path;
    return {};
}

std::string probeHelperPath()
{
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    return probeHelperIn(length > 0 ? directoryOf(std::string(exe, std::size_t(length))) : "",
                         GAMESTARTER_PROBE_INSTALLED);
}

#else

// Without fork the probe runs in this process, when it is asked; there is nothing to release.
HeldSystemQuery forkHeldReportQuery(const std::function<QByteArray()> &childBytes,
                                    std::chrono::milliseconds)
{
    return {[] {},
            [childBytes] { return reportwire::decode(childBytes()).value_or(SystemReport{}); }};
}

HeldSystemQuery forkHeldSystemQuery(const SystemQuery &work, std::chrono::milliseconds)
{
    return {[] {}, work};
}

std::optional<HeldSystemQuery> spawnHeldSystemQuery(const std::string &, std::chrono::milliseconds)
{
    return std::nullopt;
}

HeldSystemQuery spawnHeldSystemQueryAside(const std::string &, const SystemQuery &fallback,
                                          std::chrono::milliseconds)
{
    return {[] {}, fallback};
}

std::string probeHelperIn(const std::string &, const std::string &)
{
    return {};
}

std::string probeHelperPath()
{
    return {};
}

#endif

namespace {

SystemQuery releasedAtOnce(HeldSystemQuery held)
{
    held.release();
    return std::move(held.query);
}

} // namespace

SystemQuery startForkedReportQuery(const std::function<QByteArray()> &childBytes,
                                   std::chrono::milliseconds timeout)
{
    return releasedAtOnce(forkHeldReportQuery(childBytes, timeout));
}

SystemQuery startForkedSystemQuery(const SystemQuery &work, std::chrono::milliseconds timeout)
{
    return releasedAtOnce(forkHeldSystemQuery(work, timeout));
}

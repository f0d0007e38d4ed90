// The system probe in a child process of its own: the GUI process never maps SDL and its
// libraries, and a video or input driver that crashes or hangs takes only the child with it.
#include "app/probechild.h"
#include "app/reportwire.h"
#include "app/systemreport.h"

#include <QtGlobal>

#include <utility>

#ifdef Q_OS_LINUX

#include <cerrno>
#include <climits>
#include <ctime>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

[[noreturn]] void runChild(int channel, pid_t parent, const std::function<QByteArray()> &work)
{
    if (!probechild::enter(parent) || !probechild::waitForRelease(channel))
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

// The child and this end of the socket between them, until the answer is taken; then the child
// is reaped. The socket carries the release one way and the report the other.
class ProbeChild
{
public:
    // A child already started, and this end of its socket.
    ProbeChild(pid_t pid, int in, std::chrono::milliseconds timeout)
        : timeout(timeout), pid(pid), in(in)
    {}

    ~ProbeChild() { finish(); }
    ProbeChild(const ProbeChild &) = delete;
    ProbeChild &operator=(const ProbeChild &) = delete;

    // One byte lets the child start. A child already gone cannot take it, which must not
    // raise SIGPIPE here; its answer then tells.
    void release()
    {
        if (released || in < 0)
            return;
        released = true;
        const char go = probechild::releaseByte();
        while (::send(in, &go, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
    }

    SystemReport answer()
    {
        release();
        if (!answered) {
            answered = true;
            report = receive();
        }
        return report;
    }

private:
    // Waits for the whole report and a clean exit, each until the deadline; anything else is
    // a failed probe.
    SystemReport receive()
    {
        if (pid <= 0)
            return {};
        const qint64 deadline = nowMs() + timeout.count();
        const QByteArray bytes = readReport(deadline);
        const std::optional<SystemReport> decoded = reportwire::decode(bytes);
        const bool clean = decoded && exitedCleanly(deadline);
        finish();
        return clean ? *decoded : SystemReport{};
    }

    // As many bytes as the header announces, or what came before the child stopped.
    QByteArray readReport(qint64 deadline)
    {
        QByteArray bytes;
        qsizetype wanted = reportwire::kHeaderBytes;
        while (bytes.size() < wanted && readSome(bytes, wanted, deadline)) {
            if (wanted == reportwire::kHeaderBytes && bytes.size() == wanted) {
                wanted = reportwire::totalLength(bytes);
                if (wanted < 0)
                    break;
            }
        }
        return bytes;
    }

    bool readSome(QByteArray &bytes, qsizetype wanted, qint64 deadline)
    {
        for (;;) {
            const qint64 left = deadline - nowMs();
            if (left <= 0)
                return false;
            pollfd fd{in, POLLIN, 0};
            const int ready = ::poll(&fd, 1, int(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            char buffer[4096];
            const ssize_t n =
                ::read(in, buffer, size_t(qMin<qsizetype>(sizeof buffer, wanted - bytes.size())));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) // the child closed its end before the whole report
                return false;
            bytes.append(buffer, n);
            return true;
        }
    }

    // The report is in; the child is on its way out.
    bool exitedCleanly(qint64 deadline)
    {
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = 0;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            if (done < 0 && errno != EINTR) {
                pid = 0;
                return false;
            }
            if (nowMs() >= deadline)
                return false;
            const timespec pause{0, 200 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }

    // Kills the child if it still runs and reaps it, so none is left behind.
    void finish()
    {
        if (in >= 0) {
            ::close(in);
            in = -1;
        }
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            pid = 0;
        }
    }

    std::chrono::milliseconds timeout;
    pid_t pid = 0;
    int in = -1;
    bool released = false;
    bool answered = false;
    SystemReport report;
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
    const pid_t pid = channel.isOpen() ? ::fork() : -1;
    if (pid == 0) {
        ::close(channel.parentEnd);
        runChild(channel.childEnd, parent, childBytes);
    }
    // A child that could not be had answers as a failed SDL start.
    return heldQuery(std::make_shared<ProbeChild>(pid > 0 ? pid : 0,
                                                  pid > 0 ? channel.takeParentEnd() : -1, timeout));
}

HeldSystemQuery forkHeldSystemQuery(const SystemQuery &work, std::chrono::milliseconds timeout)
{
    return forkHeldReportQuery([&work] { return reportwire::encode(work()); }, timeout);
}

std::optional<HeldSystemQuery> spawnHeldSystemQuery(const std::string &helper,
                                                    std::chrono::milliseconds timeout)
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
    char *const arguments[] = {const_cast<char *>(helper.c_str()),
                               const_cast<char *>(parent.c_str()), nullptr};
    pid_t pid = -1;
    const bool spawned =
        ready && posix_spawn(&pid, helper.c_str(), &actions, nullptr, arguments, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned)
        return std::nullopt;
    return heldQuery(std::make_shared<ProbeChild>(pid, channel.takeParentEnd(), timeout));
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

// The system probe in a child process of its own: the GUI process never maps SDL and its
// libraries, and a video or input driver that crashes or hangs takes only the child with it.
#include "app/reportwire.h"
#include "app/systemreport.h"

#include <QtGlobal>

#include <utility>

#ifdef Q_OS_LINUX

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns once the parent lets the child start; a parent that closed its end instead is gone.
void waitForRelease(int channel)
{
    for (;;) {
        char go = 0;
        const ssize_t n = ::read(channel, &go, 1);
        if (n == 1)
            return;
        if (n < 0 && errno == EINTR)
            continue;
        ::_exit(1);
    }
}

[[noreturn]] void runChild(int out, pid_t parent, const std::function<QByteArray()> &work)
{
    // Killed with the launcher, whichever way it ends; a parent already gone before the
    // request took effect is seen here.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(1);
    // SDL's X11 start takes the locale from the environment and parses its whole Compose
    // table; the report does not depend on it.
    ::setenv("LC_ALL", "C", 1);
    std::setlocale(LC_ALL, "C");
    // Nor does it need the desktop's buses, which SDL's start connects to (for input
    // methods) beside the GUI's own connection, or, with no session bus, forks to autolaunch
    // one. libdbus refuses these addresses at once.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "disabled:", 1);
    waitForRelease(out);
    const QByteArray report = work();
    qsizetype written = 0;
    while (written < report.size()) {
        const ssize_t n =
            ::write(out, report.constData() + written, size_t(report.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(1);
        written += n;
    }
    // No exit handlers, no destructors: they belong to the parent's copy of the process.
    ::_exit(0);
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
    ProbeChild(const std::function<QByteArray()> &work, std::chrono::milliseconds timeout)
        : timeout(timeout)
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return;
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            runChild(fds[1], parent, work);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return;
        }
        in = fds[0];
    }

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
        while (::send(in, "g", 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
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

} // namespace

HeldSystemQuery forkHeldReportQuery(const std::function<QByteArray()> &childBytes,
                                    std::chrono::milliseconds timeout)
{
    const auto child = std::make_shared<ProbeChild>(childBytes, timeout);
    return {[child] { child->release(); }, [child] { return child->answer(); }};
}

HeldSystemQuery forkHeldSystemQuery(const SystemQuery &work, std::chrono::milliseconds timeout)
{
    return forkHeldReportQuery([&work] { return reportwire::encode(work()); }, timeout);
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

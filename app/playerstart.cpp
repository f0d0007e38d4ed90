#include "app/playerstart.h"

#include "app/launch.h"
#include "app/messages.h"
#include "settings/settingsfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kWatchMs = 2000;
constexpr int kTailLines = 6;

// Copies in to out, at most cap bytes of it, then reads the rest to its end so that the
// player never blocks on a full pipe. Runs in a child forked from a threaded process: system
// calls only.
[[noreturn]] void copyCapped(int in, int out, qint64 cap)
{
    // Only the pipe, on 0, and the log, on 1, live on in here: neither the launcher's display
    // connection nor whatever reads its own output is held open by it.
    if (out == STDIN_FILENO)
        out = ::dup(out);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::close_range(STDERR_FILENO, ~0U, 0);
    // Not taken for the launcher in a list of processes.
    ::prctl(PR_SET_NAME, "gamestarter-log");
    static const char cut[] = "\n[gamestarter: the log ends here; the rest was left out]\n";
    char buffer[16384];
    ssize_t got = 0;
    while ((got = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        const ssize_t keep = got < cap ? got : ssize_t(cap);
        if (keep > 0 && ::write(STDOUT_FILENO, buffer, size_t(keep)) > 0 && keep == cap)
            (void)!::write(STDOUT_FILENO, cut, sizeof cut - 1);
        cap -= keep;
    }
    ::_exit(0);
}

// Whether pid ended before deadline, with its wait status in status. A short poll: nothing
// else is left to do by then.
bool waitUntil(pid_t pid, const QDeadlineTimer &deadline, int *status)
{
    do {
        const pid_t got = ::waitpid(pid, status, WNOHANG);
        if (got != 0)
            return got == pid;
        QThread::msleep(10);
    } while (!deadline.hasExpired());
    return false;
}

} // namespace

QString playerLogPath(const QString &gameFolder)
{
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(stateHome))
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    QString name = settings::playerCopyName(QFileInfo(gameFolder).canonicalFilePath());
    name.chop(QFileInfo(name).suffix().size());
    return QDir::cleanPath(stateHome + QStringLiteral("/gamestarter/") + name +
                           QStringLiteral("log"));
}

int startPlayer(const QString &program, const QStringList &arguments, const QString &logPath,
                StartedPlayer *started)
{
    started->terminal = ::isatty(STDERR_FILENO) == 1;
    int ends[2] = {-1, -1};
    int log = -1;
    if (!started->terminal) {
        QDir().mkpath(QFileInfo(logPath).path());
        log = ::open(QFile::encodeName(logPath).constData(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (log < 0 || ::pipe2(ends, O_CLOEXEC) != 0)
            started->logFailed =
                logPath + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        else
            started->log = logPath;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!started->log.isEmpty()) {
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    }
    // Detached: a session of its own, out of reach of the launcher's terminal and its signals.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    QByteArrayList words{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        words << argument.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int error =
        ::posix_spawn(&started->pid, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    started->watchEnd = QDeadlineTimer(kWatchMs);
    if (error == 0 && !started->log.isEmpty()) {
        ::close(std::exchange(ends[1], -1));
        started->copier = ::fork();
        if (started->copier == 0)
            copyCapped(ends[0], log, kPlayerLogCap);
    }
    for (const int fd : {ends[0], ends[1], log}) {
        if (fd >= 0)
            ::close(fd);
    }
    return error;
}

QString startFailureReason(const QString &program, int error, const QStringList &searched,
                           const QString &interpreter)
{
    if (program.isEmpty()) {
        QStringList folders = searched;
        folders.removeAll(QString());
        folders.removeDuplicates();
        return gameStarterTr("%1 was found in none of %2.")
            .arg(kPlayerProgram, folders.join(u", "));
    }
    if (!interpreter.isEmpty())
        return gameStarterTr("%1 names %2 as its interpreter, which cannot be run.")
            .arg(program, interpreter);
    if (error == EACCES)
        return gameStarterTr("%1 is not executable.").arg(program);
    if (error == ENOEXEC)
        return gameStarterTr("%1 is no program this system can run.").arg(program);
    return program + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

QString brokenInterpreterOf(const QString &program)
{
    QFile file(program);
    // A program that may not be run at all fails for that first.
    if (!QFileInfo(program).isExecutable() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.readLine(256);
    if (!line.startsWith("#!"))
        return {};
    const QString interpreter = QString::fromLocal8Bit(line.mid(2).trimmed())
                                    .section(u' ', 0, 0, QString::SectionSkipEmpty);
    const QFileInfo info(interpreter);
    return info.isFile() && info.isExecutable() ? QString() : interpreter;
}

QStringList earlyEndMessage(int waitStatus, const QByteArray &output, const StartedPlayer &player)
{
    if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0)
        return {};
    const int signal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
    const char *name = ::sigabbrev_np(signal);
    const QString headline =
        signal == 0 ? gameStarterTr("%1 ended at its start with status %2.")
                          .arg(kPlayerProgram)
                          .arg(WEXITSTATUS(waitStatus))
                    : gameStarterTr("%1 was ended at its start by the signal %2 (%3).")
                          .arg(kPlayerProgram,
                               name ? QStringLiteral("SIG") + QLatin1String(name) : QString(),
                               QString::fromLocal8Bit(::strsignal(signal)));
    // The last few lines, each cut to what a box can show.
    const QByteArrayList lines = output.trimmed().split('\n');
    QStringList last;
    for (const QByteArray &line : lines.mid(std::max<qsizetype>(0, lines.size() - kTailLines)))
        last << QString::fromLocal8Bit(line.trimmed()).left(200);
    QString details;
    if (!output.trimmed().isEmpty())
        details +=
            gameStarterTr("Its last messages:") + u'\n' + last.join(u'\n') + QStringLiteral("\n\n");
    details +=
        gameStarterTr("The command: %1").arg(cutCommand(player.command)) + QStringLiteral("\n\n");
    if (player.terminal)
        details += gameStarterTr("Its messages are in the terminal the launcher was started from.");
    else if (!player.log.isEmpty())
        details += gameStarterTr("Its whole output is in %1.").arg(player.log);
    else
        details += gameStarterTr("Its output could not be kept: %1.").arg(player.logFailed);
    return {headline, details};
}

void reportEarlyEnd(const StartedPlayer &player)
{
    int status = 0;
    if (!waitUntil(player.pid, player.watchEnd, &status))
        return;
    // The copier ends once it has the player's last words, unless a child of the player
    // still holds its output open.
    if (int ignored = 0; player.copier > 0)
        waitUntil(player.copier, QDeadlineTimer(kWatchMs / 2), &ignored);
    QByteArray output;
    if (QFile log(player.log); log.open(QIODevice::ReadOnly)) {
        log.seek(std::max<qint64>(0, log.size() - 4096));
        output = log.read(4096);
    }
    if (const QStringList message = earlyEndMessage(status, output, player); !message.isEmpty())
        showStarterMessage(nullptr, gameStarterTr("Starter"), message.front(), message.back());
}

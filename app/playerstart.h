#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// The player's log for a game folder: $XDG_STATE_HOME/gamestarter/NAME-HASH.log, or under
// ~/.local/state where XDG_STATE_HOME is unset or not an absolute path; never beside the game.
QString playerLogPath(const QString &gameFolder);

// The most of one start's output a log keeps; the rest is read and left out.
inline constexpr qint64 kPlayerLogCap = qint64(1) << 20;

// A player that was started and has not been waited for.
struct StartedPlayer
{
    pid_t pid = 0;
    pid_t copier = 0;  // copies the player's output into log; 0 when there is none
    QString log;       // empty: the output goes where the launcher's own goes
    QString logFailed; // why no log could be made, when it could not
    bool terminal = false;
    QString command;
    QDeadlineTimer watchEnd;
};

// Starts program with arguments in a session of its own, its output into a log of logPath
// unless the launcher's standard error is a terminal. Returns errno of the start, 0 once
// started.
int startPlayer(const QString &program, const QStringList &arguments, const QString &logPath,
                StartedPlayer *started);

// The box's headline and details for a player that ended at once with waitStatus (as waitpid
// gives it): how it ended, the last lines of its output, the command, where the output is
// kept. Empty when it ended well.
QStringList earlyEndMessage(int waitStatus, const QByteArray &output, const StartedPlayer &player);

// Why the start of program failed, on one line, from errno of the start; where no player was
// found (program empty), the folders that were searched. interpreter names the program's
// interpreter where the file names one that cannot be run.
QString startFailureReason(const QString &program, int error, const QStringList &searched,
                           const QString &interpreter);

// The interpreter a script's first line names, when that is no executable file; else empty.
QString brokenInterpreterOf(const QString &program);

// Waits until the player's watch ends for it to end; then, when it ended with a failure, shows
// one box that says how and where its output is.
void reportEarlyEnd(const StartedPlayer &player);

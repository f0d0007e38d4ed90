// The player's first moments: why a start failed, a player that ends at once, and where its
// output goes. The launcher runs as a process of its own where its end is what is tested.
#include "app/gamestarter.h"
#include "app/launch.h"
#include "app/playerstart.h"
#include "settings/settingsdocument.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <csignal>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray kSettings = "<config><resolution value=\"0\"><item x=\"800\" y=\"600\"/>"
                             "</resolution><bin value=\"game.dat\"/></config>";

bool writeScript(const QString &path, const QByteArray &body, bool executable = true)
{
    if (!writeBytes(path, body))
        return false;
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    return QFile::setPermissions(path, permissions);
}

QStringList folderListing(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The launcher as main runs it, in the game folder "game" of the working directory, with the
// stand-in players of "bin" first on PATH and its log folder in "state". It closes every box
// and prints it; "Go !!" is pressed once it runs.
class Launcher : public LauncherProcess
{
public:
    explicit Launcher(int stderrFd = -1)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), QDir::current().absoluteFilePath("bin") +
                                                       QStringLiteral(":/usr/bin:/bin"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"),
                           QDir::current().absoluteFilePath("state"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QDir::current().absoluteFilePath("game"));
        if (stderrFd >= 0)
            process.setChildProcessModifier([stderrFd] { ::dup2(stderrFd, STDERR_FILENO); });
        start();
    }

    // Presses "Go !!" once the dialog runs; true once the launcher has ended of itself.
    bool goAndEnd()
    {
        if (!QTest::qWaitFor([this] { return output().contains("running\n"); }, 20000))
            return false;
        process.write("close boxes\nclick go\n");
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit;
    }
    // The value of each line "KEY: VALUE" the launcher printed, in order.
    QStringList lines(const QByteArray &key)
    {
        QStringList values;
        for (const QByteArray &line : output().split('\n')) {
            if (line.startsWith(key + ": "))
                values << QString::fromLocal8Bit(line.mid(key.size() + 2)).replace("\\n", "\n");
        }
        return values;
    }
};

// A game folder with its settings, an empty bin folder and a state folder.
bool makeFolders()
{
    return QDir().mkdir(QStringLiteral("game")) && QDir().mkdir(QStringLiteral("bin")) &&
           writeBytes(QStringLiteral("game/") + settings::kSettingsFileName, kSettings);
}

// The log the launcher above keeps for its game folder.
QString launcherLog()
{
    const QByteArray previous = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(QDir::current().absoluteFilePath("state")));
    const QString log = playerLogPath(QDir::current().absoluteFilePath("game"));
    qputenv("XDG_STATE_HOME", previous);
    return log;
}

} // namespace

class TestPlayerStart : public QObject
{
    Q_OBJECT

private slots:
    void startFailureReason_data();
    void startFailureReason();
    void brokenInterpreterIsNamed();
    void earlyEndHeadline_data();
    void earlyEndHeadline();
    void earlyEndDetailsSayWhereTheOutputIs();
    void lastLines_data();
    void lastLines();
    void logIsInTheStateFolderNamedForTheGame_data();
    void logIsInTheStateFolderNamedForTheGame();
    void goThatCannotStartSaysWhy_data();
    void goThatCannotStartSaysWhy();
    void playerThatEndsAtOnceIsReported_data();
    void playerThatEndsAtOnceIsReported();
    void playerStillRunningIsLeftRunning();
    void onATerminalThePlayerKeepsIt();
    void logKeepsOneStartAndIsCapped();
};

void TestPlayerStart::startFailureReason_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("interpreter");
    QTest::addColumn<QString>("reason");

    QTest::newRow("none-found")
        << QString() << -1 << QString()
        << "zandrelplayer was found in none of /opt/game, /tmp/g, /usr/bin.";
    QTest::newRow("not-executable")
        << "/g/zandrelplayer" << EACCES << QString() << "/g/zandrelplayer is not executable.";
    QTest::newRow("bad-interpreter")
        << "/g/zandrelplayer" << ENOENT << "/no/such/sh"
        << "/g/zandrelplayer names /no/such/sh as its interpreter, which cannot be run.";
    QTest::newRow("no-program-format") << "/g/zandrelplayer" << ENOEXEC << QString()
                                       << "/g/zandrelplayer is no program this system can run.";
    QTest::newRow("other") << "/g/zandrelplayer" << E2BIG << QString()
                           << "/g/zandrelplayer: Argument list too long";
}

void TestPlayerStart::startFailureReason()
{
    QFETCH(QString, program);
    QFETCH(int, error);
    QFETCH(QString, interpreter);
    QFETCH(QString, reason);
    // (empty and repeated folders are looked in once, and named once)
    const QStringList searched{"/opt/game", "", "/tmp/g", "/opt/game", "/usr/bin"};
    QCOMPARE(::startFailureReason(program, error, searched, interpreter), reason);
}

void TestPlayerStart::brokenInterpreterIsNamed()
{
    TempWorkDir dir;
    QVERIFY(writeScript("missing", "#!/no/such/interpreter -x\nexit 0\n"));
    QVERIFY(writeScript("fine", "#!/bin/sh\nexit 0\n"));
    QVERIFY(writeScript("plain", "exit 0\n"));
    QVERIFY(writeScript("notrun", "#!/no/such/interpreter\n", false));
    QVERIFY(writeScript("named", "#! " + QFile::encodeName(dir.filePath("fine")) + "\n"));
    QVERIFY(writeScript("data", "#! " + QFile::encodeName(dir.filePath("notrun")) + "\n"));
    QCOMPARE(brokenInterpreterOf(dir.filePath("missing")), QStringLiteral("/no/such/interpreter"));
    QCOMPARE(brokenInterpreterOf(dir.filePath("fine")), QString());
    QCOMPARE(brokenInterpreterOf(dir.filePath("plain")), QString());
    QCOMPARE(brokenInterpreterOf(dir.filePath("named")), QString());
    QCOMPARE(brokenInterpreterOf(dir.filePath("data")), dir.filePath("notrun"));
    // A file that may not be run fails for that, whatever its first line says.
    QCOMPARE(brokenInterpreterOf(dir.filePath("notrun")), QString());
}

void TestPlayerStart::earlyEndHeadline_data()
{
    QTest::addColumn<int>("waitStatus");
    QTest::addColumn<QString>("headline"); // empty: no box

    QTest::newRow("ended-well") << W_EXITCODE(0, 0) << QString();
    QTest::newRow("status") << W_EXITCODE(3, 0)
                            << "zandrelplayer ended at its start with status 3.";
    QTest::newRow("status-255") << W_EXITCODE(255, 0)
                                << "zandrelplayer ended at its start with status 255.";
    QTest::newRow("segfault")
        << W_EXITCODE(0, SIGSEGV)
        << "zandrelplayer was ended at its start by the signal SIGSEGV (Segmentation fault).";
    QTest::newRow("killed")
        << W_EXITCODE(0, SIGKILL)
        << "zandrelplayer was ended at its start by the signal SIGKILL (Killed).";
}

void TestPlayerStart::earlyEndHeadline()
{
    QFETCH(int, waitStatus);
    QFETCH(QString, headline);
    const QStringList message = earlyEndMessage(waitStatus, {}, {});
    QCOMPARE(message.value(0), headline);
    QCOMPARE(message.size(), headline.isEmpty() ? 0 : 2);
}

void TestPlayerStart::earlyEndDetailsSayWhereTheOutputIs()
{
    const int failed = W_EXITCODE(1, 0);
    StartedPlayer player;
    player.log = QStringLiteral("/home/ann/.local/state/gamestarter/g-1f.log");
    player.command = QStringLiteral("/g/zandrelplayer -w game.dat");
    QCOMPARE(earlyEndMessage(failed, "no game.dat\nbye\n", player).value(1),
             QStringLiteral("Its last messages:\nno game.dat\nbye\n\n"
                            "The command: /g/zandrelplayer -w game.dat\n\n"
                            "Its whole output is in /home/ann/.local/state/gamestarter/g-1f.log."));
    player.log.clear();
    player.terminal = true;
    QCOMPARE(earlyEndMessage(failed, {}, player).value(1),
             QStringLiteral("The command: /g/zandrelplayer -w game.dat\n\n"
                            "Its messages are in the terminal the launcher was started from."));
    player.terminal = false;
    player.logFailed = QStringLiteral("Read-only file system");
    QVERIFY(earlyEndMessage(failed, {}, player)
                .value(1)
                .endsWith(QStringLiteral("Its output could not be kept: Read-only file system.")));
    // A command as long as config.xml can make it is cut as every box cuts it.
    player.command = QString(100'000, u'a');
    QVERIFY(
        earlyEndMessage(failed, {}, player).value(1).contains(cutCommand(player.command) + u'\n'));
}

void TestPlayerStart::lastLines_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("shown"); // empty: no messages at all

    QTest::newRow("none") << QByteArray() << QString();
    QTest::newRow("only-blank") << QByteArray("\n \n") << QString();
    QTest::newRow("one-line") << QByteArray("no game file\n") << "no game file";
    QTest::newRow("last-six-of-eight")
        << QByteArray("1\n2\n3\n4\n5\n6\n7\n8\n") << "3\n4\n5\n6\n7\n8";
    QTest::newRow("blank-end-and-crlf") << QByteArray("a\r\nb\r\n\n\n") << "a\nb";
    QTest::newRow("long-line-cut") << QByteArray(5000, 'x') << QString(200, u'x');
}

void TestPlayerStart::lastLines()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, shown);
    StartedPlayer player;
    player.terminal = true;
    const QString details = earlyEndMessage(W_EXITCODE(1, 0), output, player).value(1);
    const QString prefix = QStringLiteral("Its last messages:\n");
    if (shown.isEmpty()) {
        QVERIFY2(!details.contains(prefix), qPrintable(details));
    } else {
        QVERIFY2(details.startsWith(prefix + shown + QStringLiteral("\n\nThe command: ")),
                 qPrintable(details));
    }
}

void TestPlayerStart::logIsInTheStateFolderNamedForTheGame_data()
{
    QTest::addColumn<QByteArray>("stateHome");
    QTest::addColumn<QString>("folder");

    QTest::newRow("state-home") << QByteArray("/var/tmp/st") << "/var/tmp/st/gamestarter";
    QTest::newRow("unset") << QByteArray() << QDir::homePath() + "/.local/state/gamestarter";
    QTest::newRow("relative") << QByteArray("st") << QDir::homePath() + "/.local/state/gamestarter";
}

void TestPlayerStart::logIsInTheStateFolderNamedForTheGame()
{
    QFETCH(QByteArray, stateHome);
    QFETCH(QString, folder);

    TempWorkDir dir;
    QVERIFY(QDir().mkpath("a/my game") && QDir().mkpath("b/my game"));
    const QByteArray previous = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", stateHome);
    const QString first = playerLogPath(dir.filePath("a/my game"));
    const QString second = playerLogPath(dir.filePath("b/my game"));
    qputenv("XDG_STATE_HOME", previous);

    QCOMPARE(QFileInfo(first).path(), folder);
    QVERIFY2(QFileInfo(first).fileName().startsWith("my_game-"), qPrintable(first));
    QVERIFY(first.endsWith(".log"));
    QVERIFY(first != second);
}

void TestPlayerStart::goThatCannotStartSaysWhy_data()
{
    QTest::addColumn<QByteArray>("player"); // the file beside the game; empty: none
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("reason"); // %1: the game folder

    QTest::newRow("nowhere") << QByteArray() << false
                             << "zandrelplayer was found in none of %2, %1, %1/empty.";
    QTest::newRow("not-executable")
        << QByteArray("#!/bin/sh\n") << false << "%1/zandrelplayer is not executable.";
    QTest::newRow("bad-interpreter")
        << QByteArray("#!/no/such/shell\n") << true
        << "%1/zandrelplayer names /no/such/shell as its interpreter, which cannot be run.";
}

void TestPlayerStart::goThatCannotStartSaysWhy()
{
    QFETCH(QByteArray, player);
    QFETCH(bool, executable);
    QFETCH(QString, reason);

    // GIVEN a game folder, nothing of the player's name on PATH, and maybe a file beside the game
    TempWorkDir dir;
    QVERIFY(QDir().mkdir(QStringLiteral("empty")));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.filePath("empty")));
    QVERIFY(writeBytes(settings::kSettingsFileName, kSettings));
    if (!player.isEmpty())
        QVERIFY(writeScript(QStringLiteral("zandrelplayer"), player, executable));
    MessageBoxCloser boxes;
    auto dialog = std::make_unique<GameStarter>(nullptr, fakeQuery(quietReport()));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    // WHEN "Go !!" is pressed
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("go")), Qt::LeftButton);
    qputenv("PATH", path);

    // THEN the one box keeps its sentence, and says why on a line of its own
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY(
        boxes.seen.first().text.startsWith("cannot execute 'zandrelplayer  -w -p 0 0 800 600 "));
    QVERIFY(!boxes.seen.first().text.contains(u'\n'));
    QCOMPARE(boxes.seen.first().informativeText,
             reason.arg(QDir::currentPath(), QCoreApplication::applicationDirPath()));
    QCOMPARE(boxes.seen.first().textFormat, Qt::PlainText);
    QVERIFY(dialog->isHidden());
    QVERIFY(!dialog->startedPlayer());
    QVERIFY(noModalLeftOpen());
}

void TestPlayerStart::playerThatEndsAtOnceIsReported_data()
{
    QTest::addColumn<QByteArray>("player");
    QTest::addColumn<QString>("headline"); // empty: no box

    QTest::newRow("status-3") << QByteArray("echo 'cannot open game.dat' >&2\nexit 3\n")
                              << "zandrelplayer ended at its start with status 3.";
    QTest::newRow("killed")
        << QByteArray("echo 'cannot open game.dat'\nkill -KILL $$\n")
        << "zandrelplayer was ended at its start by the signal SIGKILL (Killed).";
    QTest::newRow("ended-well") << QByteArray("echo 'cannot open game.dat'\nexit 0\n") << QString();
}

void TestPlayerStart::playerThatEndsAtOnceIsReported()
{
    QFETCH(QByteArray, player);
    QFETCH(QString, headline);

    // GIVEN a stand-in player that says a line and ends at once
    TempWorkDir dir;
    QVERIFY(makeFolders());
    QVERIFY(writeScript("bin/zandrelplayer", "#!/bin/sh\n" + player));
    const QStringList gameBefore = folderListing("game");

    // WHEN the launcher started without a terminal is told "Go !!"
    Launcher launcher;
    QVERIFY2(launcher.goAndEnd(), launcher.output().constData());

    // THEN it ends with status 0, after one box that says how the player ended, its line, the
    // command and where the whole output is, when the end is worth a word
    QCOMPARE(launcher.process.exitCode(), 0);
    const QString log = launcherLog();
    if (headline.isEmpty()) {
        QCOMPARE(launcher.lines("box"), QStringList());
    } else {
        QCOMPARE(launcher.lines("box"), QStringList{"Starter"});
        QCOMPARE(launcher.lines("box text"), QStringList{headline});
        const QString details = launcher.lines("box details").value(0);
        QVERIFY2(details.startsWith("Its last messages:\ncannot open game.dat\n\n"),
                 qPrintable(details));
        QVERIFY2(details.contains("\n\nThe command: " + dir.filePath("bin/zandrelplayer") +
                                  " -w -p 0 0 1024 768 -g fixedtime = 0 "),
                 qPrintable(details));
        QVERIFY2(details.endsWith("Its whole output is in " + log + "."), qPrintable(details));
    }
    // AND the output is in that log, and nothing was written beside the game but its settings
    // (copied by a process that may end after the launcher)
    QTRY_COMPARE(readBytes(log), QByteArray("cannot open game.dat\n"));
    QCOMPARE(folderListing("game"), gameBefore);
}

void TestPlayerStart::playerStillRunningIsLeftRunning()
{
    // GIVEN a stand-in player that runs on
    TempWorkDir dir;
    QVERIFY(makeFolders());
    QVERIFY(
        writeScript("bin/zandrelplayer", "#!/bin/sh\necho $$ > ../player.pid\nexec sleep 60\n"));

    // WHEN the launcher is told "Go !!"
    Launcher launcher;
    QVERIFY2(launcher.goAndEnd(), launcher.output().constData());

    // THEN the launcher ended with status 0 and no box, and the player still runs
    QCOMPARE(launcher.process.exitCode(), 0);
    QCOMPARE(launcher.lines("box"), QStringList());
    const pid_t player = readBytes("player.pid").trimmed().toInt();
    QVERIFY(player > 0);
    const QList<QByteArray> status = processStatus(player);
    QVERIFY(!status.isEmpty() && status.front() != "Z");
    ::kill(player, SIGKILL);
}

void TestPlayerStart::onATerminalThePlayerKeepsIt()
{
    // GIVEN a launcher whose standard error is a terminal, and a player that fails at once
    TempWorkDir dir;
    QVERIFY(makeFolders());
    QVERIFY(
        writeScript("bin/zandrelplayer", "#!/bin/sh\necho 'cannot open game.dat' >&2\nexit 3\n"));
    int terminal = -1;
    int other = -1;
    QCOMPARE(::openpty(&terminal, &other, nullptr, nullptr, nullptr), 0);

    // WHEN it is told "Go !!"
    Launcher launcher(other);
    const bool ended = launcher.goAndEnd();
    ::close(other);
    QByteArray seen;
    char buffer[4096];
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
        seen.append(buffer, got);
    ::close(terminal);
    QVERIFY2(ended, launcher.output().constData());

    // THEN the player's words reached the terminal, the box says they are there, and there
    // is no log
    QVERIFY2(seen.contains("cannot open game.dat"), seen.constData());
    QCOMPARE(launcher.lines("box text"),
             QStringList{"zandrelplayer ended at its start with status 3."});
    QVERIFY(launcher.lines("box details")
                .value(0)
                .endsWith("Its messages are in the terminal the launcher was started from."));
    QVERIFY(!QFileInfo::exists("state/gamestarter"));
}

void TestPlayerStart::logKeepsOneStartAndIsCapped()
{
    // GIVEN a log from an earlier start, and a player that writes three times the cap and
    // fails
    TempWorkDir dir;
    QVERIFY(makeFolders());
    const QString log = launcherLog();
    QVERIFY(QDir().mkpath(QFileInfo(log).path()));
    QVERIFY(writeBytes(log, "the earlier start\n"));
    QVERIFY(writeScript("bin/zandrelplayer",
                        "#!/bin/sh\nhead -c " + QByteArray::number(3 * kPlayerLogCap) +
                            " /dev/zero | tr '\\0' 'x'\necho\necho done >&2\nexit 4\n"));

    // WHEN the launcher is told "Go !!"
    Launcher launcher;
    QVERIFY2(launcher.goAndEnd(), launcher.output().constData());

    // THEN the player was never held up by the cap, and the log holds this start's output up
    // to the cap, then says the rest was left out
    QCOMPARE(launcher.lines("box text"),
             QStringList{"zandrelplayer ended at its start with status 4."});
    const QByteArray kept = readBytes(log);
    QVERIFY2(kept.startsWith("xxxx"), kept.left(200).constData());
    QCOMPARE(kept.size(), kPlayerLogCap +
                              qsizetype(sizeof "\n[gamestarter: the log ends here; "
                                               "the rest was left out]\n") -
                              1);
    QVERIFY(kept.endsWith("the rest was left out]\n"));
}

QTEST_MAIN(TestPlayerStart)
#include "tst_playerstart.moc"

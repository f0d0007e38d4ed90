// The launcher process and its probe helper: the GUI process never maps SDL, a helper that
// hangs, crashes or is killed leaves a launcher with the warning, and no helper outlives any end
// of the launcher. An SDL that hangs or crashes is a stand-in library put before the real one.
#include "probe/probechild.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <csignal>

#include <unistd.h>

namespace {

const QByteArray kSettings = "<config>\n"
                             " <resolution value=\"0\"><item x=\"800\" y=\"600\"/></resolution>\n"
                             "</config>\n";

// Whether pid is a process that has not ended; an orphan's adoptive parent may not have reaped
// it yet.
bool isRunning(pid_t pid)
{
    const QList<QByteArray> status = processStatus(pid);
    return !status.isEmpty() && status.front() != "Z";
}

// The launcher's output up to and including its info rows.
class Launcher : public LauncherProcess
{
public:
    // With ignoreChildren, the launcher inherits SIGCHLD ignored, as from a parent that
    // ignores it. With fakeSdl ("hang" or "crash"), SDL's start does that in the probe helper.
    explicit Launcher(const QByteArray &fakeSdl = {}, bool ignoreChildren = false)
    {
        if (ignoreChildren)
            process.setChildProcessModifier([] { std::signal(SIGCHLD, SIG_IGN); });
        if (!fakeSdl.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("LD_LIBRARY_PATH"),
                               helperPath(QStringLiteral("fakesdl")));
            environment.insert(QStringLiteral("FAKE_SDL"), QString::fromLatin1(fakeSdl));
            environment.insert(QStringLiteral("FAKE_SDL_LOG"),
                               QDir::current().absoluteFilePath(QStringLiteral("sdl.log")));
            process.setProcessEnvironment(environment);
        }
        start();
    }

    pid_t pid() const { return pid_t(process.processId()); }
};

// One child of pid, once it is there.
pid_t waitForOneChild(qint64 pid)
{
    QList<pid_t> children;
    for (int i = 0; i < 2000 && children.isEmpty(); ++i) {
        children = childrenOf(pid);
        if (children.isEmpty())
            QTest::qWait(1);
    }
    return children.size() == 1 ? children.front() : 0;
}

const char kRunning[] = "running\n";
const char kWarning[] = "info: Warning:SDL can't init the system\n";

} // namespace

class TestLauncherProbe : public QObject
{
    Q_OBJECT

private slots:
    void realProbeAnswersFromTheHelper_data();
    void realProbeAnswersFromTheHelper();
    void sdlThatFailsInTheChildIsAFailedStart_data();
    void sdlThatFailsInTheChildIsAFailedStart();
    void killedChildIsAFailedStart();
    void sigtermDuringTheProbeLeavesNoChild();
    void missingOrUnstartableHelperIsNamed_data();
    void missingOrUnstartableHelperIsNamed();
};

void TestLauncherProbe::realProbeAnswersFromTheHelper_data()
{
    QTest::addColumn<bool>("ignoreChildren");
    QTest::newRow("started as usual") << false;
    // The kernel would then reap the child itself, and its process id could be reused.
    QTest::newRow("started with SIGCHLD ignored") << true;
}

void TestLauncherProbe::realProbeAnswersFromTheHelper()
{
    QFETCH(bool, ignoreChildren);

    // GIVEN the launcher with the real probe, on SDL's dummy video driver, and the probe's
    // helper program beside it
    TempWorkDir dir;
    QVERIFY(writeBytes(QStringLiteral("config.xml"), kSettings));
    const QString log = QDir::current().absoluteFilePath(QStringLiteral("helper.log"));
    qputenv("GAMESTARTER_PROBE_LOG", log.toLocal8Bit());
    Launcher launcher({}, ignoreChildren);
    qunsetenv("GAMESTARTER_PROBE_LOG");

    // WHEN its event loop runs
    QTRY_VERIFY_WITH_TIMEOUT(launcher.output().contains("info: "), 20000);

    // THEN SDL's modes came through the helper program, SDL is not mapped in the launcher, and
    // the helper stays as the controller bridge
    QVERIFY2(launcher.output().contains("info: resolution suported:1024x768\n"),
             launcher.output().constData());
    QCOMPARE(readBytes(log), QByteArray("started\n"));
    QVERIFY(launcher.output().contains("SDL mapped: no\n"));
    const QList<pid_t> children = childrenOf(launcher.pid());
    QCOMPARE(children.size(), 1);
    QVERIFY(isRunning(children.front()));

    // WHEN the dialog is closed THEN the launcher ends as usual, and the bridge with it
    launcher.process.write("escape\n");
    QVERIFY(launcher.process.waitForFinished(10000));
    QCOMPARE(launcher.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.process.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(children.front()), 1000);
}

void TestLauncherProbe::sdlThatFailsInTheChildIsAFailedStart_data()
{
    QTest::addColumn<QByteArray>("fakeSdl");
    // The launcher waits its 3 s for this one, then kills it.
    QTest::newRow("SDL's start hangs") << QByteArray("hang");
    QTest::newRow("SDL's start crashes") << QByteArray("crash");
}

void TestLauncherProbe::sdlThatFailsInTheChildIsAFailedStart()
{
    QFETCH(QByteArray, fakeSdl);

    // GIVEN a probe helper whose SDL hangs or crashes in its start
    TempWorkDir dir;
    QVERIFY(writeBytes(QStringLiteral("config.xml"), kSettings));
    Launcher launcher(fakeSdl);

    // WHEN the probe step has waited for it
    QTRY_VERIFY_WITH_TIMEOUT(launcher.output().contains("info: "), 20000);

    // THEN SDL's start was reached in the helper, the launcher runs with the warning of a failed
    // start, and the helper is reaped
    QCOMPARE(readBytes(QStringLiteral("sdl.log")), QByteArray("init\n"));
    QVERIFY(launcher.output().contains(kRunning));
    QVERIFY2(launcher.output().endsWith(kWarning), launcher.output().constData());
    QCOMPARE(childrenOf(launcher.pid()), QList<pid_t>());
}

void TestLauncherProbe::killedChildIsAFailedStart()
{
    // GIVEN a launcher whose probe helper has not answered yet
    TempWorkDir dir;
    QVERIFY(writeBytes(QStringLiteral("config.xml"), kSettings));
    Launcher launcher("hang");
    const pid_t child = waitForOneChild(launcher.pid());
    QVERIFY(child > 0);

    // WHEN the helper is killed
    QCOMPARE(::kill(child, SIGKILL), 0);

    // THEN the launcher goes on as for a failed start, and reaped the child: no zombie
    QTRY_VERIFY_WITH_TIMEOUT(launcher.output().contains("info: "), 20000);
    QVERIFY2(launcher.output().endsWith(kWarning), launcher.output().constData());
    QCOMPARE(childrenOf(launcher.pid()), QList<pid_t>());
    QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(child)));
}

void TestLauncherProbe::sigtermDuringTheProbeLeavesNoChild()
{
    // GIVEN a launcher waiting for a probe child that would never answer
    TempWorkDir dir;
    QVERIFY(writeBytes(QStringLiteral("config.xml"), kSettings));
    Launcher launcher("hang");
    const pid_t child = waitForOneChild(launcher.pid());
    QVERIFY(child > 0);

    // WHEN the launcher gets SIGTERM
    QCOMPARE(::kill(launcher.pid(), SIGTERM), 0);
    QVERIFY(launcher.process.waitForFinished(10000));
    QCOMPARE(launcher.process.exitStatus(), QProcess::CrashExit);

    // THEN the child dies with it, well before the probe's own timeout could have ended it
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(child), 1000);
}

void TestLauncherProbe::missingOrUnstartableHelperIsNamed_data()
{
    QTest::addColumn<QByteArray>("helper");
    QTest::addColumn<QString>("named");
    QTest::newRow("none beside the launcher")
        << QByteArray() << QStringLiteral("gamestarter-probe");
    QTest::newRow("one that cannot be started")
        << QByteArray("#!/nonexistent/interpreter\n") << QStringLiteral("game/gamestarter-probe");
}

void TestLauncherProbe::missingOrUnstartableHelperIsNamed()
{
    QFETCH(QByteArray, helper);
    QFETCH(QString, named);
    if (helper.isEmpty() && !ProbeChild::helperIn({}, GAMESTARTER_PROBE_INSTALLED).empty())
        QSKIP("this machine has the package's probe helper installed");

    // GIVEN a copy of the launcher in a folder of its own, with no helper beside it or one
    // that cannot be started
    TempWorkDir dir;
    QVERIFY(QDir().mkpath(QStringLiteral("game")));
    QVERIFY(writeBytes(QStringLiteral("config.xml"), kSettings));
    QVERIFY(QFile::copy(helperPath(QStringLiteral("runninghelper")),
                        QStringLiteral("game/gamestarter")));
    if (!helper.isEmpty()) {
        QVERIFY(writeBytes(QStringLiteral("game/gamestarter-probe"), helper));
        QVERIFY(QFile::setPermissions(QStringLiteral("game/gamestarter-probe"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // WHEN it starts and the player closes it
    QProcess process;
    process.start(QDir::current().absoluteFilePath(QStringLiteral("game/gamestarter")), {});
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).contains("info: "), 20000);
    process.write("escape\n");
    QVERIFY(process.waitForFinished(10000));
    output += process.readAllStandardOutput();

    // THEN the info page says what the player always saw, and one line of standard error
    // names the helper (the offscreen platform has lines of its own there)
    QVERIFY2(output.endsWith(kWarning), output.constData());
    const QByteArray errors = process.readAllStandardError();
    QList<QByteArray> lines;
    for (const QByteArray &line : errors.split('\n')) {
        if (line.contains("gamestarter-probe"))
            lines << line;
    }
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.front().contains(named.toLocal8Bit()), errors.constData());
}

QTEST_GUILESS_MAIN(TestLauncherProbe)
#include "tst_launcherprobe.moc"

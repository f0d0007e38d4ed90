// The launcher process and its probe child: the GUI process never maps SDL, a child that
// hangs or is killed leaves a launcher with the warning, and no child outlives any end of
// the launcher.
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
class Launcher
{
public:
    // With ignoreChildren, the launcher inherits SIGCHLD ignored, as from a parent that
    // ignores it.
    explicit Launcher(const QStringList &arguments, bool ignoreChildren = false)
    {
        if (ignoreChildren)
            process.setChildProcessModifier([] { std::signal(SIGCHLD, SIG_IGN); });
        process.start(helperPath(QStringLiteral("runninghelper")), arguments);
    }
    ~Launcher()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    Launcher(const Launcher &) = delete;
    Launcher &operator=(const Launcher &) = delete;

    QByteArray output()
    {
        text += process.readAllStandardOutput();
        return text;
    }
    pid_t pid() const { return pid_t(process.processId()); }
    QProcess process;

private:
    QByteArray text;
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

class TestProbeChild : public QObject
{
    Q_OBJECT

private slots:
    void realProbeAnswersFromTheHelperProgram_data();
    void realProbeAnswersFromTheHelperProgram();
    void hangingChildIsKilledAfterTheTimeout();
    void killedChildIsAFailedStart();
    void sigtermDuringTheProbeLeavesNoChild();
};

void TestProbeChild::realProbeAnswersFromTheHelperProgram_data()
{
    QTest::addColumn<bool>("ignoreChildren");
    QTest::newRow("started as usual") << false;
    // The kernel would then reap the helper itself, and its clean end could not be told.
    QTest::newRow("started with SIGCHLD ignored") << true;
}

void TestProbeChild::realProbeAnswersFromTheHelperProgram()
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

    // THEN SDL's modes came through the helper program (started again only where the machine
    // kept the first one from running), SDL is not mapped in the launcher, and no child is left
    QVERIFY2(launcher.output().contains("info: resolution suported:1024x768\n"),
             launcher.output().constData());
    QVERIFY(readBytes(log).startsWith("started\n"));
    QVERIFY(launcher.output().contains("SDL mapped: no\n"));
    QCOMPARE(childrenOf(launcher.pid()), QList<pid_t>());
}

void TestProbeChild::hangingChildIsKilledAfterTheTimeout()
{
    // GIVEN a probe child that never answers
    TempWorkDir dir;
    QVERIFY(writeBytes(QStringLiteral("config.xml"), kSettings));
    Launcher launcher({QStringLiteral("hang")});
    QVERIFY(waitForOneChild(launcher.pid()) > 0);

    // WHEN the probe step has waited its time
    QTRY_VERIFY_WITH_TIMEOUT(launcher.output().contains("info: "), 20000);

    // THEN the launcher runs with the warning of a failed start, and the child is reaped
    QVERIFY(launcher.output().contains(kRunning));
    QVERIFY2(launcher.output().endsWith(kWarning), launcher.output().constData());
    QCOMPARE(childrenOf(launcher.pid()), QList<pid_t>());
}

void TestProbeChild::killedChildIsAFailedStart()
{
    // GIVEN a launcher whose probe child has not answered yet
    TempWorkDir dir;
    QVERIFY(writeBytes(QStringLiteral("config.xml"), kSettings));
    Launcher launcher({QStringLiteral("hang")});
    const pid_t child = waitForOneChild(launcher.pid());
    QVERIFY(child > 0);

    // WHEN the child is killed
    QCOMPARE(::kill(child, SIGKILL), 0);

    // THEN the launcher goes on as for a failed start, and reaped the child: no zombie
    QTRY_VERIFY_WITH_TIMEOUT(launcher.output().contains("info: "), 20000);
    QVERIFY2(launcher.output().endsWith(kWarning), launcher.output().constData());
    QCOMPARE(childrenOf(launcher.pid()), QList<pid_t>());
    QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(child)));
}

void TestProbeChild::sigtermDuringTheProbeLeavesNoChild()
{
    // GIVEN a launcher waiting for a probe child that would never answer
    TempWorkDir dir;
    QVERIFY(writeBytes(QStringLiteral("config.xml"), kSettings));
    Launcher launcher({QStringLiteral("hang")});
    const pid_t child = waitForOneChild(launcher.pid());
    QVERIFY(child > 0);

    // WHEN the launcher gets SIGTERM
    QCOMPARE(::kill(launcher.pid(), SIGTERM), 0);
    QVERIFY(launcher.process.waitForFinished(10000));
    QCOMPARE(launcher.process.exitStatus(), QProcess::CrashExit);

    // THEN the child dies with it, well before the probe's own timeout could have ended it
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(child), 1000);
}

QTEST_GUILESS_MAIN(TestProbeChild)
#include "tst_probechild.moc"

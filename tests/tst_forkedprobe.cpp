// The probe in a child process, forked or the helper program: its answer comes back whole, any
// other end of the child is a failed SDL start, and no child is left behind.
#include "app/reportwire.h"
#include "app/systemreport.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>

#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using ChildBytes = std::function<QByteArray()>;
Q_DECLARE_METATYPE(ChildBytes)
using StartQuery = std::function<SystemQuery()>;
Q_DECLARE_METATYPE(StartQuery)

namespace {

constexpr std::chrono::milliseconds kShortTimeout{300};

SystemReport sampleReport()
{
    SystemReport report;
    report.initialised = true;
    report.joystickNames = {QStringLiteral("Pad \u00e9")};
    report.modes = QList<QSize>{{1280, 1024}, {800, 600}};
    report.desktopMode = QSize(1280, 1024);
    return report;
}

// No child of this process is left, neither running nor unreaped. A killed child that is slow
// to die is reaped on a thread of its own, so the tests wait a little for this.
bool noChildLeft()
{
    return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

[[noreturn]] void crash()
{
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // The test library's crash handler would report this as the test's own crash.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

// A pipe whose write end a child's work uses to say that it started; this process keeps only
// the read end once the child is forked.
struct StartSignal
{
    StartSignal()
    {
        if (::pipe(fds) != 0)
            fds[0] = fds[1] = -1;
    }
    ~StartSignal()
    {
        closeWriteEnd();
        if (fds[0] >= 0)
            ::close(fds[0]);
    }
    StartSignal(const StartSignal &) = delete;
    StartSignal &operator=(const StartSignal &) = delete;

    // The work of a child: says it started, then reports the sample report.
    ChildBytes work()
    {
        const int out = fds[1];
        return [out] {
            if (::write(out, "w", 1) != 1)
                ::_exit(3);
            return reportwire::encode(sampleReport());
        };
    }
    void closeWriteEnd()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
    // Whether the child said it started within timeoutMs.
    bool startedWithin(int timeoutMs) const
    {
        pollfd fd{fds[0], POLLIN, 0};
        return ::poll(&fd, 1, timeoutMs) == 1 && (fd.revents & POLLIN);
    }
    // Once every child holding the write end is gone: whether one of them wrote.
    bool anyStarted() const
    {
        char c = 0;
        return ::read(fds[0], &c, 1) == 1;
    }
    int fds[2] = {-1, -1};
};

// The mappings of process pid ("self" for this one); empty where they cannot be read.
QByteArray mapsOf(const QString &pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// A shell script at path, made executable, and the folders on its way.
bool placeProgram(const QString &path, const QByteArray &body = {})
{
    return QDir().mkpath(QFileInfo(path).path()) && writeBytes(path, "#!/bin/sh\n" + body + "\n") &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A stand-in for the helper program, started as the helper is, with the launcher's process id
// as its argument and the socket as its standard input.
QString standInHelper(const QTemporaryDir &dir, const QByteArray &body)
{
    const QString path = dir.filePath(QStringLiteral("gamestarter-probe"));
    return placeProgram(path, body) ? path : QString();
}

} // namespace

class TestForkedProbe : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void answersWhatTheChildReports();
    void anyOtherEndIsAFailedStart_data();
    void anyOtherEndIsAFailedStart();
    void childRunsInTheCLocale();
    void childLeavesTheDesktopAside_data();
    void childLeavesTheDesktopAside();
    void noChildOutlivesAnUnaskedQuery();
    void sdlRunsInTheChildOnly_data();
    void sdlRunsInTheChildOnly();
    void heldChildStartsWhenReleased();
    void releaseFromAnotherProcessIsNoRelease();
    void askingReleasesAHeldChild();
    void unreleasedChildDoesNothingAndIsReaped();
    void releasingAChildThatIsGoneIsAFailedStart();
    void unreleasedChildEndsWithItsParent();
    void releasedChildLeavesTheParentsProcessor();
    void helperThatEndsOtherwiseIsAFailedStart_data();
    void helperThatEndsOtherwiseIsAFailedStart();
    void helperThatAnsweredNeedNotEnd();
    void helperThatCannotBeStartedGivesNoQuery();
    void helperStartedAsideThatCannotRunLeavesTheQueryHere();
    void heldHelperPreparesAtIdlePriority();
    void idleHelperIsReplacedOnlyWhenStarved_data();
    void idleHelperIsReplacedOnlyWhenStarved();
    void helperRunByHandEndsAtOnce_data();
    void helperRunByHandEndsAtOnce();
    void helperIsFoundBesideTheBinaryOrInLibexec_data();
    void helperIsFoundBesideTheBinaryOrInLibexec();
};

void TestForkedProbe::init()
{
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::answersWhatTheChildReports()
{
    // GIVEN a child whose work reports joysticks, modes and the desktop's mode
    const SystemQuery query = startForkedSystemQuery(sampleReport);

    // WHEN the probe step asks, and asks again
    const SystemReport report = query();
    const SystemReport again = query();

    // THEN it gets the report as the child made it, and the child is gone
    const SystemReport expected = sampleReport();
    QCOMPARE(report.initialised, true);
    QCOMPARE(report.joystickNames, expected.joystickNames);
    QCOMPARE(report.modes, expected.modes);
    QCOMPARE(report.desktopMode, expected.desktopMode);
    QCOMPARE(again.modes, expected.modes);
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::anyOtherEndIsAFailedStart_data()
{
    QTest::addColumn<ChildBytes>("child");
    QTest::newRow("crashes") << ChildBytes([]() -> QByteArray { crash(); });
    QTest::newRow("exits without a word") << ChildBytes([]() -> QByteArray { ::_exit(0); });
    QTest::newRow("never answers") << ChildBytes([]() -> QByteArray {
        for (;;)
            ::pause();
    });
    QTest::newRow("sends half a report") << ChildBytes([] {
        const QByteArray whole = reportwire::encode(sampleReport());
        return whole.first(whole.size() / 2);
    });
    QTest::newRow("sends the header only") << ChildBytes(
        [] { return reportwire::encode(sampleReport()).first(reportwire::kHeaderBytes); });
    QTest::newRow("sends a garbled report") << ChildBytes([] {
        QByteArray bytes = reportwire::encode(sampleReport());
        bytes[reportwire::kHeaderBytes] = 7;
        return bytes;
    });
    QTest::newRow("sends a foreign header")
        << ChildBytes([] { return QByteArray("HTTP/1.1 200 OK\r\n\r\n"); });
    QTest::newRow("announces a huge report") << ChildBytes([] {
        QByteArray bytes = reportwire::encode(sampleReport());
        qToLittleEndian(quint32(0xffffffff), bytes.data() + 5);
        return bytes;
    });
}

void TestForkedProbe::anyOtherEndIsAFailedStart()
{
    QFETCH(ChildBytes, child);

    // GIVEN a child that ends in one of the ways other than one whole report
    const SystemQuery query = startForkedReportQuery(child, kShortTimeout);

    // WHEN the probe step asks
    const SystemReport report = query();

    // THEN the answer is that of a failed SDL start, and the child was killed and reaped
    QCOMPARE(report.initialised, false);
    QVERIFY(report.joystickNames.isEmpty());
    QVERIFY(!report.modes.has_value());
    QVERIFY(!report.desktopMode.has_value());
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::childRunsInTheCLocale()
{
    // GIVEN this process in another locale
    qputenv("LC_ALL", "C.UTF-8");
    std::setlocale(LC_ALL, "C.UTF-8");

    // WHEN the child reports its locale and its environment's
    const SystemReport report = startForkedSystemQuery([] {
        SystemReport seen;
        seen.joystickNames << QString::fromLatin1(std::setlocale(LC_ALL, nullptr))
                           << QString::fromLatin1(std::getenv("LC_ALL"));
        return seen;
    })();

    // THEN both are C there, and this process kept its own
    QCOMPARE(report.joystickNames, (QStringList{"C", "C"}));
    QCOMPARE(QByteArray(std::setlocale(LC_ALL, nullptr)), QByteArray("C.UTF-8"));
    qunsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
}

void TestForkedProbe::childLeavesTheDesktopAside_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<QByteArray>("childs");

    // Addresses that libdbus refuses without connecting or autolaunching a bus.
    QTest::newRow("session bus") << QByteArray("DBUS_SESSION_BUS_ADDRESS")
                                 << QByteArray("unix:path=/tmp/session-bus-of-this-test")
                                 << QByteArray("disabled:");
    QTest::newRow("system bus") << QByteArray("DBUS_SYSTEM_BUS_ADDRESS")
                                << QByteArray("unix:path=/tmp/system-bus-of-this-test")
                                << QByteArray("disabled:");
    // An empty compose table, which Xlib's input method reads at no cost.
    QTest::newRow("compose table")
        << QByteArray("XCOMPOSEFILE") << QByteArray("/tmp/compose-of-this-test")
        << QByteArray("/dev/null");
}

void TestForkedProbe::childLeavesTheDesktopAside()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, ours);
    QFETCH(QByteArray, childs);

    // GIVEN this process with the desktop's setting
    qputenv(variable.constData(), ours);

    // WHEN the child reports what it sees of it
    const SystemReport report = startForkedSystemQuery([variable] {
        SystemReport seen;
        seen.joystickNames << QString::fromLatin1(std::getenv(variable.constData()));
        return seen;
    })();

    // THEN the child has its own value, and this process kept the desktop's
    QCOMPARE(report.joystickNames, QStringList{QString::fromLatin1(childs)});
    QCOMPARE(qgetenv(variable.constData()), ours);
    qunsetenv(variable.constData());
}

void TestForkedProbe::noChildOutlivesAnUnaskedQuery()
{
    // GIVEN a child that would never answer
    {
        const SystemQuery query = startForkedReportQuery([]() -> QByteArray {
            for (;;)
                ::pause();
        });
        QCOMPARE(::waitpid(-1, nullptr, WNOHANG), 0); // it runs
        // WHEN the query goes without being asked
    }
    // THEN the child is gone with it
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::sdlRunsInTheChildOnly_data()
{
    QTest::addColumn<StartQuery>("start");
    QTest::newRow("forked child") << StartQuery(
        [] { return startForkedSystemQuery(querySdlSystem); });
    QTest::newRow("helper program, as built, started aside") << StartQuery([] {
        // A query in this process would map SDL here, which the test sees.
        HeldSystemQuery held = spawnHeldSystemQueryAside(
            qgetenv("GAMESTARTER_PROBE_HELPER").toStdString(), querySdlSystem);
        held.release();
        return held.query;
    });
}

void TestForkedProbe::sdlRunsInTheChildOnly()
{
    QFETCH(StartQuery, start);

    // GIVEN SDL's dummy video driver, WHEN the real query runs in the child
    QCOMPARE(qgetenv("SDL_VIDEODRIVER"), QByteArray("dummy"));
    const SystemQuery query = start();
    QVERIFY(query);
    const SystemReport report = query();

    // THEN SDL answered there
    QVERIFY(report.initialised);
    QVERIFY(report.modes.has_value());
    QVERIFY(report.modes->contains(QSize(1024, 768)));
    QCOMPARE(report.desktopMode, std::optional<QSize>(QSize(1024, 768)));
    // AND this process never mapped its library
    const QByteArray maps = mapsOf(QStringLiteral("self"));
    QVERIFY(!maps.isEmpty());
    QVERIFY(!maps.contains("libSDL2"));
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::heldChildStartsWhenReleased()
{
    // GIVEN a held child whose work says when it starts
    StartSignal started;
    const HeldSystemQuery held = forkHeldReportQuery(started.work());
    started.closeWriteEnd();

    // WHEN it is not released THEN it does not start: one that did would have said so long
    // before this (a passing run never depends on the machine's speed)
    QVERIFY(!started.startedWithin(300));

    // WHEN it is released THEN it starts, and its report is the answer
    held.release();
    held.release();
    QVERIFY(started.startedWithin(10000));
    const SystemReport report = held.query();
    QCOMPARE(report.initialised, true);
    QCOMPARE(report.modes, sampleReport().modes);
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::releaseFromAnotherProcessIsNoRelease()
{
    // GIVEN a held child whose work says when it starts
    StartSignal started;
    const HeldSystemQuery held = forkHeldReportQuery(started.work());
    started.closeWriteEnd();
    const QList<pid_t> children = childrenOf(::getpid());
    QCOMPARE(children.size(), 1);

    // WHEN another process sends it the release signal THEN it does not start
    QCOMPARE(QProcess::execute(QStringLiteral("kill"),
                               {QStringLiteral("-USR1"), QString::number(children.front())}),
             0);
    QVERIFY(!started.startedWithin(300));

    // WHEN its parent releases it THEN it starts and answers
    held.release();
    QVERIFY(started.startedWithin(10000));
    QCOMPARE(held.query().initialised, true);
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::askingReleasesAHeldChild()
{
    // GIVEN a held child that is never released
    const HeldSystemQuery held = forkHeldSystemQuery(sampleReport);

    // WHEN the probe step asks
    const SystemReport report = held.query();

    // THEN it gets the child's report all the same, and the child is gone
    QCOMPARE(report.initialised, true);
    QCOMPARE(report.joystickNames, sampleReport().joystickNames);
    QCOMPARE(report.modes, sampleReport().modes);
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::unreleasedChildDoesNothingAndIsReaped()
{
    // GIVEN a held child whose work would say that it started
    StartSignal started;
    {
        const HeldSystemQuery held = forkHeldReportQuery(started.work());
        started.closeWriteEnd();
        QCOMPARE(::waitpid(-1, nullptr, WNOHANG), 0); // it runs
        // WHEN the query goes without the child being released or asked
    }
    // THEN the child is gone with it, and its work never started
    QTRY_VERIFY(noChildLeft());
    QVERIFY(!started.anyStarted());
}

void TestForkedProbe::releasingAChildThatIsGoneIsAFailedStart()
{
    // GIVEN a held child that was killed before its release
    const HeldSystemQuery held = forkHeldSystemQuery(sampleReport);
    const QList<pid_t> children = childrenOf(::getpid());
    QCOMPARE(children.size(), 1);
    QCOMPARE(::kill(children.front(), SIGKILL), 0);
    siginfo_t info{};
    QCOMPARE(::waitid(P_PID, id_t(children.front()), &info, WEXITED | WNOWAIT), 0);

    // WHEN it is released and asked: writing to its closed end must not raise SIGPIPE, which
    // would end this process
    held.release();
    const SystemReport report = held.query();

    // THEN the answer is a failed SDL start, and the child was reaped
    QCOMPARE(report.initialised, false);
    QVERIFY(!report.modes.has_value());
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::unreleasedChildEndsWithItsParent()
{
    // GIVEN a process that forks a held child and ends without releasing it or ending it,
    // and this process as the reaper of whatever it leaves
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    StartSignal started;
    const pid_t parent = ::fork();
    QVERIFY(parent >= 0);
    if (parent == 0) {
        new HeldSystemQuery(forkHeldReportQuery(started.work()));
        ::_exit(0);
    }
    started.closeWriteEnd();
    int status = 0;
    QCOMPARE(::waitpid(parent, &status, 0), parent);
    QVERIFY(WIFEXITED(status));

    // WHEN its parent is gone THEN the child ends too, without starting its work: no stray
    // process is left waiting for a release that cannot come
    QTRY_VERIFY_WITH_TIMEOUT(::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD, 10000);
    QVERIFY(!started.anyStarted());
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
}

void TestForkedProbe::releasedChildLeavesTheParentsProcessor()
{
    cpu_set_t all;
    CPU_ZERO(&all);
    QCOMPARE(::sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        QSKIP("needs two processors");
    int mine = 0;
    while (!CPU_ISSET(mine, &all))
        ++mine;

    // GIVEN a held child that may run on every processor, and this process kept to one of them
    const HeldSystemQuery held = forkHeldSystemQuery([mine] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        SystemReport seen;
        if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
            seen.joystickNames << QString::number(CPU_COUNT(&allowed))
                               << QString::number(CPU_ISSET(mine, &allowed) ? 1 : 0);
        return seen;
    });
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(mine, &one);
    QCOMPARE(::sched_setaffinity(0, sizeof one, &one), 0);

    // WHEN this process releases it
    held.release();
    const SystemReport report = held.query();
    QCOMPARE(::sched_setaffinity(0, sizeof all, &all), 0);

    // THEN the child left this process's processor to it, and kept every other one
    QCOMPARE(report.joystickNames,
             (QStringList{QString::number(CPU_COUNT(&all) - 1), QStringLiteral("0")}));
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::helperThatEndsOtherwiseIsAFailedStart_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("crashes") << QByteArray("kill -SEGV $$");
    QTest::newRow("exits without a word") << QByteArray("exit 0");
    QTest::newRow("never answers") << QByteArray("exec sleep 30");
    QTest::newRow("sends a foreign header")
        << QByteArray("printf 'HTTP/1.1 200 OK\\r\\n\\r\\n' >&0");
    QTest::newRow("sends a header and stops")
        << QByteArray("printf 'GSRP\\001\\010\\000\\000\\000' >&0");
    QTest::newRow("sends a whole report, then crashes")
        << QByteArray("trap '' USR1; cat \"${0%/*}/report\" >&0; kill -SEGV $$");
}

void TestForkedProbe::helperThatEndsOtherwiseIsAFailedStart()
{
    QFETCH(QByteArray, script);

    // GIVEN a helper program that ends in one of the ways other than one whole report and a
    // clean exit
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("report")), reportwire::encode(sampleReport())));
    const QString helper = standInHelper(dir, script);
    QVERIFY(!helper.isEmpty());
    std::optional<HeldSystemQuery> held = spawnHeldSystemQuery(helper.toStdString(), kShortTimeout);
    QVERIFY(held.has_value());

    // WHEN the probe step asks
    const SystemReport report = held->query();

    // THEN the answer is that of a failed SDL start, and the helper was killed and reaped
    QCOMPARE(report.initialised, false);
    QVERIFY(!report.modes.has_value());
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::helperThatAnsweredNeedNotEnd()
{
    // GIVEN a helper program that sends a whole report and then does not end, as one at idle
    // priority on a busy machine waits for a processor even to exit
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("report")), reportwire::encode(sampleReport())));
    const QString helper =
        standInHelper(dir, "trap '' USR1; cat \"${0%/*}/report\" >&0; exec sleep 30");
    QVERIFY(!helper.isEmpty());
    std::optional<HeldSystemQuery> held = spawnHeldSystemQuery(helper.toStdString(), kShortTimeout);
    QVERIFY(held.has_value());

    // WHEN the probe step asks
    const SystemReport report = held->query();

    // THEN its report is the answer, and the helper was killed and reaped all the same
    QVERIFY(report.initialised);
    QCOMPARE(report.joystickNames, sampleReport().joystickNames);
    QCOMPARE(report.modes, sampleReport().modes);
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::helperThatCannotBeStartedGivesNoQuery()
{
    // GIVEN no helper program, or a file there that cannot be run
    QTemporaryDir dir;
    const QString notAProgram = dir.filePath(QStringLiteral("gamestarter-probe"));
    QVERIFY(writeBytes(notAProgram, "#!/bin/sh\n"));

    // WHEN the launcher tries to start it THEN there is no query, so that it forks instead,
    // and no child
    QVERIFY(!spawnHeldSystemQuery("").has_value());
    QVERIFY(!spawnHeldSystemQuery(dir.filePath(QStringLiteral("missing")).toStdString()));
    QVERIFY(!spawnHeldSystemQuery(notAProgram.toStdString()));
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::helperStartedAsideThatCannotRunLeavesTheQueryHere()
{
    // GIVEN a helper that may be run but is no program, started on a thread of its own
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("gamestarter-probe"));
    QVERIFY(writeBytes(broken, "not a program\n"));
    QVERIFY(QFile::setPermissions(broken, QFile::ReadOwner | QFile::ExeOwner));
    const HeldSystemQuery held = spawnHeldSystemQueryAside(broken.toStdString(), sampleReport);

    // WHEN it is released and asked
    held.release();
    const SystemReport report = held.query();

    // THEN the query ran in this process instead of failing, and no child is left
    QCOMPARE(report.initialised, true);
    QCOMPARE(report.modes, sampleReport().modes);
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::heldHelperPreparesAtIdlePriority()
{
    // GIVEN the helper program as built, started and not released
    std::optional<HeldSystemQuery> held =
        spawnHeldSystemQuery(qgetenv("GAMESTARTER_PROBE_HELPER").toStdString());
    QVERIFY(held.has_value());
    const QList<pid_t> children = childrenOf(::getpid());
    QCOMPARE(children.size(), 1);
    const pid_t helper = children.front();

    // WHEN it waits for its release THEN it runs at idle priority and has mapped SDL already
    QTRY_COMPARE(::sched_getscheduler(helper), SCHED_IDLE);
    QTRY_VERIFY(mapsOf(QString::number(helper)).contains("libSDL2"));

    // AND once released it answers as ever, and is gone
    held->release();
    QVERIFY(held->query().initialised);
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::idleHelperIsReplacedOnlyWhenStarved_data()
{
    // What the helper started at idle priority does; without --idle the stand-in notes that
    // it replaces one and is then the real helper.
    QTest::addColumn<QByteArray>("atIdlePriority");
    QTest::addColumn<bool>("processorTaken");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("kept from running by a busy process")
        << QByteArray("exec chrt -i 0 sh -c 'while :; do :; done'") << true << true;
    // Sleeping in this process, then the real helper: a shell would unblock the release
    // signal while it waits for a child, and that signal's default action would end it.
    QTest::newRow("slow, waiting on something else")
        << QByteArray("exec perl -e 'select undef, undef, undef, 0.4; exec @ARGV' "
                      "\"$REAL_HELPER\" \"$1\"")
        << false << false;
}

void TestForkedProbe::idleHelperIsReplacedOnlyWhenStarved()
{
    QFETCH(QByteArray, atIdlePriority);
    QFETCH(bool, processorTaken);
    QFETCH(bool, replaced);

    // GIVEN a stand-in helper whose run at idle priority has not answered when the probe
    // step asks
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("replaced.log"));
    const QString helper =
        standInHelper(dir, "REAL_HELPER='" + qgetenv("GAMESTARTER_PROBE_HELPER") + "'\n" +
                               "if [ \"$2\" = --idle ]; then " + atIdlePriority + "; fi\n" +
                               "echo replacement >> '" + log.toLocal8Bit() + "'\n" +
                               "exec \"$REAL_HELPER\" \"$1\"");
    QVERIFY(!helper.isEmpty());
    // AND, where the row says so, this process and its children kept to one processor that
    // a thread of this process keeps busy
    cpu_set_t all;
    CPU_ZERO(&all);
    QCOMPARE(::sched_getaffinity(0, sizeof all, &all), 0);
    std::atomic<bool> busy{processorTaken};
    std::thread hog;
    if (processorTaken) {
        int first = 0;
        while (!CPU_ISSET(first, &all))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        QCOMPARE(::sched_setaffinity(0, sizeof one, &one), 0);
        hog = std::thread([&busy] {
            while (busy.load(std::memory_order_relaxed)) {
            }
        });
    }
    std::optional<HeldSystemQuery> held = spawnHeldSystemQuery(helper.toStdString());
    QVERIFY(held.has_value());

    // WHEN the probe step asks
    held->release();
    const SystemReport report = held->query();
    busy = false;
    if (hog.joinable())
        hog.join();
    QCOMPARE(::sched_setaffinity(0, sizeof all, &all), 0);

    // THEN SDL's answer came all the same, from a helper at normal priority in place of the
    // starved one and only then, and no child is left
    QVERIFY(report.initialised);
    QCOMPARE(QFile::exists(log), replaced);
    QTRY_VERIFY(noChildLeft());
}

void TestForkedProbe::helperRunByHandEndsAtOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no argument") << QStringList{};
    QTest::newRow("not a number") << QStringList{QStringLiteral("launcher")};
    QTest::newRow("a number and more") << QStringList{QStringLiteral("12x")};
    QTest::newRow("a second argument other than --idle")
        << QStringList{QString::number(::getpid()), QStringLiteral("1")};
    QTest::newRow("three arguments")
        << QStringList{QString::number(::getpid()), QStringLiteral("--idle"), QStringLiteral("1")};
    QTest::newRow("a process that is not its parent") << QStringList{QStringLiteral("1")};
    QTest::newRow("a process that is not its parent, at idle priority")
        << QStringList{QStringLiteral("1"), QStringLiteral("--idle")};
}

void TestForkedProbe::helperRunByHandEndsAtOnce()
{
    QFETCH(QStringList, arguments);

    // GIVEN the helper program started other than by the launcher, its input left open
    QProcess helper;
    helper.start(QString::fromLocal8Bit(qgetenv("GAMESTARTER_PROBE_HELPER")), arguments);
    QVERIFY(helper.waitForStarted());

    // WHEN it runs THEN it ends with status 1 without waiting for a release or starting SDL
    QVERIFY(helper.waitForFinished(10000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 1);
    QVERIFY(helper.readAllStandardOutput().isEmpty());
}

void TestForkedProbe::helperIsFoundBesideTheBinaryOrInLibexec_data()
{
    // Where helper programs are placed: beside the binary, at the installed place, and in a
    // libexec folder next to the binary's folder, which is not the installed place.
    QTest::addColumn<QStringList>("placed");
    QTest::addColumn<QString>("expected");
    const QString beside = QStringLiteral("game/gamestarter-probe");
    const QString installed = QStringLiteral("usr/libexec/gamestarter/gamestarter-probe");
    const QString nextDoor = QStringLiteral("libexec/gamestarter/gamestarter-probe");
    QTest::newRow("beside the binary, as in a build folder") << QStringList{beside} << beside;
    QTest::newRow("where the package installs it") << QStringList{installed} << installed;
    QTest::newRow("both: the one beside") << QStringList{beside, installed} << beside;
    QTest::newRow("neither") << QStringList{} << QString();
    QTest::newRow("only in a libexec next to the binary's folder")
        << QStringList{nextDoor} << QString();
}

void TestForkedProbe::helperIsFoundBesideTheBinaryOrInLibexec()
{
    QFETCH(QStringList, placed);
    QFETCH(QString, expected);

    // GIVEN a launcher binary in game/, the package's place in usr/libexec, and the helper
    // programs placed
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("game"))));
    for (const QString &program : placed)
        QVERIFY(placeProgram(root.filePath(program)));
    // AND a working folder that has one of its own, which must never be taken
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.path()));
    QVERIFY(placeProgram(root.filePath(QStringLiteral("gamestarter-probe"))));

    // WHEN the launcher looks for it
    const std::string found = probeHelperIn(
        root.filePath(QStringLiteral("game")).toStdString(),
        root.filePath(QStringLiteral("usr/libexec/gamestarter/gamestarter-probe")).toStdString());
    QVERIFY(QDir::setCurrent(before));

    // THEN it takes the one beside it, else the installed one, else none
    QCOMPARE(QString::fromStdString(found),
             expected.isEmpty() ? QString() : root.filePath(expected));
}

QTEST_GUILESS_MAIN(TestForkedProbe)
#include "tst_forkedprobe.moc"

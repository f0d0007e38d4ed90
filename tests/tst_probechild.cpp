// The probe in a child process: its answer comes back whole, any other end of the child is a
// failed SDL start, and no child is left behind.
#include "probe/probechild.h"
#include "probe/reportwire.h"
#include "probe/sdlquery.h"
#include "testsupport.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using ChildBytes = std::function<QByteArray()>;
Q_DECLARE_METATYPE(ChildBytes)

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

// A child whose work reports what query answers.
ProbeChild::Work reporting(const SystemQuery &query)
{
    return [query] { return reportwire::encode(query()); };
}

} // namespace

class TestProbeChild : public QObject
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
    void sdlRunsInTheChildOnly();
    void heldChildStartsWhenReleased();
    void askingReleasesAHeldChild();
    void unreleasedChildDoesNothingAndIsReaped();
    void releasingAChildThatIsGoneIsAFailedStart();
    void unreleasedChildEndsWithItsParent();
};

void TestProbeChild::init()
{
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::answersWhatTheChildReports()
{
    // GIVEN a child whose work reports joysticks, modes and the desktop's mode
    ProbeChild child(reporting(sampleReport));

    // WHEN the probe step asks, and asks again
    const SystemReport report = child.answer();
    const SystemReport again = child.answer();

    // THEN it gets the report as the child made it, and the child is gone
    const SystemReport expected = sampleReport();
    QCOMPARE(report.initialised, true);
    QCOMPARE(report.joystickNames, expected.joystickNames);
    QCOMPARE(report.modes, expected.modes);
    QCOMPARE(report.desktopMode, expected.desktopMode);
    QCOMPARE(again.modes, expected.modes);
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::anyOtherEndIsAFailedStart_data()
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

void TestProbeChild::anyOtherEndIsAFailedStart()
{
    QFETCH(ChildBytes, child);

    // GIVEN a child that ends in one of the ways other than one whole report
    ProbeChild probe(child, kShortTimeout);

    // WHEN the probe step asks
    const SystemReport report = probe.answer();

    // THEN the answer is that of a failed SDL start, and the child was killed and reaped
    QCOMPARE(report.initialised, false);
    QVERIFY(report.joystickNames.isEmpty());
    QVERIFY(!report.modes.has_value());
    QVERIFY(!report.desktopMode.has_value());
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::childRunsInTheCLocale()
{
    // GIVEN this process in another locale
    qputenv("LC_ALL", "C.UTF-8");
    std::setlocale(LC_ALL, "C.UTF-8");

    // WHEN the child reports its locale and its environment's
    const SystemReport report = ProbeChild(reporting([] {
                                    SystemReport seen;
                                    seen.joystickNames
                                        << QString::fromLatin1(std::setlocale(LC_ALL, nullptr))
                                        << QString::fromLatin1(std::getenv("LC_ALL"));
                                    return seen;
                                })).answer();

    // THEN both are C there, and this process kept its own
    QCOMPARE(report.joystickNames, (QStringList{"C", "C"}));
    QCOMPARE(QByteArray(std::setlocale(LC_ALL, nullptr)), QByteArray("C.UTF-8"));
    qunsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
}

void TestProbeChild::childLeavesTheDesktopAside_data()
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

void TestProbeChild::childLeavesTheDesktopAside()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, ours);
    QFETCH(QByteArray, childs);

    // GIVEN this process with the desktop's setting
    qputenv(variable.constData(), ours);

    // WHEN the child reports what it sees of it
    const SystemReport report = ProbeChild(reporting([variable] {
                                    SystemReport seen;
                                    seen.joystickNames
                                        << QString::fromLatin1(std::getenv(variable.constData()));
                                    return seen;
                                })).answer();

    // THEN the child has its own value, and this process kept the desktop's
    QCOMPARE(report.joystickNames, QStringList{QString::fromLatin1(childs)});
    QCOMPARE(qgetenv(variable.constData()), ours);
    qunsetenv(variable.constData());
}

void TestProbeChild::noChildOutlivesAnUnaskedQuery()
{
    // GIVEN a child that would never answer
    {
        const ProbeChild child([]() -> QByteArray {
            for (;;)
                ::pause();
        });
        QCOMPARE(::waitpid(-1, nullptr, WNOHANG), 0); // it runs
        // WHEN the query goes without being asked
    }
    // THEN the child is gone with it
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::sdlRunsInTheChildOnly()
{
    // GIVEN SDL's dummy video driver, WHEN the real query runs in the child
    QCOMPARE(qgetenv("SDL_VIDEODRIVER"), QByteArray("dummy"));
    ProbeChild child(reporting(querySdlSystem));
    const SystemReport report = child.answer();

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

void TestProbeChild::heldChildStartsWhenReleased()
{
    // GIVEN a held child whose work says when it starts
    StartSignal started;
    ProbeChild held(started.work());
    started.closeWriteEnd();

    // WHEN it is not released THEN it does not start: one that did would have said so long
    // before this (a passing run never depends on the machine's speed)
    QVERIFY(!started.startedWithin(300));

    // WHEN it is released THEN it starts, and its report is the answer
    held.release();
    held.release();
    QVERIFY(started.startedWithin(10000));
    const SystemReport report = held.answer();
    QCOMPARE(report.initialised, true);
    QCOMPARE(report.modes, sampleReport().modes);
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::askingReleasesAHeldChild()
{
    // GIVEN a held child that is never released
    ProbeChild held(reporting(sampleReport));

    // WHEN the probe step asks
    const SystemReport report = held.answer();

    // THEN it gets the child's report all the same, and the child is gone
    QCOMPARE(report.initialised, true);
    QCOMPARE(report.joystickNames, sampleReport().joystickNames);
    QCOMPARE(report.modes, sampleReport().modes);
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::unreleasedChildDoesNothingAndIsReaped()
{
    // GIVEN a held child whose work would say that it started
    StartSignal started;
    {
        ProbeChild held(started.work());
        started.closeWriteEnd();
        QCOMPARE(::waitpid(-1, nullptr, WNOHANG), 0); // it runs
        // WHEN the query goes without the child being released or asked
    }
    // THEN the child is gone with it, and its work never started
    QTRY_VERIFY(noChildLeft());
    QVERIFY(!started.anyStarted());
}

void TestProbeChild::releasingAChildThatIsGoneIsAFailedStart()
{
    // GIVEN a held child that was killed before its release
    ProbeChild held(reporting(sampleReport));
    const QList<pid_t> children = childrenOf(::getpid());
    QCOMPARE(children.size(), 1);
    QCOMPARE(::kill(children.front(), SIGKILL), 0);
    siginfo_t info{};
    QCOMPARE(::waitid(P_PID, id_t(children.front()), &info, WEXITED | WNOWAIT), 0);

    // WHEN it is released and asked: writing to its closed end must not raise SIGPIPE, which
    // would end this process
    held.release();
    const SystemReport report = held.answer();

    // THEN the answer is a failed SDL start, and the child was reaped
    QCOMPARE(report.initialised, false);
    QVERIFY(!report.modes.has_value());
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::unreleasedChildEndsWithItsParent()
{
    // GIVEN a process that forks a held child and ends without releasing it or ending it,
    // and this process as the reaper of whatever it leaves
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    StartSignal started;
    const pid_t parent = ::fork();
    QVERIFY(parent >= 0);
    if (parent == 0) {
        new ProbeChild(started.work());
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

QTEST_GUILESS_MAIN(TestProbeChild)
#include "tst_probechild.moc"

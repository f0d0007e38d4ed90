// The probe in a child process: its answer comes back whole, any other end of the child is a
// failed SDL start, and no child is left behind.
#include "app/reportwire.h"
#include "app/systemreport.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>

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

// No child of this process is left, neither running nor unreaped.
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
    void childUsesNoDesktopBus();
    void noChildOutlivesAnUnaskedQuery();
    void sdlRunsInTheChildOnly();
};

void TestForkedProbe::init()
{
    QVERIFY(noChildLeft());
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
    QVERIFY(noChildLeft());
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
    QVERIFY(noChildLeft());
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

void TestForkedProbe::childUsesNoDesktopBus()
{
    // GIVEN this process with a session bus and a system bus
    const QByteArray session = "unix:path=/tmp/session-bus-of-this-test";
    const QByteArray system = "unix:path=/tmp/system-bus-of-this-test";
    qputenv("DBUS_SESSION_BUS_ADDRESS", session);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", system);

    // WHEN the child reports the bus addresses it would connect to
    const SystemReport report = startForkedSystemQuery([] {
        SystemReport seen;
        seen.joystickNames << QString::fromLatin1(std::getenv("DBUS_SESSION_BUS_ADDRESS"))
                           << QString::fromLatin1(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"));
        return seen;
    })();

    // THEN both are addresses that libdbus refuses without connecting or autolaunching a
    // bus, and this process kept its own
    QCOMPARE(report.joystickNames, (QStringList{"disabled:", "disabled:"}));
    QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), session);
    QCOMPARE(qgetenv("DBUS_SYSTEM_BUS_ADDRESS"), system);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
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
    QVERIFY(noChildLeft());
}

void TestForkedProbe::sdlRunsInTheChildOnly()
{
    // GIVEN SDL's dummy video driver, WHEN the real query runs in the child
    QCOMPARE(qgetenv("SDL_VIDEODRIVER"), QByteArray("dummy"));
    const SystemReport report = startForkedSystemQuery(querySdlSystem)();

    // THEN SDL answered there
    QVERIFY(report.initialised);
    QVERIFY(report.modes.has_value());
    QVERIFY(report.modes->contains(QSize(1024, 768)));
    QCOMPARE(report.desktopMode, std::optional<QSize>(QSize(1024, 768)));
    // AND this process never mapped its library
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QVERIFY(!maps.readAll().contains("libSDL2"));
    QVERIFY(noChildLeft());
}

QTEST_GUILESS_MAIN(TestForkedProbe)
#include "tst_forkedprobe.moc"

// The probe's helper process: its answer comes back whole, any other end of the helper is a
// failed SDL start, and no helper is left behind. Stand-in helpers are shell scripts started
// as the helper is, with the launcher's process id as their argument and the socket as their
// standard input; the real one is the helper program as built.
#include "probe/probechild.h"
#include "probe/reportwire.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kShortTimeout{300};

SystemReport sampleReport()
{
    SystemReport report;
    report.initialised = true;
    report.joystickNames = {"Pad \xc3\xa9"};
    report.modes = std::vector<DisplayMode>{{1280, 1024}, {800, 600}};
    report.desktopMode = DisplayMode{1280, 1024};
    return report;
}

QByteArray encoded(const SystemReport &report)
{
    return QByteArray::fromStdString(reportwire::encode(report));
}

// No child of this process is left, neither running nor unreaped.
bool noChildLeft()
{
    return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

std::string realHelper()
{
    return qEnvironmentVariable("GAMESTARTER_PROBE_HELPER").toStdString();
}

// A shell script at path, made executable, and the folders on its way.
bool placeProgram(const QString &path, const QByteArray &body = {})
{
    return QDir().mkpath(QFileInfo(path).path()) && writeBytes(path, "#!/bin/sh\n" + body + "\n") &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A stand-in helper in dir, running body; dir also holds "report", the sample report's bytes,
// and body may refer to dir as $DIR.
QString standIn(const QTemporaryDir &dir, const QByteArray &body)
{
    const QString path = dir.filePath(QStringLiteral("gamestarter-probe"));
    if (!writeBytes(dir.filePath(QStringLiteral("report")), encoded(sampleReport())))
        return {};
    return placeProgram(path, "DIR='" + dir.path().toLocal8Bit() + "'\n" + body) ? path : QString();
}

// The mappings of process pid ("self" for this one); empty where they cannot be read.
QByteArray mapsOf(const QString &pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// The real helper on the stand-in SDL, whose controllers (attached of them at the start) play
// script; its log goes to dir's "log".
std::unique_ptr<ProbeChild> bridgeOnFakeSdl(const QTemporaryDir &dir, const QByteArray &script,
                                            const QByteArray &attached)
{
    if (!writeBytes(dir.filePath(QStringLiteral("script")), script + "\n"))
        return nullptr;
    const QList<std::pair<const char *, QByteArray>> environment = {
        {"LD_LIBRARY_PATH", helperPath(QStringLiteral("fakesdl")).toLocal8Bit()},
        {"FAKE_SDL_SCRIPT", dir.filePath(QStringLiteral("script")).toLocal8Bit()},
        {"FAKE_SDL_PADS", attached},
        {"FAKE_SDL_LOG", dir.filePath(QStringLiteral("log")).toLocal8Bit()}};
    for (const auto &[name, value] : environment)
        qputenv(name, value);
    auto probe = std::make_unique<ProbeChild>(realHelper());
    for (const auto &[name, value] : environment)
        qunsetenv(name);
    return probe;
}

// What the bridge sends, until done says it is all or five seconds have passed.
QByteArray actionsFrom(const ProbeChild &probe, const std::function<bool(const QByteArray &)> &done)
{
    QByteArray got;
    QElapsedTimer waited;
    waited.start();
    while (!done(got) && waited.elapsed() < 5000) {
        char buffer[64];
        pollfd fd{probe.controllerChannel(), POLLIN, 0};
        if (::poll(&fd, 1, 100) != 1)
            continue;
        const ssize_t n = ::read(probe.controllerChannel(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    return got;
}

} // namespace

class TestProbeChild : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void answersWhatTheHelperReports();
    void anyOtherEndIsAFailedStart_data();
    void anyOtherEndIsAFailedStart();
    void helperLeavesTheDesktopAside_data();
    void helperLeavesTheDesktopAside();
    void endlessReportIsCutAtTheLimit();
    void actionsRightAfterTheReportStayOnTheChannel();
    void helperStaysAsTheBridgeUntilTheProbeGoes();
    void namesComeAsTheDeviceGivesThem();
    void bridgeSendsTheControllersActions_data();
    void bridgeSendsTheControllersActions();
    void bridgeRepeatsAHeldDirection();
    void noHelperOutlivesAnUnaskedProbe();
    void helperKilledBeforeItAnswersIsAFailedStart();
    void helperThatCannotBeStartedIsAFailedStart();
    void sdlRunsInTheHelperOnly();
    void helperEndsWithItsParent();
    void helperRunByHandEndsAtOnce_data();
    void helperRunByHandEndsAtOnce();
    void helperIsFoundBesideTheBinaryOrInLibexec_data();
    void helperIsFoundBesideTheBinaryOrInLibexec();
};

void TestProbeChild::init()
{
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::answersWhatTheHelperReports()
{
    // GIVEN a helper that sends a report of joysticks, modes and the desktop's mode
    QTemporaryDir dir;
    ProbeChild probe(standIn(dir, "cat \"$DIR/report\" >&0").toStdString());

    // WHEN the probe step asks, and asks again
    const SystemReport report = probe.answer();
    const SystemReport again = probe.answer();

    // THEN it gets the report as the helper sent it, and the helper is gone
    QVERIFY(report == sampleReport());
    QVERIFY(again == sampleReport());
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::anyOtherEndIsAFailedStart_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("crashes") << QByteArray("kill -SEGV $$");
    QTest::newRow("exits without a word") << QByteArray("exit 0");
    QTest::newRow("never answers") << QByteArray("exec sleep 30");
    QTest::newRow("sends half a report") << QByteArray("head -c 20 \"$DIR/report\" >&0");
    QTest::newRow("sends its first line only")
        << QByteArray("head -n 1 \"$DIR/report\" >&0; exec sleep 30");
    QTest::newRow("sends a garbled report")
        << QByteArray("sed 's/^mode 800 600$/mode 800x600/' \"$DIR/report\" >&0");
    QTest::newRow("sends a report without its end line")
        << QByteArray("grep -vx end \"$DIR/report\" >&0; exec sleep 30");
    QTest::newRow("sends a foreign header")
        << QByteArray("printf 'HTTP/1.1 200 OK\\r\\n\\r\\n' >&0; exec sleep 30");
}

void TestProbeChild::anyOtherEndIsAFailedStart()
{
    QFETCH(QByteArray, script);

    // GIVEN a helper that ends in one of the ways other than one whole report
    QTemporaryDir dir;
    ProbeChild probe(standIn(dir, script).toStdString(), kShortTimeout);

    // WHEN the probe step asks
    const SystemReport report = probe.answer();

    // THEN the answer is that of a failed SDL start, and the helper was killed and reaped: no
    // controller bridge
    QVERIFY(report == SystemReport{});
    QCOMPARE(probe.controllerChannel(), -1);
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::helperLeavesTheDesktopAside_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<QByteArray>("helpers");

    // SDL's X11 start reads the locale's compose table and joins the desktop's buses.
    QTest::newRow("locale") << QByteArray("LC_ALL") << QByteArray("C.UTF-8") << QByteArray("C");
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
    // What the helper needs of its own is passed on.
    QTest::newRow("display") << QByteArray("DISPLAY") << QByteArray(":77") << QByteArray(":77");
}

void TestProbeChild::helperLeavesTheDesktopAside()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, ours);
    QFETCH(QByteArray, helpers);

    // GIVEN this process with the desktop's setting, and a helper that notes what it sees
    const QByteArray before = qgetenv(variable.constData());
    qputenv(variable.constData(), ours);
    QTemporaryDir dir;
    ProbeChild probe(
        standIn(dir, "printf '%s' \"$" + variable + "\" > \"$DIR/seen\"; cat \"$DIR/report\" >&0")
            .toStdString());
    QVERIFY(probe.answer().initialised);
    qputenv(variable.constData(), before);

    // THEN the helper had its own value, and this process kept the desktop's
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("seen"))), helpers);
}

void TestProbeChild::endlessReportIsCutAtTheLimit()
{
    // GIVEN a helper that sends well-formed lines and never its end line, and no timeout that
    // would come first
    QTemporaryDir dir;
    ProbeChild probe(standIn(dir, "{ echo 'sdl 1'; exec yes 'joystick Pad'; } >&0").toStdString(),
                     std::chrono::hours(1));

    // WHEN the probe step asks THEN the reader stops at the report's limit: a failed start,
    // and the helper killed
    QVERIFY(probe.answer() == SystemReport{});
    QCOMPARE(probe.controllerChannel(), -1);
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::actionsRightAfterTheReportStayOnTheChannel()
{
    // GIVEN a helper that sends its report and a controller's actions in one write
    QTemporaryDir dir;
    ProbeChild probe(standIn(dir, "{ cat \"$DIR/report\"; printf 'udlrabs[]'; } > \"$DIR/both\"\n"
                                  "cat \"$DIR/both\" >&0; exec sleep 30")
                         .toStdString());

    // WHEN the probe step has its answer
    QVERIFY(probe.answer() == sampleReport());

    // THEN every action is there for the controller's side, none taken for the report's
    const QByteArray got =
        actionsFrom(probe, [](const QByteArray &got) { return got.size() >= 9; });
    QCOMPARE(got, QByteArray("udlrabs[]"));
}

void TestProbeChild::helperStaysAsTheBridgeUntilTheProbeGoes()
{
    // GIVEN a helper that sends its report and goes on
    QTemporaryDir dir;
    {
        ProbeChild probe(standIn(dir, "cat \"$DIR/report\" >&0; exec sleep 30").toStdString());

        // WHEN the probe step has its answer
        QVERIFY(probe.answer() == sampleReport());

        // THEN the helper runs on, on its socket
        QVERIFY(probe.controllerChannel() >= 0);
        QCOMPARE(childrenOf(::getpid()).size(), 1);
        QCOMPARE(::waitpid(-1, nullptr, WNOHANG), 0);
    }
    // AND goes, reaped, with the probe
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::namesComeAsTheDeviceGivesThem()
{
    // GIVEN the real helper on a stand-in SDL whose two joysticks have a name of a newline, a
    // tab, a percent sign, the report's end word and bytes that are not UTF-8
    const QByteArray name = "Pad\n\tone 100%\nend\n\xff\xc3";
    qputenv("FAKE_SDL_PAD_NAME", name);
    QTemporaryDir dir;
    const auto probe = bridgeOnFakeSdl(dir, "click a", "2");
    qunsetenv("FAKE_SDL_PAD_NAME");

    // WHEN the report is in
    const SystemReport report = probe->answer();

    // THEN both names are those bytes, the rest of the report is whole, and the bridge's first
    // action follows it
    QCOMPARE(report.joystickNames, std::vector<std::string>(2, name.toStdString()));
    QCOMPARE(report.desktopMode, std::optional<DisplayMode>(DisplayMode{1280, 800}));
    QCOMPARE(actionsFrom(*probe, [](const QByteArray &got) { return !got.isEmpty(); }),
             QByteArray("a"));
}

void TestProbeChild::bridgeSendsTheControllersActions_data()
{
    QTest::addColumn<QByteArray>("attached");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("log"); // the stand-in SDL's, after its "init"

    QTest::newRow("every button of the table")
        << QByteArray("1")
        << QByteArray("click up\nclick down\nclick left\nclick right\nclick a\nclick b\n"
                      "click start\nclick lb\nclick rb")
        << QByteArray("udlrabs[]") << QByteArray("open 0\n");
    QTest::newRow("the left stick past its dead zone and back")
        << QByteArray("1")
        << QByteArray("axis lefty -32768\naxis lefty 0\naxis leftx 20000\naxis leftx -100")
        << QByteArray("ur") << QByteArray("open 0\n");
    QTest::newRow("a stick that rests or drifts, and the right stick: nothing")
        << QByteArray("1")
        << QByteArray("axis leftx 9000\naxis lefty -12000\naxis rightx 32767\nclick a")
        << QByteArray("a") << QByteArray("open 0\n");
    QTest::newRow("a controller plugged in later")
        << QByteArray("0") << QByteArray("wait 100\nadd\nclick a") << QByteArray("a")
        << QByteArray("open 0\n");
    QTest::newRow("a controller pulled out while it holds down")
        << QByteArray("1") << QByteArray("press down\nremove\nwait 700\nclick a")
        << QByteArray("da") << QByteArray("open 0\nclose 0\n");
    QTest::newRow("two controllers, one pulled out")
        << QByteArray("1") << QByteArray("add\nclick b\nremove\nclick a") << QByteArray("ba")
        << QByteArray("open 0\nopen 1\nclose 1\n");
}

void TestProbeChild::bridgeSendsTheControllersActions()
{
    QFETCH(QByteArray, attached);
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, log);

    // GIVEN the real helper on a stand-in SDL whose controllers play a script
    QTemporaryDir dir;
    const auto probe = bridgeOnFakeSdl(dir, script, attached);

    // WHEN the report is in and the script has played
    QVERIFY(probe->answer().initialised);
    const QByteArray got =
        actionsFrom(*probe, [&sent](const QByteArray &got) { return got.size() >= sent.size(); });

    // THEN the socket had the actions, one byte each, and nothing more
    pollfd fd{probe->controllerChannel(), POLLIN, 0};
    QCOMPARE(::poll(&fd, 1, 200), 0);
    QCOMPARE(got, sent);
    // AND the controllers were opened and closed as they came and went
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("log"))), "init\n" + log);
}

void TestProbeChild::bridgeRepeatsAHeldDirection()
{
    // GIVEN the real helper on a stand-in SDL whose controller holds down for 650 ms
    QTemporaryDir dir;
    const auto probe = bridgeOnFakeSdl(dir, "press down\nwait 650\nrelease down\nclick a", "1");
    QVERIFY(probe->answer().initialised);

    // WHEN the script has played
    const QByteArray got =
        actionsFrom(*probe, [](const QByteArray &got) { return got.endsWith('a'); });

    // THEN down came at once and repeated while held (from 400 ms, every 100 ms: three times,
    // fewer on a busy machine), and stopped when let go
    QVERIFY2(got.endsWith('a'), got.constData());
    const qsizetype downs = got.count('d');
    QVERIFY2(got == QByteArray(downs, 'd') + 'a' && downs >= 2 && downs <= 4, got.constData());
}

void TestProbeChild::noHelperOutlivesAnUnaskedProbe()
{
    // GIVEN a helper that would never answer
    QTemporaryDir dir;
    {
        const ProbeChild probe(standIn(dir, "exec sleep 30").toStdString());
        QCOMPARE(::waitpid(-1, nullptr, WNOHANG), 0); // it runs
        // WHEN the probe goes without being asked
    }
    // THEN the helper is gone with it
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::helperKilledBeforeItAnswersIsAFailedStart()
{
    // GIVEN a helper that was killed before it answered
    QTemporaryDir dir;
    ProbeChild probe(standIn(dir, "exec sleep 30").toStdString());
    const QList<pid_t> children = childrenOf(::getpid());
    QCOMPARE(children.size(), 1);
    QCOMPARE(::kill(children.front(), SIGKILL), 0);
    siginfo_t info{};
    QCOMPARE(::waitid(P_PID, id_t(children.front()), &info, WEXITED | WNOWAIT), 0);

    // WHEN the probe step asks
    const SystemReport report = probe.answer();

    // THEN the answer is a failed SDL start, and the helper was reaped
    QVERIFY(report == SystemReport{});
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::helperThatCannotBeStartedIsAFailedStart()
{
    // GIVEN no helper, one that is missing, and a file there that may not be run
    QTemporaryDir dir;
    const QString notAProgram = dir.filePath(QStringLiteral("gamestarter-probe"));
    QVERIFY(writeBytes(notAProgram, "#!/bin/sh\n"));
    for (const QString &helper :
         {QString(), dir.filePath(QStringLiteral("missing")), notAProgram}) {
        // WHEN the probe step asks THEN the answer is a failed SDL start
        ProbeChild probe(helper.toStdString());
        QVERIFY2(probe.answer() == SystemReport{}, qPrintable(helper));
    }
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::sdlRunsInTheHelperOnly()
{
    // GIVEN SDL's dummy video driver, WHEN the real helper runs the query
    QCOMPARE(qgetenv("SDL_VIDEODRIVER"), QByteArray("dummy"));
    {
        ProbeChild probe(realHelper());
        const SystemReport report = probe.answer();

        // THEN SDL answered there
        QVERIFY(report.initialised);
        QVERIFY(report.modes.has_value());
        QVERIFY(sizesOf(*report.modes).contains(QSize(1024, 768)));
        QCOMPARE(report.desktopMode, std::optional<DisplayMode>(DisplayMode{1024, 768}));
        // AND this process never mapped its library, while the helper stays as the controller
        // bridge, SDL mapped there
        const QByteArray maps = mapsOf(QStringLiteral("self"));
        QVERIFY(!maps.isEmpty());
        QVERIFY(!maps.contains("libSDL2"));
        QVERIFY(probe.controllerChannel() >= 0);
        const QList<pid_t> children = childrenOf(::getpid());
        QCOMPARE(children.size(), 1);
        QTest::qWait(100);
        QVERIFY(mapsOf(QString::number(children.front())).contains("libSDL2"));
        QCOMPARE(::waitpid(children.front(), nullptr, WNOHANG), 0);
    }
    // AND it goes with the probe
    QTRY_VERIFY(noChildLeft());
}

void TestProbeChild::helperEndsWithItsParent()
{
    // GIVEN a process that starts the real helper on an SDL that never returns from its start,
    // and ends without asking it or ending it, and this process as the reaper of what it leaves
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t parent = ::fork();
    QVERIFY(parent >= 0);
    if (parent == 0) {
        qputenv("LD_LIBRARY_PATH", helperPath(QStringLiteral("fakesdl")).toLocal8Bit());
        qputenv("FAKE_SDL", "hang");
        new ProbeChild(realHelper());
        // Long enough for the helper to have tied itself to this process.
        ::usleep(300 * 1000);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(parent, &status, 0), parent);
    QVERIFY(WIFEXITED(status));

    // WHEN its parent is gone THEN the helper ends too: no stray process is left hanging in SDL
    QTRY_VERIFY_WITH_TIMEOUT(noChildLeft(), 10000);
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
}

void TestProbeChild::helperRunByHandEndsAtOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no argument") << QStringList{};
    QTest::newRow("not a number") << QStringList{QStringLiteral("launcher")};
    QTest::newRow("a number and more") << QStringList{QStringLiteral("12x")};
    QTest::newRow("two arguments") << QStringList{QString::number(::getpid()), QStringLiteral("1")};
    QTest::newRow("a process that is not its parent") << QStringList{QStringLiteral("1")};
}

void TestProbeChild::helperRunByHandEndsAtOnce()
{
    QFETCH(QStringList, arguments);

    // GIVEN the helper program started other than by the launcher, its input left open
    QProcess helper;
    helper.start(QString::fromStdString(realHelper()), arguments);
    QVERIFY(helper.waitForStarted());

    // WHEN it runs THEN it ends with status 1 without starting SDL
    QVERIFY(helper.waitForFinished(10000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 1);
    QVERIFY(helper.readAllStandardOutput().isEmpty());
}

void TestProbeChild::helperIsFoundBesideTheBinaryOrInLibexec_data()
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

void TestProbeChild::helperIsFoundBesideTheBinaryOrInLibexec()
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
    const std::string found = ProbeChild::helperIn(
        root.filePath(QStringLiteral("game")).toStdString(),
        root.filePath(QStringLiteral("usr/libexec/gamestarter/gamestarter-probe")).toStdString());
    QVERIFY(QDir::setCurrent(before));

    // THEN it takes the one beside it, else the installed one, else none
    QCOMPARE(QString::fromStdString(found),
             expected.isEmpty() ? QString() : root.filePath(expected));
}

QTEST_GUILESS_MAIN(TestProbeChild)
#include "tst_probechild.moc"

// Without a display to open, the launcher says so in one line and ends with status 1, leaving
// config.xml alone; never with Qt's abort.
#include "app/displaycheck.h"
#include "testsupport.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Checks how the launcher judges its display: the message it composes from what it was told, the
// socket probes behind that judgement, the launcher program itself run without a display, and the
// plugin folder worked out before Qt's application object exists. The first parts call the
// functions directly; the later ones start real processes and read their output and exit code.
// Fake servers are Unix sockets that accept and hang up, placed on a display number found free
// just before. Table rows carry a Reach, so it has to be a metatype before a test can add or fetch
// such a column.
Q_DECLARE_METATYPE(Reach)

namespace {

const QString kNoDisplay = QStringLiteral("gamestarter: no display to open the dialog on");

// A Unix socket that takes every connection and closes it at once: something listens there,
// but no display server answers.
class ClosingListener
{
public:
    // address: a path, or an abstract name when it starts with a NUL byte.
    explicit ClosingListener(const QByteArray &address)
    {
        // Close-on-exec keeps the socket out of the processes these tests start, so the listener
        // ends with this object.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un socketAddress = {};
        socketAddress.sun_family = AF_UNIX;
        // Copied by size, not as a C string, because an abstract name starts with a NUL byte. The
        // address must fit in sun_path.
        std::memcpy(socketAddress.sun_path, address.constData(), std::size_t(address.size()));
        // The length covers exactly the bytes of the address. In an abstract name trailing zeros
        // would count as part of the name, and a client asking for the plain name would not find
        // it.
        const auto length =
            socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(address.size()));
        // A failed step stops the chain and leaves listening false. The constructor reports
        // nothing else, so a test checks the field before it relies on the listener.
        listening = fd >= 0 &&
                    ::bind(fd, reinterpret_cast<const sockaddr *>(&socketAddress), length) == 0 &&
                    ::listen(fd, 16) == 0;
        if (listening) {
            // Started only after listen() succeeded. A client that connects before the thread
            // reaches accept() waits in the backlog, so the listener is usable as soon as the
            // constructor returns.
            acceptor = std::thread([this] {
                while (!stopping) {
                    const int client = ::accept(fd, nullptr, nullptr);
                    if (client >= 0)
                        ::close(client);
                }
            });
        }
    }
    ~ClosingListener()
    {
        // Set before the shutdown, so that the thread, once woken from accept(), sees the flag and
        // leaves its loop.
        stopping = true;
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        // Joined before the descriptor is closed, since the thread uses it until it ends and a
        // closed number could be handed out again. There is no thread to join when the setup
        // failed.
        if (acceptor.joinable())
            acceptor.join();
        if (fd >= 0)
            ::close(fd);
    }
    // The thread holds this object's address and the destructor closes its descriptor, so a copy
    // would share both.
    ClosingListener(const ClosingListener &) = delete;
    ClosingListener &operator=(const ClosingListener &) = delete;

    bool listening = false;

private:
    int fd = -1;
    // Written by the destroying thread while the acceptor reads it, hence atomic.
    std::atomic<bool> stopping = false;
    std::thread acceptor;
};

// The display number of the fake X servers: one no real server uses here.
int freeDisplayNumber()
{
    // Takes the first number from 69 down to 60 whose server is reported absent, or -1 when there
    // is none, on which the callers skip. The number is not reserved, so a caller puts its
    // listener there right away.
    for (int number = 69; number >= 60; --number) {
        if (x11ServerReach(QStringLiteral(":%1").arg(number)) == Reach::Absent)
            return number;
    }
    return -1;
}

QByteArray abstractX11Socket(int number)
{
    // The NUL is added as a single character because a QByteArray made from a literal would stop
    // at it. For 69 the result is 19 bytes: the NUL, 16 of the path up to X, and the two digits.
    return '\0' + QByteArray("/tmp/.X11-unix/X") + QByteArray::number(number);
}

} // namespace

class TestDisplayCheck : public QObject
{
    Q_OBJECT

private slots:
    void decision_data();
    void decision();
    void platformFailureNamesWhatQtWasGiven();
    void x11ServerIsLookedForOnItsSockets_data();
    void x11ServerIsLookedForOnItsSockets();
    void waylandCompositorIsLookedForOnItsSocket();
    void launcherWithoutDisplayEndsWithOneLine_data();
    void launcherWithoutDisplayEndsWithOneLine();
    void pluginFolderBeforeTheApplication_data();
    void pluginFolderBeforeTheApplication();
};

void TestDisplayCheck::decision_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<Reach>("x11");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<Reach>("compositor");
    QTest::addColumn<bool>("plugin");
    // An empty message means that nothing stands in the way and Qt may try to open the display.
    QTest::addColumn<QString>("message");

    const QString noPlugin = QStringLiteral("there is a Wayland display, but Qt's Wayland platform "
                                            "plugin is not installed: install the package "
                                            "qt6-wayland");
    const Reach on = Reach::Listening;
    const Reach off = Reach::Absent;
    // Also stands for a variable that is not set, as in the first row, where both displays are
    // empty.
    const Reach unknown = Reach::Unknown;
    QTest::newRow("nothing") << ""
                             << "" << unknown << "" << unknown << false << kNoDisplay;
    QTest::newRow("nothing, plugin installed")
        << ""
        << "" << unknown << "" << unknown << true << kNoDisplay;
    QTest::newRow("x11 listening") << ""
                                   << ":0" << on << "" << unknown << false << "";
    // Unknown is no ground for refusing: only a server known to be absent leads to a message here.
    QTest::newRow("x11 on another host: Qt tries")
        << ""
        << "host:0" << unknown << "" << unknown << false << "";
    QTest::newRow("x11 with no server")
        << ""
        << ":399" << off << "" << unknown << false << kNoDisplay + " (no X server at DISPLAY=:399)";
    // One usable display is enough, so the missing Wayland plugin goes unmentioned.
    QTest::newRow("x11 listening, wayland without plugin")
        << ""
        << ":0" << on << "wayland-0" << unknown << false << "";
    QTest::newRow("wayland with plugin") << ""
                                         << "" << unknown << "wayland-0" << on << true << "";
    QTest::newRow("wayland socket handed down, with plugin")
        << ""
        << "" << unknown << "wayland-0" << unknown << true << "";
    QTest::newRow("wayland without plugin")
        << ""
        << "" << unknown << "wayland-0" << on << false << kNoDisplay + " (" + noPlugin + ")";
    QTest::newRow("wayland with no compositor")
        << ""
        << "" << unknown << "nosuch" << off << true
        << kNoDisplay + " (no Wayland compositor at WAYLAND_DISPLAY=nosuch)";
    // Each display that was named gives its own reason, X first, joined by a semicolon.
    QTest::newRow("neither server there")
        << ""
        << ":399" << off << "nosuch" << off << true
        << kNoDisplay +
               " (no X server at DISPLAY=:399; no Wayland compositor at WAYLAND_DISPLAY=nosuch)";
    QTest::newRow("no x11 server, wayland with plugin")
        << ""
        << ":399" << off << "wayland-0" << on << true << "";
    QTest::newRow("no x11 server, wayland without plugin")
        << ""
        << ":399" << off << "wayland-0" << on << false
        << kNoDisplay + " (no X server at DISPLAY=:399; " + noPlugin + ")";
    // A platform named is Qt's to open; if it cannot, the guard speaks for it.
    QTest::newRow("platform offscreen, nothing else")
        << "offscreen"
        << "" << unknown << "" << unknown << false << "";
    // The same display :399 gives a message in the rows above, but naming a platform leaves the
    // decision to Qt.
    QTest::newRow("platform xcb, no server") << "xcb"
                                             << ":399" << unknown << "" << unknown << false << "";
    QTest::newRow("platform wayland, no plugin")
        << "wayland"
        << "" << unknown << "wayland-0" << unknown << false << "";
}

void TestDisplayCheck::decision()
{
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(Reach, x11);
    QFETCH(QString, wayland);
    QFETCH(Reach, compositor);
    QFETCH(bool, plugin);
    QFETCH(QString, message);
    // The order here differs from that of the columns: both Reach values come last, X before
    // Wayland. They have the same type, so swapping them would still compile.
    QCOMPARE(missingDisplayMessage({platform, display, wayland, plugin, x11, compositor}), message);
}

void TestDisplayCheck::platformFailureNamesWhatQtWasGiven()
{
    // Only the settings that are not empty are listed, in a fixed order. The plugin flag and the
    // Reach values leave no trace in the text.
    QCOMPARE(platformFailureMessage({"xcb", ":399", "", false, Reach::Unknown, Reach::Unknown}),
             kNoDisplay + " (Qt could not open one with QT_QPA_PLATFORM=xcb, DISPLAY=:399)");
    QCOMPARE(platformFailureMessage({"", ":0", "w-1", true, Reach::Listening, Reach::Unknown}),
             kNoDisplay + " (Qt could not open one with DISPLAY=:0, WAYLAND_DISPLAY=w-1)");
}

void TestDisplayCheck::x11ServerIsLookedForOnItsSockets_data()
{
    QTest::addColumn<QString>("display"); // %1 is a display number no server uses
    QTest::addColumn<bool>("fake");       // a listener on its abstract socket
    QTest::addColumn<Reach>("reach");
    QTest::newRow("listening") << ":%1" << true << Reach::Listening;
    QTest::newRow("listening, with a screen") << ":%1.0" << true << Reach::Listening;
    QTest::newRow("listening, unix host") << "unix:%1" << true << Reach::Listening;
    QTest::newRow("listening, unix protocol") << "unix/:%1" << true << Reach::Listening;
    QTest::newRow("nobody there") << ":%1" << false << Reach::Absent;
    // The listener is running in this row and the next, so Absent can only come from the malformed
    // display name.
    QTest::newRow("not a number") << ":x%1" << true << Reach::Absent;
    QTest::newRow("no colon") << "%1" << true << Reach::Absent;
    // A display on another host or over TCP is not looked for on the local sockets, so it stays
    // Unknown instead of Absent.
    QTest::newRow("another host") << "example.invalid:%1" << false << Reach::Unknown;
    QTest::newRow("tcp") << "tcp/localhost:%1" << false << Reach::Unknown;
}

void TestDisplayCheck::x11ServerIsLookedForOnItsSockets()
{
    QFETCH(QString, display);
    QFETCH(bool, fake);
    QFETCH(Reach, reach);
    const int number = freeDisplayNumber();
    if (number < 0)
        QSKIP("every display from :60 to :69 is in use here");
    // Declared outside the branch so that the listener lives until the probe below has connected.
    std::unique_ptr<ClosingListener> listener;
    if (fake) {
        listener = std::make_unique<ClosingListener>(abstractX11Socket(number));
        QVERIFY(listener->listening);
    }
    // With number 69, the row ":%1.0" asks for ":69.0", while the listener sits on the socket for
    // 69: the screen part must not matter.
    QCOMPARE(x11ServerReach(display.arg(number)), reach);
}

void TestDisplayCheck::waylandCompositorIsLookedForOnItsSocket()
{
    TempWorkDir dir;
    const ClosingListener compositor(QFile::encodeName(dir.filePath(QStringLiteral("wl-test"))));
    QVERIFY(compositor.listening);
    // A bare name is looked up in the folder given second, while a full path needs no folder. A
    // bare name without a folder has nowhere to be found and counts as Absent.
    QCOMPARE(waylandReach(QStringLiteral("wl-test"), dir.path()), Reach::Listening);
    QCOMPARE(waylandReach(dir.filePath(QStringLiteral("wl-test")), QString()), Reach::Listening);
    QCOMPARE(waylandReach(QStringLiteral("nosuch"), dir.path()), Reach::Absent);
    QCOMPARE(waylandReach(QStringLiteral("wl-test"), QString()), Reach::Absent);
    QVERIFY(writeBytes(QStringLiteral("not-a-socket"), "x"));
    // An existing file is not enough: something has to take the connection.
    QCOMPARE(waylandReach(QStringLiteral("not-a-socket"), dir.path()), Reach::Absent);
}

void TestDisplayCheck::launcherWithoutDisplayEndsWithOneLine_data()
{
    // The environment, with %1 for a display number no server uses and %2 for a folder of the
    // test's; only what a row names is set.
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<bool>("fakeX11"); // something that closes every connection on :%1
    QTest::addColumn<QString>("line");

    QTest::newRow("nothing set") << QStringList{} << false << kNoDisplay;
    QTest::newRow("display with no server")
        << QStringList{"DISPLAY=:399"} << false << kNoDisplay + " (no X server at DISPLAY=:399)";
    QTest::newRow("wayland socket that is not there")
        << QStringList{"WAYLAND_DISPLAY=nosuch", "XDG_RUNTIME_DIR=%2"} << false
        << kNoDisplay + " (no Wayland compositor at WAYLAND_DISPLAY=nosuch)";
    // The hang-up comes after a successful connection, so the check beforehand finds a listener
    // and lets Qt start. The line expected is therefore the one for a failure inside Qt, not the
    // one for a missing server.
    QTest::newRow("server that hangs up: Qt finds out")
        << QStringList{"DISPLAY=:%1"} << true
        << kNoDisplay + " (Qt could not open one with DISPLAY=:%1)";
    // Here the platform is named, so the wording is that of Qt's own failure, unlike the row with
    // DISPLAY=:399 alone.
    QTest::newRow("platform xcb with no server")
        << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=:399"} << false
        << kNoDisplay + " (Qt could not open one with QT_QPA_PLATFORM=xcb, DISPLAY=:399)";
    QTest::newRow("platform xcb with no display")
        << QStringList{"QT_QPA_PLATFORM=xcb"} << false
        << kNoDisplay + " (Qt could not open one with QT_QPA_PLATFORM=xcb)";
    QTest::newRow("platform wayland with no compositor")
        << QStringList{"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=nosuch", "XDG_RUNTIME_DIR=%2"}
        << false
        << kNoDisplay + " (Qt could not open one with QT_QPA_PLATFORM=wayland, "
                        "WAYLAND_DISPLAY=nosuch)";
    QTest::newRow("platform that does not exist")
        << QStringList{"QT_QPA_PLATFORM=nosuch"} << false
        << kNoDisplay + " (Qt could not open one with QT_QPA_PLATFORM=nosuch)";
}

void TestDisplayCheck::launcherWithoutDisplayEndsWithOneLine()
{
    QFETCH(QStringList, variables);
    QFETCH(bool, fakeX11);
    QFETCH(QString, line);

    // GIVEN a game's folder with a config.xml, and an environment with no display to open
    TempWorkDir dir;
    const QByteArray settings = "<config><fullscreen value=\"1\"/></config>";
    QVERIFY(writeBytes(QStringLiteral("config.xml"), settings));
    // Kept because a rewrite with the same bytes would pass a comparison of the contents alone.
    const QDateTime written = QFileInfo(QStringLiteral("config.xml")).lastModified();
    // Stays empty, so a Wayland name looked up in it finds no socket.
    QTemporaryDir runtime;
    const int number = freeDisplayNumber();
    if (number < 0)
        QSKIP("every display from :60 to :69 is in use here");
    std::unique_ptr<ClosingListener> server;
    if (fakeX11) {
        server = std::make_unique<ClosingListener>(abstractX11Socket(number));
        QVERIFY(server->listening);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Whoever runs the tests may have a display of their own; left in, these variables would let
    // the launcher open it.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
                             "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE"})
        environment.remove(QString::fromLatin1(name));
    // Takes its text by value because replace() edits in place. It fills the variables and the
    // expected line alike, so both name the same display number.
    const auto filled = [&](QString text) {
        return text.replace(QStringLiteral("%1"), QString::number(number))
            .replace(QStringLiteral("%2"), runtime.path());
    };
    // Splits at the first equals sign: "DISPLAY=:%1" gives the name DISPLAY and, with number 69,
    // the value ":69". Later equals signs would stay in the value.
    for (const QString &variable : std::as_const(variables))
        environment.insert(variable.section(u'=', 0, 0), filled(variable.section(u'=', 1)));

    // WHEN the launcher starts there
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.setWorkingDirectory(dir.path());
    launcher.start(QStringLiteral(GAMESTARTER_BINARY), {});
    QVERIFY(launcher.waitForFinished(30000));

    // THEN it ends with status 1 and one line on stderr, and config.xml is as it was
    QCOMPARE(launcher.readAllStandardError(), (filled(line) + u'\n').toLocal8Bit());
    // Tells an ordinary exit from an abort, and comes first because the exit code means something
    // only after a normal exit.
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 1);
    QCOMPARE(readBytes(QStringLiteral("config.xml")), settings);
    QCOMPARE(QFileInfo(QStringLiteral("config.xml")).lastModified(), written);
    // Hidden files are listed too, so a lock, backup or temporary file left beside config.xml
    // would fail the test.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"config.xml"});
}

void TestDisplayCheck::pluginFolderBeforeTheApplication_data()
{
    QTest::addColumn<QByteArray>("qtConf");
    QTest::addColumn<QByteArray>("qt6Conf");
    QTest::addColumn<QString>("plugins"); // relative to the program's folder; empty: Qt's own

    // The portable folder's row reads the very file that is packaged, so a change to its paths
    // shows up here.
    QFile bundled(QStringLiteral(GAMESTARTER_DEMO_DIR "/../packaging/bundle/qt.conf"));
    QVERIFY(bundled.open(QIODevice::ReadOnly));
    QTest::newRow("no qt.conf: the folder Qt was built with")
        << QByteArray() << QByteArray() << QString();
    QTest::newRow("the portable folder's qt.conf")
        << bundled.readAll() << QByteArray() << "gamestarter-runtime/plugins";
    // A relative prefix counts from the program's folder, and the plugins are then looked for in
    // its "plugins" subfolder.
    QTest::newRow("a prefix alone")
        << QByteArray("[Paths]\nPrefix=runtime\n") << QByteArray() << "runtime/plugins";
    QTest::newRow("plugins alone")
        << QByteArray("[Paths]\nPlugins=qtplugins\n") << QByteArray() << "qtplugins";
    QTest::newRow("no [Paths]: the folder Qt was built with")
        << QByteArray("[Platforms]\nWindowsArguments=dpiawareness=0\n") << QByteArray()
        << QString();
    // Both files are present in this row, and the different prefixes show which one was read.
    QTest::newRow("qt6.conf before qt.conf")
        << QByteArray("[Paths]\nPrefix=plain\n") << QByteArray("[Paths]\nPrefix=six\n")
        << "six/plugins";
}

void TestDisplayCheck::pluginFolderBeforeTheApplication()
{
    QFETCH(QByteArray, qtConf);
    QFETCH(QByteArray, qt6Conf);
    QFETCH(QString, plugins);

    // GIVEN a program that asks before and after its application object, beside a qt.conf
    TempWorkDir dir;
    // The paths are compared as text below, so symlinks in the temporary folder's path are
    // resolved first.
    const QString folder = QDir(dir.path()).canonicalPath();
    const QString program = folder + QStringLiteral("/program");
    // Copied because Qt looks for qt.conf beside the executable, and each row needs its own.
    QVERIFY(QFile::copy(helperPath(QStringLiteral("pluginfolderhelper")), program));
    // An empty column means that the file does not exist, not that it is there without content.
    if (!qtConf.isEmpty())
        QVERIFY(writeBytes(folder + QStringLiteral("/qt.conf"), qtConf));
    if (!qt6Conf.isEmpty())
        QVERIFY(writeBytes(folder + QStringLiteral("/qt6.conf"), qt6Conf));

    // WHEN it runs
    QProcess process;
    process.start(program, {});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);

    // THEN the folder found before the application object is the one Qt uses
    const QStringList lines =
        QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Two printed lines, each ended by a newline, split into three parts, the last one empty.
    // Checked before the parts are indexed.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], lines[1]);
    QCOMPARE(lines[1], plugins.isEmpty() ? QLibraryInfo::path(QLibraryInfo::PluginsPath)
                                         : folder + QLatin1Char('/') + plugins);
}

// Without a GUI application the test itself needs no display; only the processes it starts deal
// with one.
QTEST_GUILESS_MAIN(TestDisplayCheck)
#include "tst_displaycheck.moc"

// Without a display to open, the launcher says so in one line and ends with status 1, leaving
// config.xml alone; never with Qt's abort. Where a platform opens after all, what Qt said on
// the way reaches standard error as Qt would print it.
#include "testsupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

QByteArray abstractX11Socket(int number)
{
    // The NUL is added as a single character because a QByteArray made from a literal would stop
    // at it. For 69 the result is 19 bytes: the NUL, 16 of the path up to X, and the two digits.
    return '\0' + QByteArray("/tmp/.X11-unix/X") + QByteArray::number(number);
}

// The display number of the fake X servers: one no real server uses here, on either of its
// sockets.
int freeDisplayNumber()
{
    for (int number = 69; number >= 60; --number) {
        const ClosingListener probe(abstractX11Socket(number));
        if (probe.listening && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            return number;
    }
    return -1;
}

// The environment of a launcher run: this one's, less what names a display or a platform.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR",
          "XDG_SESSION_TYPE", "QT_PLUGIN_PATH", "QT_LOGGING_RULES", "QT_DEBUG_PLUGINS"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// A folder for QT_PLUGIN_PATH whose "xcb" platform plugin Qt finds but cannot load: the
// library it needs is on no path of the loader's.
QString unloadablePlatform()
{
    return helperPath(QStringLiteral("unloadableplatform"));
}

} // namespace

class TestDisplayCheck : public QObject
{
    Q_OBJECT

private slots:
    void launcherWithoutDisplayEndsWithOneLine_data();
    void launcherWithoutDisplayEndsWithOneLine();
    void platformThatOpensKeepsQtsWords_data();
    void platformThatOpensKeepsQtsWords();
};

void TestDisplayCheck::launcherWithoutDisplayEndsWithOneLine_data()
{
    // The environment, with %1 for a display number no server uses, %2 for a folder of the
    // test's and %3 for the plugin folder of unloadablePlatform(); only what a row names is set.
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<bool>("fakeX11"); // something that closes every connection on :%1
    QTest::addColumn<QString>("line");

    QTest::newRow("nothing set") << QStringList{} << false << kNoDisplay;
    QTest::newRow("display with no server")
        << QStringList{"DISPLAY=:399"} << false
        << kNoDisplay + " (Qt could not open one with DISPLAY=:399)";
    QTest::newRow("wayland socket that is not there")
        << QStringList{"WAYLAND_DISPLAY=nosuch", "XDG_RUNTIME_DIR=%2"} << false
        << kNoDisplay + " (Qt could not open one with WAYLAND_DISPLAY=nosuch)";
    QTest::newRow("server that hangs up: Qt finds out")
        << QStringList{"DISPLAY=:%1"} << true
        << kNoDisplay + " (Qt could not open one with DISPLAY=:%1)";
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

    // The plugin is there but will not load: the line says why, in Qt's words.
    const QString cannotLoad =
        "Cannot load library %3/platforms/libunloadableplatform.so: (libabsentlibrary.so: cannot "
        "open shared object file: No such file or directory)";
    QTest::newRow("x11 plugin without its library")
        << QStringList{"DISPLAY=:%1", "QT_PLUGIN_PATH=%3"} << false
        << kNoDisplay + " (Qt could not open one with DISPLAY=:%1: " + cannotLoad + ")";
    QTest::newRow("platform xcb, its plugin without its library")
        << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=:%1", "QT_PLUGIN_PATH=%3"} << false
        << kNoDisplay +
               " (Qt could not open one with QT_QPA_PLATFORM=xcb, DISPLAY=:%1: " + cannotLoad + ")";
    QTest::newRow("x11 plugin without its library, no display set")
        << QStringList{"QT_PLUGIN_PATH=%3"} << false << kNoDisplay + " (" + cannotLoad + ")";
    // Qt's messages that the player asked for still give way to the one line.
    QTest::newRow("x11 plugin without its library, Qt's debugging on")
        << QStringList{"DISPLAY=:%1", "QT_PLUGIN_PATH=%3",
                       "QT_LOGGING_RULES=qt.core.library.debug=true;qt.qpa.*=true"}
        << false << kNoDisplay + " (Qt could not open one with DISPLAY=:%1: " + cannotLoad + ")";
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
    const QDateTime written = QFileInfo(QStringLiteral("config.xml")).lastModified();
    QTemporaryDir runtime;
    const int number = freeDisplayNumber();
    if (number < 0)
        QSKIP("every display from :60 to :69 is in use here");
    std::unique_ptr<ClosingListener> server;
    if (fakeX11) {
        server = std::make_unique<ClosingListener>(abstractX11Socket(number));
        QVERIFY(server->listening);
    }
    QProcessEnvironment environment = withoutDisplay();
    const auto filled = [&](QString text) {
        return text.replace(QStringLiteral("%1"), QString::number(number))
            .replace(QStringLiteral("%2"), runtime.path())
            .replace(QStringLiteral("%3"), unloadablePlatform());
    };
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
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 1);
    QCOMPARE(readBytes(QStringLiteral("config.xml")), settings);
    QCOMPARE(QFileInfo(QStringLiteral("config.xml")).lastModified(), written);
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"config.xml"});
}

void TestDisplayCheck::platformThatOpensKeepsQtsWords_data()
{
    QTest::addColumn<QString>("rules"); // QT_LOGGING_RULES
    QTest::addColumn<bool>("debugShown");
    QTest::newRow("Qt's debugging off") << QString() << false;
    QTest::newRow("Qt's debugging asked for") << "qt.core.library.debug=true" << true;
}

void TestDisplayCheck::platformThatOpensKeepsQtsWords()
{
    QFETCH(QString, rules);
    QFETCH(bool, debugShown);

    // GIVEN an X11 plugin that will not load and no X server, and then the offscreen platform
    TempWorkDir dir;
    QVERIFY(writeBytes(QStringLiteral("config.xml"),
                       "<config><resolution value=\"0\"><item x=\"800\" y=\"600\"/></resolution>"
                       "</config>"));
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb;offscreen"));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":399"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), unloadablePlatform());
    if (!rules.isEmpty())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);

    // WHEN the launcher opens its dialog on the second and is closed
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.start(helperPath(QStringLiteral("runninghelper")));
    QVERIFY(launcher.waitForStarted());
    QByteArray output; // QTRY evaluates its condition again after success
    QTRY_VERIFY_WITH_TIMEOUT((output += launcher.readAllStandardOutput()).contains("\ncommand: "),
                             20000);
    launcher.write("escape\n");
    QVERIFY(launcher.waitForFinished(20000));
    QCOMPARE(launcher.exitCode(), 0);

    // THEN what Qt said on the way is on stderr as Qt says it, and the library's debugging
    // only where the player asked for it
    const QByteArray errors = launcher.readAllStandardError();
    QVERIFY2(errors.contains("Could not load the Qt platform plugin \"xcb\""), errors);
    QVERIFY2(!errors.contains("no display to open the dialog on"), errors);
    QCOMPARE(errors.contains("libabsentlibrary.so: cannot open shared object file"), debugShown);
}

// Without a GUI application the test itself needs no display; only the processes it starts deal
// with one.
QTEST_GUILESS_MAIN(TestDisplayCheck)
#include "tst_displaycheck.moc"

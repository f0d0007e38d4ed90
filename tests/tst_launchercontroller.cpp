// The launcher driven by a controller alone, as a player on a sofa drives it: the stand-in SDL
// reports one controller (or none, and one is plugged in later) and plays a script of its
// buttons and stick; the stand-in player records what it was started with. A bridge that
// crashes or hangs leaves the dialog to the keyboard and mouse.
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QTest>

namespace {

// The list is the stand-in SDL's own, so that the probe keeps it as it is.
const QByteArray kSettings =
    "<config>\n"
    " <resolution value=\"0\"><item x=\"1280\" y=\"800\"/>"
    "<item x=\"1024\" y=\"768\"/><item x=\"800\" y=\"600\"/></resolution>\n"
    " <depth value=\"0\"><item value=\"16\"/><item value=\"32\"/></depth>\n"
    " <fullscreen value=\"%1\"/>\n"
    " <fixedtime value=\"0\"/>\n"
    " <nomipmap value=\"0\"/>\n"
    " <vertexarrays value=\"0\"/>\n"
    " <zandrel_material value=\"0\"/>\n"
    " <show_properties value=\"0\"/>\n"
    " <show_profile value=\"0\"/>\n"
    " <show_framerate value=\"0\"/>\n"
    " <stereo_mode value=\"nostereo\"/>\n"
    " <bin value=\"game.dat\"/>\n"
    "</config>\n";

// The launcher in the current folder, on the stand-in SDL with attached controllers and
// script; the script's "await" lines wait for files the test makes with step().
class Launcher : public LauncherProcess
{
public:
    Launcher(const QByteArray &script, int attached)
    {
        writeBytes(QStringLiteral("script"), script);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"),
                           helperPath(QStringLiteral("fakesdl")));
        environment.insert(QStringLiteral("FAKE_SDL_SCRIPT"),
                           QDir::current().absoluteFilePath(QStringLiteral("script")));
        environment.insert(QStringLiteral("FAKE_SDL_PADS"), QString::number(attached));
        environment.insert(QStringLiteral("FAKE_SDL_LOG"),
                           QDir::current().absoluteFilePath(QStringLiteral("sdl.log")));
        process.setProcessEnvironment(environment);
        start();
    }

    // Whether the dialog runs, its info rows listed.
    bool running()
    {
        for (int i = 0; i < 1000 && !output().contains("info: "); ++i)
            process.waitForReadyRead(20);
        return output().contains("info: ");
    }
    // Lets the script go on past "await NAME".
    static bool step(const QString &name) { return writeBytes(name, {}); }
    // The focus the launcher reports now.
    QByteArray focus()
    {
        const qsizetype before = output().size();
        process.write("focus\n");
        for (int i = 0; i < 500 && !output().mid(before).contains('\n'); ++i)
            process.waitForReadyRead(20);
        return output().mid(before).trimmed();
    }
    bool endsWell()
    {
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
};

QByteArray settingsWith(const QByteArray &fullscreen)
{
    return QByteArray(kSettings).replace("%1", fullscreen);
}

// The stand-in player's arguments, one per entry.
QStringList recordedArguments()
{
    QStringList arguments;
    for (const QByteArray &argument : readBytes(QStringLiteral("argv.rec")).split('\0'))
        arguments << QString::fromUtf8(argument);
    arguments.removeLast(); // after the last NUL
    return arguments;
}

} // namespace

class TestLauncherController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void controllerAloneStartsTheGameWithItsChoices();
    void controllerAloneClosesTheDialogWhichSaves();
    void controllerPluggedInLaterWorksAndPulledOutLeavesNothingHeld();
    void bridgeThatFailsLeavesTheDialogToKeyboardAndMouse_data();
    void bridgeThatFailsLeavesTheDialogToKeyboardAndMouse();

private:
    std::unique_ptr<TempWorkDir> dir;
};

void TestLauncherController::init()
{
    dir = std::make_unique<TempWorkDir>();
}

void TestLauncherController::cleanup()
{
    dir.reset();
}

void TestLauncherController::controllerAloneStartsTheGameWithItsChoices()
{
    // GIVEN a game in a window at 1280x800, 16 bits, no stereo, every switch off, and the
    // stand-in player beside config.xml
    QVERIFY(writeBytes(QStringLiteral("config.xml"), settingsWith("0")));
    QVERIFY(QFile::copy(helperPath(QStringLiteral("recordargs")), QStringLiteral("zandrelplayer")));
    // AND a controller that, from the first control: picks 1024x768, full screen and 32 bits,
    // unfolds, picks the stereo choice beside "no stereo mode", a switch on each page of
    // switches, and presses Start. The d-pad and the stick take turns.
    Launcher launcher("await go\n"
                      "click right\n"
                      "axis lefty 32767\naxis lefty 0\n" // full screen; the depth is off
                      "click a\n"
                      "click up\n"
                      "axis leftx 32767\naxis leftx 0\n" // 32 bits
                      "click down\nclick down\n"         // "more options >>"
                      "click a\n"
                      "click down\nclick down\nclick down\n" // "Go !!", the tab bar, a choice
                      "click right\n"
                      "click rb\n" // the performance options, the focus on the first
                      "click down\naxis lefty 20000\naxis lefty 100\n"
                      "click a\n"
                      "click rb\n"
                      "click a\n"
                      "click start\n",
                      1);
    QVERIFY(launcher.running());
    QVERIFY(launcher.output().contains("info: joystick found:Fake Pad\n"));
    QVERIFY(launcher.output().contains("SDL mapped: no\n"));

    // WHEN the controller plays
    QVERIFY(Launcher::step(QStringLiteral("go")));

    // THEN the player got exactly the arguments of those choices, and the launcher ended
    QVERIFY(launcher.endsWell());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("argv.rec")), 10000);
    QCOMPARE(recordedArguments(),
             QStringLiteral("-f 1024 768 32 -s sidebyside -g fixedtime = 0 -g nomipmap = 0 "
                            "-g show_framerate = 1 -g show_properties = 0 -g show_profile = 0 "
                            "-g vertexarrays = 1 -g zandrel_material = 0 game.dat")
                 .split(u' '));
}

void TestLauncherController::controllerAloneClosesTheDialogWhichSaves()
{
    // GIVEN a controller that picks 1024x768 and full screen, then presses B
    QVERIFY(writeBytes(QStringLiteral("config.xml"), settingsWith("0")));
    Launcher launcher("await go\nclick right\nclick down\nclick a\nclick b\n", 1);
    QVERIFY(launcher.running());

    // WHEN it plays THEN the launcher ends as by Escape, and the choices are saved
    QVERIFY(Launcher::step(QStringLiteral("go")));
    QVERIFY(launcher.endsWell());
    const QByteArray saved = readBytes(QStringLiteral("config.xml"));
    QVERIFY2(saved.contains("<resolution value=\"1\">") &&
                 saved.contains("<fullscreen value=\"1\"/>"),
             saved.constData());
    QVERIFY(!QFile::exists(QStringLiteral("argv.rec")));
}

void TestLauncherController::controllerPluggedInLaterWorksAndPulledOutLeavesNothingHeld()
{
    // GIVEN a launcher started without a controller
    QVERIFY(writeBytes(QStringLiteral("config.xml"), settingsWith("1")));
    Launcher launcher("await plug\n"
                      "add\nclick down\npress down\nremove\n" // pulled out while held
                      "await again\n"
                      "add\nclick down\n",
                      0);
    QVERIFY(launcher.running());
    QVERIFY(!launcher.output().contains("joystick found"));
    QCOMPARE(launcher.focus(), QByteArray("focus: resolution"));

    // WHEN one is plugged in, moves the focus twice and is pulled out with down held
    QVERIFY(Launcher::step(QStringLiteral("plug")));
    QTRY_COMPARE_WITH_TIMEOUT(launcher.focus(), QByteArray("focus: fullscreen"), 10000);

    // THEN nothing goes on moving the focus
    QTest::qWait(700);
    QCOMPARE(launcher.focus(), QByteArray("focus: fullscreen"));
    QTest::qWait(300);
    QCOMPARE(launcher.focus(), QByteArray("focus: fullscreen"));
    // AND plugged in again, it works again
    QVERIFY(Launcher::step(QStringLiteral("again")));
    QTRY_COMPARE_WITH_TIMEOUT(launcher.focus(), QByteArray("focus: moreOptions"), 10000);
    QCOMPARE(readBytes(QStringLiteral("sdl.log")), QByteArray("init\nopen 0\nclose 0\nopen 1\n"));
}

void TestLauncherController::bridgeThatFailsLeavesTheDialogToKeyboardAndMouse_data()
{
    QTest::addColumn<QByteArray>("failure");
    QTest::newRow("the bridge crashes") << QByteArray("crash");
    QTest::newRow("the bridge hangs") << QByteArray("hang");
}

void TestLauncherController::bridgeThatFailsLeavesTheDialogToKeyboardAndMouse()
{
    QFETCH(QByteArray, failure);

    // GIVEN a controller that moves the focus once, and then a bridge that fails
    QVERIFY(writeBytes(QStringLiteral("config.xml"), settingsWith("1")));
    Launcher launcher("await go\nclick down\nawait fail\n" + failure + "\nclick down\n", 1);
    QVERIFY(launcher.running());
    QVERIFY(Launcher::step(QStringLiteral("go")));
    QTRY_COMPARE_WITH_TIMEOUT(launcher.focus(), QByteArray("focus: depth"), 10000);
    const QList<pid_t> bridge = childrenOf(launcher.process.processId());
    QCOMPARE(bridge.size(), 1);
    QVERIFY(Launcher::step(QStringLiteral("fail")));
    QTest::qWait(300);

    // WHEN the player turns to the mouse and the keyboard
    launcher.process.write("click fullscreen\nclick moreOptions\n");
    // (the depth, switched off, hands the focus on)
    QCOMPARE(launcher.focus(), QByteArray("focus: fullscreen"));
    launcher.process.write("escape\n");

    // THEN the dialog answered them all: the choice is saved, and the launcher ended well,
    // leaving no bridge behind
    QVERIFY(launcher.endsWell());
    QVERIFY(readBytes(QStringLiteral("config.xml")).contains("<fullscreen value=\"0\"/>"));
    const QList<QByteArray> status = processStatus(bridge.front());
    QVERIFY(status.isEmpty() || status.front() == "Z");
}

QTEST_GUILESS_MAIN(TestLauncherController)
#include "tst_launchercontroller.moc"

// "Go !!": the player's arguments, and starting the player.
#include "app/gamestarter.h"
#include "app/launch.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using settings::DialogState;

Q_DECLARE_METATYPE(DialogState)

namespace {

const QByteArray kExample = "<config>"
                            "<resolution value=\"1\"><item x=\"800\" y=\"600\"/>"
                            "<item x=\"1024\" y=\"768\"/></resolution>"
                            "<depth value=\"1\"><item value=\"16\"/><item value=\"32\"/></depth>"
                            "<fullscreen value=\"1\"/><fixedtime value=\"1\"/>"
                            "<nomipmap value=\"0\"/><vertexarrays value=\"0\"/>"
                            "<zandrel_material value=\"0\"/><show_properties value=\"0\"/>"
                            "<show_profile value=\"0\"/><show_framerate value=\"0\"/>"
                            "<keep_console value=\"1\"/><stereo_mode value=\"anaglyph\"/>"
                            "<bin value=\"game.dat\"/></config>";

const QStringList kOptionsOff = {
    "-g", "nomipmap",        "=", "0", "-g", "show_framerate",   "=", "0",
    "-g", "show_properties", "=", "0", "-g", "show_profile",     "=", "0",
    "-g", "vertexarrays",    "=", "0", "-g", "zandrel_material", "=", "0"};

// The player's fixed order of its -g options.
const char *const kPlayerOptions[] = {"fixedtime",       "nomipmap",     "show_framerate",
                                      "show_properties", "show_profile", "vertexarrays",
                                      "zandrel_material"};

DialogState exampleChoices()
{
    DialogState choices;
    choices.setOn("fullscreen", true);
    choices.resolutionIndex = 1;
    choices.depthIndex = 1;
    choices.stereoMode = QStringLiteral("anaglyph");
    choices.setOn("keep_console", true);
    choices.setOn("fixedtime", true);
    return choices;
}

QStringList allOptions(const char *state)
{
    QStringList list;
    for (const char *option : kPlayerOptions)
        list << "-g" << option << "=" << state;
    return list;
}

QStringList readRecord(const QString &path)
{
    QByteArray bytes = readBytes(path);
    QStringList arguments;
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\0');
        arguments << QString::fromLocal8Bit(bytes.left(end));
        bytes.remove(0, end + 1);
    }
    return arguments;
}

// Puts a folder first on PATH for the lifetime of the object.
class PathPrefix
{
public:
    explicit PathPrefix(const QString &folder, bool only = false) : previous(qgetenv("PATH"))
    {
        qputenv("PATH",
                only ? QFile::encodeName(folder) : QFile::encodeName(folder) + ':' + previous);
    }
    ~PathPrefix() { qputenv("PATH", previous); }
    PathPrefix(const PathPrefix &) = delete;
    PathPrefix &operator=(const PathPrefix &) = delete;

private:
    QByteArray previous;
};

} // namespace

class TestLaunch : public QObject
{
    Q_OBJECT

private slots:
    void arguments_data();
    void arguments();
    void playerGetsOneArgumentPerNonEmptyEntry();
    void argumentStringShowsEveryEntry();
    void goStartsThePlayerWithTheChoicesAndCloses();
    void goWithoutPlayerShowsTheCommandAndCloses();
};

void TestLaunch::arguments_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<DialogState>("choices");
    QTest::addColumn<QStringList>("expected");

    const QStringList tail = QStringList{"-s", "anaglyph", "-c", "-g", "fixedtime", "=", "1"} +
                             kOptionsOff + QStringList{"game.dat"};
    QTest::newRow("example-fullscreen")
        << kExample << exampleChoices() << QStringList{"-f", "1024", "768", "32"} + tail;
    DialogState windowed = exampleChoices();
    windowed.setOn("fullscreen", false);
    QTest::newRow("example-windowed-has-no-depth")
        << kExample << windowed << QStringList{"-w", "-p", "0", "0", "1024", "768"} + tail;

    for (const QString mode :
         {"hwpageflip", "syncdoubling", "sidebyside", "anaglyph", "vinterlace"}) {
        DialogState stereo;
        stereo.setOn("fullscreen", true);
        stereo.resolutionIndex = 0;
        stereo.depthIndex = 0;
        stereo.stereoMode = mode;
        QTest::newRow(qPrintable(QStringLiteral("stereo-") + mode))
            << kExample << stereo
            << QStringList{"-f", "800", "600", "16", "-s", mode} + allOptions("0") +
                   QStringList{"game.dat"};
    }
    DialogState plain;
    plain.setOn("fullscreen", true);
    plain.resolutionIndex = 0;
    plain.depthIndex = 0;
    DialogState nostereo = plain;
    nostereo.stereoMode = QStringLiteral("nostereo");
    QTest::newRow("nostereo-passes-no-stereo-mode")
        << kExample << nostereo
        << QStringList{"-f", "800", "600", "16"} + allOptions("0") + QStringList{"game.dat"};
    QTest::newRow("no-stereo-no-console-all-options-off")
        << kExample << plain
        << QStringList{"-f", "800", "600", "16"} + allOptions("0") + QStringList{"game.dat"};
    DialogState all = plain;
    for (const char *option : kPlayerOptions)
        all.setOn(option, true);
    QTest::newRow("every-option-on")
        << kExample << all
        << QStringList{"-f", "800", "600", "16"} + allOptions("1") + QStringList{"game.dat"};

    DialogState none = plain;
    none.resolutionIndex = -1;
    QTest::newRow("empty-box-gives-empty-size")
        << kExample << none
        << QStringList{"-f", "", "", "16"} + allOptions("0") + QStringList{"game.dat"};
    DialogState past = plain;
    past.resolutionIndex = 2;
    past.depthIndex = 5;
    QTest::newRow("index-past-the-list")
        << kExample << past
        << QStringList{"-f", "", "", ""} + allOptions("0") + QStringList{"game.dat"};
    QTest::newRow("missing-bin-ends-with-empty-entry")
        << QByteArray("<config><resolution value=\"0\"><item x=\"640\" y=\"480\"/></resolution>"
                      "<depth value=\"0\"><i value=\"8\"/></depth></config>")
        << plain << QStringList{"-f", "640", "480", "8"} + allOptions("0") + QStringList{""};
    QTest::newRow("comment-in-lists-does-not-shift-the-entry")
        << QByteArray("<config><resolution value=\"0\"><!-- old --><item x=\"640\" y=\"480\"/>"
                      "</resolution><depth value=\"0\"><?pi x?><i value=\"8\"/></depth>"
                      "<bin value=\"b\"/></config>")
        << plain << QStringList{"-f", "640", "480", "8"} + allOptions("0") + QStringList{"b"};
    QTest::newRow("values-with-spaces-and-quotes-stay-whole")
        << QByteArray("<config><resolution value=\"0\"><item x=\"6 4\" y='\"4\"'/></resolution>"
                      "<depth value=\"0\"><i value=\"8 -c\"/></depth>"
                      "<bin value=\"my game &quot;1&quot;.dat; rm -rf ~\"/></config>")
        << plain
        << QStringList{"-f", "6 4", "\"4\"", "8 -c"} + allOptions("0") +
               QStringList{"my game \"1\".dat; rm -rf ~"};
}

void TestLaunch::arguments()
{
    QFETCH(QByteArray, file);
    QFETCH(DialogState, choices);
    QFETCH(QStringList, expected);

    QDomDocument doc;
    QVERIFY(settings::parseSettingsBytes(file, doc));
    QCOMPARE(playerArgumentsFor(choices, doc), expected);
}

void TestLaunch::playerGetsOneArgumentPerNonEmptyEntry()
{
    QCOMPARE(processArguments({"-f", "", "", "32", "a b", "\"q\"", ""}),
             (QStringList{"-f", "32", "a b", "\"q\""}));
}

void TestLaunch::argumentStringShowsEveryEntry()
{
    QCOMPARE(argumentString({"-f", "", "32", ""}), QStringLiteral(" -f  32 "));
    QCOMPARE(argumentString({}), QString());
}

void TestLaunch::goStartsThePlayerWithTheChoicesAndCloses()
{
    // GIVEN a stand-in player on PATH and the example settings
    TempWorkDir dir;
    QVERIFY(QDir().mkdir(QStringLiteral("bin")));
    QVERIFY(
        QFile::copy(helperPath(QStringLiteral("recordargs")), QStringLiteral("bin/zandrelplayer")));
    PathPrefix path(dir.filePath(QStringLiteral("bin")));
    QVERIFY(writeBytes(settings::kSettingsFileName, kExample));
    MessageBoxCloser boxes;
    auto dialog = std::make_unique<GameStarter>(nullptr, fakeQuery(quietReport()));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    // WHEN the user picks windowed mode, no console, and presses "Go !!"
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("moreOptions")),
                      Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QCheckBox *>(QStringLiteral("fullscreen")), Qt::LeftButton);
    dialog->findChild<QCheckBox *>(QStringLiteral("keep_console"))->setChecked(false);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("go")), Qt::LeftButton);

    // THEN the player got exactly those choices, one argument each, and the dialog closed
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("argv.rec")), 10000);
    const QStringList expected = QStringList{"-w", "-p",       "0",  "0",         "1024", "768",
                                             "-s", "anaglyph", "-g", "fixedtime", "=",    "1"} +
                                 kOptionsOff + QStringList{"game.dat"};
    QCOMPARE(readRecord(QStringLiteral("argv.rec")), expected);
    QVERIFY(dialog->isHidden());
    QVERIFY(boxes.seen.isEmpty());

    // AND the choices are stored as the dialog is destroyed
    QCOMPARE(readBytes(settings::kSettingsFileName), kExample);
    dialog.reset();
    const QByteArray saved = readBytes(settings::kSettingsFileName);
    QVERIFY(saved.contains("<fullscreen value=\"0\"/>"));
    QVERIFY(saved.contains("<keep_console value=\"0\"/>"));
}

void TestLaunch::goWithoutPlayerShowsTheCommandAndCloses()
{
    // GIVEN a PATH that holds no player
    TempWorkDir dir;
    QVERIFY(QDir().mkdir(QStringLiteral("empty")));
    PathPrefix path(dir.filePath(QStringLiteral("empty")), true);
    QVERIFY(writeBytes(settings::kSettingsFileName, kExample));
    MessageBoxCloser boxes;
    auto dialog = std::make_unique<GameStarter>(nullptr, fakeQuery(quietReport()));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    // WHEN "Go !!" is pressed
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("go")), Qt::LeftButton);

    // THEN one message shows the command as built, two spaces after the program name
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.first().title, QStringLiteral("Starter"));
    QCOMPARE(boxes.seen.first().text,
             "cannot execute 'zandrelplayer  -f 1024 768 32 -s anaglyph -c -g fixedtime = 1 " +
                 kOptionsOff.join(QLatin1Char(' ')) + " game.dat'.");
    QVERIFY(!boxes.seen.first().hasDefaultButton);
    QVERIFY(boxes.seen.first().parentIsDialog);
    // AND the dialog closes and stores the settings all the same
    QVERIFY(dialog->isHidden());
    dialog.reset();
    // (the file as the launcher writes it, with the choices it was read with; not the original)
    QDomDocument example;
    QVERIFY(settings::parseSettingsBytes(kExample, example));
    const QByteArray stored = settings::serializeSettingsDocument(example);
    QVERIFY(stored != kExample);
    QCOMPARE(readBytes(settings::kSettingsFileName), stored);
    QVERIFY(noModalLeftOpen());
}

QTEST_MAIN(TestLaunch)
#include "tst_launch.moc"

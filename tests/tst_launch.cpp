// "Go !!": the player's arguments, and starting the player.
#include "app/gamestarter.h"
#include "app/launch.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

using settings::DialogState;

Q_DECLARE_METATYPE(DialogState)

namespace {

// List positions count from 0, so value="1" selects the second entry of each list: 1024 by 768 at
// depth 32. Several tests replace exact pieces of this text, such as the depth element's opening
// tag, so a change in its spelling would make those replacements do nothing.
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

// Six of the seven player options, four entries each. fixedtime is missing because the example
// turns it on, and the tests put it in front of this list themselves.
const QStringList kOptionsOff = {
    "-g", "nomipmap",        "=", "0", "-g", "show_framerate",   "=", "0",
    "-g", "show_properties", "=", "0", "-g", "show_profile",     "=", "0",
    "-g", "vertexarrays",    "=", "0", "-g", "zandrel_material", "=", "0"};

// The player's fixed order of its -g options.
const char *const kPlayerOptions[] = {"fixedtime",       "nomipmap",     "show_framerate",
                                      "show_properties", "show_profile", "vertexarrays",
                                      "zandrel_material"};

// The same choices that kExample holds, built by hand, so the argument rows don't depend on how
// the dialog reads the file.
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

// Gives four entries per option, "-g", name, "=", state, so 28 entries for the seven options.
// Name, sign and state stay separate because the player receives them as separate arguments.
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
        // The extra byte is the terminator; left in place, it would be read as an empty argument
        // on the next round.
        bytes.remove(0, end + 1);
    }
    return arguments;
}

// Puts a folder first on PATH for the lifetime of the object.
class PathPrefix
{
public:
    // With only set, the folder replaces PATH instead of going before it, so a player installed on
    // the test machine can't be found there. The old value is saved in the initializer list,
    // before the body overwrites the variable.
    explicit PathPrefix(const QString &folder, bool only = false) : previous(qgetenv("PATH"))
    {
        qputenv("PATH",
                only ? QFile::encodeName(folder) : QFile::encodeName(folder) + ':' + previous);
    }
    ~PathPrefix() { qputenv("PATH", previous); }
    // A copy would restore PATH a second time, possibly in the middle of another object's
    // lifetime.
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
    void findPlayerProgram_data();
    void findPlayerProgram();
    void playerIsLookedForBesideTheLauncherThenHereThenOnPath();
    void goStartsThePlayerWithTheChoicesAndCloses();
    void goBeforeTheProbeLaunchesWhatTheBoxShows();
    void goWithAnUnknownDepthPassesNoDepth();
    void goStartsThePlayerInTheWorkingDirectory();
    void goWithoutPlayerShowsTheCommandAndCloses_data();
    void goWithoutPlayerShowsTheCommandAndCloses();
    void argumentsPastLimits_data();
    void argumentsPastLimits();
    void cutCommand_data();
    void cutCommand();
    void failureTextOfAHugeCommandIsBoundedAndWraps();
    void goWithAnArgumentPastTheSystemsLimitSaysWhichAndStartsNothing();
};

void TestLaunch::arguments_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<DialogState>("choices");
    QTest::addColumn<QStringList>("expected");

    // Both example rows end alike; only the part for window mode, size and depth differs. "-c"
    // stands for keep_console, and the "-g" options follow it.
    const QStringList tail = QStringList{"-s", "anaglyph", "-c", "-g", "fixedtime", "=", "1"} +
                             kOptionsOff + QStringList{"game.dat"};
    QTest::newRow("example-fullscreen")
        << kExample << exampleChoices() << QStringList{"-f", "1024", "768", "32"} + tail;
    // Windowed mode adds "-p 0 0" before the size and drops the depth, although depthIndex still
    // points at a valid entry.
    DialogState windowed = exampleChoices();
    windowed.setOn("fullscreen", false);
    QTest::newRow("example-windowed-has-no-depth")
        << kExample << windowed << QStringList{"-w", "-p", "0", "0", "1024", "768"} + tail;

    for (const QString mode :
         {"hwpageflip", "syncdoubling", "sidebyside", "anaglyph", "vinterlace"}) {
        // Only full screen, the positions and the stereo mode are set here. The expected list
        // still names all seven options with "0", so an option that was never set is written as
        // off and not left out.
        DialogState stereo;
        stereo.setOn("fullscreen", true);
        // The document itself selects position 1 in both lists. Expecting 800, 600 and 16 shows
        // that the positions come from the choices and not from the value attributes.
        stereo.resolutionIndex = 0;
        stereo.depthIndex = 0;
        stereo.stereoMode = mode;
        QTest::newRow(qPrintable(QStringLiteral("stereo-") + mode))
            << kExample << stereo
            << QStringList{"-f", "800", "600", "16", "-s", mode} + allOptions("0") +
                   QStringList{"game.dat"};
    }
    // Starting point for most rows below: each copies it and changes what it is about. It sets no
    // stereo mode, which must give the same list as "nostereo", namely one without "-s".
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

    // An unknown size is left out whole, and the depth with it: nothing slides into its place.
    const QStringList rest = allOptions("0") + QStringList{"game.dat"};
    // depthIndex is still 0, a valid entry. Passing it without a size would give "-f 16", with the
    // depth standing where the width belongs.
    DialogState none = plain;
    none.resolutionIndex = -1;
    QTest::newRow("empty-box-fullscreen-passes-f-alone")
        << kExample << none << QStringList{"-f"} + rest;
    // Without a size the "-p 0 0" disappears too, which leaves "-w" directly before the options.
    DialogState noneWindowed = none;
    noneWindowed.setOn("fullscreen", false);
    QTest::newRow("empty-box-windowed-passes-w-alone")
        << kExample << noneWindowed << QStringList{"-w"} + rest;
    DialogState past = plain;
    // The list has two entries, at 0 and 1, so 2 is the first position past its end.
    past.resolutionIndex = 2;
    past.depthIndex = 5;
    QTest::newRow("index-past-both-lists") << kExample << past << QStringList{"-f"} + rest;
    // An unknown depth with a known size is an empty entry, which the player does not get.
    DialogState pastDepth = plain;
    pastDepth.depthIndex = 5;
    QTest::newRow("known-size-unknown-depth")
        << kExample << pastDepth << QStringList{"-f", "800", "600", ""} + rest;
    // Three entries that each give only half a size: one without y, one without x, and one whose x
    // is present but empty. None may pass on the half it has, so all three must behave like an
    // unknown size.
    const QByteArray sizes = "<config><resolution value=\"0\"><item x=\"640\"/><item y=\"480\"/>"
                             "<item x=\"\" y=\"480\"/></resolution><depth value=\"0\">"
                             "<i value=\"8\"/><i/></depth><bin value=\"game.dat\"/></config>";
    for (int entry = 0; entry < 3; ++entry) {
        DialogState half = plain;
        // The depth position stays at 0, which is the valid value 8, so these rows also show that
        // a half size takes a good depth away with it.
        half.resolutionIndex = entry;
        QTest::newRow(qPrintable(QStringLiteral("entry-%1-half-a-size-fullscreen").arg(entry)))
            << sizes << half << QStringList{"-f"} + rest;
        half.setOn("fullscreen", false);
        QTest::newRow(qPrintable(QStringLiteral("entry-%1-half-a-size-windowed").arg(entry)))
            << sizes << half << QStringList{"-w"} + rest;
    }
    // The second depth element exists but has no value, and that must give the same empty entry as
    // a position past the list. The resolution element here has no value attribute, which makes no
    // difference to the size taken from the choices.
    DialogState noDepthValue = plain;
    noDepthValue.depthIndex = 1;
    QTest::newRow("depth-entry-without-value")
        << QByteArray("<config><resolution><item x=\"640\" y=\"480\"/></resolution>"
                      "<depth><i value=\"8\"/><i/></depth><bin value=\"game.dat\"/></config>")
        << noDepthValue << QStringList{"-f", "640", "480", ""} + rest;
    QTest::newRow("no-resolution-element")
        << QByteArray("<config><depth><i value=\"8\"/></depth><bin value=\"game.dat\"/></config>")
        << plain << QStringList{"-f"} + rest;
    DialogState noListWindowed = plain;
    noListWindowed.setOn("fullscreen", false);
    QTest::newRow("no-resolution-element-windowed")
        << QByteArray("<config><bin value=\"game.dat\"/></config>") << noListWindowed
        << QStringList{"-w"} + rest;
    // The program file's entry stays in the list as an empty string. It is a later step,
    // processArguments, that removes it.
    QTest::newRow("missing-bin-ends-with-empty-entry")
        << QByteArray("<config><resolution value=\"0\"><item x=\"640\" y=\"480\"/></resolution>"
                      "<depth value=\"0\"><i value=\"8\"/></depth></config>")
        << plain << QStringList{"-f", "640", "480", "8"} + allOptions("0") + QStringList{""};
    // Positions count elements only. If the comment or the processing instruction were counted,
    // position 0 would hit a node without a size or a depth.
    QTest::newRow("comment-in-lists-does-not-shift-the-entry")
        << QByteArray("<config><resolution value=\"0\"><!-- old --><item x=\"640\" y=\"480\"/>"
                      "</resolution><depth value=\"0\"><?pi x?><i value=\"8\"/></depth>"
                      "<bin value=\"b\"/></config>")
        << plain << QStringList{"-f", "640", "480", "8"} + allOptions("0") + QStringList{"b"};
    // Nothing is split, quoted or escaped while the list is built. "8 -c" must stay one entry, as
    // splitting it would switch on the console option from within a depth value.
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
    // Every row's text has to parse; otherwise the comparison below would run on an empty
    // document.
    QVERIFY(settings::parseSettingsBytes(file, doc));
    QCOMPARE(playerArgumentsFor(choices, doc), expected);
}

// Seven entries become four: empty ones vanish wherever they stand, while spaces and quotes within
// an entry stay as they are.
void TestLaunch::playerGetsOneArgumentPerNonEmptyEntry()
{
    QCOMPARE(processArguments({"-f", "", "", "32", "a b", "\"q\"", ""}),
             (QStringList{"-f", "32", "a b", "\"q\""}));
}

// Each entry is written with one space before it, so an empty entry shows as a lone space. The
// four entries here give " -f", " ", " 32" and " ", hence the double space in the middle and the
// one at the end.
void TestLaunch::argumentStringShowsEveryEntry()
{
    QCOMPARE(argumentString({"-f", "", "32", ""}), QStringLiteral(" -f  32 "));
    QCOMPARE(argumentString({}), QString());
}

void TestLaunch::findPlayerProgram_data()
{
    // Folders of the fixture: each named after what it holds under the player's name.
    QTest::addColumn<QStringList>("directories");
    QTest::addColumn<QString>("found"); // relative to the fixture; empty: none

    const QString player = QStringLiteral("/zandrelplayer");
    QTest::newRow("first-folder-wins")
        << QStringList{"beside", "work", "path"} << QStringLiteral("beside") + player;
    QTest::newRow("next-folder-when-the-first-has-none")
        << QStringList{"empty", "work", "path"} << QStringLiteral("work") + player;
    QTest::newRow("last-folder") << QStringList{"empty", "empty", "path"}
                                 << QStringLiteral("path") + player;
    QTest::newRow("file-not-executable-skipped")
        << QStringList{"plain", "path"} << QStringLiteral("path") + player;
    QTest::newRow("executable-folder-of-that-name-skipped")
        << QStringList{"folder", "path"} << QStringLiteral("path") + player;
    QTest::newRow("link-to-a-player-counts")
        << QStringList{"link", "path"} << QStringLiteral("link") + player;
    QTest::newRow("missing-folder-skipped")
        << QStringList{"nowhere", "work"} << QStringLiteral("work") + player;
    QTest::newRow("empty-entries-skipped")
        << QStringList{"", "work"} << QStringLiteral("work") + player;
    // A file that may not be run is tried only where no folder has one that may: the start
    // then says why it failed.
    QTest::newRow("not-executable-when-nothing-else")
        << QStringList{"empty", "plain", "folder", "nowhere"} << QStringLiteral("plain") + player;
    QTest::newRow("none-found") << QStringList{"empty", "folder", "nowhere"} << QString();
    // The process's PATH holds a player: an empty list must not fall back to it.
    QTest::newRow("nothing-to-search") << QStringList{} << QString();
    QTest::newRow("only-empty-entries") << QStringList{"", ""} << QString();
}

// Rebuilds the whole fixture in a new scratch folder for each row. "nowhere" is deliberately never
// created. The expected path is made absolute from the current folder because the rows search by
// relative names.
void TestLaunch::findPlayerProgram()
{
    QFETCH(QStringList, directories);
    QFETCH(QString, found);

    // GIVEN folders with a player, without one, and with things of its name that are not one
    TempWorkDir dir;
    for (const char *folder : {"beside", "work", "path", "empty", "plain", "link"})
        QVERIFY(QDir().mkdir(QString::fromLatin1(folder)));
    for (const char *folder : {"beside", "work", "path"}) {
        QVERIFY(QFile::copy(helperPath(QStringLiteral("recordargs")),
                            QString::fromLatin1(folder) + QStringLiteral("/zandrelplayer")));
    }
    QVERIFY(writeBytes(QStringLiteral("plain/zandrelplayer"), "#!/bin/sh\n"));
    // Creates the folder entry and, inside it, a directory with the player's name. It then gets
    // the execute bit, so a check of permissions alone would take it for a program.
    QVERIFY(QDir().mkpath(QStringLiteral("folder/zandrelplayer")));
    QVERIFY(QFile::setPermissions(QStringLiteral("folder/zandrelplayer"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The target is given as a full path because a relative one would be resolved from the folder
    // that holds the link. The row for it expects the link's own path back, not the path of the
    // file it points to.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("path/zandrelplayer")),
                        QStringLiteral("link/zandrelplayer")));
    // Makes PATH lead to a real player, so a search that wrongly falls back to PATH returns a
    // result and fails the rows that expect none.
    PathPrefix path(dir.filePath(QStringLiteral("path")), true);

    // THEN the first folder in the list that holds an executable file is the one, by full path;
    // without one, the first that holds a file of the player's name
    QCOMPARE(::findPlayerProgram(directories),
             found.isEmpty() ? QString() : QDir::current().absoluteFilePath(found));
}

// The first three places are checked by name and the rest against PATH itself. The prefix folder
// need not exist, since this list is only built here and not searched.
void TestLaunch::playerIsLookedForBesideTheLauncherThenHereThenOnPath()
{
    TempWorkDir dir;
    PathPrefix path(QStringLiteral("/first/on/path"));
    const QStringList directories = playerSearchDirectories();
    QCOMPARE(directories.mid(0, 3), (QStringList{QCoreApplication::applicationDirPath(),
                                                 QDir::currentPath(), "/first/on/path"}));
    // PATH now begins with the folder already checked above, so both sides skip it. Empty parts of
    // PATH are left out of the expected list.
    QCOMPARE(directories.mid(3),
             qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts).mid(1));
}

void TestLaunch::goStartsThePlayerWithTheChoicesAndCloses()
{
    // GIVEN a stand-in player on PATH and the example settings
    TempWorkDir dir;
    QVERIFY(QDir().mkdir(QStringLiteral("bin")));
    QVERIFY(
        QFile::copy(helperPath(QStringLiteral("recordargs")), QStringLiteral("bin/zandrelplayer")));
    PathPrefix path(dir.filePath(QStringLiteral("bin")));
    // Has to be written before the dialog is created, because the dialog takes its choices from
    // this file.
    QVERIFY(writeBytes(settings::kSettingsFileName, kExample));
    // Created before the click so that it is in place when a message box opens; what it saw is
    // kept in boxes.seen.
    MessageBoxCloser boxes;
    // Held by pointer so that the test decides when the dialog is destroyed, which is the moment
    // the settings are saved.
    auto dialog = std::make_unique<GameStarter>(nullptr, fakeQuery(quietReport()));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    // WHEN the user picks windowed mode, no console, and presses "Go !!"
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("moreOptions")),
                      Qt::LeftButton);
    // The file has full screen on, so this one click switches it off and the player should get
    // "-w". Clearing keep_console below takes "-c" out of the list.
    QTest::mouseClick(dialog->findChild<QCheckBox *>(QStringLiteral("fullscreen")), Qt::LeftButton);
    dialog->findChild<QCheckBox *>(QStringLiteral("keep_console"))->setChecked(false);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("go")), Qt::LeftButton);

    // THEN the player got exactly those choices, one argument each, and the dialog closed
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("argv.rec")), 10000);
    const QStringList expected = QStringList{"-w", "-p",       "0",  "0",         "1024", "768",
                                             "-s", "anaglyph", "-g", "fixedtime", "=",    "1"} +
                                 kOptionsOff + QStringList{"game.dat"};
    // An exact comparison also catches additional or empty arguments, since the record keeps both.
    QCOMPARE(readRecord(QStringLiteral("argv.rec")), expected);
    QVERIFY(dialog->isHidden());
    QVERIFY(boxes.seen.isEmpty());

    // AND the choices are stored as the dialog is destroyed
    QCOMPARE(readBytes(settings::kSettingsFileName), kExample);
    // Up to this point the file still matches what the test wrote. Hiding the dialog saves
    // nothing; destroying it does.
    dialog.reset();
    const QByteArray saved = readBytes(settings::kSettingsFileName);
    QVERIFY(saved.contains("<fullscreen value=\"0\"/>"));
    QVERIFY(saved.contains("<keep_console value=\"0\"/>"));
}

void TestLaunch::goBeforeTheProbeLaunchesWhatTheBoxShows()
{
    // GIVEN a stored mode the hardware does not offer, and a probe not yet asked
    TempWorkDir dir;
    QVERIFY(QDir().mkdir(QStringLiteral("bin")));
    QVERIFY(
        QFile::copy(helperPath(QStringLiteral("recordargs")), QStringLiteral("bin/zandrelplayer")));
    PathPrefix path(dir.filePath(QStringLiteral("bin")));
    QVERIFY(writeBytes(settings::kSettingsFileName,
                       "<config><fullscreen value=\"0\"/><resolution value=\"0\">"
                       "<item x=\"640\" y=\"480\"/><item x=\"1024\" y=\"768\"/></resolution>"
                       "<bin value=\"game.dat\"/></config>"));
    SystemReport hardware = quietReport();
    hardware.modes = std::vector<DisplayMode>{{1920, 1080}, {1024, 768}};
    hardware.desktopMode = DisplayMode{1920, 1080};
    int asked = 0;
    auto dialog = std::make_unique<GameStarter>(
        nullptr,
        [&] {
            ++asked;
            return hardware;
        },
        GameStarter::ProbeStep::WhenAsked);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    // WHEN the user presses "Go !!" before the probe has answered
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("go")), Qt::LeftButton);

    // THEN the player got the mode the box showed, not one the probe would have put in its place
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("argv.rec")), 10000);
    QCOMPARE(readRecord(QStringLiteral("argv.rec")).mid(0, 6),
             (QStringList{"-w", "-p", "0", "0", "640", "480"}));
    QCOMPARE(asked, 0);

    // AND the save still stores the hardware's list, on the desktop's mode
    dialog.reset();
    QCOMPARE(asked, 1);
    const QByteArray saved = readBytes(settings::kSettingsFileName);
    QVERIFY2(saved.contains("<resolution value=\"0\">\n  <item x=\"1920\" y=\"1080\"/>\n"
                            "  <item x=\"1024\" y=\"768\"/>"),
             saved.constData());
}

void TestLaunch::goWithAnUnknownDepthPassesNoDepth()
{
    // GIVEN full screen at a known size, and a depth position past the list
    TempWorkDir dir;
    QVERIFY(QDir().mkdir(QStringLiteral("bin")));
    QVERIFY(
        QFile::copy(helperPath(QStringLiteral("recordargs")), QStringLiteral("bin/zandrelplayer")));
    PathPrefix path(dir.filePath(QStringLiteral("bin")));
    // The copy is needed because replace changes the array it is called on, and kExample is
    // constant. Position 5 lies past the two depths in the list.
    QVERIFY(writeBytes(settings::kSettingsFileName,
                       QByteArray(kExample).replace("<depth value=\"1\">", "<depth value=\"5\">")));
    MessageBoxCloser boxes;
    auto dialog = std::make_unique<GameStarter>(nullptr, fakeQuery(quietReport()));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    // WHEN "Go !!" is pressed
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("go")), Qt::LeftButton);

    // THEN the player gets the size and no depth: no empty argument stands in its place
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("argv.rec")), 10000);
    // "-s" follows directly after 768. The entry list holds an empty string between them, which
    // must be gone before the process is started.
    const QStringList expected =
        QStringList{"-f", "1024", "768", "-s", "anaglyph", "-c", "-g", "fixedtime", "=", "1"} +
        kOptionsOff + QStringList{"game.dat"};
    QCOMPARE(readRecord(QStringLiteral("argv.rec")), expected);
    QVERIFY(boxes.seen.isEmpty());
}

// Takes the second place in the search order, the current folder. PATH is cut down to an empty
// folder, and the folder of the test program, which is searched first, must not hold a player
// either.
void TestLaunch::goStartsThePlayerInTheWorkingDirectory()
{
    // GIVEN a player shipped in the game's folder, and none on PATH
    TempWorkDir dir;
    QVERIFY(QDir().mkdir(QStringLiteral("empty")));
    PathPrefix path(dir.filePath(QStringLiteral("empty")), true);
    QVERIFY(QFile::copy(helperPath(QStringLiteral("recordargs")), QStringLiteral("zandrelplayer")));
    QVERIFY(writeBytes(settings::kSettingsFileName, kExample));
    MessageBoxCloser boxes;
    auto dialog = std::make_unique<GameStarter>(nullptr, fakeQuery(quietReport()));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    // WHEN "Go !!" is pressed
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("go")), Qt::LeftButton);

    // THEN that player is started with the choices, and nothing is reported
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("argv.rec")), 10000);
    const QStringList expected = QStringList{"-f", "1024", "768",       "32", "-s", "anaglyph",
                                             "-c", "-g",   "fixedtime", "=",  "1"} +
                                 kOptionsOff + QStringList{"game.dat"};
    QCOMPARE(readRecord(QStringLiteral("argv.rec")), expected);
    QVERIFY(boxes.seen.isEmpty());
    QVERIFY(dialog->isHidden());
}

void TestLaunch::goWithoutPlayerShowsTheCommandAndCloses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");

    // The space in front separates this text from "-c", and the one at the end joins it to the six
    // options that are off.
    const QString options = QStringLiteral(" -g fixedtime = 1 ") + kOptionsOff.join(u' ');
    QTest::newRow("known-size") << kExample
                                << "cannot execute 'zandrelplayer  -f 1024 768 32 -s anaglyph -c" +
                                       options + " game.dat'.";
    // The unknown depth's empty entry shows as its space.
    QTest::newRow("known-size-unknown-depth")
        << QByteArray(kExample).replace("<depth value=\"1\">", "<depth value=\"5\">")
        << "cannot execute 'zandrelplayer  -f 1024 768  -s anaglyph -c" + options + " game.dat'.";
    // The selected entry loses its y, so 1024 and the depth 32 disappear as well and "-f" is
    // followed directly by "-s".
    QTest::newRow("half-a-size-left-out")
        << QByteArray(kExample).replace("<item x=\"1024\" y=\"768\"/>", "<item x=\"1024\"/>")
        << "cannot execute 'zandrelplayer  -f -s anaglyph -c" + options + " game.dat'.";
    // A bin value that looks like markup with an image in it is shown letter for letter.
    QTest::newRow("bin-that-looks-like-markup")
        << QByteArray(kExample).replace(
               "<bin value=\"game.dat\"/>",
               "<bin value=\"&lt;b&gt;x&lt;/b&gt;&lt;img src=&quot;pic.png&quot;&gt;\"/>")
        << "cannot execute 'zandrelplayer  -f 1024 768 32 -s anaglyph -c" + options +
               " <b>x</b><img src=\"pic.png\">'.";
}

// The double space after the program name comes from the message's own space plus the one that
// argumentString puts before the first entry. As above, no player may lie in the test program's
// folder, or it would be started instead.
void TestLaunch::goWithoutPlayerShowsTheCommandAndCloses()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);

    // GIVEN no player beside the launcher, here or on PATH
    TempWorkDir dir;
    QVERIFY(QDir().mkdir(QStringLiteral("empty")));
    PathPrefix path(dir.filePath(QStringLiteral("empty")), true);
    QVERIFY(writeBytes(settings::kSettingsFileName, file));
    MessageBoxCloser boxes;
    auto dialog = std::make_unique<GameStarter>(nullptr, fakeQuery(quietReport()));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    // WHEN "Go !!" is pressed
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("go")), Qt::LeftButton);

    // THEN one message shows the command as built, two spaces after the program name
    QCOMPARE(boxes.seen.size(), 1);
    // The click only returns once the box has been shown and closed, so the results can be read
    // without waiting.
    QCOMPARE(boxes.seen.first().title, QStringLiteral("Starter"));
    QCOMPARE(boxes.seen.first().text, message);
    // (as plain text, which loads nothing the file names)
    QCOMPARE(boxes.seen.first().textFormat, Qt::PlainText);
    QVERIFY(!boxes.seen.first().hasDefaultButton);
    QVERIFY(boxes.seen.first().parentIsDialog);
    // AND the dialog closes and stores the settings all the same
    QVERIFY(dialog->isHidden());
    dialog.reset();
    // (the file as the launcher writes it, with the choices it was read with; not the original)
    QDomDocument example;
    // The expected file is made from the same input by parsing and writing it again, which gives
    // it the launcher's own formatting.
    QVERIFY(settings::parseSettingsBytes(file, example));
    // (a depth position past the list is stored as none)
    const QByteArray stored = settings::serializeSettingsDocument(example).replace(
        "<depth value=\"5\">", "<depth value=\"-1\">");
    // Makes the next comparison meaningful: if both texts were equal, a file that was never
    // rewritten would pass as well.
    QVERIFY(stored != file);
    QCOMPARE(readBytes(settings::kSettingsFileName), stored);
    QVERIFY(noModalLeftOpen());
}

void TestLaunch::argumentsPastLimits_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Rows must write qsizetype(0), because Qt Test requires the exact column type and a bare 0 is
    // an int.
    QTest::addColumn<qsizetype>("environment");
    QTest::addColumn<QString>("reason");

    // Limits of 10 bytes in one argument, its end included, and 200 in all; the program "/p"
    // takes 3 bytes and a pointer.
    QTest::newRow("all-fit") << QStringList{"-w", "game.dat"} << qsizetype(0) << QString();
    // Nine characters and the closing zero byte make exactly 10. One more character gives 11,
    // while the message counts without the zero: 10 bytes long, at most 9 allowed.
    QTest::newRow("one-at-the-limit-fits") << QStringList{"123456789"} << qsizetype(0) << QString();
    QTest::newRow("one-byte-past-the-limit")
        << QStringList{"-w", "1234567890"} << qsizetype(0)
        << "Argument 2 of 2 is 10 bytes long; the system takes at most 9 in one argument.";
    // Five characters of two bytes each in UTF-8 make 10 bytes, or 11 with the end. Counting
    // characters would give 6 and let it through.
    QTest::newRow("counted-in-bytes-not-characters")
        << QStringList{QStringLiteral("\u00e9\u00e9\u00e9\u00e9\u00e9")} << qsizetype(0)
        << "Argument 1 of 1 is 10 bytes long; the system takes at most 9 in one argument.";
    // The program takes 3 bytes and an 8-byte pointer, 11 in all; "abc" takes 4 and 8, so 12.
    // Together with 177 for the environment that is exactly 200, which fits, and 178 in the next
    // row gives 201.
    QTest::newRow("all-fit-with-the-environment")
        << QStringList{"abc"} << qsizetype(177) << QString();
    QTest::newRow("together-with-the-environment-past")
        << QStringList{"abc"} << qsizetype(178)
        << "The arguments and the environment take 201 bytes; the system takes at most 200.";
}

void TestLaunch::argumentsPastLimits()
{
    QFETCH(QStringList, arguments);
    QFETCH(qsizetype, environment);
    QFETCH(QString, reason);
    static_assert(sizeof(char *) == 8, "the rows count 8-byte pointers");
    // The limits are given as 10 per argument and 200 in total, in place of the system's own, so
    // the rows give the same result on any machine with 8-byte pointers. An empty reason means
    // that everything fits.
    QCOMPARE(::argumentsPastLimits(QStringLiteral("/p"), arguments, environment, {10, 200}),
             reason);
}

void TestLaunch::cutCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("shown");

    const QString limit(kMaxShownCommand, u'a');
    QTest::newRow("short-whole") << QStringLiteral(" -w game.dat")
                                 << QStringLiteral(" -w game.dat");
    QTest::newRow("at-the-limit-whole") << limit << limit;
    // The mark for the cut comes on top of the limit, so a shortened text can be one unit longer
    // than kMaxShownCommand.
    QTest::newRow("one-past-cut") << limit + u'b' << limit + QChar(0x2026);
    // A character of two UTF-16 units across the cut is left out whole, not split.
    const QString pair = QStringLiteral("\U0001F600");
    // The pair's first half would be the last unit within the limit. Cutting there would leave
    // half a character, so the cut moves one unit back and the result keeps kMaxShownCommand - 1
    // units before the mark.
    QTest::newRow("pair-across-the-cut-left-out")
        << limit.left(kMaxShownCommand - 1) + pair + u'b'
        << limit.left(kMaxShownCommand - 1) + QChar(0x2026);
}

void TestLaunch::cutCommand()
{
    QFETCH(QString, command);
    QFETCH(QString, shown);
    QCOMPARE(::cutCommand(command), shown);
}

void TestLaunch::failureTextOfAHugeCommandIsBoundedAndWraps()
{
    // GIVEN a command of some 3 million characters, most of them one word
    const PlayerArguments arguments{"-w", QString(3'000'000, u'a')};

    // WHEN the failure text is made
    const QString text = startFailureText(arguments, QStringLiteral("Because."));

    // THEN it shows the start as the usual sentence, says how long the command was, gives the
    // reason, and is bounded, with a place to break every line
    const QStringList lines = text.split(u'\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith(QStringLiteral("cannot execute 'zandrelplayer  -w aaaa")));
    QVERIFY(lines[0].endsWith(QStringLiteral("aaa\u2026'.")));
    QCOMPARE(lines[1], QStringLiteral("(The command is 3000004 characters long; only its start is "
                                      "shown.)"));
    QCOMPARE(lines[2], QStringLiteral("Because."));
    // Allows for the sentence around the command, the two further lines and the break characters,
    // while still ruling out that the whole command got in.
    QVERIFY2(text.size() < 2 * kMaxShownCommand, qPrintable(QString::number(text.size())));
    // U+200B is a zero-width space, which lets a line wrap without showing anything. Splitting at
    // it and at ordinary spaces gives the pieces that can't be wrapped, and none may be longer
    // than 40 characters.
    for (const QString &word : lines[0].split(QRegularExpression(QStringLiteral("[ \u200b]"))))
        QVERIFY2(word.size() <= 40, qPrintable(word.left(100)));
}

void TestLaunch::goWithAnArgumentPastTheSystemsLimitSaysWhichAndStartsNothing()
{
    // GIVEN a stand-in player on PATH and a bin longer than Linux takes in one argument
    TempWorkDir dir;
    QVERIFY(QDir().mkdir(QStringLiteral("bin")));
    QVERIFY(
        QFile::copy(helperPath(QStringLiteral("recordargs")), QStringLiteral("bin/zandrelplayer")));
    PathPrefix path(dir.filePath(QStringLiteral("bin")));
    const QByteArray bin(200'000, 'g');
    QVERIFY(writeBytes(settings::kSettingsFileName, QByteArray(kExample).replace("game.dat", bin)));
    MessageBoxCloser boxes;
    auto dialog = std::make_unique<GameStarter>(nullptr, fakeQuery(quietReport()));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // (bin, the last of them)
    const qsizetype count = processArguments(dialog->buildPlayerArguments()).size();

    // WHEN "Go !!" is pressed
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("go")), Qt::LeftButton);

    // THEN one box says which argument is too long, in a text of bounded length, no player
    // was started, and the dialog closes
    QCOMPARE(boxes.seen.size(), 1);
    const QString text = boxes.seen.first().text;
    QVERIFY2(text.size() < 2 * kMaxShownCommand, qPrintable(QString::number(text.size())));
    QVERIFY(text.startsWith(QStringLiteral("cannot execute 'zandrelplayer  -f 1024 768 32 ")));
    // The first arg call fills both places marked %1, since the program file is the last argument
    // and its number equals the count. The second then fills %2. One is taken off the limit
    // because it includes the closing zero byte, which the message leaves out.
    QVERIFY2(text.endsWith(QStringLiteral("\nArgument %1 of %1 is 200000 bytes long; the system "
                                          "takes at most %2 in one argument.")
                               .arg(count)
                               .arg(systemArgumentLimits().perArgument - 1)),
             qPrintable(text.right(200)));
    QVERIFY(dialog->isHidden());
    // Gives a player that was started by mistake time to write its record; checking at once could
    // pass before the file appears.
    QTest::qWait(200);
    QVERIFY(!QFile::exists(QStringLiteral("argv.rec")));
    QVERIFY(noModalLeftOpen());
}

// Supplies main with an application object, which the dialogs need, and runs the slots. The moc
// output is included after it because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(TestLaunch)
#include "tst_launch.moc"

// Saving as a player does: in place where only config.xml may be written, into the player's own
// copy where not even that, and one line on standard error where nowhere. The launcher runs
// as an ordinary user (nobody, through setpriv, when the test runs as root) on a game folder
// that user may not write, owned by root when the test is root.
#include "files/safefile.h"
#include "settings/binding.h"
#include "settings/settingsfiles.h"
#include "testsupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <ctime>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace settings;

namespace {

constexpr uid_t kNobody = 65534;

const QByteArray kSettings = "<config>\n"
                             " <resolution value=\"0\">\n"
                             "  <item x=\"1024\" y=\"768\"/>\n"
                             " </resolution>\n"
                             " <depth value=\"0\">\n"
                             "  <item value=\"32\"/>\n"
                             " </depth>\n"
                             " <fullscreen value=\"1\"/>\n"
                             " <bin value=\"game.dat\"/>\n"
                             "</config>\n";

struct stat statOf(const QString &path)
{
    struct stat status = {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status;
}

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// What one start of the launcher showed and said.
struct Run
{
    bool ran = false;
    int exitCode = -1;
    QStringList checked;
    QString command;
    QStringList launcherLines; // the lines on standard error that are the launcher's own
};

// An ordinary user with a home of their own, and game folders that user may not write. As
// root, the user is nobody and every folder and file of the game is root's; as anyone else,
// the user is the test's own, and the game's folder and file are made read-only.
class Player
{
public:
    Player()
    {
        // Every user may look into the test's folders; the home is the player's alone.
        setMode(base.path(), 0755);
        homeFolder = base.filePath(QStringLiteral("home"));
        runtimeFolder = base.filePath(QStringLiteral("runtime"));
        helper = base.filePath(QStringLiteral("runninghelper"));
        // The launcher looks for the probe's helper program beside itself.
        const QString probe = qEnvironmentVariable("GAMESTARTER_PROBE_HELPER");
        const QString probeCopy = base.filePath(QStringLiteral("gamestarter-probe"));
        valid = base.isValid() && QDir().mkdir(homeFolder) && QDir().mkdir(runtimeFolder) &&
                QFile::copy(helperPath(QStringLiteral("runninghelper")), helper) &&
                setMode(helper, 0755) && giveToPlayer(homeFolder, 0700) &&
                giveToPlayer(runtimeFolder, 0700) &&
                (probe.isEmpty() || (QFile::copy(probe, probeCopy) && setMode(probeCopy, 0755)));
    }

    static bool asRoot() { return ::geteuid() == 0; }
    // The launcher's file-size limit from now on, set by prlimit; false where there is none.
    bool limitFileSize(qint64 bytes)
    {
        const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
        limits = {prlimit, QStringLiteral("--fsize=%1").arg(bytes), QStringLiteral("--")};
        return !prlimit.isEmpty();
    }
    bool isValid() const { return valid; }
    QString home() const { return homeFolder; }
    QString path(const QString &name) const { return base.filePath(name); }

    // A game's folder with config.xml; the player may write the folder or the file only when
    // told so.
    QString makeGame(const QString &name, bool folderWritable, bool fileWritable,
                     const QByteArray &settings = kSettings) const
    {
        const QString folder = base.filePath(name);
        const QString file = folder + QStringLiteral("/config.xml");
        if (!QDir().mkpath(folder) || !writeBytes(file, settings) ||
            !setMode(file, fileWritable ? 0666 : 0644) ||
            !setMode(folder, folderWritable ? 0777 : 0755))
            return {};
        // Not root: only the owner's own bits keep the owner out.
        if (!asRoot() && (!setMode(file, fileWritable ? 0666 : 0444) ||
                          !setMode(folder, folderWritable ? 0777 : 0555)))
            return {};
        return folder;
    }

    // Replaces a game's config.xml as a package manager does: a new file renamed over the
    // old one, with the modification time the package gave it, long ago.
    bool updateGame(const QString &folder, const QByteArray &settings) const
    {
        const mode_t mode = statOf(folder).st_mode & 07777;
        const QString next = folder + QStringLiteral("/config.xml.new");
        const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        return setMode(folder, 0755) && writeBytes(next, settings) &&
               setMode(next, asRoot() ? 0644 : 0444) &&
               ::utimensat(AT_FDCWD, QFile::encodeName(next).constData(), old, 0) == 0 &&
               ::rename(QFile::encodeName(next).constData(),
                        QFile::encodeName(folder + QStringLiteral("/config.xml")).constData()) ==
                   0 &&
               setMode(folder, mode);
    }

    // Starts the launcher in folder as the player, sends the commands once it runs, and waits
    // for it to end. extra: environment variables to set ("NAME=value") or unset ("NAME").
    // whileOpen runs once the dialog is shown, before the commands go in.
    Run start(const QString &folder, const QByteArray &commands, const QStringList &extra = {},
              const std::function<void()> &whileOpen = {}) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), homeFolder);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        for (const QString &variable : extra) {
            if (variable.contains(u'='))
                environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
            else
                environment.remove(variable);
        }
        QProcess launcher;
        launcher.setProcessEnvironment(environment);
        launcher.setWorkingDirectory(folder);
        QStringList command = limits;
        if (asRoot())
            command << QStandardPaths::findExecutable(QStringLiteral("setpriv"))
                    << QStringLiteral("--reuid=%1").arg(kNobody)
                    << QStringLiteral("--regid=%1").arg(kNobody) << QStringLiteral("--clear-groups")
                    << QStringLiteral("--");
        command << helper;
        launcher.start(command.takeFirst(), command);
        Run run;
        // The commands go in once the dialog has said what it shows.
        QByteArray output;
        const auto shown = [&output] {
            const qsizetype command = output.indexOf("\ncommand: ");
            return command >= 0 && output.indexOf('\n', command + 1) >= 0;
        };
        while (!shown() && launcher.waitForReadyRead(20000))
            output += launcher.readAllStandardOutput();
        if (whileOpen)
            whileOpen();
        launcher.write(commands);
        if (!launcher.waitForFinished(20000))
            launcher.kill();
        launcher.waitForFinished();
        output += launcher.readAllStandardOutput();
        run.ran = output.startsWith("running\n");
        run.exitCode = launcher.exitStatus() == QProcess::NormalExit ? launcher.exitCode() : -1;
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("checked: "))
                run.checked << QString::fromUtf8(line.mid(9));
            else if (line.startsWith("command: "))
                run.command = QString::fromUtf8(line.mid(9));
        }
        for (const QByteArray &line : launcher.readAllStandardError().split('\n')) {
            if (line.startsWith("gamestarter:"))
                run.launcherLines << QString::fromLocal8Bit(line);
        }
        return run;
    }

    ~Player()
    {
        // Not root: the read-only folders must open up again to be removed.
        if (!asRoot()) {
            QDirIterator folders(base.path(), QDir::Dirs | QDir::NoDotAndDotDot,
                                 QDirIterator::Subdirectories);
            while (folders.hasNext())
                setMode(folders.next(), 0700);
        }
    }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

private:
    static bool giveToPlayer(const QString &path, mode_t mode)
    {
        if (asRoot() && ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) != 0)
            return false;
        return setMode(path, mode);
    }

    QTemporaryDir base;
    QString homeFolder;
    QString runtimeFolder;
    QString helper;
    QStringList limits;
    bool valid = false;
};

// The copy of a game folder's settings that the player's launcher uses, under that home.
QString copyOf(const QString &folder, const QString &configHome)
{
    return SettingsFiles(folder, configHome + QStringLiteral("/gamestarter")).playerCopy();
}

// The value of a setting in a settings file, as the launcher reads it; null where the file or
// the setting is not there.
QString valueIn(const QString &path, const QString &tag)
{
    QDomDocument doc;
    if (readSettingsDocument(path, doc) != ReadStatus::Ok)
        return {};
    const QDomElement setting = findSetting(doc, tag);
    return setting.isNull() ? QString() : setting.attribute(QStringLiteral("value"));
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class TestPlayerSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void saveGoesWhereThePlayerMayWrite_data();
    void saveGoesWhereThePlayerMayWrite();
    void stickySharedFolderIsRewrittenInPlace();
    void sharedFileThatCannotTakeTheChoicesSaysSo();
    void savesWhereNoUnnamedFileCanBeLinked();
    void copyIsReadAtTheNextStart();
    void gameUpdateIsReadUnderThePlayersChoices();
    void choicesOutliveWhatHappensToConfigXml_data();
    void choicesOutliveWhatHappensToConfigXml();
    void nowhereToSaveSaysWhy();
    void saveThatCannotFitLeavesTheFileAsItWas_data();
    void saveThatCannotFitLeavesTheFileAsItWas();
    void asciiDeclaredFileKeepsItsBytes_data();
    void asciiDeclaredFileKeepsItsBytes();
    void copyFolderFollowsXdgConfigHome_data();
    void copyFolderFollowsXdgConfigHome();
    void twoGamesNeverShareACopy();
    void copysChoicesAreLaidOverConfigXml_data();
    void copysChoicesAreLaidOverConfigXml();
    void copyThatDoesNotReadOrFitIsSetAside_data();
    void copyThatDoesNotReadOrFitIsSetAside();
    void staleTemporariesGoAtTheSave_data();
    void staleTemporariesGoAtTheSave();
    void fileSwappedWhileOpenIsLeftAlone_data();
    void fileSwappedWhileOpenIsLeftAlone();
    void laterCloseWins();
    void linkThereAtStartStillSaves();
    void playersOwnFileKeepsItsModeExactly_data();
    void playersOwnFileKeepsItsModeExactly();
};

void TestPlayerSave::initTestCase()
{
    if (Player::asRoot() && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("run as root without setpriv: no way to start the launcher as an ordinary user");
}

void TestPlayerSave::saveGoesWhereThePlayerMayWrite_data()
{
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<bool>("fileWritable");
    QTest::addColumn<QString>("savedInto"); // "replaced", "in place" or "copy"
    QTest::newRow("folder the player may write") << true << true << "replaced";
    QTest::newRow("file the player may write in a folder they may not")
        << false << true << "in place";
    QTest::newRow("neither the folder nor the file") << false << false << "copy";
}

void TestPlayerSave::saveGoesWhereThePlayerMayWrite()
{
    QFETCH(bool, folderWritable);
    QFETCH(bool, fileWritable);
    QFETCH(QString, savedInto);

    // GIVEN a game installed by someone else, and a player with full screen stored as on
    Player player;
    QVERIFY(player.isValid());
    const QString game = player.makeGame(QStringLiteral("game"), folderWritable, fileWritable);
    QVERIFY(!game.isEmpty());
    const QString file = game + QStringLiteral("/config.xml");
    const struct stat before = statOf(file);

    // WHEN the player turns full screen off and presses Escape
    const Run run = player.start(game, "click fullscreen\nescape\n");

    // THEN the launcher ran and ended as usual, saying nothing
    QVERIFY(run.ran);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.checked, QStringList{"fullscreen"});
    QCOMPARE(run.launcherLines, QStringList());
    // AND the choice is where the player could write it; a config.xml shared with others
    // (rewritten in place) or not written keeps it in the player's own copy too
    const QString copy = copyOf(game, player.home() + QStringLiteral("/.config"));
    const QByteArray changed = QByteArray(kSettings).replace("\"1\"", "\"0\"");
    if (savedInto == QLatin1String("copy")) {
        QCOMPARE(readBytes(file), kSettings);
        QCOMPARE(statOf(file).st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    } else {
        QCOMPARE(readBytes(file), changed);
        QCOMPARE(statOf(file).st_ino == before.st_ino, savedInto == QLatin1String("in place"));
    }
    if (savedInto == QLatin1String("replaced")) {
        QVERIFY(!QFileInfo::exists(copy));
    } else {
        QCOMPARE(valueIn(copy, QStringLiteral("fullscreen")), QStringLiteral("0"));
        QCOMPARE(valueIn(copy, QStringLiteral("bin")), QString());
        QCOMPARE(statOf(QFileInfo(copy).path()).st_mode & 0777, mode_t(0700));
    }
    QCOMPARE(filesIn(game), QStringList{"config.xml"});
}

void TestPlayerSave::stickySharedFolderIsRewrittenInPlace()
{
    if (!Player::asRoot())
        QSKIP("needs root: config.xml must be another user's in a folder everyone may write");
    // GIVEN a game in a sticky folder everyone may write, whose config.xml is root's and
    // writable for everyone: the player may make files there but rename none over root's
    Player player;
    QVERIFY(player.isValid());
    const QString game = player.makeGame(QStringLiteral("game"), true, true);
    QVERIFY(!game.isEmpty());
    QVERIFY(setMode(game, 01777));
    const QString file = game + QStringLiteral("/config.xml");
    const struct stat before = statOf(file);

    // WHEN the player turns full screen off and presses Escape
    const Run run = player.start(game, "click fullscreen\nescape\n");

    // THEN config.xml itself holds the choice, root's still, and nothing else was made
    QVERIFY(run.ran);
    QCOMPARE(run.launcherLines, QStringList());
    QCOMPARE(readBytes(file), QByteArray(kSettings).replace("\"1\"", "\"0\""));
    const struct stat after = statOf(file);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, uid_t(0));
    QCOMPARE(after.st_mode & 07777, mode_t(0666));
    QCOMPARE(filesIn(game), QStringList{"config.xml"});
}

void TestPlayerSave::sharedFileThatCannotTakeTheChoicesSaysSo()
{
    // GIVEN a shared config.xml (writable for everyone in a folder the player may not write),
    // and a player whose files may not be as large as it is
    Player player;
    QVERIFY(player.isValid());
    const QString game = player.makeGame(QStringLiteral("game"), false, true);
    QVERIFY(!game.isEmpty());
    const QString file = game + QStringLiteral("/config.xml");
    if (!player.limitFileSize(kSettings.size() - 1))
        QSKIP("prlimit is not installed");

    // WHEN the player turns full screen off and presses Escape
    const Run run = player.start(game, "click fullscreen\nescape\n");

    // THEN config.xml is as it was, the choice is in the player's copy, and one line says so
    QVERIFY(run.ran);
    QCOMPARE(readBytes(file), kSettings);
    const QString copy = copyOf(game, player.home() + QStringLiteral("/.config"));
    QCOMPARE(valueIn(copy, QStringLiteral("fullscreen")), QStringLiteral("0"));
    QCOMPARE(run.launcherLines,
             QStringList{QStringLiteral("gamestarter: %1: File too large; the choices were saved "
                                        "in %2")
                             .arg(file, copy)});
    QCOMPARE(filesIn(game), QStringList{"config.xml"});
}

void TestPlayerSave::savesWhereNoUnnamedFileCanBeLinked()
{
    // GIVEN a game in a folder the player may write, on a system where an unnamed file can
    // never be given a name (linkat fails as it does without /proc)
    Player player;
    QVERIFY(player.isValid());
    const QString game = player.makeGame(QStringLiteral("game"), true, true);
    QVERIFY(!game.isEmpty());
    const QString file = game + QStringLiteral("/config.xml");
    const struct stat before = statOf(file);
    const QString noLinkat = helperPath(QStringLiteral("libnolinkat.so"));
    QVERIFY(QFileInfo::exists(noLinkat));
    // A sanitizer's runtime insists on coming first otherwise.
    QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    asan += QLatin1String(asan.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0");

    // WHEN the player turns full screen off and presses Escape
    const Run run = player.start(
        game, "click fullscreen\nescape\n",
        {QStringLiteral("LD_PRELOAD=") + noLinkat, QStringLiteral("ASAN_OPTIONS=") + asan});

    // THEN config.xml was replaced all the same, by a named file, and nothing else is left
    QVERIFY(run.ran);
    QCOMPARE(run.launcherLines, QStringList());
    QCOMPARE(readBytes(file), QByteArray(kSettings).replace("\"1\"", "\"0\""));
    QVERIFY(statOf(file).st_ino != before.st_ino);
    QCOMPARE(filesIn(game), QStringList{"config.xml"});
}

void TestPlayerSave::copyIsReadAtTheNextStart()
{
    // GIVEN a game the player may not write, and the player's copy from a start that turned
    // full screen off
    Player player;
    QVERIFY(player.isValid());
    const QString game = player.makeGame(QStringLiteral("game"), false, false);
    QVERIFY(!game.isEmpty());
    QVERIFY(player.start(game, "click fullscreen\nescape\n").ran);

    // WHEN the player starts the game again
    const Run again = player.start(game, "click fullscreen\nescape\n");

    // THEN the copy's choice is shown and would be started: full screen off, a window
    QVERIFY(again.ran);
    QCOMPARE(again.checked, QStringList());
    QVERIFY2(again.command.startsWith(QLatin1String("zandrelplayer -w -p 0 0 1024 768 ")),
             qPrintable(again.command));
    // AND turning it on again goes into the copy too; the game's file never changed
    const QString copy = copyOf(game, player.home() + QStringLiteral("/.config"));
    QCOMPARE(valueIn(copy, QStringLiteral("fullscreen")), QStringLiteral("1"));
    QCOMPARE(readBytes(game + QStringLiteral("/config.xml")), kSettings);
    QCOMPARE(again.launcherLines, QStringList());
}

void TestPlayerSave::gameUpdateIsReadUnderThePlayersChoices()
{
    // GIVEN the player's copy with full screen off, then an update of the game that replaces
    // config.xml with one that names another game file, dated as the package dates it
    Player player;
    QVERIFY(player.isValid());
    const QString game = player.makeGame(QStringLiteral("game"), false, false);
    QVERIFY(!game.isEmpty());
    QVERIFY(player.start(game, "click fullscreen\nescape\n").ran);
    const QByteArray update = QByteArray(kSettings).replace("game.dat", "game-2.dat");
    QVERIFY(player.updateGame(game, update));

    // WHEN the player starts the game
    const Run run = player.start(game, "click fullscreen\nescape\n");

    // THEN the update is read, with the player's choice over it: full screen still off, and
    // "Go !!" starts the new game file
    QVERIFY(run.ran);
    QCOMPARE(run.checked, QStringList());
    QVERIFY2(run.command.endsWith(QLatin1String(" game-2.dat")), qPrintable(run.command));
    QCOMPARE(run.launcherLines, QStringList());
    // AND the choice made then goes into the copy; the update stays as it came
    const QString copy = copyOf(game, player.home() + QStringLiteral("/.config"));
    QCOMPARE(valueIn(copy, QStringLiteral("fullscreen")), QStringLiteral("1"));
    QCOMPARE(readBytes(game + QStringLiteral("/config.xml")), update);
}

void TestPlayerSave::choicesOutliveWhatHappensToConfigXml_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("shared"); // config.xml writable for everyone, rewritten in place
    QTest::newRow("chmod") << "chmod" << false;
    QTest::newRow("touch") << "touch" << false;
    QTest::newRow("access time put back, as tar --atime-preserve does") << "atime" << false;
    QTest::newRow("a hard-link snapshot, as cp -al makes") << "snapshot" << false;
    QTest::newRow("another player's save in place") << "other save" << true;
}

void TestPlayerSave::choicesOutliveWhatHappensToConfigXml()
{
    QFETCH(QString, change);
    QFETCH(bool, shared);
    // GIVEN a game the player may not replace, and a start that turned full screen off
    Player player;
    QVERIFY(player.isValid());
    const QString game = player.makeGame(QStringLiteral("game"), false, shared);
    QVERIFY(!game.isEmpty());
    QVERIFY(player.start(game, "click fullscreen\nescape\n").ran);
    const QString file = game + QStringLiteral("/config.xml");
    const QByteArray path = QFile::encodeName(file);

    // WHEN someone else changes config.xml, its metadata or its text, as that change does
    const timespec longAgo[2] = {{1'000'000'000, 0}, {0, UTIME_OMIT}};
    bool changed = false;
    if (change == QLatin1String("chmod"))
        changed = ::chmod(path.constData(), statOf(file).st_mode & 07777) == 0;
    else if (change == QLatin1String("touch"))
        changed = ::utimensat(AT_FDCWD, path.constData(), nullptr, 0) == 0;
    else if (change == QLatin1String("atime"))
        changed = ::utimensat(AT_FDCWD, path.constData(), longAgo, 0) == 0;
    else if (change == QLatin1String("snapshot"))
        changed = QDir().mkdir(player.path(QStringLiteral("snapshot"))) &&
                  ::link(path.constData(),
                         QFile::encodeName(player.path(QStringLiteral("snapshot/config.xml")))
                             .constData()) == 0;
    else
        changed = files::rewriteInPlace(file, QByteArray(kSettings).replace("game.dat", "b.dat"))
                      .isEmpty();
    QVERIFY(changed);
    const Run run = player.start(game, "escape\n");

    // THEN the player's choice is still shown, over whatever config.xml holds now
    QVERIFY(run.ran);
    QCOMPARE(run.checked, QStringList());
    QCOMPARE(run.launcherLines, QStringList());
    if (change == QLatin1String("other save"))
        QVERIFY2(run.command.endsWith(QLatin1String(" b.dat")), qPrintable(run.command));
}

void TestPlayerSave::nowhereToSaveSaysWhy()
{
    // GIVEN a game the player may not write, and a copy folder they may not make
    Player player;
    QVERIFY(player.isValid());
    const QString game = player.makeGame(QStringLiteral("game"), false, false);
    QVERIFY(!game.isEmpty());
    const QString closedHome = player.makeGame(QStringLiteral("closed-home"), false, false);
    QVERIFY(!closedHome.isEmpty());

    // WHEN the player changes a choice and closes the dialog
    const Run run =
        player.start(game, "click fullscreen\nescape\n", {QStringLiteral("HOME=") + closedHome});

    // THEN the launcher ends as usual, with one line that names both files and says why
    QVERIFY(run.ran);
    QCOMPARE(run.exitCode, 0);
    const QString copy = copyOf(game, closedHome + QStringLiteral("/.config"));
    QCOMPARE(run.launcherLines,
             QStringList{QStringLiteral("gamestarter: the choices were not saved: %1/config.xml: "
                                        "Permission denied; %2: cannot make %3/.config: "
                                        "Permission denied")
                             .arg(game, copy, closedHome)});
    QCOMPARE(readBytes(game + QStringLiteral("/config.xml")), kSettings);
    QCOMPARE(filesIn(game), QStringList{"config.xml"});
}

void TestPlayerSave::saveThatCannotFitLeavesTheFileAsItWas_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("game"); // the player's last argument; empty: not looked at

    // Files whose save grows past the 4 MiB the reader takes: Latin-1 doubles in UTF-8, a
    // quote takes six bytes once escaped, each level of nesting a blank on every line.
    for (const char *name : {"latin1-credits-doubling-in-utf8-save-dropped.xml",
                             "attribute-800k-quotes-growing-sixfold-save-dropped.xml",
                             "nested-250-deep-indentation-past-4mib-save-dropped.xml"})
        QTest::newRow(name) << readBytes(QStringLiteral(GAMESTARTER_FUZZ_DIR "/regressions/") +
                                         QLatin1String(name))
                            << QString();
    QTest::newRow("Latin-1 credits beside a game file")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" +
                      QByteArray(kSettings).replace("</config>", "<credits>" +
                                                                     QByteArray(2200000, '\xe9') +
                                                                     "</credits></config>"))
        << "game.dat";
}

void TestPlayerSave::saveThatCannotFitLeavesTheFileAsItWas()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, game);
    QVERIFY(!settings.isEmpty());
    // GIVEN a game whose config.xml the player may replace, but whose save would grow past
    // what the launcher reads
    Player player;
    QVERIFY(player.isValid());
    const QString folder = player.makeGame(QStringLiteral("game"), true, true, settings);
    QVERIFY(!folder.isEmpty());

    // WHEN the player starts it, changes a choice and closes the dialog (on a display that
    // lists no mode, so that a file without a resolution list brings no box that says so)
    const Run run = player.start(folder, "click fullscreen\nescape\n",
                                 {QStringLiteral("SDL_VIDEODRIVER=none")});

    // THEN the file was read: its choices are on and "Go !!" starts its game
    QVERIFY(run.ran);
    QCOMPARE(run.checked, QStringList{"fullscreen"});
    if (!game.isEmpty())
        QVERIFY2(run.command.endsWith(QLatin1Char(' ') + game), qPrintable(run.command));
    // AND at exit config.xml is left exactly as it was, with one line that says why
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.launcherLines,
             QStringList{QStringLiteral("gamestarter: the choices were not saved: %1/config.xml: "
                                        "the new text would be larger than the 4 MiB a "
                                        "settings file may have")
                             .arg(folder)});
    QCOMPARE(readBytes(folder + QStringLiteral("/config.xml")), settings);
    QCOMPARE(filesIn(folder), QStringList{"config.xml"});
}

void TestPlayerSave::asciiDeclaredFileKeepsItsBytes_data()
{
    QTest::addColumn<QByteArray>("bin"); // the game file's name, as the bytes in config.xml
    QTest::addColumn<bool>("saved");
    QTest::newRow("UTF-8, read and saved as UTF-8") << QByteArray("caf\xc3\xa9.dat") << true;
    QTest::newRow("Latin-1, left as it was") << QByteArray("caf\xe9.dat") << false;
}

void TestPlayerSave::asciiDeclaredFileKeepsItsBytes()
{
    QFETCH(QByteArray, bin);
    QFETCH(bool, saved);
    // GIVEN a config.xml declared US-ASCII whose game file's name holds bytes past ASCII
    Player player;
    QVERIFY(player.isValid());
    const QByteArray settings = "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n" +
                                QByteArray(kSettings).replace("game.dat", bin);
    const QString game = player.makeGame(QStringLiteral("game"), true, true, settings);
    QVERIFY(!game.isEmpty());
    const QString file = game + QStringLiteral("/config.xml");

    // WHEN the player turns full screen off and closes the dialog
    const Run run = player.start(game, "click fullscreen\nescape\n");

    // THEN UTF-8 is read as UTF-8, "Go !!" starts that file, and the save keeps its bytes,
    // now declared as what they are
    QVERIFY(run.ran);
    QCOMPARE(run.exitCode, 0);
    if (saved) {
        QVERIFY2(run.command.endsWith(QStringLiteral(" 'caf\u00e9.dat'")), qPrintable(run.command));
        QCOMPARE(run.launcherLines, QStringList());
        QCOMPARE(readBytes(file),
                 QByteArray(settings).replace("US-ASCII", "UTF-8").replace("\"1\"", "\"0\""));
        return;
    }
    // AND bytes that are neither are not saved as U+FFFD: the file stays as it was, with one
    // line that says why
    QCOMPARE(readBytes(file), settings);
    QCOMPARE(run.launcherLines,
             QStringList{QStringLiteral("gamestarter: the choices were not saved: %1: it holds "
                                        "bytes its declared encoding (US-ASCII) has no character "
                                        "for, which a save would lose")
                             .arg(file)});
}

void TestPlayerSave::copyFolderFollowsXdgConfigHome_data()
{
    QTest::addColumn<QStringList>("environment"); // %1: the player's home
    QTest::addColumn<QString>("folder");
    QTest::newRow("unset") << QStringList{"XDG_CONFIG_HOME"} << "%1/.config/gamestarter";
    QTest::newRow("empty") << QStringList{"XDG_CONFIG_HOME="} << "%1/.config/gamestarter";
    QTest::newRow("relative, which the standard ignores")
        << QStringList{"XDG_CONFIG_HOME=settings"} << "%1/.config/gamestarter";
    QTest::newRow("absolute") << QStringList{"XDG_CONFIG_HOME=%1/elsewhere"}
                              << "%1/elsewhere/gamestarter";
}

void TestPlayerSave::copyFolderFollowsXdgConfigHome()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, folder);

    // GIVEN a game the player may not write
    Player player;
    QVERIFY(player.isValid());
    const QString game = player.makeGame(QStringLiteral("game"), false, false);
    QVERIFY(!game.isEmpty());
    for (QString &variable : environment)
        variable.replace(QStringLiteral("%1"), player.home());

    // WHEN the player saves a choice
    const Run run = player.start(game, "click fullscreen\nescape\n", environment);

    // THEN the copy is in that folder, the only file there
    QVERIFY(run.ran);
    QCOMPARE(run.launcherLines, QStringList());
    const QString copy =
        SettingsFiles(game, folder.replace(QStringLiteral("%1"), player.home())).playerCopy();
    QVERIFY2(QFileInfo(copy).isFile(), qPrintable(copy));
    QCOMPARE(filesIn(QFileInfo(copy).path()), QStringList{QFileInfo(copy).fileName()});
}

void TestPlayerSave::twoGamesNeverShareACopy()
{
    // GIVEN two games in folders of the same name, and a third whose name needs changing
    Player player;
    QVERIFY(player.isValid());
    const QString first = player.makeGame(QStringLiteral("a/My Game"), false, false);
    const QString second = player.makeGame(QStringLiteral("b/My Game"), false, false,
                                           QByteArray(kSettings).replace("\"1\"", "\"0\""));
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    // WHEN the player saves a choice in each
    QVERIFY(player.start(first, "click fullscreen\nescape\n").ran);
    QVERIFY(player.start(second, "click fullscreen\nescape\n").ran);

    // THEN each has a copy of its own, named after its folder
    const QString configHome = player.home() + QStringLiteral("/.config");
    const QString firstCopy = copyOf(first, configHome);
    const QString secondCopy = copyOf(second, configHome);
    QVERIFY(firstCopy != secondCopy);
    QVERIFY(QFileInfo(firstCopy).fileName().startsWith(QLatin1String("My_Game-")));
    QCOMPARE(valueIn(firstCopy, QStringLiteral("fullscreen")), QStringLiteral("0"));
    QCOMPARE(valueIn(secondCopy, QStringLiteral("fullscreen")), QStringLiteral("1"));
    QCOMPARE(filesIn(configHome + QStringLiteral("/gamestarter")).size(), 2);
}

void TestPlayerSave::copysChoicesAreLaidOverConfigXml_data()
{
    QTest::addColumn<QByteArray>("copy");
    QTest::newRow("the copy's own form")
        << QByteArray("<choices><resolution value=\"1\"><item x=\"640\" y=\"480\"/>"
                      "<item x=\"800\" y=\"600\"/></resolution><depth value=\"0\"/>"
                      "<fullscreen value=\"0\"/><stereo_mode value=\"anaglyph\"/></choices>");
    QTest::newRow("a whole document, as older launchers saved it")
        << QByteArray(kSettings)
               .replace("<resolution value=\"0\">\n  <item x=\"1024\" y=\"768\"/>",
                        "<resolution value=\"1\"><item x=\"640\" y=\"480\"/>"
                        "<item x=\"800\" y=\"600\"/>")
               .replace("\"1\"/>", "\"0\"/>")
               .replace("game.dat", "old.dat");
}

void TestPlayerSave::copysChoicesAreLaidOverConfigXml()
{
    QFETCH(QByteArray, copy);
    // GIVEN a game folder and the player's copy of choices for it
    TempWorkDir dir;
    QVERIFY(writeBytes(kSettingsFileName, kSettings));
    QVERIFY(QDir().mkdir(QStringLiteral("copies")));
    SettingsFiles files(dir.path(), dir.filePath(QStringLiteral("copies")));
    QVERIFY(writeBytes(files.playerCopy(), copy));

    // WHEN the settings are read
    QDomDocument doc;
    QString note;
    QCOMPARE(files.read(doc, &note), ReadStatus::Ok);

    // THEN the copy's choices are over config.xml, its resolution list too, and all else is
    // config.xml's: its game file, its depth list
    QCOMPARE(note, QString());
    const DialogState state = dialogStateFrom(doc);
    QCOMPARE(state.resolutionItems, (QStringList{"640x480", "800x600"}));
    QCOMPARE(state.resolutionIndex, 1);
    QCOMPARE(state.depthItems, QStringList{"32 bits"});
    QCOMPARE(state.isOn("fullscreen"), false);
    QCOMPARE(findSetting(doc, QStringLiteral("bin")).attribute(QStringLiteral("value")),
             QStringLiteral("game.dat"));
}

void TestPlayerSave::copyThatDoesNotReadOrFitIsSetAside_data()
{
    QTest::addColumn<QByteArray>("copy");
    QTest::addColumn<QString>("why");
    QTest::newRow("not XML") << QByteArray("<choices><fullscreen value=\"0\"/>")
                             << " could not be read";
    QTest::newRow("a position that is no number")
        << QByteArray("<choices><depth value=\"first\"/><fullscreen value=\"0\"/></choices>")
        << " does not fit %1";
    QTest::newRow("a depth past the game's list")
        << QByteArray("<choices><depth value=\"1\"/><fullscreen value=\"0\"/></choices>")
        << " does not fit %1";
    QTest::newRow("a switch that is neither 0 nor 1")
        << QByteArray("<choices><fullscreen value=\"true\"/></choices>") << " does not fit %1";
}

void TestPlayerSave::copyThatDoesNotReadOrFitIsSetAside()
{
    QFETCH(QByteArray, copy);
    QFETCH(QString, why);
    // GIVEN a game folder, and a copy for it that does not read or does not fit
    TempWorkDir dir;
    QVERIFY(writeBytes(kSettingsFileName, kSettings));
    QVERIFY(QDir().mkdir(QStringLiteral("copies")));
    SettingsFiles files(dir.path(), dir.filePath(QStringLiteral("copies")));
    QVERIFY(writeBytes(files.playerCopy(), copy));

    // WHEN the settings are read
    QDomDocument doc;
    QString note;
    QCOMPARE(files.read(doc, &note), ReadStatus::Ok);

    // THEN config.xml is read alone, and the copy is set aside, whole, with one line
    QCOMPARE(findSetting(doc, QStringLiteral("fullscreen")).attribute(QStringLiteral("value")),
             QStringLiteral("1"));
    const QString aside = files.playerCopy() + QStringLiteral(".set-aside");
    QCOMPARE(note, files.playerCopy() + why.arg(files.gameFile()) +
                       QStringLiteral("; set aside as ") + aside);
    QVERIFY(!QFileInfo::exists(files.playerCopy()));
    QCOMPARE(readBytes(aside), copy);
}

void TestPlayerSave::staleTemporariesGoAtTheSave_data()
{
    QTest::addColumn<bool>("copy"); // the save goes to the player's copy, not config.xml
    QTest::newRow("config.xml replaced") << false;
    QTest::newRow("the player's copy") << true;
}

void TestPlayerSave::staleTemporariesGoAtTheSave()
{
    QFETCH(bool, copy);
    // GIVEN a game, the file the save goes to, and beside it temporaries of the save's own
    // naming: a stale one of the player's, a young one, and (as root) a stale one of
    // another user's
    Player player;
    QVERIFY(player.isValid());
    const QString game = player.makeGame(QStringLiteral("game"), !copy, !copy);
    QVERIFY(!game.isEmpty());
    QString file = game + QStringLiteral("/config.xml");
    if (copy) {
        QVERIFY(player.start(game, "escape\n").ran);
        file = copyOf(game, player.home() + QStringLiteral("/.config"));
        QVERIFY(QFileInfo(file).isFile());
    }
    const QString prefix = file + QStringLiteral(".gamestarter-");
    const timespec old[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
    const auto make = [&](const QString &path, uid_t owner, bool stale) {
        const QByteArray name = QFile::encodeName(path);
        return writeBytes(path, "<config/>") &&
               (!Player::asRoot() || ::chown(name.constData(), owner, owner) == 0) &&
               (!stale || ::utimensat(AT_FDCWD, name.constData(), old, 0) == 0);
    };
    const QString stale = prefix + QStringLiteral("Stale1");
    QStringList kept{prefix + QStringLiteral("Young1")};
    QVERIFY(make(stale, kNobody, true) && make(kept.first(), kNobody, false));
    if (Player::asRoot()) {
        kept << prefix + QStringLiteral("Theirs");
        QVERIFY(make(kept.last(), 0, true));
    }

    // WHEN the player changes a choice and closes the dialog
    const Run run = player.start(game, "click fullscreen\nescape\n");

    // THEN the choice is saved, the player's stale temporary is gone, and the others are there
    QVERIFY(run.ran);
    QCOMPARE(run.launcherLines, QStringList());
    QCOMPARE(valueIn(file, QStringLiteral("fullscreen")), QStringLiteral("0"));
    QVERIFY2(!QFile::exists(stale), qPrintable(stale + QStringLiteral(" was left")));
    for (const QString &path : std::as_const(kept))
        QVERIFY2(QFile::exists(path), qPrintable(path + QStringLiteral(" was removed")));
}

void TestPlayerSave::fileSwappedWhileOpenIsLeftAlone_data()
{
    // What someone else who may write the game's folder does while the dialog is open.
    QTest::addColumn<QString>("swap");
    // Whether the save goes to the player's copy: the game's folder is then read-only to
    // the player, and the copy's path is swapped instead.
    QTest::addColumn<bool>("copy");
    // Whether the save goes to what is there then: a file in its place, but no new link.
    QTest::addColumn<bool>("saved");
    QTest::newRow("config.xml made a link to the player's own file") << "link" << false << false;
    QTest::newRow("config.xml made a hard link to the player's own file")
        << "hard link" << false << true;
    QTest::newRow("config.xml replaced by another file") << "replace" << false << true;
    QTest::newRow("config.xml removed") << "remove" << false << false;
    QTest::newRow("the player's copy made a link to the player's own file")
        << "link" << true << false;
}

void TestPlayerSave::fileSwappedWhileOpenIsLeftAlone()
{
    QFETCH(QString, swap);
    QFETCH(bool, copy);
    QFETCH(bool, saved);

    // GIVEN a game in a folder others may write too (or, for the copy, one the player may
    // not write), and a file of the player's own that the player may write
    Player player;
    QVERIFY(player.isValid());
    const QString game = player.makeGame(QStringLiteral("game"), !copy, !copy);
    QVERIFY(!game.isEmpty());
    const QString configHome = player.home() + QStringLiteral("/.config");
    const QString theirs = player.home() + QStringLiteral("/.profile");
    const QByteArray profile = "PATH=$HOME/bin:$PATH\n";
    QVERIFY(writeBytes(theirs, profile));
    if (Player::asRoot())
        QCOMPARE(::chown(QFile::encodeName(theirs).constData(), kNobody, kNobody), 0);
    QString file = game + QStringLiteral("/config.xml");
    if (copy) {
        // The copy of an earlier start, which this start reads.
        QVERIFY(player.start(game, "click fullscreen\nescape\n").ran);
        file = copyOf(game, configHome);
        QVERIFY(QFileInfo(file).isFile());
    }
    const QString aside = file + QStringLiteral(".aside");
    const QByteArray before = readBytes(file);
    const QByteArray other = QByteArray(kSettings).replace("game.dat", "other.dat");

    // WHEN, while the dialog is open, that file is swapped for another, and the player then
    // changes a choice and presses Escape
    bool swapped = false;
    const auto swapIt = [&] {
        const QByteArray path = QFile::encodeName(file);
        const QByteArray to = QFile::encodeName(theirs);
        if (swap == QLatin1String("remove")) {
            swapped = ::unlink(path.constData()) == 0;
            return;
        }
        swapped = ::rename(path.constData(), QFile::encodeName(aside).constData()) == 0;
        if (swap == QLatin1String("link"))
            swapped = swapped && ::symlink(to.constData(), path.constData()) == 0;
        else if (swap == QLatin1String("hard link"))
            swapped = swapped && ::link(to.constData(), path.constData()) == 0;
        else
            swapped = swapped && writeBytes(file, other) && ::chmod(path.constData(), 0666) == 0;
    };
    const Run run = player.start(game, "click fullscreen\nescape\n", {}, swapIt);

    // THEN the launcher ends as usual: the choices went over a file put in config.xml's place,
    // with no word, and where a link came or the file went it says in one line that it saved
    // nothing
    QVERIFY(swapped);
    QVERIFY(run.ran);
    QCOMPARE(run.exitCode, 0);
    if (saved)
        QCOMPARE(run.launcherLines, QStringList());
    else
        QCOMPARE(run.launcherLines,
                 QStringList{QStringLiteral("gamestarter: the choices were not saved: %1: not the "
                                            "file that was read")
                                 .arg(copy ? game +
                                                 QStringLiteral("/config.xml: Permission "
                                                                "denied; ") +
                                                 file
                                           : file)});
    // AND the player's file and the file set aside are as they were
    QCOMPARE(readBytes(theirs), profile);
    if (swap != QLatin1String("remove"))
        QCOMPARE(readBytes(aside), before);
    if (saved) {
        QCOMPARE(readBytes(file), QByteArray(kSettings).replace("\"1\"", "\"0\""));
        QVERIFY(statOf(file).st_ino != statOf(theirs).st_ino);
    } else if (swap == QLatin1String("link"))
        QVERIFY(QFileInfo(file).isSymLink());
    else if (swap == QLatin1String("remove"))
        QVERIFY(!QFileInfo::exists(file));
    // AND no copy was made in place of config.xml
    if (!copy)
        QVERIFY(!QFileInfo::exists(copyOf(game, configHome)));
}

void TestPlayerSave::laterCloseWins()
{
    // GIVEN a game the player may write, and two of its dialogs open at once
    Player player;
    QVERIFY(player.isValid());
    const QString game = player.makeGame(QStringLiteral("game"), true, true);
    QVERIFY(!game.isEmpty());
    const QString file = game + QStringLiteral("/config.xml");

    // WHEN the one opened second turns full screen off and closes first, and then the first
    // closes with full screen still on
    Run second;
    const Run first = player.start(
        game, "escape\n", {}, [&] { second = player.start(game, "click fullscreen\nescape\n"); });

    // THEN both saved without a word, and the later close is what config.xml holds
    QVERIFY(first.ran && second.ran);
    QCOMPARE(second.launcherLines, QStringList());
    QCOMPARE(first.launcherLines, QStringList());
    QCOMPARE(valueIn(file, QStringLiteral("fullscreen")), QStringLiteral("1"));
    QCOMPARE(filesIn(game), QStringList{"config.xml"});
}

void TestPlayerSave::linkThereAtStartStillSaves()
{
    // GIVEN a game whose config.xml is a link, from the start, to a file in another folder
    Player player;
    QVERIFY(player.isValid());
    const QString game = player.makeGame(QStringLiteral("game"), true, true);
    const QString real = player.makeGame(QStringLiteral("real"), true, true);
    QVERIFY(!game.isEmpty() && !real.isEmpty());
    const QString file = game + QStringLiteral("/config.xml");
    QVERIFY(QFile::remove(file));
    QVERIFY(QFile::link(real + QStringLiteral("/config.xml"), file));

    // WHEN the player changes a choice and presses Escape
    const Run run = player.start(game, "click fullscreen\nescape\n");

    // THEN the link's target holds the choice, and the link is still a link
    QVERIFY(run.ran);
    QCOMPARE(run.launcherLines, QStringList());
    QCOMPARE(readBytes(real + QStringLiteral("/config.xml")),
             QByteArray(kSettings).replace("\"1\"", "\"0\""));
    QVERIFY(QFileInfo(file).isSymLink());
    QCOMPARE(filesIn(real), QStringList{"config.xml"});
}

void TestPlayerSave::playersOwnFileKeepsItsModeExactly_data()
{
    QTest::addColumn<uint>("mode");
    QTest::newRow("the player's alone") << 0600u;
    QTest::newRow("group-shared") << 0664u;
    QTest::newRow("set-user-id") << 04644u;
    QTest::newRow("set-group-id, the player's own group") << 02664u;
    QTest::newRow("sticky") << 01644u;
}

void TestPlayerSave::playersOwnFileKeepsItsModeExactly()
{
    QFETCH(uint, mode);
    // GIVEN a game in a folder the player may write, whose config.xml is the player's own
    // with that mode
    Player player;
    QVERIFY(player.isValid());
    const QString game = player.makeGame(QStringLiteral("game"), true, true);
    QVERIFY(!game.isEmpty());
    const QString file = game + QStringLiteral("/config.xml");
    const QByteArray path = QFile::encodeName(file);
    if (Player::asRoot())
        QCOMPARE(::chown(path.constData(), kNobody, kNobody), 0);
    QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
    const struct stat before = statOf(file);

    // WHEN the player, no root, turns full screen off and presses Escape
    const Run run = player.start(game, "click fullscreen\nescape\n");

    // THEN the new file holds the choice, with the old one's owner and mode, special bits
    // and all
    QVERIFY(run.ran);
    QCOMPARE(run.launcherLines, QStringList());
    QCOMPARE(readBytes(file), QByteArray(kSettings).replace("\"1\"", "\"0\""));
    const struct stat after = statOf(file);
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode & 07777, mode_t(mode));
    QCOMPARE(filesIn(game), QStringList{"config.xml"});
}

QTEST_GUILESS_MAIN(TestPlayerSave)
#include "tst_playersave.moc"

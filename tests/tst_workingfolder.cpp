// A launcher with a config.xml beside it works in its own folder, wherever it was started
// from; one without works in the folder it was started in.
#include "app/workingfolder.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

// Checks the choice of working folder at two levels. The choice rows hand chooseWorkingFolder
// plain strings and a flag and compare the folder it returns, creating no files themselves. The
// launcherProcess rows run a helper program in a temporary folder tree and compare the folder it
// prints on standard output. Each test takes its rows from the function of the same name ending in
// _data, so column names and types there must match the QFETCH lines.
class TestWorkingFolder : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void launcherProcess_data();
    void launcherProcess();
};

void TestWorkingFolder::choice_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<bool>("executableHasConfig");
    QTest::addColumn<QString>("chosen");

    const QString home = QStringLiteral("/home/player");
    const QString game = QStringLiteral("/opt/game");
    QTest::newRow("double-click from the home folder") << home << game << true << game;
    QTest::newRow("double-click from /") << "/" << game << true << game;
    QTest::newRow("started in the game's folder") << game << game << true << game;
    QTest::newRow("none beside the launcher: the working folder") << home << game << false << home;
    QTest::newRow("launcher's folder unknown") << home << "" << false << home;
    QTest::newRow("working folder gone, launcher's folder with one") << "" << game << true << game;
}

void TestWorkingFolder::choice()
{
    QFETCH(QString, current);
    QFETCH(QString, executable);
    QFETCH(bool, executableHasConfig);
    QFETCH(QString, chosen);
    // The row supplies the flag for a config.xml beside the executable, so /opt/game need not
    // exist on the test machine.
    const std::string folder =
        chooseWorkingFolder(current.toStdString(), {executable.toStdString(), executableHasConfig});
    QCOMPARE(QString::fromStdString(folder), chosen);
}

void TestWorkingFolder::launcherProcess_data()
{
    QTest::addColumn<bool>("gameHasConfig");
    QTest::addColumn<bool>("startHasConfig");
    QTest::addColumn<bool>("throughSymlink");
    QTest::addColumn<bool>("inGame");

    QTest::newRow("from another folder, config.xml beside the launcher")
        << true << false << false << true;
    // The link sits in the start folder and config.xml only beside the link's target, so this row
    // passes only if the helper ends up in the target's folder.
    QTest::newRow("through a symlink to the launcher") << true << false << true << true;
    QTest::newRow("from a folder with another program's config.xml")
        << true << true << false << true;
    QTest::newRow("from a folder with its own config.xml, none beside the launcher")
        << false << true << false << false;
    QTest::newRow("no config.xml beside the launcher") << false << false << false << false;
}

void TestWorkingFolder::launcherProcess()
{
    QFETCH(bool, gameHasConfig);
    QFETCH(bool, startHasConfig);
    QFETCH(bool, throughSymlink);
    QFETCH(bool, inGame);

    // GIVEN the launcher's first step copied into a game's folder, and another folder to
    // start it from
    TempWorkDir dir;
    QVERIFY(QDir().mkpath(QStringLiteral("game")) && QDir().mkpath(QStringLiteral("start")));
    // The path is made canonical because the temporary folder may itself lie behind a symlink, and
    // the comparison at the end is of plain text. canonicalPath() gives an empty string for a
    // missing folder, so the folders are created first.
    const QString game = QDir(dir.filePath(QStringLiteral("game"))).canonicalPath();
    const QString start = QDir(dir.filePath(QStringLiteral("start"))).canonicalPath();
    const QString program = game + QStringLiteral("/launcher");
    // A copy, not a link, makes the game folder the program's real location; QFile::copy carries
    // over the permissions, so the copy can be executed.
    QVERIFY(QFile::copy(helperPath(QStringLiteral("workingfolderhelper")), program));
    const QByteArray settings = "<config/>";
    if (gameHasConfig)
        QVERIFY(writeBytes(game + QStringLiteral("/config.xml"), settings));
    if (startHasConfig)
        QVERIFY(writeBytes(start + QStringLiteral("/config.xml"), settings));
    QString started = program;
    if (throughSymlink) {
        started = start + QStringLiteral("/launcher");
        QVERIFY(QFile::link(program, started));
    }

    // WHEN it is started by its full path from the other folder
    QProcess process;
    // This sets the child's folder only; the test process stays where it is.
    process.setWorkingDirectory(start);
    process.start(started, {});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);

    // THEN it works in the game's folder exactly when that one has a config.xml
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed(),
             inGame ? game : start);
}

QTEST_GUILESS_MAIN(TestWorkingFolder)
#include "tst_workingfolder.moc"

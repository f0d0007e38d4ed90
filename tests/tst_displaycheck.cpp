// Without a display the launcher says so in one line and ends, leaving config.xml alone.
#include "app/displaycheck.h"
#include "testsupport.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QTest>

class TestDisplayCheck : public QObject
{
    Q_OBJECT

private slots:
    void decision_data();
    void decision();
    void launcherWithoutDisplayEndsWithOneLine();
    void pluginFolderBeforeTheApplication_data();
    void pluginFolderBeforeTheApplication();
};

void TestDisplayCheck::decision_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<bool>("plugin");
    QTest::addColumn<QString>("message");

    const QString none = QStringLiteral("gamestarter: no display to open the dialog on");
    const QString noPlugin =
        none + QStringLiteral(" (there is a Wayland display, but Qt's Wayland platform plugin is "
                              "not installed: install the package qt6-wayland)");
    QTest::newRow("nothing") << ""
                             << ""
                             << "" << false << none;
    QTest::newRow("nothing, plugin installed") << ""
                                               << ""
                                               << "" << true << none;
    QTest::newRow("x11") << ""
                         << ":0"
                         << "" << false << "";
    QTest::newRow("x11 and wayland, no plugin") << ""
                                                << ":0"
                                                << "wayland-0" << false << "";
    QTest::newRow("wayland with plugin") << ""
                                         << ""
                                         << "wayland-0" << true << "";
    QTest::newRow("wayland without plugin") << ""
                                            << ""
                                            << "wayland-0" << false << noPlugin;
    QTest::newRow("platform offscreen, nothing else") << "offscreen"
                                                      << ""
                                                      << "" << false << "";
    QTest::newRow("platform xcb, no display: Qt decides") << "xcb"
                                                          << ""
                                                          << "" << false << "";
    QTest::newRow("platform wayland, no plugin: Qt decides") << "wayland"
                                                             << ""
                                                             << "wayland-0" << false << "";
}

void TestDisplayCheck::decision()
{
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(bool, plugin);
    QFETCH(QString, message);
    QCOMPARE(missingDisplayMessage({platform, display, wayland, plugin}), message);
}

void TestDisplayCheck::launcherWithoutDisplayEndsWithOneLine()
{
    // GIVEN a game's folder with a config.xml, and an environment with no display at all
    TempWorkDir dir;
    const QByteArray settings = "<config><fullscreen value=\"1\"/></config>";
    QVERIFY(writeBytes(QStringLiteral("config.xml"), settings));
    const QDateTime written = QFileInfo(QStringLiteral("config.xml")).lastModified();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));

    // WHEN the launcher starts there
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.setWorkingDirectory(dir.path());
    launcher.start(QStringLiteral(GAMESTARTER_BINARY), {});
    QVERIFY(launcher.waitForFinished(30000));

    // THEN it ends with status 1 and one line on stderr, and config.xml is as it was
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 1);
    QCOMPARE(launcher.readAllStandardError(),
             QByteArray("gamestarter: no display to open the dialog on\n"));
    QCOMPARE(readBytes(QStringLiteral("config.xml")), settings);
    QCOMPARE(QFileInfo(QStringLiteral("config.xml")).lastModified(), written);
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"config.xml"});
}

void TestDisplayCheck::pluginFolderBeforeTheApplication_data()
{
    QTest::addColumn<QByteArray>("qtConf");
    QTest::addColumn<QByteArray>("qt6Conf");
    QTest::addColumn<QString>("plugins"); // relative to the program's folder; empty: Qt's own

    QFile bundled(QStringLiteral(GAMESTARTER_DEMO_DIR "/../packaging/bundle/qt.conf"));
    QVERIFY(bundled.open(QIODevice::ReadOnly));
    QTest::newRow("no qt.conf: the folder Qt was built with")
        << QByteArray() << QByteArray() << QString();
    QTest::newRow("the portable folder's qt.conf")
        << bundled.readAll() << QByteArray() << "gamestarter-runtime/plugins";
    QTest::newRow("a prefix alone")
        << QByteArray("[Paths]\nPrefix=runtime\n") << QByteArray() << "runtime/plugins";
    QTest::newRow("plugins alone")
        << QByteArray("[Paths]\nPlugins=qtplugins\n") << QByteArray() << "qtplugins";
    QTest::newRow("no [Paths]: the folder Qt was built with")
        << QByteArray("[Platforms]\nWindowsArguments=dpiawareness=0\n") << QByteArray()
        << QString();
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
    const QString folder = QDir(dir.path()).canonicalPath();
    const QString program = folder + QStringLiteral("/program");
    QVERIFY(QFile::copy(helperPath(QStringLiteral("pluginfolderhelper")), program));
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
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], lines[1]);
    QCOMPARE(lines[1], plugins.isEmpty() ? QLibraryInfo::path(QLibraryInfo::PluginsPath)
                                         : folder + QLatin1Char('/') + plugins);
}

QTEST_GUILESS_MAIN(TestDisplayCheck)
#include "tst_displaycheck.moc"

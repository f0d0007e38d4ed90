// The portable folder's launcher: the desktop's font from GTK's settings.ini, and plugins from
// the folder only, whatever the player's environment names.
#include "app/portablefolder.h"
#include "testsupport.h"

#include <QDir>
#include <QLibraryInfo>
#include <QProcess>
#include <QTest>

namespace {

// The environment variable name set to value for the object's lifetime; an empty value unsets.
class Variable
{
public:
    // The initialiser reads the old value before the body changes anything. The object keeps the
    // pointer it is given, not a copy of the text, so name has to outlive it; the callers here
    // pass string literals.
    Variable(const char *name, const QByteArray &value) : name(name), previous(qgetenv(name))
    {
        // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
        // this flag tells the two apart. It has to be read before the next line changes the
        // environment.
        had = qEnvironmentVariableIsSet(name);
        value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
    }
    // Objects in one scope are destroyed in reverse order, so two of them on the same variable
    // would still end with the first value.
    ~Variable() { had ? qputenv(name, previous) : qunsetenv(name); }
    // A copy would put the old value back a second time, possibly while the first object still
    // needs its own.
    Variable(const Variable &) = delete;
    Variable &operator=(const Variable &) = delete;

private:
    const char *name;
    QByteArray previous;
    bool had = false;
};

} // namespace

class TestPortableFolder : public QObject
{
    Q_OBJECT

private slots:
    void fontFromPango_data();
    void fontFromPango();
    void desktopFontFromSettingsIni_data();
    void desktopFontFromSettingsIni();
    void pluginsComeFromTheFolderOnly();
};

void TestPortableFolder::fontFromPango_data()
{
    QTest::addColumn<QString>("description");
    // This column does double duty: when it is empty the test expects no font at all, and the
    // remaining columns of that row are not compared.
    QTest::addColumn<QString>("family"); // empty: no font
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::newRow("family and size") << "Cantarell 11"
                                     << "Cantarell" << 11.0 << false << false;
    QTest::newRow("family of two words") << "DejaVu Sans 13"
                                         << "DejaVu Sans" << 13.0 << false << false;
    // The last word is the size. The style words before it leave the family name and become flags,
    // so "Noto Sans" remains with bold and italic both true.
    QTest::newRow("style words") << "Noto Sans Bold Italic 10.5"
                                 << "Noto Sans" << 10.5 << true << true;
    // "Regular" also leaves the family name, but sets no flag.
    QTest::newRow("regular") << "Ubuntu Regular 12"
                             << "Ubuntu" << 12.0 << false << false;
    // The family ends at the first comma, while the size is still taken from the end of the whole
    // text: "Cantarell" and 9.
    QTest::newRow("a list of families: the first") << "Cantarell, Noto Sans, 9"
                                                   << "Cantarell" << 9.0 << false << false;
    QTest::newRow("blanks around") << "  Sans   14 "
                                   << "Sans" << 14.0 << false << false;
    // A family alone is not enough: without a size there is no font, rather than one with a
    // default size.
    QTest::newRow("no size") << "Cantarell"
                             << "" << 0.0 << false << false;
    // "Bold" counts as a style word even in first place, which leaves no family and so no font.
    QTest::newRow("no family") << "Bold 12"
                               << "" << 0.0 << false << false;
    QTest::newRow("empty") << ""
                           << "" << 0.0 << false << false;
    QTest::newRow("size zero") << "Sans 0"
                               << "" << 0.0 << false << false;
}

void TestPortableFolder::fontFromPango()
{
    QFETCH(QString, description);
    QFETCH(QString, family);
    QFETCH(double, points);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    // The leading colons are needed because the test slot of the same name hides the free function
    // inside this class.
    const std::optional<QFont> font = ::fontFromPango(description);
    QCOMPARE(font.has_value(), !family.isEmpty());
    if (!font)
        return;
    QCOMPARE(font->family(), family);
    QCOMPARE(font->pointSizeF(), points);
    QCOMPARE(font->bold(), bold);
    QCOMPARE(font->italic(), italic);
}

void TestPortableFolder::desktopFontFromSettingsIni_data()
{
    QTest::addColumn<QByteArray>("user");   // the user's settings.ini; empty: none
    QTest::addColumn<QByteArray>("system"); // the one in XDG_CONFIG_DIRS; empty: none
    QTest::addColumn<QString>("font");      // "FAMILY POINTS"; empty: none
    const QByteArray cantarell = "[Settings]\ngtk-font-name=Cantarell 11\n";
    QTest::newRow("the user's") << cantarell << QByteArray() << "Cantarell 11";
    // The family ends in a comma and two blanks stand before the size; neither may end up in the
    // family name.
    QTest::newRow("as KDE writes it")
        << QByteArray("[Settings]\ngtk-application-prefer-dark-theme=false\n"
                      "gtk-font-name=Noto Sans,  10\ngtk-theme-name=Breeze\n")
        << QByteArray() << "Noto Sans 10";
    QTest::newRow("blanks around the sign")
        << QByteArray("[Settings]\ngtk-font-name = DejaVu Sans 13\n") << QByteArray()
        << "DejaVu Sans 13";
    QTest::newRow("the system's") << QByteArray() << cantarell << "Cantarell 11";
    QTest::newRow("the user's before the system's")
        << QByteArray("[Settings]\ngtk-font-name=Sans 14\n") << cantarell << "Sans 14";
    // The search goes on when a file exists but names no font, not only when the file is missing.
    QTest::newRow("the user's without a font: the system's")
        << QByteArray("[Settings]\ngtk-theme-name=Adwaita\n") << cantarell << "Cantarell 11";
    QTest::newRow("in another group")
        << QByteArray("[Other]\ngtk-font-name=Sans 14\n") << QByteArray() << "";
    // The length is given because the text starts with a null byte. Without it the array would be
    // empty, and the test would write no file.
    QTest::newRow("not an ini file") << QByteArray("\x00\xff garbage", 10) << QByteArray() << "";
    QTest::newRow("none at all") << QByteArray() << QByteArray() << "";
}

void TestPortableFolder::desktopFontFromSettingsIni()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, system);
    QFETCH(QString, font);
    // The two variables set below cannot redirect this fixed path, so its font could turn up in
    // the rows that expect none.
    if (QFile::exists(QStringLiteral("/etc/gtk-3.0/settings.ini")))
        QSKIP("this machine has a settings.ini of its own");

    // GIVEN the user's and the system's configuration folders with these settings.ini files
    TempWorkDir dir;
    for (const auto &[folder, bytes] : {std::pair{"user", user}, std::pair{"system", system}}) {
        QVERIFY(QDir().mkpath(QStringLiteral("%1/gtk-3.0").arg(folder)));
        if (!bytes.isEmpty())
            QVERIFY(writeBytes(QStringLiteral("%1/gtk-3.0/settings.ini").arg(folder), bytes));
    }
    // Both variables are set in every row, even where a folder holds no file, so that the tester's
    // own configuration stays out. They need names: an unnamed temporary would restore the
    // environment at the end of its statement.
    const Variable home("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("user")).toLocal8Bit());
    const Variable dirs("XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("system")).toLocal8Bit());

    // WHEN the launcher looks for the desktop's font THEN it finds the one the first file names
    const std::optional<QFont> found = desktopFont();
    // The size is printed in its shortest form, so 11.0 becomes "11" and matches the table.
    QCOMPARE(found ? QStringLiteral("%1 %2").arg(found->family()).arg(found->pointSizeF())
                   : QString(),
             font);
}

void TestPortableFolder::pluginsComeFromTheFolderOnly()
{
    // GIVEN copies of Qt's offscreen platform in the two folders that the player's environment
    // names for plugins, and a desktop font at 13 pt
    TempWorkDir dir;
    const QString platform = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                             QStringLiteral("/platforms/libqoffscreen.so");
    QVERIFY(QDir().mkpath(QStringLiteral("plugins/platforms")) &&
            QDir().mkpath(QStringLiteral("platforms")) && QDir().mkpath(QStringLiteral("gtk-3.0")));
    // These are real, loadable plugins. With empty folders the test would pass even if Qt searched
    // them.
    QVERIFY(QFile::copy(platform, QStringLiteral("plugins/platforms/libqoffscreen.so")));
    QVERIFY(QFile::copy(platform, QStringLiteral("platforms/libqoffscreen.so")));
    QVERIFY(writeBytes(QStringLiteral("gtk-3.0/settings.ini"),
                       "[Settings]\ngtk-font-name=DejaVu Sans 13\n"));
    // The changes go into a copy meant for the child process; this process keeps its own
    // environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString pluginPath = dir.filePath(QStringLiteral("plugins"));
    const QString platformPath = dir.filePath(QStringLiteral("platforms"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), pluginPath);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"), platformPath);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());

    // WHEN the portable launcher starts its application object
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(helperPath(QStringLiteral("portablehelper")), {});
    // This is false on a timeout and also when the helper could not start, so the exit code is
    // read only after a real end.
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());

    // THEN its platform is Qt's own, Qt looks in neither folder, the programs it starts get the
    // variables as they were, and its font is the desktop's
    QVERIFY2(output.contains(QStringLiteral("platform: ") + platform + u'\n'), qPrintable(output));
    // No line end is added here, so the text matches any plugin folder that lies inside the
    // temporary one, not just the two named above.
    QVERIFY2(!output.contains(QStringLiteral("plugin folder: ") + dir.path()), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("QT_PLUGIN_PATH=") + pluginPath + u'\n'),
             qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH=") + platformPath + u'\n'),
             qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("font: DejaVu Sans 13\n")), qPrintable(output));
}

// No GUI application is needed in this process: fonts are only read as values, and the platform
// plugin loads in the helper.
QTEST_GUILESS_MAIN(TestPortableFolder)
#include "tst_portablefolder.moc"

// Qt's -name NAME names the window, so that a game's own desktop entry owns it: the WM_CLASS
// on X11 and the app id on Wayland.
#include "app/windowname.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <vector>

// Two levels of check on the window name: windowNameArgument() is called directly on hand-built
// argument lists, and the launcher binary is run on a private Xvfb server where xdotool reads back
// its WM_CLASS. The second needs a fixed order: the server must report its display number before
// the launcher can be pointed at it, and config.xml must be in the working directory before the
// launcher starts. Each process is stopped by a scope guard, since a failed check returns from the
// method at once.
class TestWindowName : public QObject
{
    Q_OBJECT

private slots:
    void argument_data();
    void argument();
    void x11WindowClass_data();
    void x11WindowClass();
};

void TestWindowName::argument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("name");
    QTest::newRow("none") << QStringList{} << QString();
    QTest::newRow("single-dash") << QStringList{"-name", "mygame"} << QStringLiteral("mygame");
    QTest::newRow("double-dash") << QStringList{"--name", "mygame"} << QStringLiteral("mygame");
    QTest::newRow("among-other-qt-options")
        << QStringList{"-platform", "xcb", "-name", "mygame", "-reverse"}
        << QStringLiteral("mygame");
    // With "-name a -name b" the scan may not stop at the first match: the result is "b".
    QTest::newRow("last-one-counts")
        << QStringList{"-name", "a", "-name", "b"} << QStringLiteral("b");
    QTest::newRow("no-value-at-the-end") << QStringList{"-name"} << QString();
    // "-platform" consumes the argument after it, so this "-name" is a value and no name is set.
    QTest::newRow("a-value-named-name-is-no-option")
        << QStringList{"-platform", "-name"} << QString();
    QTest::newRow("name=value-is-not-qt's-form") << QStringList{"-name=mygame"} << QString();
}

void TestWindowName::argument()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, name);
    std::vector<QByteArray> bytes{"gamestarter"};
    for (const QString &argument : std::as_const(arguments))
        bytes.push_back(argument.toLocal8Bit());
    // argv only borrows pointers into bytes, which must stay alive and unchanged until the call
    // returns. No null pointer closes the list, so the count is its only bound: the lone "-name"
    // row gives a count of 2.
    std::vector<const char *> argv;
    for (const QByteArray &argument : bytes)
        argv.push_back(argument.constData());
    QCOMPARE(windowNameArgument(int(argv.size()), argv.data()), name);
}

void TestWindowName::x11WindowClass_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QString>("windowClass");
    QTest::newRow("the-launcher's-own")
        << QStringList{} << QStringLiteral("gamestarter") << QStringLiteral("Gamestarter");
    // Given a name, both parts of WM_CLASS must follow it, not the instance alone.
    QTest::newRow("a-game's-entry")
        << QStringList{"-name", "mygame"} << QStringLiteral("mygame") << QStringLiteral("mygame");
}

void TestWindowName::x11WindowClass()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, instance);
    QFETCH(QString, windowClass);

    // GIVEN an X server of the test's own and the demo game's folder
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(), "no Xvfb");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "no xdotool");
    QProcess server;
    // With -displayfd 1 the server picks a free display itself and writes its number to standard
    // output, so parallel runs don't clash.
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(server.waitForStarted());
    const auto stopServer = qScopeGuard([&server] {
        server.terminate();
        server.waitForFinished();
    });
    // The number arrives once the server is ready for clients; a line "99" becomes display ":99".
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 20000);
    const QString display = u':' + QString::fromLatin1(server.readLine().trimmed());
    TempWorkDir dir;
    QVERIFY(QFile::copy(QStringLiteral(GAMESTARTER_DEMO_DIR "/config.xml"),
                        QStringLiteral("config.xml")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    // WHEN the launcher opens its dialog there
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.start(QStringLiteral(GAMESTARTER_BINARY), arguments);
    QVERIFY(launcher.waitForStarted());
    // Guards run in reverse order, so the launcher is gone before its X server is stopped.
    const auto stopLauncher = qScopeGuard([&launcher] {
        launcher.kill();
        launcher.waitForFinished();
    });

    // THEN its window has that instance and class in WM_CLASS
    const auto windowsWith = [&environment](const QString &option, const QString &value) {
        QProcess search;
        search.setProcessEnvironment(environment);
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                 option, u'^' + value + u'$'});
        if (!search.waitForFinished(20000))
            search.kill();
        return QString::fromLatin1(search.readAllStandardOutput()).trimmed();
    };
    const QString byInstance = windowsWith(QStringLiteral("--classname"), instance);
    QVERIFY2(!byInstance.isEmpty(), qPrintable(launcher.readAllStandardError()));
    // Equal window ids prove that one and the same window carries both the instance and the class.
    QCOMPARE(windowsWith(QStringLiteral("--class"), windowClass), byInstance);
}

QTEST_MAIN(TestWindowName)
#include "tst_windowname.moc"

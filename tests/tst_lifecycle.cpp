// The launcher's life: construction order, the ways to close it, and when config.xml is
// read and written.
#include "app/gamestarter.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

const QByteArray kSettings = "<config>\n"
                             " <resolution value=\"0\"><item x=\"800\" y=\"600\"/></resolution>\n"
                             " <fullscreen value=\"0\"/>\n"
                             " <stereo_mode value=\"\"/>\n"
                             "</config>\n";

// Counts the times a file of the given name in a folder is replaced or written and closed.
class WriteCounter
{
public:
    explicit WriteCounter(const QString &folder) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(fd, QFile::encodeName(folder).constData(),
                          IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE);
    }
    ~WriteCounter() { close(fd); }
    WriteCounter(const WriteCounter &) = delete;
    WriteCounter &operator=(const WriteCounter &) = delete;

    bool isValid() const { return fd >= 0; }
    int writesOf(const char *name)
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            for (char *p = buffer; p < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                if (event->len > 0 && qstrcmp(event->name, name) == 0 &&
                    (event->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)))
                    ++count;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int fd;
    int count = 0;
};

enum class CloseWay
{
    Reject,
    Escape,
    Close,
};

} // namespace

class TestLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void everyCloseEndsTheLoopAndSavesOnce_data();
    void everyCloseEndsTheLoopAndSavesOnce();
    void missingFileShowsBothMessagesAndIsNotCreated();
    void malformedFileShowsOneMessageAndIsKept();
    void depthFollowsLoadedFullscreenBeforeShow();
    void metaObject();
    void signalWhileRunningSavesNothing_data();
    void signalWhileRunningSavesNothing();
    void applicationNamesTheInstalledDesktopEntry();
};

void TestLifecycle::everyCloseEndsTheLoopAndSavesOnce_data()
{
    QTest::addColumn<CloseWay>("way");
    QTest::newRow("reject") << CloseWay::Reject;
    QTest::newRow("escape-key") << CloseWay::Escape;
    QTest::newRow("close") << CloseWay::Close;
}

void TestLifecycle::everyCloseEndsTheLoopAndSavesOnce()
{
    QFETCH(CloseWay, way);

    // GIVEN a launcher shown on a settings file, the user having checked full screen
    TempWorkDir dir;
    QVERIFY(writeBytes(settings::kSettingsFileName, kSettings));
    WriteCounter writes(dir.path());
    QVERIFY(writes.isValid());
    auto *dialog = new GameStarter(nullptr, fakeQuery(quietReport()));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const QMetaObject::Connection quit =
        QObject::connect(qApp, &QApplication::lastWindowClosed, qApp, &QApplication::quit);
    dialog->findChild<QCheckBox *>(QStringLiteral("fullscreen"))->click();

    // WHEN it is closed while the event loop runs
    QTimer::singleShot(0, dialog, [dialog, way] {
        switch (way) {
        case CloseWay::Reject:
            dialog->reject();
            break;
        case CloseWay::Escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case CloseWay::Close:
            dialog->close();
            break;
        }
    });
    const int result = QApplication::exec();
    QObject::disconnect(quit);

    // THEN the loop ends with 0, hidden, and nothing is written until the dialog is destroyed
    QCOMPARE(result, 0);
    QVERIFY(dialog->isHidden());
    QCOMPARE(writes.writesOf("config.xml"), 0);
    QCOMPARE(readBytes(settings::kSettingsFileName), kSettings);
    delete dialog;
    QCOMPARE(writes.writesOf("config.xml"), 1);
    QVERIFY(readBytes(settings::kSettingsFileName).contains("<fullscreen value=\"1\"/>"));
}

void TestLifecycle::missingFileShowsBothMessagesAndIsNotCreated()
{
    // GIVEN no config.xml
    TempWorkDir dir;
    MessageBoxCloser boxes;

    // WHEN the launcher is built, shown and closed
    auto dialog = std::make_unique<GameStarter>(nullptr, fakeQuery(quietReport()));

    // THEN both messages came, in order, titled "Starter", before the dialog was visible
    QCOMPARE(boxes.texts(),
             (QStringList{"can't open config.xml", "can't load object DOM config.xml"}));
    for (const MessageBoxCloser::Seen &seen : boxes.seen) {
        QCOMPARE(seen.title, QStringLiteral("Starter"));
        QCOMPARE(seen.buttonCount, 1);
        QVERIFY(!seen.hasDefaultButton);
        QVERIFY(seen.parentIsDialog);
        QVERIFY(!seen.parentVisible);
    }
    // AND the dialog still opens, on empty settings
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("resolution"))->count(), 0);
    dialog->close();
    dialog.reset();
    // AND no file appears at exit
    QVERIFY(!QFile::exists(settings::kSettingsFileName));
    QVERIFY(noModalLeftOpen());
}

void TestLifecycle::malformedFileShowsOneMessageAndIsKept()
{
    // GIVEN a config.xml cut off in the middle
    TempWorkDir dir;
    const QByteArray broken = "<config><fullscreen value=\"1\"/><resolution value=\"0\"><item x=";
    QVERIFY(writeBytes(settings::kSettingsFileName, broken));
    MessageBoxCloser boxes;

    // WHEN the launcher runs and the user changes a choice before closing it
    auto dialog = std::make_unique<GameStarter>(nullptr, fakeQuery(quietReport()));
    QCOMPARE(boxes.texts(), QStringList{"can't load object DOM config.xml"});
    // The run works with what was read before the fault.
    QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("fullscreen"))->isChecked());
    dialog->show();
    dialog->findChild<QCheckBox *>(QStringLiteral("keep_console"))->click();
    dialog->close();
    dialog.reset();

    // THEN the user's file is left byte for byte as it was
    QCOMPARE(readBytes(settings::kSettingsFileName), broken);
    QVERIFY(noModalLeftOpen());
}

void TestLifecycle::depthFollowsLoadedFullscreenBeforeShow()
{
    TempWorkDir dir;
    QVERIFY(writeBytes(settings::kSettingsFileName, kSettings));
    GameStarter dialog(nullptr, fakeQuery(quietReport()));
    // Nobody clicked, yet the depth choice already follows the stored "0".
    QVERIFY(!dialog.findChild<QComboBox *>(QStringLiteral("depth"))->isEnabled());
    QVERIFY(!dialog.isVisible());
}

void TestLifecycle::metaObject()
{
    TempWorkDir dir;
    QVERIFY(writeBytes(settings::kSettingsFileName, kSettings));
    GameStarter dialog(nullptr, fakeQuery(quietReport()));
    const QMetaObject *meta = dialog.metaObject();
    QCOMPARE(meta->className(), "GameStarter");
    QCOMPARE(meta->superClass(), &QDialog::staticMetaObject);
    QCOMPARE(meta->methodCount() - meta->methodOffset(), 3);
    const char *const expected[] = {"on_moreOptions_clicked()", "on_go_clicked()",
                                    "on_fullscreen_clicked()"};
    for (int i = 0; i < 3; ++i) {
        const QMetaMethod method = meta->method(meta->methodOffset() + i);
        QCOMPARE(method.methodSignature(), QByteArray(expected[i]));
        QCOMPARE(method.access(), QMetaMethod::Private);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
    }
    QCOMPARE(meta->propertyCount(), meta->propertyOffset());
    QCOMPARE(dialog.qt_metacast("GameStarter"), static_cast<void *>(&dialog));
    QCOMPARE(dialog.qt_metacast("QDialog"), static_cast<void *>(static_cast<QDialog *>(&dialog)));
    QCOMPARE(dialog.qt_metacast(nullptr), nullptr);
    QCOMPARE(dialog.qt_metacast("QPushButton"), nullptr);
}

void TestLifecycle::signalWhileRunningSavesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestLifecycle::signalWhileRunningSavesNothing()
{
    QFETCH(int, signal);

    // GIVEN a launcher process whose event loop runs, after the real SDL probe
    TempWorkDir dir;
    QVERIFY(writeBytes(settings::kSettingsFileName, kSettings));
    QProcess launcher;
    launcher.start(helperPath(QStringLiteral("runninghelper")));
    QVERIFY(launcher.waitForStarted());
    QByteArray output; // QTRY evaluates its condition again after success
    QTRY_VERIFY_WITH_TIMEOUT((output += launcher.readAllStandardOutput()).contains("running"),
                             20000);

    // WHEN it gets the signal
    QCOMPARE(::kill(pid_t(launcher.processId()), signal), 0);

    // THEN it ends at once, by the signal, and writes nothing
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitStatus(), QProcess::CrashExit);
    QCOMPARE(readBytes(settings::kSettingsFileName), kSettings);
}

void TestLifecycle::applicationNamesTheInstalledDesktopEntry()
{
    // GIVEN the launcher running as main starts it
    TempWorkDir dir;
    QVERIFY(writeBytes(settings::kSettingsFileName, kSettings));
    QProcess launcher;
    launcher.start(helperPath(QStringLiteral("runninghelper")));
    QVERIFY(launcher.waitForStarted());

    // THEN its desktop file name is the id of the installed entry, so a taskbar can tie the
    // window to that entry and its icon
    const QByteArray expected = "desktop file name: " GAMESTARTER_APP_ID "\n";
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += launcher.readAllStandardOutput()).contains(expected),
                             20000);
    launcher.kill();
    QVERIFY(launcher.waitForFinished(10000));
}

QTEST_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"

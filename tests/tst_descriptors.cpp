// Descriptors the launcher was started with never reach the probe's helper or the player.
#include "app/inheriteddescriptors.h"
#include "settings/settingsdocument.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool closesOnExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

QStringList recordedDescriptors(const QString &path)
{
    return QString::fromLatin1(readBytes(path)).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestDescriptors : public QObject
{
    Q_OBJECT
private slots:
    void everyDescriptorFromThreeUpClosesOnExec();
    void noInheritedDescriptorReachesTheProbeOrThePlayer();
};

void TestDescriptors::everyDescriptorFromThreeUpClosesOnExec()
{
    // GIVEN descriptors left open without close-on-exec, low and high, and the standard three
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    const int high = ::dup2(ends[0], 900);
    QCOMPARE(high, 900);
    const bool standardBefore[] = {closesOnExec(0), closesOnExec(1), closesOnExec(2)};
    QVERIFY(!closesOnExec(ends[0]) && !closesOnExec(ends[1]) && !closesOnExec(high));

    // WHEN the launcher marks them
    keepInheritedDescriptorsFromChildren();

    // THEN each of them closes on exec, and the standard three are as they were
    QVERIFY(closesOnExec(ends[0]));
    QVERIFY(closesOnExec(ends[1]));
    QVERIFY(closesOnExec(high));
    QCOMPARE(closesOnExec(0), standardBefore[0]);
    QCOMPARE(closesOnExec(1), standardBefore[1]);
    QCOMPARE(closesOnExec(2), standardBefore[2]);
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(high);
}

void TestDescriptors::noInheritedDescriptorReachesTheProbeOrThePlayer()
{
    // GIVEN a launcher started with descriptors 7 to 9 open, as a careless parent leaves them,
    // and a stand-in player that lists the descriptors it gets
    TempWorkDir dir;
    QVERIFY(QFile::copy(QStringLiteral(GAMESTARTER_DEMO_DIR "/config.xml"),
                        settings::kSettingsFileName));
    QVERIFY(QDir().mkdir(QStringLiteral("bin")));
    QVERIFY(
        QFile::copy(helperPath(QStringLiteral("recordfds")), QStringLiteral("bin/zandrelplayer")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       dir.filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin"));
    environment.insert(QStringLiteral("GAMESTARTER_PROBE_FDS"), dir.filePath("probe.fds"));
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    // (opened by a shell, so that none of QProcess's own descriptors is taken over)
    launcher.start(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("exec \"$0\" 7</dev/null 8</dev/null 9</dev/null"),
                    helperPath(QStringLiteral("runninghelper"))});
    QVERIFY(launcher.waitForStarted());
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += launcher.readAllStandardOutput()).contains("running"),
                             20000);

    // WHEN the player presses "Go !!"
    launcher.write("click go\n");

    // THEN neither the probe's helper nor the player holds any of them
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("fds.rec")), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(launcher.state(), QProcess::NotRunning, 10000);
    const QStringList probe = recordedDescriptors(dir.filePath("probe.fds"));
    const QStringList player = recordedDescriptors(QStringLiteral("fds.rec"));
    QVERIFY2(probe.contains(QStringLiteral("0")), qPrintable(probe.join(u' ')));
    QVERIFY2(player.contains(QStringLiteral("0")), qPrintable(player.join(u' ')));
    for (const QString &fd : {QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")}) {
        QVERIFY2(!probe.contains(fd), qPrintable(probe.join(u' ')));
        QVERIFY2(!player.contains(fd), qPrintable(player.join(u' ')));
    }
}

QTEST_MAIN(TestDescriptors)
#include "tst_descriptors.moc"

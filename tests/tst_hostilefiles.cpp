// Files, devices and limits that a game's folder can hold: none may hang, kill or strip a save.
#include "files/safefile.h"
#include "forms/gamestarterform.h"
#include "settings/settingsdocument.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDialog>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace files;
using namespace settings;

namespace {

const QByteArray kSettings =
    "<config>\n <resolution value=\"0\"/>\n <fullscreen value=\"1\"/>\n <credits>" +
    QByteArray(8192, 'c') + "</credits>\n</config>\n";

enum class Kind
{
    Fifo,
    DevZero,
    SymlinkToDevZero,
    Folder,
    SymlinkToRegularFile,
    RegularFile,
    Missing,
};

// Puts a thing of that kind at name in the working directory; contents for the regular ones.
bool makeEntry(Kind kind, const QString &name, const QByteArray &contents)
{
    const QByteArray path = QFile::encodeName(name);
    switch (kind) {
    case Kind::Fifo:
        return ::mkfifo(path.constData(), 0644) == 0;
    case Kind::DevZero:
    case Kind::SymlinkToDevZero:
        return ::symlink("/dev/zero", path.constData()) == 0;
    case Kind::Folder:
        return QDir().mkdir(name);
    case Kind::SymlinkToRegularFile:
        return writeBytes(QStringLiteral("real-") + name, contents) &&
               ::symlink(QFile::encodeName(QStringLiteral("real-") + name).constData(),
                         path.constData()) == 0;
    case Kind::RegularFile:
        return writeBytes(name, contents);
    case Kind::Missing:
        return true;
    }
    return false;
}

void addKindRows()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("readable");
    QTest::newRow("fifo") << Kind::Fifo << false;
    QTest::newRow("dev-zero") << Kind::DevZero << false;
    QTest::newRow("symlink-to-dev-zero") << Kind::SymlinkToDevZero << false;
    QTest::newRow("folder") << Kind::Folder << false;
    QTest::newRow("missing") << Kind::Missing << false;
    QTest::newRow("symlink-to-regular-file") << Kind::SymlinkToRegularFile << true;
    QTest::newRow("regular-file") << Kind::RegularFile << true;
}

// An access ACL in the kernel's xattr form: mode 664 and one named user who may read and
// write as well.
QByteArray accessAcl()
{
    QByteArray acl;
    const auto add32 = [&acl](quint32 value) {
        acl.append(reinterpret_cast<const char *>(&value), 4);
    };
    const auto entry = [&](quint16 tag, quint16 permissions, quint32 id) {
        acl.append(reinterpret_cast<const char *>(&tag), 2);
        acl.append(reinterpret_cast<const char *>(&permissions), 2);
        add32(id);
    };
    add32(2);                   // version
    entry(0x01, 6, 0xffffffff); // owner
    entry(0x02, 6, 4711);       // the named user
    entry(0x04, 6, 0xffffffff); // owning group
    entry(0x10, 6, 0xffffffff); // mask
    entry(0x20, 4, 0xffffffff); // others
    return acl;
}

struct stat statOf(const QString &path)
{
    struct stat status = {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestHostileFiles : public QObject
{
    Q_OBJECT

private slots:
    void settingsFileThatIsNoRegularFile_data();
    void settingsFileThatIsNoRegularFile();
    void settingsFileGrowingPastTheLimitIsNotRead();
    void splashThatIsNoRegularFile_data();
    void splashThatIsNoRegularFile();
    void splashPastTheSizeLimitIsNoBanner();
    void formWithFifoSplashHasNoBanner();
    void saveUnderFileSizeLimit_data();
    void saveUnderFileSizeLimit();
    void saveRestoresTheFileSizeSignal();
    void saveKeepsGroupAndExtendedAttributes();
    void saveKeepsTheModeExactly_data();
    void saveKeepsTheModeExactly();
    void tooLittleMemoryReadsAsAFileThatDoesNotLoad_data();
    void tooLittleMemoryReadsAsAFileThatDoesNotLoad();
};

void TestHostileFiles::settingsFileThatIsNoRegularFile_data()
{
    addKindRows();
}

void TestHostileFiles::settingsFileThatIsNoRegularFile()
{
    QFETCH(Kind, kind);
    QFETCH(bool, readable);
    // GIVEN a config.xml that is a FIFO nobody writes, a device, a folder, or a real file
    TempWorkDir dir;
    QVERIFY(makeEntry(kind, kSettingsFileName, kSettings));

    // WHEN it is read
    QDomDocument doc;
    const ReadStatus status = readSettingsDocument(kSettingsFileName, doc);

    // THEN only a regular file is read; anything else is as a missing file, and stays as it was
    QCOMPARE(status, readable ? ReadStatus::Ok : ReadStatus::OpenFailed);
    QCOMPARE(doc.hasChildNodes(), readable);
    if (kind == Kind::Fifo)
        QVERIFY(S_ISFIFO(statOf(kSettingsFileName).st_mode));
}

void TestHostileFiles::settingsFileGrowingPastTheLimitIsNotRead()
{
    // GIVEN a config.xml one byte past the size limit
    TempWorkDir dir;
    QFile file(kSettingsFileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(kMaxSettingsFileBytes + 1));
    file.close();
    // WHEN it is read THEN it is refused as a file that does not parse
    QDomDocument doc;
    QCOMPARE(readSettingsDocument(kSettingsFileName, doc), ReadStatus::ParseFailed);
    QByteArray bytes;
    QCOMPARE(readRegularFile(kSettingsFileName, kMaxSettingsFileBytes, bytes), FileRead::TooLarge);
    QVERIFY(bytes.size() <= kMaxSettingsFileBytes + 1);
}

void TestHostileFiles::splashThatIsNoRegularFile_data()
{
    addKindRows();
}

void TestHostileFiles::splashThatIsNoRegularFile()
{
    QFETCH(Kind, kind);
    QFETCH(bool, readable);
    // GIVEN a splash.png of that kind
    TempWorkDir dir;
    QVERIFY(makeEntry(kind, QStringLiteral("splash.png"), smallPng(QSize(3, 2))));
    // WHEN the banner is loaded THEN only a regular file gives an image
    const QImage image = readImageFile(QStringLiteral("splash.png"));
    QCOMPARE(!image.isNull(), readable);
    if (readable)
        QCOMPARE(image.size(), QSize(3, 2));
}

void TestHostileFiles::splashPastTheSizeLimitIsNoBanner()
{
    // GIVEN a valid PNG padded past the image size limit
    TempWorkDir dir;
    QVERIFY(writeBytes(QStringLiteral("splash.png"),
                       smallPng(QSize(3, 2)) + QByteArray(kMaxImageFileBytes, '\0')));
    // WHEN it is loaded THEN there is no banner
    QVERIFY(readImageFile(QStringLiteral("splash.png")).isNull());
}

void TestHostileFiles::formWithFifoSplashHasNoBanner()
{
    // GIVEN a splash.png that is a FIFO nobody writes
    TempWorkDir dir;
    QVERIFY(makeEntry(Kind::Fifo, QStringLiteral("splash.png"), {}));
    // WHEN the dialog's form is built THEN it is built, without a banner
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);
    QVERIFY(form.label->pixmap().isNull());
}

void TestHostileFiles::saveUnderFileSizeLimit_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The document saver reports the failed save; the launcher ends as usual.
    QTest::newRow("settings document") << QStringList{"document", "1"} << 1;
    QTest::newRow("launcher") << QStringList{"launcher"} << 0;
}

void TestHostileFiles::saveUnderFileSizeLimit()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    // GIVEN a config.xml larger than the saver's file-size limit, and SIGXFSZ as it comes
    TempWorkDir dir;
    QVERIFY(writeBytes(kSettingsFileName, kSettings));
    QProcess saver;
    saver.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    saver.setWorkingDirectory(dir.path());

    // WHEN it saves
    saver.start(helperPath(QStringLiteral("savehelper")), arguments);
    QVERIFY(saver.waitForFinished(30000));

    // THEN it is not killed, the save fails, and the old file is there as it was
    QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(saver.exitCode(), exitCode);
    QCOMPARE(readBytes(kSettingsFileName), kSettings);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{kSettingsFileName});
}

namespace {
void countingHandler(int) {}
} // namespace

void TestHostileFiles::saveRestoresTheFileSizeSignal()
{
    // GIVEN a handler of this process's own for SIGXFSZ
    TempWorkDir dir;
    QVERIFY(writeBytes(kSettingsFileName, kSettings));
    struct sigaction own = {}, before = {};
    own.sa_handler = countingHandler;
    sigemptyset(&own.sa_mask);
    QCOMPARE(::sigaction(SIGXFSZ, &own, &before), 0);
    // WHEN a save runs
    QDomDocument doc;
    FileIdentity read;
    QCOMPARE(readSettingsDocument(kSettingsFileName, doc, &read), ReadStatus::Ok);
    QVERIFY(writeSettingsDocument(kSettingsFileName, doc, read));
    // THEN the handler is in place again
    struct sigaction after = {};
    QCOMPARE(::sigaction(SIGXFSZ, &before, &after), 0);
    QVERIFY(after.sa_handler == countingHandler);
}

void TestHostileFiles::saveKeepsGroupAndExtendedAttributes()
{
    // GIVEN a group-shared config.xml (mode 664, a group other than the saver's own) that
    // carries a user extended attribute and an access ACL
    TempWorkDir dir;
    QVERIFY(writeBytes(kSettingsFileName, kSettings));
    const QByteArray path = QFile::encodeName(kSettingsFileName);
    gid_t otherGroup = getegid();
    if (geteuid() == 0) {
        otherGroup = getegid() + 4321;
    } else {
        gid_t groups[256];
        const int count = getgroups(256, groups);
        for (int i = 0; i < count; ++i) {
            if (groups[i] != getegid())
                otherGroup = groups[i];
        }
    }
    if (otherGroup == getegid())
        QSKIP("this user belongs to no second group");
    QCOMPARE(::chown(path.constData(), uid_t(-1), otherGroup), 0);
    QCOMPARE(::chmod(path.constData(), 0664), 0);
    const QByteArray value = "kept across saves";
    if (::setxattr(path.constData(), "user.gamestarter.test", value.constData(), value.size(), 0) !=
        0)
        QSKIP("this file system holds no user extended attributes");
    const QByteArray acl = accessAcl();
    const bool aclHeld = ::setxattr(path.constData(), "system.posix_acl_access", acl.constData(),
                                    acl.size(), 0) == 0;

    // WHEN the launcher saves it
    QDomDocument doc;
    FileIdentity read;
    QCOMPARE(readSettingsDocument(kSettingsFileName, doc, &read), ReadStatus::Ok);
    findSetting(doc, QStringLiteral("fullscreen")).setAttribute(QStringLiteral("value"), "0");
    QVERIFY(writeSettingsDocument(kSettingsFileName, doc, read));

    // THEN the new file has the group, the mode, the attribute and the ACL of the old one
    QVERIFY(readBytes(kSettingsFileName).contains("value=\"0\""));
    const struct stat saved = statOf(kSettingsFileName);
    QCOMPARE(saved.st_gid, otherGroup);
    QCOMPARE(saved.st_mode & 07777, mode_t(0664));
    char got[64] = {};
    QCOMPARE(::getxattr(path.constData(), "user.gamestarter.test", got, sizeof got),
             ssize_t(value.size()));
    QCOMPARE(QByteArray(got), value);
    if (!aclHeld)
        QSKIP("this file system holds no access ACL");
    char gotAcl[256] = {};
    const ssize_t aclSize =
        ::getxattr(path.constData(), "system.posix_acl_access", gotAcl, sizeof gotAcl);
    QCOMPARE(QByteArray(gotAcl, int(qMax<ssize_t>(aclSize, 0))), acl);
}

void TestHostileFiles::saveKeepsTheModeExactly_data()
{
    QTest::addColumn<uint>("mode");
    QTest::newRow("read-only for all") << 0444u;
    QTest::newRow("read-only for the owner alone") << 0400u;
    QTest::newRow("writable for the owner") << 0644u;
    QTest::newRow("the owner's alone") << 0600u;
    QTest::newRow("group-shared") << 0664u;
    QTest::newRow("set-user-id") << 04644u;
    QTest::newRow("set-group-id") << 02664u;
    QTest::newRow("sticky") << 01644u;
    QTest::newRow("every special bit, read-only") << 07444u;
}

void TestHostileFiles::saveKeepsTheModeExactly()
{
    QFETCH(uint, mode);
    // GIVEN a config.xml of this user's own with that mode
    TempWorkDir dir;
    QVERIFY(writeBytes(kSettingsFileName, kSettings));
    const QByteArray path = QFile::encodeName(kSettingsFileName);
    QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
    QCOMPARE(statOf(kSettingsFileName).st_mode & 07777, mode_t(mode));

    // WHEN a changed document is saved
    QDomDocument doc;
    FileIdentity read;
    QCOMPARE(readSettingsDocument(kSettingsFileName, doc, &read), ReadStatus::Ok);
    findSetting(doc, QStringLiteral("fullscreen")).setAttribute(QStringLiteral("value"), "0");
    const bool saved = writeSettingsDocument(kSettingsFileName, doc, read);

    // THEN root saves it; anyone else only where the owner may write it, and otherwise
    // leaves it alone
    const bool mayWrite = geteuid() == 0 || (mode & 0200) != 0;
    QCOMPARE(saved, mayWrite);
    QCOMPARE(readBytes(kSettingsFileName).contains("value=\"0\""), mayWrite);
    // AND the file has the mode it had, special bits and all
    QCOMPARE(statOf(kSettingsFileName).st_mode & 07777, mode_t(mode));
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{kSettingsFileName});
}

void TestHostileFiles::tooLittleMemoryReadsAsAFileThatDoesNotLoad_data()
{
    QTest::addColumn<QByteArray>("settings");
    // Address space the reader gets beyond what it has when it starts reading; 0: no limit.
    QTest::addColumn<qint64>("room");
    QTest::addColumn<QByteArray>("said");
    // The largest file the reader takes: list items, the most costly nodes per byte.
    const QByteArray items =
        "<config><resolution value=\"0\">" +
        QByteArray("<item x=\"1\" y=\"2\"/>").repeated((kMaxSettingsNodes - 2) / 3) +
        "</resolution></config>";
    const QByteArray large =
        "<config><credits>" + QByteArray(kMaxSettingsFileBytes - 64, 'c') + "</credits></config>";
    QTest::newRow("no room for the file's bytes")
        << large << qint64(1 << 20) << QByteArray("could not be loaded");
    QTest::newRow("no room for its tree")
        << items << qint64(32 << 20) << QByteArray("could not be loaded");
    QTest::newRow("room enough") << items << qint64(0) << QByteArray("read");
}

void TestHostileFiles::tooLittleMemoryReadsAsAFileThatDoesNotLoad()
{
    QFETCH(QByteArray, settings);
    QFETCH(qint64, room);
    QFETCH(QByteArray, said);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves terabytes of address space for its shadow memory, so no limit
    // on the address space leaves it room to start.
    if (room > 0)
        QSKIP("AddressSanitizer needs more address space than any such limit leaves");
#endif
    // GIVEN a large config.xml, and a reader with little memory left
    TempWorkDir dir;
    QVERIFY(writeBytes(kSettingsFileName, settings));
    QProcess reader;
    reader.setWorkingDirectory(dir.path());

    // WHEN it reads the file
    reader.start(helperPath(QStringLiteral("savehelper")),
                 {QStringLiteral("read"), QString::number(room)});
    QVERIFY(reader.waitForFinished(30000));

    // THEN it is not aborted: the file is one that could not be loaded, and stays as it was
    QCOMPARE(reader.exitStatus(), QProcess::NormalExit);
    QCOMPARE(reader.exitCode(), 0);
    QCOMPARE(reader.readAllStandardOutput().trimmed(), said);
    QCOMPARE(readBytes(kSettingsFileName), settings);
}

QTEST_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"

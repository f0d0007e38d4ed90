// Reading and writing config.xml: encodings, the lookup rule, read status and safe saving.
#include "app/applyreport.h"
#include "settings/binding.h"
#include "settings/settingsdocument.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace settings;

namespace {

QString creditsText(const QDomDocument &doc)
{
    return findSetting(doc, QStringLiteral("credits")).text();
}

QByteArray utf16WithBom(const QString &text)
{
    QByteArray bytes("\xff\xfe", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

} // namespace

class TestSettingsDocument : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void indentationBetweenElementsIsNotKept();
    void lookupRule_data();
    void lookupRule();
    void externalEntityIsNeverRead();
    void readStatus_data();
    void readStatus();
    void saveKeepsSymlinkAndPermissions();
    void saveIntoDirectoryFailsAndKeepsIt();
    void saveUnderFileSizeLimitKeepsOldFile();
    void rewriteInPlaceUnderFileSizeLimitChangesNothing();
    void saveOnFullDiskKeepsOldFile();
    void fileWhoseSaveCannotFitIsReadAndNotSaved_data();
    void fileWhoseSaveCannotFitIsReadAndNotSaved();
};

void TestSettingsDocument::roundTrip_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("credits");
    QTest::addColumn<bool>("declared");

    const QString cafe = QStringLiteral("caf\u00e9 \u00fcber");
    QTest::newRow("utf8-declared")
        << QByteArray(kDeclaration + "<r><credits>" + cafe.toUtf8() + "</credits></r>") << cafe
        << true;
    QTest::newRow("no-declaration-stays-without")
        << QByteArray("<r><credits>" + cafe.toUtf8() + "</credits></r>") << cafe << false;
    QTest::newRow("latin1-declared-becomes-utf8")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r><credits>" +
                      cafe.toLatin1() + "</credits></r>")
        << cafe << true;
    QTest::newRow("utf16-with-bom-becomes-utf8")
        << utf16WithBom(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><credits>") +
                        cafe + QStringLiteral("</credits></r>"))
        << cafe << true;
    QTest::newRow("crlf-reads-as-lf")
        << QByteArray("<r>\r\n <credits>one\r\ntwo</credits>\r\n</r>\r\n")
        << QStringLiteral("one\ntwo") << false;
}

void TestSettingsDocument::roundTrip()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, credits);
    QFETCH(bool, declared);

    // GIVEN a file as some editor wrote it
    QDomDocument doc;
    QVERIFY(parseSettingsBytes(input, doc));
    QCOMPARE(creditsText(doc), credits);

    // WHEN it is saved
    const QByteArray saved = serializeSettingsDocument(doc);

    // THEN it is UTF-8, declared as such only where it was declared, and reads back the same
    QCOMPARE(saved.startsWith(kDeclaration), declared);
    QCOMPARE(saved.contains("<?xml"), declared);
    QVERIFY(!saved.contains('\r'));
    QCOMPARE(QString::fromUtf8(saved).toUtf8(), saved);
    QDomDocument again;
    QVERIFY(parseSettingsBytes(saved, again));
    QCOMPARE(creditsText(again), credits);
    QCOMPARE(serializeSettingsDocument(again), saved);
}

void TestSettingsDocument::indentationBetweenElementsIsNotKept()
{
    QDomDocument doc;
    QVERIFY(parseSettingsBytes("<r>\n   <depth value=\"1\">\n\t<i value=\"16\"/>\n  </depth>\n</r>",
                               doc));
    const QDomElement depth = findSetting(doc, QStringLiteral("depth"));
    QCOMPARE(depth.childNodes().count(), 1);
    QCOMPARE(doc.documentElement().childNodes().count(), 1);
}

void TestSettingsDocument::lookupRule_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("found"); // value attribute of the element found, "-" for none

    QTest::newRow("direct-child") << QByteArray("<r><fullscreen value=\"1\"/></r>") << "fullscreen"
                                  << "1";
    QTest::newRow("nested-deeper")
        << QByteArray("<r><g><h><fullscreen value=\"n\"/></h></g></r>") << "fullscreen"
        << "n";
    QTest::newRow("first-of-duplicates")
        << QByteArray("<r><fullscreen value=\"first\"/><fullscreen value=\"second\"/></r>")
        << "fullscreen"
        << "first";
    QTest::newRow("document-order-is-pre-order")
        << QByteArray("<r><a><bin value=\"deep\"/></a><bin value=\"later\"/></r>") << "bin"
        << "deep";
    QTest::newRow("root-itself") << QByteArray("<bin value=\"root\"><bin value=\"inner\"/></bin>")
                                 << "bin"
                                 << "root";
    QTest::newRow("case-matters") << QByteArray("<r><Fullscreen value=\"1\"/></r>") << "fullscreen"
                                  << "-";
    QTest::newRow("not-after-a-miss")
        << QByteArray("<r><a><b/></a><c><d/></c><e value=\"last\"/></r>") << "e"
        << "last";
    QTest::newRow("missing") << QByteArray("<r><a/></r>") << "bin"
                             << "-";
    const QByteArray plainList =
        "<resolution value=\"0\"><item x=\"1\" y=\"2\"/><item x=\"3\" y=\"4\"/></resolution>";
    QTest::newRow("after-a-plain-list")
        << QByteArray("<r>" + plainList + "<bin value=\"after\"/></r>") << "bin"
        << "after";
    QTest::newRow("first-item-of-a-plain-list") << QByteArray("<r>" + plainList + "</r>") << "item"
                                                << "";
    QTest::newRow("item-before-a-plain-list")
        << QByteArray("<r><a><item value=\"early\"/></a>" + plainList + "</r>") << "item"
        << "early";
}

void TestSettingsDocument::lookupRule()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, tag);
    QFETCH(QString, found);

    QDomDocument doc;
    QVERIFY(parseSettingsBytes(input, doc));
    const QDomElement element = findSetting(doc, tag);
    QCOMPARE(element.isNull() ? QStringLiteral("-") : element.attribute(QStringLiteral("value")),
             found);
}

void TestSettingsDocument::externalEntityIsNeverRead()
{
    // GIVEN a local file and a settings file whose entities name it
    TempWorkDir dir;
    QVERIFY(writeBytes(QStringLiteral("secret.txt"), "TOPSECRET"));
    const QByteArray input =
        "<!DOCTYPE r [<!ENTITY rel SYSTEM \"secret.txt\"><!ENTITY abs SYSTEM \"file://" +
        dir.filePath(QStringLiteral("secret.txt")).toUtf8() +
        "\">]><r><credits>a&rel;b&abs;c</credits><bin value=\"x\"/></r>";
    QVERIFY(writeBytes(kSettingsFileName, input));

    // WHEN it is read and saved
    QDomDocument doc;
    readSettingsDocument(kSettingsFileName, doc);
    const QByteArray saved = serializeSettingsDocument(doc);

    // THEN nothing of the local file got in
    QVERIFY(!doc.toString().contains(QStringLiteral("TOPSECRET")));
    QVERIFY(!saved.contains("TOPSECRET"));
}

void TestSettingsDocument::readStatus_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("status");

    QTest::newRow("missing") << "missing" << int(ReadStatus::OpenFailed);
    QTest::newRow("malformed") << "malformed" << int(ReadStatus::ParseFailed);
    QTest::newRow("empty-file") << "empty" << int(ReadStatus::ParseFailed);
    QTest::newRow("directory") << "directory" << int(ReadStatus::OpenFailed);
    QTest::newRow("dangling-symlink") << "dangling" << int(ReadStatus::OpenFailed);
    QTest::newRow("unreadable") << "unreadable" << int(ReadStatus::OpenFailed);
    QTest::newRow("well-formed") << "good" << int(ReadStatus::Ok);
}

void TestSettingsDocument::readStatus()
{
    QFETCH(QString, setup);
    QFETCH(int, status);

    TempWorkDir dir;
    if (setup == QLatin1String("malformed"))
        QVERIFY(writeBytes(kSettingsFileName, "<r><fullscreen value=\"1\"/>"));
    else if (setup == QLatin1String("empty"))
        QVERIFY(writeBytes(kSettingsFileName, ""));
    else if (setup == QLatin1String("directory"))
        QVERIFY(QDir().mkdir(kSettingsFileName));
    else if (setup == QLatin1String("dangling"))
        QVERIFY(QFile::link(QStringLiteral("nowhere.xml"), kSettingsFileName));
    else if (setup == QLatin1String("good"))
        QVERIFY(writeBytes(kSettingsFileName, "<r/>"));
    else if (setup == QLatin1String("unreadable")) {
        if (geteuid() == 0)
            QSKIP("root reads every file");
        QVERIFY(writeBytes(kSettingsFileName, "<r/>"));
        QVERIFY(QFile::setPermissions(kSettingsFileName, QFile::WriteOwner));
    }

    QDomDocument doc;
    QCOMPARE(int(readSettingsDocument(kSettingsFileName, doc)), status);
}

void TestSettingsDocument::saveKeepsSymlinkAndPermissions()
{
    // GIVEN config.xml as a link to a file readable by its owner only
    TempWorkDir dir;
    QVERIFY(QDir().mkdir(QStringLiteral("real")));
    const QString target = QStringLiteral("real/settings.xml");
    QVERIFY(writeBytes(target, "<r><fullscreen value=\"0\"/></r>"));
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::link(target, kSettingsFileName));

    // WHEN a changed document is saved through the link
    QDomDocument doc;
    files::FileIdentity read;
    QCOMPARE(readSettingsDocument(kSettingsFileName, doc, &read), ReadStatus::Ok);
    findSetting(doc, QStringLiteral("fullscreen")).setAttribute(QStringLiteral("value"), 1);
    QVERIFY(writeSettingsDocument(kSettingsFileName, doc, read));

    // THEN the link is still a link, its target holds the change, and its mode is kept
    QVERIFY(QFileInfo(kSettingsFileName).isSymLink());
    QVERIFY(readBytes(target).contains("value=\"1\""));
    QCOMPARE(QFile::permissions(target) &
                 (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
             QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(QDir(QStringLiteral("real")).entryList(QDir::Files), QStringList{"settings.xml"});
}

void TestSettingsDocument::saveIntoDirectoryFailsAndKeepsIt()
{
    TempWorkDir dir;
    QVERIFY(QDir().mkdir(kSettingsFileName));
    QDomDocument doc;
    QVERIFY(parseSettingsBytes("<r/>", doc));
    QVERIFY(!writeSettingsDocument(kSettingsFileName, doc, files::identityOf(kSettingsFileName)));
    QVERIFY(!writeSettingsDocument(kSettingsFileName, doc, {}));
    QVERIFY(QFileInfo(kSettingsFileName).isDir());
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestSettingsDocument::saveUnderFileSizeLimitKeepsOldFile()
{
    // GIVEN a settings file and a saver whose files may not grow past 64 KiB
    TempWorkDir dir;
    const QByteArray old = "<r><credits>old</credits></r>";
    QVERIFY(writeBytes(kSettingsFileName, old));
    QProcess saver;
    saver.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });

    // WHEN it tries to save 256 KiB
    saver.start(helperPath(QStringLiteral("savehelper")),
                {QStringLiteral("document"), QStringLiteral("262144")});
    QVERIFY(saver.waitForFinished(30000));

    // THEN the save reports failure and leaves the old file, and no temporary file, behind
    QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(saver.exitCode(), 1);
    QCOMPARE(readBytes(kSettingsFileName), old);
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{kSettingsFileName});

    // AND the same saver without the limit succeeds, so the limit was what stopped it
    QProcess free;
    free.start(helperPath(QStringLiteral("savehelper")),
               {QStringLiteral("document"), QStringLiteral("262144")});
    QVERIFY(free.waitForFinished(30000));
    QCOMPARE(free.exitCode(), 0);
    QVERIFY(readBytes(kSettingsFileName).size() > 262144);
}

void TestSettingsDocument::rewriteInPlaceUnderFileSizeLimitChangesNothing()
{
    // GIVEN a settings file and a saver whose files may not grow past 64 KiB
    TempWorkDir dir;
    const QByteArray old = "<r><credits>old</credits></r>";
    QVERIFY(writeBytes(kSettingsFileName, old));
    QProcess saver;
    saver.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });

    // WHEN it tries to write 256 KiB over the file in place
    saver.start(helperPath(QStringLiteral("savehelper")),
                {QStringLiteral("inplace"), QStringLiteral("262144")});
    QVERIFY(saver.waitForFinished(30000));

    // THEN it fails before the first byte, without being killed: the file is as it was
    QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(saver.exitCode(), 1);
    QCOMPARE(readBytes(kSettingsFileName), old);

    // AND without the limit the same write goes through, in the same file
    struct stat before = {};
    QCOMPARE(::stat("config.xml", &before), 0);
    QProcess free;
    free.start(helperPath(QStringLiteral("savehelper")),
               {QStringLiteral("inplace"), QStringLiteral("262144")});
    QVERIFY(free.waitForFinished(30000));
    QCOMPARE(free.exitCode(), 0);
    QVERIFY(readBytes(kSettingsFileName).size() > 262144);
    struct stat after = {};
    QCOMPARE(::stat("config.xml", &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
}

void TestSettingsDocument::saveOnFullDiskKeepsOldFile()
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        QSKIP("unshare is not installed");
    QProcess probe;
    probe.start(unshare, {QStringLiteral("-m"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        QSKIP("this machine does not allow a private mount namespace");
    TempWorkDir dir;
    QVERIFY(QDir().mkdir(QStringLiteral("disk")));
    const QByteArray old = "<r><credits>old</credits></r>";
    QVERIFY(writeBytes(QStringLiteral("old.xml"), old));

    // GIVEN a 64 KiB tmpfs holding config.xml, in a mount namespace of its own
    // WHEN a save of 256 KiB runs there
    // THEN the save fails and config.xml is still the old file
    const QString script = QStringLiteral("mount -t tmpfs -o size=64k tmpfs disk || exit 77\n"
                                          "cp old.xml disk/config.xml && cd disk || exit 3\n"
                                          "\"$0\" document 262144; rc=$?\n"
                                          "cmp -s config.xml ../old.xml || exit 4\n"
                                          "[ \"$(ls -A | wc -l)\" = 1 ] || exit 5\n"
                                          "exit $rc\n");
    QProcess run;
    run.start(unshare, {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                        helperPath(QStringLiteral("savehelper"))});
    QVERIFY(run.waitForFinished(30000));
    if (run.exitCode() == 77)
        QSKIP("this machine does not allow a private tmpfs");
    QCOMPARE(run.exitCode(), 1);
}

namespace {

// A file as the writer writes it, with credits that make its save exactly `size` bytes.
QByteArray fileSavedAs(qint64 size, const QByteArray &setting)
{
    const QByteArray head = "<config>\n" + setting + " <credits>";
    const QByteArray tail = "</credits>\n</config>\n";
    return head + QByteArray(size - head.size() - tail.size(), 'c') + tail;
}

} // namespace

void TestSettingsDocument::fileWhoseSaveCannotFitIsReadAndNotSaved_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("modes");       // the display modes the probe lists
    QTest::addColumn<QString>("unsaved"); // why the save is refused; empty where it is not

    const QString tooLarge =
        QStringLiteral("the new text would be larger than the 4 MiB a settings file may have");
    const QString tooMany =
        QStringLiteral("the new text would have more nodes than a settings file may have");
    const QByteArray on = " <fullscreen value=\"1\"/>\n";
    QTest::newRow("saved at the size limit")
        << fileSavedAs(kMaxSettingsFileBytes, on) << 0 << QString();
    // Written without the line feed and blank the writer puts before the switch.
    QTest::newRow("saved one byte past it")
        << QByteArray(
               fileSavedAs(kMaxSettingsFileBytes + 1, on).replace("<config>\n <", "<config><"))
        << 0 << tooLarge;
    // The launcher stores the switch's value, which makes the save longer than the file's.
    QTest::newRow("at the limit, with a switch that has no value yet")
        << fileSavedAs(kMaxSettingsFileBytes, " <fullscreen/>\n") << 0 << tooLarge;
    QTest::newRow("Latin-1 credits that double in UTF-8")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<config>" + on +
                      "<credits>" + QByteArray(kMaxSettingsFileBytes / 2 + 1024, '\xe9') +
                      "</credits></config>")
        << 0 << tooLarge;
    QTest::newRow("quotes in a value, each six bytes once escaped")
        << QByteArray("<config><bin value='" + QByteArray(800000, '"') + "'/></config>") << 0
        << tooLarge;
    QTest::newRow("elements 250 deep, each line indented 250 blanks")
        << QByteArray(QByteArray("<a>").repeated(250) + QByteArray("<b/>").repeated(17000) +
                      QByteArray("</a>").repeated(250))
        << 0 << tooLarge;
    QTest::newRow("elements 250 deep, fewer of them")
        << QByteArray(QByteArray("<a>").repeated(250) + QByteArray("<b/>").repeated(1000) +
                      QByteArray("</a>").repeated(250))
        << 0 << QString();
    // The root, the list and its value, then empty elements up to the node limit.
    const QByteArray atTheNodeLimit = "<config><resolution value=\"0\"/>" +
                                      QByteArray("<a/>").repeated(kMaxSettingsNodes - 3) +
                                      "</config>";
    QTest::newRow("at the node limit, the display listing no mode")
        << atTheNodeLimit << 0 << QString();
    QTest::newRow("at the node limit, the probe's list adding its modes")
        << atTheNodeLimit << 2 << tooMany;
}

void TestSettingsDocument::fileWhoseSaveCannotFitIsReadAndNotSaved()
{
    QFETCH(QByteArray, input);
    QFETCH(int, modes);
    QFETCH(QString, unsaved);
    // GIVEN a file within the reader's limits, whose save may be larger than itself
    // WHEN it is read
    QDomDocument doc;
    // THEN it is read, whatever its save would become
    QVERIFY(parseSettingsBytes(input, doc));

    // AND at exit, after the probe and the launcher's own changes, the writer counts what it
    // would write, and refuses a save that would not read back, saying why
    SystemReport report;
    report.initialised = true;
    std::vector<DisplayMode> list;
    for (int i = 0; i < modes; ++i)
        list.push_back({640 + i, 480});
    if (modes > 0)
        report.modes = list;
    DialogState state = dialogStateFrom(doc);
    applySystemReport(report, doc, state.resolutionIndex);
    storeDialogState(state, doc);
    QString why;
    const QByteArray saved = serializeSettingsDocument(doc, &why);
    QCOMPARE(why, unsaved);
    if (!unsaved.isEmpty()) {
        QVERIFY(saved.isEmpty());
        return;
    }
    // OR the saved file reads back
    QVERIFY(!saved.isEmpty());
    QVERIFY(saved.size() <= kMaxSettingsFileBytes);
    QDomDocument again;
    QVERIFY(parseSettingsBytes(saved, again));
}

QTEST_GUILESS_MAIN(TestSettingsDocument)
#include "tst_settingsdocument.moc"

// Every file that Qt reads and that cannot grow past its own text starts the game, and starts
// it again from what the launcher saved.
#include "app/gamestarter.h"
#include "settings/readlimits.h"
#include "testsupport.h"

#include <QTest>

namespace {

const QByteArray kSettings = "<resolution value=\"1\"><item x=\"800\" y=\"600\"/>"
                             "<item x=\"1024\" y=\"768\"/></resolution>"
                             "<depth value=\"1\"><item value=\"16\"/><item value=\"32\"/></depth>"
                             "<fullscreen value=\"1\"/><fixedtime value=\"1\"/>"
                             "<stereo_mode value=\"anaglyph\"/><bin value=\"game.dat\"/>";

const QStringList kArguments = {"-f", "1024",     "768",     "32",
                                "-s", "anaglyph", "-g",      "fixedtime",
                                "=",  "1",        "-g",      "nomipmap",
                                "=",  "0",        "-g",      "show_framerate",
                                "=",  "0",        "-g",      "show_properties",
                                "=",  "0",        "-g",      "show_profile",
                                "=",  "0",        "-g",      "vertexarrays",
                                "=",  "0",        "-g",      "zandrel_material",
                                "=",  "0",        "game.dat"};

QByteArray withAttributes(int count)
{
    QByteArray tag = "<extra";
    for (int i = 0; i < count; ++i)
        tag += " a" + QByteArray::number(i) + "=\"v\"";
    return tag + "/>";
}

struct Start
{
    QStringList messages;
    PlayerArguments arguments;
    QByteArray saved;
};

// One start in the working directory, closed at once: its messages, what "Go !!" would pass,
// and config.xml after it.
Start startAndClose()
{
    Start start;
    MessageBoxCloser boxes;
    {
        GameStarter dialog(nullptr, fakeQuery(quietReport()));
        start.arguments = dialog.buildPlayerArguments();
    }
    start.messages = boxes.texts();
    start.saved = readBytes(settings::kSettingsFileName);
    return start;
}

} // namespace

class TestAcceptedFiles : public QObject
{
    Q_OBJECT

private slots:
    void startsAndStartsAgain_data();
    void startsAndStartsAgain();
};

void TestAcceptedFiles::startsAndStartsAgain_data()
{
    QTest::addColumn<QByteArray>("prolog");
    QTest::addColumn<QByteArray>("inside"); // at the start of the root element

    QTest::newRow("element declaration")
        << QByteArray("<!DOCTYPE config [<!ELEMENT config ANY>]>") << QByteArray();
    QTest::newRow("empty internal subset") << QByteArray("<!DOCTYPE config []>") << QByteArray();
    QTest::newRow("implied and required attributes")
        << QByteArray("<!DOCTYPE config [<!ATTLIST bin value CDATA #REQUIRED kind CDATA "
                      "#IMPLIED>]>")
        << QByteArray();
    QTest::newRow("comment and processing instruction in the subset")
        << QByteArray("<!DOCTYPE config [<!-- the demo --><?editor v=2?>]>") << QByteArray();
    QTest::newRow("notation") << QByteArray("<!DOCTYPE config [<!NOTATION png SYSTEM "
                                            "\"image/png\">]>")
                              << QByteArray();
    QTest::newRow("processing instruction target that is no name")
        << QByteArray() << QByteArray("<?a~b?>");
    QTest::newRow("such a target before the root") << QByteArray("<?a@b?>") << QByteArray();
    QTest::newRow("such a target beyond ascii") << QByteArray() << QByteArray("<?a\xe3\x80\x81?>");
    QTest::newRow("65 attributes on one element") << QByteArray() << withAttributes(65);
    QTest::newRow("attributes at the limit")
        << QByteArray() << withAttributes(settings::kMaxAttributesPerElement);
}

void TestAcceptedFiles::startsAndStartsAgain()
{
    QFETCH(QByteArray, prolog);
    QFETCH(QByteArray, inside);

    // GIVEN a game's config.xml with that in it
    TempWorkDir dir;
    QVERIFY(writeBytes(settings::kSettingsFileName,
                       prolog + "<config>" + inside + kSettings + "</config>"));

    // WHEN the launcher starts and is closed
    const Start first = startAndClose();

    // THEN it read the file: no message, and "Go !!" passes the stored choices and bin
    QCOMPARE(first.messages, QStringList());
    QCOMPARE(first.arguments, kArguments);

    // AND the file it saved starts the game the same way, and is saved as it is
    const Start second = startAndClose();
    QCOMPARE(second.messages, QStringList());
    QCOMPARE(second.arguments, kArguments);
    QCOMPARE(second.saved, first.saved);
    QVERIFY(noModalLeftOpen());
}

QTEST_MAIN(TestAcceptedFiles)
#include "tst_acceptedfiles.moc"

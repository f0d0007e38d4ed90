// The check before the DOM parser: size, nesting, expansion and forbidden characters.
#include "settings/readguard.h"
#include "settings/settingsdocument.h"
#include "testsupport.h"

#include <QTest>

using namespace settings;

namespace {

// Writes text as UTF-16 behind the byte order mark FF FE. The code units are copied raw, two bytes
// each, so a lone surrogate reaches the reader, where toUtf8() would have replaced it. The units
// keep the host's byte order, so they match the mark on a little-endian host.
QByteArray utf16WithBom(const QString &text)
{
    QByteArray bytes("\xff\xfe", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

} // namespace

// Qt Test pairs a slot with the _data slot of the same name and runs it once per row. The first
// two pairs call the check directly on a string or on bytes. The third goes through a file and the
// whole read, and also asks the check alone, which shows who did the refusing.
class TestReadGuard : public QObject
{
    Q_OBJECT

private slots:
    void forbiddenCharacters_data();
    void forbiddenCharacters();
    void withinTheLimits_data();
    void withinTheLimits();
    void hostileDocumentIsRefused_data();
    void hostileDocumentIsRefused();
    void nestingJustInsideTheLimitIsRead();
};

void TestReadGuard::forbiddenCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("forbidden");

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("tab-lf-cr") << QStringLiteral("a\tb\nc\rd") << false;
    // U+1F600 is held as the two units D83D DE00, so a check that looked at single units would
    // wrongly report it.
    QTest::newRow("surrogate-pair") << QStringLiteral("x\U0001F600y") << false;
    // U+E000 comes right after the last surrogate, DFFF, so this row catches a surrogate range
    // that ends one too late.
    QTest::newRow("private-use-e000") << QString(QChar(0xe000)) << false;
    QTest::newRow("fffd") << QString(QChar(0xfffd)) << false;
    QTest::newRow("control-01") << QStringLiteral("a") + QChar(1) << true;
    QTest::newRow("control-1f") << QString(QChar(0x1f)) << true;
    // This string has length one, unlike the empty row, so the check has to go by the length and
    // not stop at a terminator.
    QTest::newRow("nul") << QString(QChar(0)) << true;
    QTest::newRow("lone-high-surrogate-at-end") << QStringLiteral("a") + QChar(0xd800) << true;
    QTest::newRow("lone-low-surrogate") << QString(QChar(0xdc00)) + QStringLiteral("a") << true;
    // Both halves are there, but the low one comes first, so neither belongs to a pair.
    QTest::newRow("swapped-pair") << QString(QChar(0xdc00)) + QChar(0xd800) << true;
    QTest::newRow("noncharacter-fffe") << QString(QChar(0xfffe)) << true;
    QTest::newRow("noncharacter-ffff") << QString(QChar(0xffff)) << true;
}

void TestReadGuard::forbiddenCharacters()
{
    QFETCH(QString, text);
    QFETCH(bool, forbidden);
    QCOMPARE(hasForbiddenChars(text), forbidden);
}

void TestReadGuard::withinTheLimits_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("within");

    const QByteArray nested = QByteArray("<a>").repeated(kMaxSettingsNesting) +
                              QByteArray("</a>").repeated(kMaxSettingsNesting);
    QTest::newRow("nesting-at-the-limit") << nested << true;
    // The outer element adds one level around a document that is exactly at the limit.
    QTest::newRow("nesting-one-past") << QByteArray("<b>" + nested + "</b>") << false;
    // The depth here is three (r, a, b) however many siblings follow, so a counter that did not go
    // down at end tags would fail this row.
    QTest::newRow("siblings-do-not-add-up")
        << QByteArray("<r>" + QByteArray("<a><b/></a>").repeated(1000) + "</r>") << true;
    // Expansion: the slack lets a small file expand a little, but not without bound.
    const QByteArray entity = "<!DOCTYPE r [<!ENTITY w \"" + QByteArray(1000, 'w') + "\">]>";
    // 50 references of 1,000 characters come to 50,000; the next row's 200 come to 200,000. The
    // slack has to lie between the two.
    QTest::newRow("expansion-inside-the-slack")
        << QByteArray(entity + "<r>" + QByteArray("&w;").repeated(50) + "</r>") << true;
    QTest::newRow("expansion-past-the-slack")
        << QByteArray(entity + "<r>" + QByteArray("&w;").repeated(200) + "</r>") << false;
    // 50 elements with four references each give the same 200,000 characters as the row before,
    // this time inside attribute values.
    QTest::newRow("attribute-values-count-too")
        << QByteArray(entity + "<r>" + QByteArray("<i v=\"&w;&w;&w;&w;\"/>").repeated(50) + "</r>")
        << false;
    QTest::newRow("control-char-in-attribute-reference")
        << QByteArray("<r v=\"&#1;\"/>") << true; // the reader itself refuses it
    // The two tags take 3 + 4 = 7 bytes, so the blanks bring the total to exactly the limit; with
    // 6 in place of 7 it is one byte more.
    QTest::newRow("size-at-the-limit")
        << QByteArray("<r>" + QByteArray(kMaxSettingsFileBytes - 7, ' ') + "</r>") << true;
    QTest::newRow("size-one-past")
        << QByteArray("<r>" + QByteArray(kMaxSettingsFileBytes - 6, ' ') + "</r>") << false;
    // The root is one node; each item is an element and two attributes.
    const qsizetype items = (kMaxSettingsNodes - 1) / 3;
    const QByteArray item = "<i x=\"1\" y=\"2\"/>\n";
    // The division by three can leave a remainder of 0, 1 or 2 nodes. The filler adds that many
    // empty elements, so that root, items and filler come to exactly the limit.
    const QByteArray filler = QByteArray("<a/>").repeated(kMaxSettingsNodes - 1 - 3 * items);
    QTest::newRow("nodes-at-the-limit")
        << QByteArray("<r>" + item.repeated(items) + filler + "</r>") << true;
    QTest::newRow("nodes-one-past")
        << QByteArray("<r>" + item.repeated(items) + filler + "<a/></r>") << false;
    // The root and the comments alone fill the limit, so counting even one of the line breaks as a
    // node would refuse this row.
    QTest::newRow("white-space-text-is-no-node")
        << QByteArray("<r>" + QByteArray("<!---->\n").repeated(kMaxSettingsNodes - 1) + "</r>")
        << true;
    // Each repeat is two nodes, so with the root an even limit is passed by one.
    QTest::newRow("comments-and-text-are-nodes")
        << QByteArray("<r>" + QByteArray("<!---->x").repeated(kMaxSettingsNodes / 2) + "</r>")
        << false;
    QTest::newRow("syntax-errors-are-not-its-business") << QByteArray("<r><a></r>") << true;
}

void TestReadGuard::withinTheLimits()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, within);
    QCOMPARE(withinReadingLimits(input), within);
}

void TestReadGuard::hostileDocumentIsRefused_data()
{
    QTest::addColumn<QByteArray>("input");
    // Whether the guard itself refuses it; the rest Qt's own parser refuses.
    QTest::addColumn<bool>("guardRefuses");

    // Each entity from l1 to l9 names the one before it ten times, so l9 stands for 10^9 copies of
    // the 12 characters in l0, out of a file of a few hundred bytes.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY l0 \"lollollollol\">";
    for (int i = 1; i < 10; ++i)
        laughs +=
            QStringLiteral("<!ENTITY l%1 \"&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;\">")
                .arg(i)
                .arg(i - 1)
                .toLatin1();
    laughs += "]><r><credits>&l9;</credits></r>";
    QTest::newRow("billion-laughs") << laughs << false;

    // Each reference stays under Qt's per-entity limit; together they are far larger.
    QByteArray wide = "<!DOCTYPE r [<!ENTITY w \"" + QByteArray(4000, 'w') + "\">]><r><credits>";
    for (int i = 0; i < 20000; ++i)
        wide += "&w;";
    wide += "</credits></r>";
    // 20,000 references of 4,000 characters make 80 million characters out of a file of about 64
    // KB.
    QTest::newRow("many-references-to-a-wide-entity") << wide << true;

    QByteArray deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    QTest::newRow("100000-levels") << deep << true;

    QTest::newRow("257-levels") << QByteArray(QByteArray("<a>").repeated(257) +
                                              QByteArray("</a>").repeated(257))
                                << true;

    QTest::newRow("control-char-in-pi-target") << QByteArray("<c><?a\x02?></c>") << true;
    QTest::newRow("lone-surrogate-in-utf16-text")
        << utf16WithBom(QStringLiteral("<c>") + QChar(0xdf00) + QStringLiteral("</c>")) << true;
    QTest::newRow("lone-surrogate-in-utf16-attribute")
        << utf16WithBom(QStringLiteral("<c><bin value=\"a") + QChar(0xdd30) +
                        QStringLiteral("b\"/></c>"))
        << true;
    QTest::newRow("lone-surrogate-as-utf16-pi-target")
        << utf16WithBom(QStringLiteral("<?") + QChar(0xdd30) + QStringLiteral("?><c></c>")) << true;

    QTest::newRow("over-the-size-limit")
        << QByteArray("<r>" + QByteArray(kMaxSettingsFileBytes, ' ') + "</r>") << true;
}

void TestReadGuard::hostileDocumentIsRefused()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, guardRefuses);

    // GIVEN a hostile file in place of config.xml
    TempWorkDir dir;
    QVERIFY(writeBytes(kSettingsFileName, input));

    // WHEN it is read
    QDomDocument doc;
    const ReadStatus status = readSettingsDocument(kSettingsFileName, doc);

    // THEN it is a failed parse, nothing was expanded, and the file is untouched
    QCOMPARE(status, ReadStatus::ParseFailed);
    // Asks the check alone about the same bytes. Where guardRefuses is false the check lets the
    // input through, so the ParseFailed above came from the parser behind it.
    QCOMPARE(withinReadingLimits(input), guardRefuses ? false : true);
    QVERIFY(doc.toString().size() < 1024 * 1024);
    QCOMPARE(readBytes(kSettingsFileName), input);
}

void TestReadGuard::nestingJustInsideTheLimitIsRead()
{
    // The setting itself is the last level: kMaxSettingsNesting - 1 elements around it and one
    // more for fullscreen, so the depth is exactly the limit.
    QByteArray input = QByteArray("<a>").repeated(kMaxSettingsNesting - 1) +
                       "<fullscreen value=\"1\"/>" +
                       QByteArray("</a>").repeated(kMaxSettingsNesting - 1);
    QDomDocument doc;
    QVERIFY(parseSettingsBytes(input, doc));
    QCOMPARE(findSetting(doc, QStringLiteral("fullscreen")).attribute(QStringLiteral("value")),
             QStringLiteral("1"));
    // What the launcher writes must pass its own limits again, or a file it could read would be
    // lost to it after a save.
    QDomDocument again;
    QVERIFY(parseSettingsBytes(serializeSettingsDocument(doc), again));
}

// Supplies a main() with a core application and no GUI. The moc file is included below because the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestReadGuard)
#include "tst_readguard.moc"

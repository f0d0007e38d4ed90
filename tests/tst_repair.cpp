// Content that XML cannot carry as it stands, and the writer's repair of it.
#include "settings/repair.h"
#include "settings/settingsdocument.h"

#include <QTest>

using namespace settings;

namespace {

// These tests put content into a small settings document that XML cannot carry as it stands, and
// check three steps in turn: needsRepair spotting it, repairedCopy changing it in a copy, and
// serializeSettingsDocument writing bytes that parse again. The tree is built through the DOM,
// because a parser would reject much of this content before it reached the code under test. The
// rows of each _data slot name a kind of node and the data to put in it. Text, CDATA, comments and
// processing instructions go under credits, while attribute data goes on bin. The repair tests and
// the write test also check that the document they started from is unchanged.
QString creditsText(const QDomDocument &doc)
{
    return findSetting(doc, QStringLiteral("credits")).text();
}

// A document whose credits or bin hold the given content, built in memory as the launcher's
// own edits would build it.
QDomDocument documentHolding(const QString &kind, const QString &data)
{
    QDomDocument doc;
    doc.setContent(QByteArray("<r><credits/><bin/></r>"));
    // QDomElement is a handle on a node that doc shares, so appending through it changes doc
    // itself.
    QDomElement credits = findSetting(doc, QStringLiteral("credits"));
    // Any kind not named here falls through to the attribute on bin, so a mistyped kind in a row
    // would quietly test an attribute.
    if (kind == QLatin1String("cdata"))
        credits.appendChild(doc.createCDATASection(data));
    else if (kind == QLatin1String("text"))
        credits.appendChild(doc.createTextNode(data));
    else if (kind == QLatin1String("comment"))
        credits.appendChild(doc.createComment(data));
    else if (kind == QLatin1String("pi"))
        credits.appendChild(doc.createProcessingInstruction(QStringLiteral("p"), data));
    else
        findSetting(doc, QStringLiteral("bin")).setAttribute(QStringLiteral("value"), data);
    return doc;
}

} // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name
// ending in _data, so the two must be renamed together.
class TestRepair : public QObject
{
    Q_OBJECT

private slots:
    void needsRepair_data();
    void needsRepair();
    void cdataIsSplitWhereItHoldsItsEnd();
    void forbiddenCharactersBecomeReplacements_data();
    void forbiddenCharactersBecomeReplacements();
    void writtenFileParsesAgain_data();
    void writtenFileParsesAgain();
};

// Column names and types must match the QFETCH calls in needsRepair. The rows come in near pairs,
// so that a check which is too eager fails as surely as one that misses a case.
void TestRepair::needsRepair_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("repair");

    QTest::newRow("plain-text") << "text"
                                << "credits" << false;
    QTest::newRow("text-holding-cdata-end") << "text"
                                            << "a]]>b" << false; // escaped as it is
    // Holds both brackets and a ">", but not next to each other, so the section does not end early
    // and needs no split.
    QTest::newRow("cdata-plain") << "cdata"
                                 << "a]]b>" << false;
    QTest::newRow("cdata-holding-its-end") << "cdata"
                                           << "a]]>b" << true;
    QTest::newRow("control-char-in-text") << "text" << QStringLiteral("a") + QChar(1) << true;
    QTest::newRow("control-char-in-comment") << "comment" << QStringLiteral("a") + QChar(2) << true;
    QTest::newRow("control-char-in-pi-data") << "pi" << QStringLiteral("a") + QChar(3) << true;
    // 0xd800 is the first half of a surrogate pair with no second half after it, so it stands for
    // no character.
    QTest::newRow("lone-surrogate-in-attribute")
        << "attribute" << QStringLiteral("s") + QChar(0xd800) << true;
    // In UTF-16 this character is the pair 0xd83d 0xde00. A check that looked at each unit alone
    // would wrongly report it.
    QTest::newRow("surrogate-pair-in-attribute")
        << "attribute" << QStringLiteral("s\U0001F600") << false;
}

void TestRepair::needsRepair()
{
    QFETCH(QString, kind);
    QFETCH(QString, data);
    QFETCH(bool, repair);
    // The namespace must be spelled out: inside the class, plain needsRepair finds this test slot,
    // which hides the function under test.
    QCOMPARE(settings::needsRepair(documentHolding(kind, data)), repair);
}

void TestRepair::cdataIsSplitWhereItHoldsItsEnd()
{
    // GIVEN credits holding one CDATA section with "]]>" twice
    const QDomDocument doc = documentHolding(QStringLiteral("cdata"), QStringLiteral("a]]>b]]>c"));

    // WHEN a repaired copy is made
    const QDomDocument copy = repairedCopy(doc);

    // THEN the copy holds three sections, split between "]]" and ">", none holding "]]>"
    const QDomNodeList pieces = findSetting(copy, QStringLiteral("credits")).childNodes();
    // The count is compared first because a failed QCOMPARE leaves the function, which keeps
    // expected.at(i) below within its three entries.
    QCOMPARE(pieces.count(), 3);
    // Cutting after each "]]" turns a]]>b]]>c into a]], >b]] and >c. Joined again they give the
    // original text, so nothing is lost.
    const QStringList expected = {QStringLiteral("a]]"), QStringLiteral(">b]]"),
                                  QStringLiteral(">c")};
    for (int i = 0; i < pieces.count(); ++i) {
        QVERIFY(pieces.item(i).isCDATASection());
        QCOMPARE(pieces.item(i).toCDATASection().data(), expected.at(i));
    }
    // A repaired copy must need no further repair.
    QVERIFY(!settings::needsRepair(copy));
    // AND the original still holds its one section
    QCOMPARE(findSetting(doc, QStringLiteral("credits")).childNodes().count(), 1);
    QCOMPARE(creditsText(doc), QStringLiteral("a]]>b]]>c"));
}

void TestRepair::forbiddenCharactersBecomeReplacements_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("text") << "text";
    QTest::newRow("cdata") << "cdata";
    QTest::newRow("comment") << "comment";
    QTest::newRow("pi") << "pi";
    QTest::newRow("attribute") << "attribute";
}

// Runs the same string through each kind of node, so that no kind is left out of the replacement.
void TestRepair::forbiddenCharactersBecomeReplacements()
{
    QFETCH(QString, kind);
    // Each forbidden character, a pair among them, becomes one U+FFFD; the pair survives.
    const QString data = QStringLiteral("a") + QChar(1) + QStringLiteral("\U0001F600") +
                         QChar(0xdc00) + QChar(0xffff) + QStringLiteral("z");
    // Three units are replaced: 1, 0xdc00 and 0xffff. The 0xdc00 comes right after a complete
    // pair, so it counts as alone, and the two neighbours at the end give two replacements, not
    // one merged one.
    const QString repaired = QStringLiteral("a") + QChar::ReplacementCharacter +
                             QStringLiteral("\U0001F600") + QChar::ReplacementCharacter +
                             QChar::ReplacementCharacter + QStringLiteral("z");
    const QDomDocument doc = documentHolding(kind, data);

    const QDomDocument copy = repairedCopy(doc);

    // Reading only the first child is enough, because the data holds no "]]>" and a CDATA section
    // therefore stays in one piece.
    const auto held = [&kind](const QDomDocument &d) {
        if (kind == QLatin1String("attribute"))
            return findSetting(d, QStringLiteral("bin")).attribute(QStringLiteral("value"));
        const QDomNode node = findSetting(d, QStringLiteral("credits")).firstChild();
        return node.isProcessingInstruction() ? node.toProcessingInstruction().data()
                                              : node.nodeValue();
    };
    QCOMPARE(held(copy), repaired);
    // Copying a QDomDocument by value shares its nodes, so this fails if repairedCopy edits the
    // tree without a deep copy.
    QCOMPARE(held(doc), data);
}

// readBack differs from data only where a forbidden character was replaced. Splitting a CDATA
// section must not show, since the text of credits joins its pieces.
void TestRepair::writtenFileParsesAgain_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("readBack");

    const QString replacement(QChar::ReplacementCharacter);
    QTest::newRow("cdata-holding-its-own-end") << "cdata"
                                               << "a]]>b]]>]]>c"
                                               << "a]]>b]]>]]>c";
    // Written without a split, this would still parse, but as two sections reading "ab". Only
    // comparing the content reveals the loss.
    QTest::newRow("cdata-whose-end-would-open-another") << "cdata"
                                                        << "a]]><![CDATA[b"
                                                        << "a]]><![CDATA[b";
    QTest::newRow("lone-surrogate-in-text")
        << "text" << QStringLiteral("t") + QChar(0xdc00) << QStringLiteral("t") + replacement;
    // The section is written as x]] followed by its own "]]>". The first full "]]>" is the real
    // end, so trailing brackets come back intact.
    QTest::newRow("cdata-ending-in-brackets") << "cdata"
                                              << "x]]"
                                              << "x]]";
    QTest::newRow("text-holding-cdata-end") << "text"
                                            << "a]]>b"
                                            << "a]]>b";
    QTest::newRow("control-char-in-text")
        << "text" << QStringLiteral("a") + QChar(1) + QStringLiteral("b")
        << QStringLiteral("a") + replacement + QStringLiteral("b");
    // Needs both repairs at once: the control character is replaced and the section is split
    // before the final ">".
    QTest::newRow("control-char-in-cdata")
        << "cdata" << QStringLiteral("a") + QChar(0x1f) + QStringLiteral("]]>")
        << QStringLiteral("a") + replacement + QStringLiteral("]]>");
    QTest::newRow("control-char-in-attribute")
        << "attribute" << QStringLiteral("v") + QChar(2) << QStringLiteral("v") + replacement;
    QTest::newRow("lone-surrogate-in-attribute")
        << "attribute" << QStringLiteral("s") + QChar(0xd800) << QStringLiteral("s") + replacement;
    // An XML parser turns these characters into spaces when they stand literally in an attribute,
    // so they survive only if written as character references.
    QTest::newRow("cr-tab-lf-in-attribute") << "attribute"
                                            << "a\r\tb\nc"
                                            << "a\r\tb\nc";
    // A literal carriage return in text is read back as a line feed, so it too must be written as
    // a reference.
    QTest::newRow("cr-in-text") << "text"
                                << "a\rb"
                                << "a\rb";
    QTest::newRow("noncharacter-ffff")
        << "text" << QStringLiteral("z") + QChar(0xffff) << QStringLiteral("z") + replacement;
}

void TestRepair::writtenFileParsesAgain()
{
    QFETCH(QString, kind);
    QFETCH(QString, data);
    QFETCH(QString, readBack);

    // GIVEN a document that holds content XML cannot carry as it stands
    QDomDocument doc;
    QVERIFY(parseSettingsBytes("<r><credits/><bin/></r>", doc));
    // These handles stay on the nodes of doc, so the last check can read through them what the
    // save left in memory.
    QDomElement credits = findSetting(doc, QStringLiteral("credits"));
    QDomElement bin = findSetting(doc, QStringLiteral("bin"));
    // Only cdata and text are told apart here; every other kind goes to the attribute, so rows
    // with "comment" or "pi" would need branches of their own.
    if (kind == QLatin1String("cdata"))
        credits.appendChild(doc.createCDATASection(data));
    else if (kind == QLatin1String("text"))
        credits.appendChild(doc.createTextNode(data));
    else
        bin.setAttribute(QStringLiteral("value"), data);

    // WHEN it is serialised
    const QByteArray saved = serializeSettingsDocument(doc);

    // THEN the bytes parse, carry the content, and a second save gives the same bytes
    QVERIFY(!saved.isEmpty());
    QDomDocument again;
    // On failure the saved bytes are printed, which shows what the parser refused.
    QVERIFY2(parseSettingsBytes(saved, again), saved.constData());
    const QString got =
        kind == QLatin1String("attribute")
            ? findSetting(again, QStringLiteral("bin")).attribute(QStringLiteral("value"))
            : creditsText(again);
    QCOMPARE(got, readBack);
    // Equal bytes mean that saving a file already repaired changes nothing more.
    QCOMPARE(serializeSettingsDocument(again), saved);
    // The document in memory is left as it was.
    QCOMPARE(kind == QLatin1String("attribute") ? bin.attribute(QStringLiteral("value"))
                                                : credits.text(),
             data);
}

QTEST_GUILESS_MAIN(TestRepair)
#include "tst_repair.moc"

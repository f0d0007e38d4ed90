// What the reader refuses before the DOM parser builds its tree: size, nodes, nesting,
// attributes, what could expand, forbidden characters, and what is not well-formed.
#include "settings/binding.h"
#include "settings/settingsdocument.h"
#include "testsupport.h"

#include <QFile>
#include <QTest>

using namespace settings;

namespace {

// Builds input that a UTF-8 literal cannot express: "<" becomes 3C 00, and a lone surrogate is
// passed on as it is. The size counts code units, hence the factor of two, and the mark FF FE
// agrees with the copied units on a little-endian host.
QByteArray utf16WithBom(const QString &text)
{
    QByteArray bytes("\xff\xfe", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

} // namespace

// Most slots hand bytes straight to parseSettingsBytes; hostileDocumentIsRefused goes through a
// file to check the status and that the file is left alone. Two slots also save what was read and
// read it again, because a document the reader takes must come through the writer in a form the
// reader still takes. The last pair looks at how much of a refused document was built.
class TestReadLimits : public QObject
{
    Q_OBJECT

private slots:
    void withinTheLimitsIsRead_data();
    void withinTheLimitsIsRead();
    void hostileDocumentIsRefused_data();
    void hostileDocumentIsRefused();
    void nestingJustInsideTheLimitIsRead();
    void everyProcessingInstructionReadIsSaved();
    void settingAtTheAttributeLimitIsSaved();
    void damagedFileIsRefused_data();
    void damagedFileIsRefused();
    void refusedFileIsRefusedBeforeItsTree_data();
    void refusedFileIsRefusedBeforeItsTree();
};

void TestReadLimits::withinTheLimitsIsRead_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("within");

    const QByteArray nested = QByteArray("<a>").repeated(kMaxSettingsNesting) +
                              QByteArray("</a>").repeated(kMaxSettingsNesting);
    QTest::newRow("nesting-at-the-limit") << nested << true;
    // One more element around a document that is already at the limit.
    QTest::newRow("nesting-one-past") << QByteArray("<b>" + nested + "</b>") << false;
    QTest::newRow("siblings-do-not-add-up")
        << QByteArray("<r>" + QByteArray("<a><b/></a>").repeated(1000) + "</r>") << true;
    // A DOCTYPE may name the root and an external id, and have an internal subset so long as
    // nothing in it can make the document larger: no entity, no attribute default.
    QTest::newRow("bare-doctype") << QByteArray("<!DOCTYPE config><config/>") << true;
    // The quoted id holds "[" and "]>", which must not be taken for the start of an internal
    // subset or the end of the DOCTYPE.
    QTest::newRow("doctype-with-bracket-in-system-id")
        << QByteArray("<!DOCTYPE config SYSTEM \"a[1]>.dtd\"><config/>") << true;
    QTest::newRow("doctype-with-bracket-in-single-quoted-id")
        << QByteArray("<!DOCTYPE config PUBLIC 'x' 'a[1]>.dtd'><config/>") << true;
    const QByteArray entity = "<!DOCTYPE r [<!ENTITY w \"" + QByteArray(1000, 'w') + "\">]>";
    // A single reference would add just 1,000 characters, and the next row has none at all: the
    // declaration alone is enough for a refusal, with no counting of what it would expand to.
    QTest::newRow("entity-referenced-once") << QByteArray(entity + "<r>&w;</r>") << false;
    QTest::newRow("entity-never-referenced") << QByteArray(entity + "<r/>") << false;
    QTest::newRow("attribute-default")
        << QByteArray("<!DOCTYPE r [<!ATTLIST r value CDATA \"1\">]><r/>") << false;
    QTest::newRow("parameter-entity")
        << QByteArray("<!DOCTYPE r [<!ENTITY % p \"x\">]><r/>") << false;
    QTest::newRow("fixed-attribute-default")
        << QByteArray("<!DOCTYPE r [<!ATTLIST r value CDATA #FIXED '1'>]><r/>") << false;
    // The default belongs to the second attribute, after an #IMPLIED one and an enumerated type,
    // so the scan has to go through the whole ATTLIST and not stop at its first definition.
    QTest::newRow("attribute-default-among-implied-ones")
        << QByteArray("<!DOCTYPE r [<!ATTLIST r a CDATA #IMPLIED b (x|y) 'x'>]><r/>") << false;
    // Harmless declarations in front must not end the search for an entity.
    QTest::newRow("entity-after-a-comment-and-an-element-declaration")
        << QByteArray("<!DOCTYPE r [<!-- c --><!ELEMENT r ANY><!ENTITY w 'w'>]><r/>") << false;
    QTest::newRow("parameter-entity-reference") << QByteArray("<!DOCTYPE r [%p;]><r/>") << false;
    // A declaration of an unknown kind is refused, so the subset is checked against what is
    // allowed and not against a list of what is forbidden.
    QTest::newRow("unknown-declaration") << QByteArray("<!DOCTYPE r [<!FOO r>]><r/>") << false;
    QTest::newRow("empty-internal-subset") << QByteArray("<!DOCTYPE r []><r/>") << true;
    QTest::newRow("element-declaration")
        << QByteArray("<!DOCTYPE config [<!ELEMENT config ANY>]><config/>") << true;
    QTest::newRow("element-declaration-with-content-model")
        << QByteArray("<!DOCTYPE c [<!ELEMENT c (a|b)*><!ELEMENT a EMPTY>]><c/>") << true;
    QTest::newRow("implied-and-required-attributes")
        << QByteArray("<!DOCTYPE r [<!ATTLIST r a CDATA #IMPLIED b (x|y) #REQUIRED>]><r b=\"x\"/>")
        << true;
    // The literal contains "]>", which would end the subset too early if quotes were not followed.
    QTest::newRow("notation-with-brackets-in-its-literal")
        << QByteArray("<!DOCTYPE r [<!NOTATION n SYSTEM 'a]>[b'>]><r/>") << true;
    // The entity stands inside a comment and declares nothing, and the brackets in the comment and
    // in the processing instruction do not close the subset.
    QTest::newRow("comments-and-processing-instructions")
        << QByteArray("<!DOCTYPE r [ <!-- <!ENTITY w 'w'> ] --> <?p [x]?> ]><r/>") << true;
    QTest::newRow("element-declaration-and-external-id")
        << QByteArray("<!DOCTYPE r SYSTEM \"r.dtd\" [<!ELEMENT r ANY>]><r/>") << true;
    QTest::newRow("element-declaration-in-utf16")
        << utf16WithBom(QStringLiteral("<!DOCTYPE r [<!ELEMENT r ANY>]><r/>")) << true;
    // The same rule holds in UTF-16, where a search for the plain ASCII bytes of "<!ENTITY" would
    // find nothing.
    QTest::newRow("internal-subset-in-utf16")
        << utf16WithBom(QStringLiteral("<!DOCTYPE r [<!ENTITY w \"w\">]><r>&w;</r>")) << false;
    // The length is given because every second byte is zero and a constructor without it would
    // stop after the first "<". The literal has 34 characters, which makes 68 bytes.
    QTest::newRow("internal-subset-in-utf16-without-bom")
        << QByteArray(reinterpret_cast<const char *>(u"<!DOCTYPE r [<!ENTITY w 'w'>]><r/>"), 68)
        << false;
    // Attributes per element, counted before any parser collects them.
    const auto withAttributes = [](int count) {
        // Names are numbered a0, a1 and so on, because a repeated name would be refused as
        // malformed and hide the limit under test.
        QByteArray tag = "<c><r";
        for (int i = 0; i < count; ++i)
            tag += " a" + QByteArray::number(i) + "=\"v\"";
        return QByteArray(tag + "/></c>");
    };
    QTest::newRow("attributes-at-the-limit") << withAttributes(kMaxAttributesPerElement) << true;
    QTest::newRow("attributes-one-past") << withAttributes(kMaxAttributesPerElement + 1) << false;
    // Quotes of either kind must count the same, or the limit could be passed by changing the
    // quotes.
    QTest::newRow("attributes-one-past-with-single-quotes")
        << QByteArray(withAttributes(kMaxAttributesPerElement + 1).replace('"', '\'')) << false;
    // The launcher adds `value` to a setting that lacks it: a file at the limit still saves.
    QTest::newRow("attributes-at-the-limit-and-value")
        << QByteArray(withAttributes(kMaxAttributesPerElement).replace("<r", "<r value=\"1\""))
        << true;
    // Without its value attribute the element still has one too many, so the allowance covers
    // value alone and does not raise the limit for the rest.
    QTest::newRow("attributes-one-past-and-value")
        << QByteArray(withAttributes(kMaxAttributesPerElement + 1).replace("<r", "<r value=\"1\""))
        << false;
    // Renaming a0 keeps the count at one past the limit. The allowance goes by the exact name, so
    // a name that merely ends in "value" does not earn it.
    QTest::newRow("attributes-one-past-named-like-value")
        << QByteArray(withAttributes(kMaxAttributesPerElement + 1).replace(" a0=", " xvalue="))
        << false;
    QTest::newRow("attributes-on-many-elements-do-not-add-up")
        << QByteArray("<c>" + QByteArray("<i a=\"1\" b=\"2\"/>").repeated(1000) + "</c>") << true;
    // Wide elements cost the square of their attributes: only a few may have that many.
    const auto elementsWith = [](int elements, int count) {
        QByteArray tag = "<r";
        for (int i = 0; i < count; ++i)
            tag += " a" + QByteArray::number(i) + "=\"v\"";
        return QByteArray("<c>" + QByteArray(tag + "/>").repeated(elements) + "</c>");
    };
    // The number of elements with the full count of attributes that fit into the allowance for
    // wide elements, rounded down.
    const int wideAtTheLimit = int(kMaxWideAttributes / kMaxAttributesPerElement);
    QTest::newRow("wide-elements-at-the-limit")
        << elementsWith(wideAtTheLimit, kMaxAttributesPerElement) << true;
    // mid(3) drops the leading "<c>" of the second document, so its one element and the closing
    // tag take the place of "</c>". That element has one attribute more than a narrow one may
    // have, the smallest that counts as wide, and it is enough to pass the total.
    QTest::newRow("one-wide-element-past-the-limit")
        << QByteArray(elementsWith(wideAtTheLimit, kMaxAttributesPerElement)
                          .replace("</c>", elementsWith(1, kMaxNarrowAttributes + 1).mid(3)))
        << false;
    // Each element costs one node and one per attribute. Dividing by the attributes plus two
    // leaves room for the root, so the node limit is not what this row runs into; it shows that
    // narrow elements are not held to the limit for wide ones.
    QTest::newRow("narrow-elements-at-the-node-limit")
        << elementsWith(int(kMaxSettingsNodes / (kMaxNarrowAttributes + 2)), kMaxNarrowAttributes)
        << true;
    const QByteArray equals(200, '=');
    QTest::newRow("equals-signs-in-a-value-are-not-attributes")
        << QByteArray("<c v=\"" + equals + "\" w='" + equals + "'/>") << true;
    // The CDATA section and the processing instruction also contain "<" before the signs, so a
    // scan that took it for a start tag would count 200 attributes.
    QTest::newRow("equals-signs-in-text-comment-cdata-pi-are-not-attributes")
        << QByteArray("<c>" + equals + "<!--" + equals + "--><![CDATA[<" + equals + "]]><?p <" +
                      equals + "?></c>")
        << true;
    // Processing instruction targets that Qt reads only when no data follows: the writer
    // writes them back in that form (everyProcessingInstructionReadIsSaved).
    QTest::newRow("pi-target-with-tilde") << QByteArray("<c><?a~b?></c>") << true;
    QTest::newRow("pi-target-with-at-before-root") << QByteArray("<?a@?><c/>") << true;
    QTest::newRow("pi-target-starting-with-dollar") << QByteArray("<c><?$a?></c>") << true;
    // The three bytes E3 80 81 are U+3001 in UTF-8.
    QTest::newRow("pi-target-with-ideographic-comma")
        << QByteArray("<c><?a\xe3\x80\x81?></c>") << true;
    QTest::newRow("pi-target-plain") << QByteArray("<c><?a-b.c_9?></c>") << true;
    // The tilde comes after the blank and so belongs to the data, where the rules for a target do
    // not apply.
    QTest::newRow("pi-target-with-data") << QByteArray("<c><?a b~c?></c>") << true;
    // The tags take 7 bytes, so the blanks fill the file to the exact limit, and the next row is
    // one byte longer.
    QTest::newRow("size-at-the-limit")
        << QByteArray("<r>" + QByteArray(kMaxSettingsFileBytes - 7, ' ') + "</r>") << true;
    QTest::newRow("size-one-past")
        << QByteArray("<r>" + QByteArray(kMaxSettingsFileBytes - 6, ' ') + "</r>") << false;
    // The root is one node; each item is an element and two attributes.
    const qsizetype items = (kMaxSettingsNodes - 1) / 3;
    const QByteArray item = "<i x=\"1\" y=\"2\"/>\n";
    // Makes up the 0, 1 or 2 nodes that the division by three leaves over, so the next two rows
    // stand exactly at the limit and one past it.
    const QByteArray filler = QByteArray("<a/>").repeated(kMaxSettingsNodes - 1 - 3 * items);
    QTest::newRow("nodes-at-the-limit")
        << QByteArray("<r>" + item.repeated(items) + filler + "</r>") << true;
    QTest::newRow("nodes-one-past")
        << QByteArray("<r>" + item.repeated(items) + filler + "<a/></r>") << false;
    // The root and the comments already use up the limit, so this passes just as long as the line
    // breaks between them count for nothing.
    QTest::newRow("white-space-text-is-no-node")
        << QByteArray("<r>" + QByteArray("<!---->\n").repeated(kMaxSettingsNodes - 1) + "</r>")
        << true;
    // With a letter in place of the line break each repeat is two nodes, which with the root is
    // one past an even limit.
    QTest::newRow("comments-and-text-are-nodes")
        << QByteArray("<r>" + QByteArray("<!---->x").repeated(kMaxSettingsNodes / 2) + "</r>")
        << false;
}

// The result is all that is compared, so a row does not say which limit refused it. The rows are
// built to pass a single limit for that reason.
void TestReadLimits::withinTheLimitsIsRead()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, within);
    QDomDocument doc;
    QCOMPARE(parseSettingsBytes(input, doc), within);
}

void TestReadLimits::hostileDocumentIsRefused_data()
{
    QTest::addColumn<QByteArray>("input");

    // Ten references per level over nine levels: l9 would be 10^9 times the 12 characters of l0.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY l0 \"lollollollol\">";
    for (int i = 1; i < 10; ++i)
        laughs +=
            QStringLiteral("<!ENTITY l%1 \"&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;\">")
                .arg(i)
                .arg(i - 1)
                .toLatin1();
    laughs += "]><r><credits>&l9;</credits></r>";
    QTest::newRow("billion-laughs") << laughs;

    // Each reference stays under Qt's per-entity limit; together they are far larger.
    QByteArray wide = "<!DOCTYPE r [<!ENTITY w \"" + QByteArray(4000, 'w') + "\">]><r><credits>";
    for (int i = 0; i < 20000; ++i)
        wide += "&w;";
    wide += "</credits></r>";
    QTest::newRow("many-references-to-a-wide-entity") << wide;

    // One entity of 4,000 characters referenced 330,000 times: a 1.3 MB file.
    QByteArray widest = "<!DOCTYPE r [<!ENTITY w \"" + QByteArray(4000, 'w') + "\">]><r><credits>";
    widest += QByteArray("&w;").repeated(330000) + "</credits></r>";
    QTest::newRow("330000-references-to-a-wide-entity") << widest;

    // The elements are few and the depth is two, so what stands out here is the number of
    // attributes on one element, each with a name of its own.
    QByteArray attributes = "<r><c";
    for (int i = 0; i < 40000; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"v\"";
    attributes += "/></r>";
    QTest::newRow("40000-attributes-on-one-element") << attributes;

    QByteArray deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    // The end tags are all there, so the document is well-formed and its depth is the reason to
    // refuse it.
    QTest::newRow("100000-levels") << deep;

    QTest::newRow("257-levels") << QByteArray(QByteArray("<a>").repeated(257) +
                                              QByteArray("</a>").repeated(257));

    QTest::newRow("control-char-in-pi-target") << QByteArray("<c><?a\x02?></c>");
    QTest::newRow("lone-surrogate-in-utf16-text")
        << utf16WithBom(QStringLiteral("<c>") + QChar(0xdf00) + QStringLiteral("</c>"));
    // The surrogate stands between two letters inside a quoted value. The rows around it put one
    // in text and in a processing instruction's target, so each place is checked by itself.
    QTest::newRow("lone-surrogate-in-utf16-attribute") << utf16WithBom(
        QStringLiteral("<c><bin value=\"a") + QChar(0xdd30) + QStringLiteral("b\"/></c>"));
    QTest::newRow("lone-surrogate-as-utf16-pi-target")
        << utf16WithBom(QStringLiteral("<?") + QChar(0xdd30) + QStringLiteral("?><c></c>"));

    QTest::newRow("over-the-size-limit")
        << QByteArray("<r>" + QByteArray(kMaxSettingsFileBytes, ' ') + "</r>");
}

void TestReadLimits::hostileDocumentIsRefused()
{
    QFETCH(QByteArray, input);

    // GIVEN a hostile file in place of config.xml
    TempWorkDir dir;
    QVERIFY(writeBytes(kSettingsFileName, input));

    // WHEN it is read
    QDomDocument doc;
    const ReadStatus status = readSettingsDocument(kSettingsFileName, doc);

    // THEN it is a failed parse, nothing was expanded, and the file is untouched
    QCOMPARE(status, ReadStatus::ParseFailed);
    // An expanded document would be far above this bound: the 20,000 references alone would give
    // 80 million characters.
    QVERIFY(doc.toString().size() < 1024 * 1024);
    // The refused file must stay as it was, byte for byte, so that its owner can still repair it.
    QCOMPARE(readBytes(kSettingsFileName), input);
}

void TestReadLimits::nestingJustInsideTheLimitIsRead()
{
    // With fullscreen as the innermost element the depth is exactly kMaxSettingsNesting. The
    // setting must be found even there, and the saved form must be readable again.
    QByteArray input = QByteArray("<a>").repeated(kMaxSettingsNesting - 1) +
                       "<fullscreen value=\"1\"/>" +
                       QByteArray("</a>").repeated(kMaxSettingsNesting - 1);
    QDomDocument doc;
    QVERIFY(parseSettingsBytes(input, doc));
    QCOMPARE(findSetting(doc, QStringLiteral("fullscreen")).attribute(QStringLiteral("value")),
             QStringLiteral("1"));
    QDomDocument again;
    QVERIFY(parseSettingsBytes(serializeSettingsDocument(doc), again));
}

void TestReadLimits::everyProcessingInstructionReadIsSaved()
{
    // GIVEN processing instructions whose targets hold each printable ASCII character and a
    // few from further on, at the start and further in, with and without data
    QString characters;
    // Starts after the blank, which would end the target, and stops before DEL: 94 characters, and
    // ten more from the list below.
    for (char16_t c = 0x21; c < 0x7f; ++c)
        characters += QChar(c);
    for (char16_t c : {0xb7, 0xc0, 0xd7, 0x300, 0x37e, 0x2000, 0x203f, 0x3001, 0x4e00, 0xe000})
        characters += QChar(c);
    // The character stands inside the target, at its start or at its end, and the last form puts
    // the instruction before the root. Six forms with 104 characters give 624 inputs.
    const QStringList forms = {"<c><?a%1b?></c>",  "<c><?a%1b d?></c>", "<c><?%1a?></c>",
                               "<c><?%1a d?></c>", "<c><?a%1?></c>",    "<?a%1?><c/>"};
    int read = 0;
    for (const QString &form : forms) {
        for (QChar c : characters) {
            const QByteArray input = form.arg(c).toUtf8();
            // WHEN Qt's own parser reads one
            QDomDocument qt;
            // Qt's parser decides which inputs count. What it refuses is skipped, so the launcher
            // is held to reading whatever Qt reads, without a list of names here.
            if (!qt.setContent(input))
                continue;
            ++read;
            // THEN the launcher reads it too, saves it, the saved file reads back as the same
            // document, and saving that gives the same bytes
            QDomDocument doc;
            QVERIFY2(parseSettingsBytes(input, doc), input.constData());
            const QByteArray saved = serializeSettingsDocument(doc);
            // An empty result means that the writer refused the document.
            QVERIFY2(!saved.isEmpty(), input.constData());
            QDomDocument again;
            QVERIFY2(parseSettingsBytes(saved, again), input.constData());
            // Comparing the two documents shows that nothing was lost or changed; comparing the
            // bytes after it shows that a second save no longer alters the file.
            QCOMPARE(again.toString(), doc.toString());
            QCOMPARE(serializeSettingsDocument(again), saved);
        }
    }
    // Guards against a run that passes because nearly everything was skipped above.
    QVERIFY(read > 300); // the plain names, and the targets Qt takes only without data
}

// Covers the one case where the launcher itself makes an element wider. The input has
// kMaxAttributesPerElement attributes, storing the switch adds value as one more, and the reader
// has to accept that file again.
void TestReadLimits::settingAtTheAttributeLimitIsSaved()
{
    // GIVEN a switch that has as many attributes as the reader takes, and no value
    QByteArray input = "<config><fullscreen";
    for (int i = 0; i < kMaxAttributesPerElement; ++i)
        input += " a" + QByteArray::number(i) + "=\"v\"";
    input += "/></config>";
    QDomDocument doc;
    QVERIFY(parseSettingsBytes(input, doc));

    // WHEN the launcher stores the switch, which adds its value, and saves
    DialogState state = dialogStateFrom(doc);
    // The input has no value, so this is what makes the store below add the attribute.
    state.setOn("fullscreen", true);
    storeDialogState(state, doc);
    const QByteArray saved = serializeSettingsDocument(doc);

    // THEN the file is saved, and reads back with the switch on
    QVERIFY2(!saved.isEmpty(), "the save refused its own output");
    QDomDocument again;
    QVERIFY(parseSettingsBytes(saved, again));
    QVERIFY(dialogStateFrom(again).isOn("fullscreen"));
}

namespace {

// The largest list the reader takes: its root, the list and its value, then items of three
// nodes each up to the node limit.
const QByteArray kListItem = "  <item x=\"1024\" y=\"768\"/>\n";

// Root, list and the list's value are three nodes, and each item is an element with two
// attributes. The division rounds down, so at most two nodes of the limit stay unused and one more
// item of three is sure to pass it.
QByteArray largestList()
{
    const QByteArray &item = kListItem;
    return "<config>\n <resolution value=\"0\">\n" + item.repeated((kMaxSettingsNodes - 3) / 3) +
           " </resolution>\n</config>\n";
}

// The largest list without its last 10 bytes, as a disk full or a kill leaves it.
QByteArray largestListCutShort()
{
    QByteArray cut = largestList();
    // The last 10 bytes are exactly "</config>" and its line break, so the list is complete and
    // closed and just the root is left open.
    cut.chop(10);
    return cut;
}

// The largest list with a control character XML forbids just before its end.
QByteArray largestListWithControl()
{
    QByteArray control = largestList();
    // The character goes in after the closed list, so the fault shows up when nearly the whole
    // file has been gone through.
    control.insert(control.lastIndexOf("</config>"), '\x01');
    return control;
}

// Counts the elements below a node, not the node itself. Given a document it includes the root: a
// config holding fullscreen and a resolution with one item gives 4. It calls itself once per
// level, so its depth is that of the tree.
int elementsIn(const QDomNode &node)
{
    int count = 0;
    for (QDomElement e = node.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        count += 1 + elementsIn(e);
    return count;
}

} // namespace

void TestReadLimits::damagedFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("read");

    const QByteArray largest = largestList();
    QTest::newRow("the largest list, as it is") << largest << true;
    QTest::newRow("the largest list without its last 10 bytes") << largestListCutShort() << false;
    QTest::newRow("the largest list with a control character before its end")
        << largestListWithControl() << false;
    // Three more nodes are more than the two that can be left over in the largest list, so this
    // passes the node limit whatever the rounding.
    QTest::newRow("the largest list and one item more")
        << QByteArray(largest).replace("</resolution>", "<item x=\"1\" y=\"1\"/></resolution>")
        << false;
    QTest::newRow("330,100 comments")
        << QByteArray("<r>" + QByteArray("<!---->").repeated(330100) + "</r>") << false;
    QTest::newRow("nested one level too deep")
        << QByteArray(QByteArray("<a>").repeated(kMaxSettingsNesting + 1) +
                      QByteArray("</a>").repeated(kMaxSettingsNesting + 1))
        << false;

    // What a damaged file looks like.
    const QList<QPair<const char *, QByteArray>> malformed = {
        {"cut inside a start tag", "<r><a b=\"1\""},
        {"cut inside a comment", "<r><!-- a -"},
        {"cut inside a CDATA section", "<r><![CDATA[a]]"},
        {"cut inside a processing instruction", "<r><?p a?"},
        {"cut inside the DOCTYPE", "<!DOCTYPE r [<!ELEMENT r ANY>"},
        {"an element left open", "<r><a></a>"},
        {"end tag that does not match", "<r><a></b></r>"},
        {"end tag with no start", "<r/></r>"},
        {"text after the root", "<r/>x"},
        {"a second root", "<r/><s/>"},
        {"no root at all", "<!-- only this -->"},
        {"CDATA outside the root", "<r/><![CDATA[x]]>"},
        {"attributes with no blank between", "<r a=\"1\"b=\"2\"/>"},
        {"an attribute without quotes", "<r a=1/>"},
        {"an attribute without a value", "<r a/>"},
        {"'<' in a value", "<r a=\"x<y\"/>"},
        {"a bare '&' in text", "<r>a & b</r>"},
        {"a '&' without ';' in a value", "<r a=\"x&y\"/>"},
        {"'--' inside a comment", "<r><!-- a -- b --></r>"},
        {"']]>' in text", "<r>a]]>b</r>"},
        {"a name that starts with a digit", "<1a/>"},
        {"a blank before '/>'", "<r/ >"},
        {"'$' in an element's name", "<a$b/>"},
        {"an attribute given twice", "<r a=\"1\" b=\"2\" a=\"3\"/>"},
        {"a reference to a character XML forbids", "<r>&#1;</r>"},
        {"an entity with no DOCTYPE to declare it", "<r>&foo;</r>"},
        {"an XML declaration after the start", "<r><?xml version=\"1.0\"?></r>"},
        {"two DOCTYPEs", "<!DOCTYPE r><!DOCTYPE r><r/>"},
        {"invalid UTF-8", "<r>a\xff\xfe"
                          "b</r>"},
        {"a UTF-8 surrogate", "<r>a\xed\xa0\x80"
                              "b</r>"},
        {"U+FFFF in UTF-8", "<r>\xef\xbf\xbf</r>"},
        {"a control character in a comment", "<r><!-- \x01 --></r>"},
        {"a control character in Latin-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\x02</r>"},
        {"a control character in UTF-16", QByteArray("\xff\xfe<\0r\0>\0\x01\0<\0/\0r\0>\0", 18)},
        {"UTF-16 cut short", QByteArray("\xff\xfe<\0r\0>\0", 8)},
    };
    // Inputs with zero bytes carry their length, since a plain literal would end at the first
    // zero. Where a "b" follows \xfe or \x80 the literal is split in two, because the compiler
    // would otherwise read the letter as another hex digit.
    for (const auto &[name, input] : malformed)
        QTest::newRow(name) << input << false;

    // What looks odd and is well-formed all the same.
    const QList<QPair<const char *, QByteArray>> within = {
        {"blanks after the root", "<r/> \n"},
        {"a blank before '>' of an end tag", "<r></r >"},
        {"a byte order mark", "\xef\xbb\xbf<r/>"},
        {"blanks around '='", "<r a = \"1\"\tb\t=\t'2'/>"},
        {"'>' in text", "<r>a > b</r>"},
        {"']]' in text", "<r>a]] >b</r>"},
        {"CDATA between text", "<r>a<![CDATA[b]]>c</r>"},
        {"']]>' split over two CDATA sections", "<r><![CDATA[a]]]]><![CDATA[>b]]></r>"},
        {"a comment of nothing", "<r><!----></r>"},
        {"references of every kind", "<r a=\"&amp;&#38;&#x26;\">&lt;&#60;&#x3C;&quot;</r>"},
        {"an unknown entity with an external DTD", "<!DOCTYPE r SYSTEM \"x.dtd\"><r>&foo;</r>"},
        {"names with colons and punctuation Qt takes",
         "<a:b c:d=\"1\" e}f=\"2\" g~h=\"3\" ^i=\"4\" j$k=\"5\"/>"},
        {"a processing instruction named like a declaration", "<r><?xml-stylesheet a?></r>"},
        {"a name beyond ASCII", "<r\xc3\xa9 \xc3\xa9=\"\xc3\xa9\"/>"},
        {"Latin-1 bytes in a Latin-1 file",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xe9\xff</r>"},
        {"a declaration, a DOCTYPE and comments around the root",
         "<?xml version=\"1.0\"?><!-- a --><!DOCTYPE r [<!ELEMENT r ANY>]><?p?><r/><!-- b -->"},
        {"UTF-16 with a byte order mark", QByteArray("\xff\xfe<\0r\0/\0>\0", 10)},
        {"a UTF-8 lead byte alone at the very end, after the root", "<r/>\r\xd6"},
        {"a NUL byte after ']' in text, which Qt's reader lets through",
         QByteArray("<r>x]\0-v</r>", 12)},
        {"a three-byte UTF-8 sequence cut at the very end", "<r/>\n\xe2\x82"},
    };
    // These rows keep the reader from being stricter than it should be. The cut UTF-8 sequences
    // stand after the closed root, so no element or text is incomplete because of them.
    for (const auto &[name, input] : within)
        QTest::newRow(name) << input << true;
}

void TestReadLimits::damagedFileIsRefused()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, read);
    QDomDocument doc;
    QCOMPARE(parseSettingsBytes(input, doc), read);
}

// Each row gives the input, then the most and the least number of elements that may be left in the
// document. The lower bound shows that the part before the fault is still handed over, the upper
// one that parsing did not go on to the end.
void TestReadLimits::refusedFileIsRefusedBeforeItsTree_data()
{
    QTest::addColumn<QByteArray>("input");
    // Elements the read may leave in the document: what came before the fault.
    QTest::addColumn<int>("atMost");
    QTest::addColumn<int>("atLeast");

    const QByteArray largest = largestList();
    // No more than the file's first 64 KiB of items, and something of them.
    const int firstPart = int(64 * 1024 / kListItem.size()) + 2;
    // An item line is 27 bytes, so 64 KiB hold 65536 / 27 = 2427 of them. With config and
    // resolution that makes at most 2429 elements, a small part of the full list.
    QTest::newRow("the largest list without its last 10 bytes")
        << largestListCutShort() << firstPart << 100;
    QTest::newRow("the largest list with a control character before its end")
        << largestListWithControl() << firstPart << 100;
    // Here both bounds are zero: a file with too many nodes is refused before a single element is
    // built.
    QTest::newRow("the largest list and one item more")
        << QByteArray(largest).replace("</resolution>", "<item x=\"1\" y=\"1\"/></resolution>") << 0
        << 0;
    // The three elements are config, fullscreen and resolution. The start tag of item is cut off,
    // so it does not become an element.
    QTest::newRow("a small file cut short, as a disk full leaves it")
        << QByteArray("<config><fullscreen value=\"1\"/><resolution value=\"0\"><item x=") << 3
        << 3;
}

void TestReadLimits::refusedFileIsRefusedBeforeItsTree()
{
    QFETCH(QByteArray, input);
    QFETCH(int, atMost);
    QFETCH(int, atLeast);
    // GIVEN a file the reader refuses
    // WHEN it is read
    QDomDocument doc;
    // The refusal is checked first, because the bounds below say something about a refused
    // document and would mean nothing for one that was read.
    QVERIFY(!parseSettingsBytes(input, doc));
    // THEN the document holds what came before the fault, but never the tree of the whole
    // file: the refusal came before the whole was parsed
    const int elements = elementsIn(doc);
    // The number found is passed as the message, since a failure would otherwise show the
    // condition and not the count.
    QVERIFY2(elements <= atMost && elements >= atLeast, qPrintable(QString::number(elements)));
}

// No GUI is needed, so the generated main() makes a core application. The moc output has to be
// included after the class, which is defined in this source file.
QTEST_GUILESS_MAIN(TestReadLimits)
#include "tst_readlimits.moc"

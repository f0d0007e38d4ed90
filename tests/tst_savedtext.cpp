// The writer's bytes: Qt's own serialiser's text, made stable in attribute order and in the
// forms of processing instructions that read back.
#include "settings/settingsdocument.h"
#include "stableoutput.h"

#include <QDir>
#include <QFile>
#include <QHashSeed>
#include <QTest>
#include <QTextStream>

using namespace settings;

class TestSavedText : public QObject
{
    Q_OBJECT

private slots:
    void rewritesQtOutput_data();
    void rewritesQtOutput();
    void savingAgainGivesTheSameBytes_data();
    void savingAgainGivesTheSameBytes();
    void attributesComeOutTheSameEveryRun();
    void contentXmlCannotCarryIsNotSaved_data();
    void contentXmlCannotCarryIsNotSaved();
    void dataLessProcessingInstructionSavesAsRead_data();
    void dataLessProcessingInstructionSavesAsRead();
    void bytesAreQtsMadeStable_data();
    void bytesAreQtsMadeStable();
};

void TestSavedText::rewritesQtOutput_data()
{
    QTest::addColumn<QByteArray>("qt");
    QTest::addColumn<QByteArray>("stable");

    QTest::newRow("attributes-in-name-order")
        << QByteArray("<r b=\"2\" a=\"1\">\n <i z=\"\" y=\"a b\" x=\"&quot;\"/>\n</r>\n")
        << QByteArray("<r a=\"1\" b=\"2\">\n <i x=\"&quot;\" y=\"a b\" z=\"\"/>\n</r>\n");
    QTest::newRow("same-prefix-names")
        << QByteArray("<r ab=\"1\" a=\"2\"/>\n") << QByteArray("<r a=\"2\" ab=\"1\"/>\n");
    QTest::newRow("markup-in-comment-cdata-pi-doctype-untouched")
        << QByteArray("<!DOCTYPE r [<!ENTITY e '<x b=\"1\" a=\"2\">'><!-- ] > -->]>\n"
                      "<r><!-- <c b=\"1\" a=\"2\"> --><![CDATA[<d b=\"1\" a=\"2\">]]>"
                      "<?p <e b=\"1\" a=\"2\">?>\n<f/></r>\n")
        << QByteArray("<!DOCTYPE r [<!ENTITY e '<x b=\"1\" a=\"2\">'><!-- ] > -->]>\n"
                      "<r><!-- <c b=\"1\" a=\"2\"> --><![CDATA[<d b=\"1\" a=\"2\">]]>"
                      "<?p <e b=\"1\" a=\"2\">?>\n<f/></r>\n");
    // The "-->" in "<!-->" overlaps the opening and does not end the comment.
    QTest::newRow("comment-starting-with-gt-untouched")
        << QByteArray("<r><!-->a<b z=\"1\" a=\"2\"/>--></r>\n")
        << QByteArray("<r><!-->a<b z=\"1\" a=\"2\"/>--></r>\n");
    QTest::newRow("doctype-comment-starting-with-gt-untouched")
        << QByteArray("<!DOCTYPE r [<!-->]><x b=\"1\" a=\"2\">-->]>\n<r/>\n")
        << QByteArray("<!DOCTYPE r [<!-->]><x b=\"1\" a=\"2\">-->]>\n<r/>\n");
    QTest::newRow("line-feed-after-pi-before-text-dropped")
        << QByteArray("<c><?a?>\nD</c>\n") << QByteArray("<c><?a?>D</c>\n");
    QTest::newRow("line-feed-after-pi-before-indented-text-dropped")
        << QByteArray("<c><?a?>\n  D</c>\n") << QByteArray("<c><?a?>  D</c>\n");
    QTest::newRow("line-feed-after-pi-before-markup-kept")
        << QByteArray("<c><?a?>\n <e/></c>\n") << QByteArray("<c><?a?>\n <e/></c>\n");
    // Qt's reader takes a target that is no name only without data, and without a blank.
    QTest::newRow("blank-after-a-target-that-is-no-name-dropped")
        << QByteArray("<c>\n <?a~b ?>\n</c>\n") << QByteArray("<c>\n <?a~b?>\n</c>\n");
    QTest::newRow("blank-after-a-name-beyond-ascii-kept") << QByteArray("<?\xc3\xa9"
                                                                        "0 ?>\n<c/>\n")
                                                          << QByteArray("<?\xc3\xa9"
                                                                        "0 ?>\n<c/>\n");
    QTest::newRow("blank-after-a-target-starting-with-a-name-character-dropped")
        << QByteArray("<?\xc2\xb7"
                      "a ?>\n<c/>\n")
        << QByteArray("<?\xc2\xb7"
                      "a?>\n<c/>\n");
    QTest::newRow("blank-after-a-plain-name-kept")
        << QByteArray("<c>\n <?a-b.c_9 ?>\n</c>\n") << QByteArray("<c>\n <?a-b.c_9 ?>\n</c>\n");
    QTest::newRow("blank-before-data-kept")
        << QByteArray("<c>\n <?a b~c ?>\n</c>\n") << QByteArray("<c>\n <?a b~c ?>\n</c>\n");
    QTest::newRow("unterminated-comment-left-alone")
        << QByteArray("<r b=\"2\" a=\"1\"><!-- x") << QByteArray("<r b=\"2\" a=\"1\"><!-- x");
    QTest::newRow("unterminated-start-tag-left-alone")
        << QByteArray("<r b=\"2\" a=\"1") << QByteArray("<r b=\"2\" a=\"1");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestSavedText::rewritesQtOutput()
{
    QFETCH(QByteArray, qt);
    QFETCH(QByteArray, stable);
    QCOMPARE(stableOutput(qt), stable);
}

void TestSavedText::savingAgainGivesTheSameBytes_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("text"); // of the element c

    QTest::newRow("pi-then-text") << QByteArray("<c><?a?>D</c>") << "D";
    QTest::newRow("text-pi-text") << QByteArray("<c>D<?a b?>E</c>") << "DE";
    QTest::newRow("pi-then-text-starting-with-spaces") << QByteArray("<c><?a?>  D</c>") << "  D";
    QTest::newRow("pi-then-text-starting-with-line-feed") << QByteArray("<c><?a?>\nD</c>") << "\nD";
    QTest::newRow("pi-then-element") << QByteArray("<c><?a?><e>D</e></c>") << "D";
    QTest::newRow("pi-then-cdata") << QByteArray("<c><?a?><![CDATA[x]]></c>") << "x";
    QTest::newRow("comment-then-text") << QByteArray("<c><!--x-->D</c>") << "D";
    QTest::newRow("element-then-text") << QByteArray("<c><e/>D<e/>E</c>") << "DE";
    QTest::newRow("credits-after-pi") << QByteArray("<c><?p?>Team<?q?></c>") << "Team";
}

void TestSavedText::savingAgainGivesTheSameBytes()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, text);

    QDomDocument doc;
    QVERIFY(parseSettingsBytes(input, doc));
    const QByteArray first = serializeSettingsDocument(doc);
    QDomDocument again;
    QVERIFY(parseSettingsBytes(first, again));
    QCOMPARE(findSetting(again, QStringLiteral("c")).text(), text);
    QCOMPARE(serializeSettingsDocument(again), first);
}

void TestSavedText::dataLessProcessingInstructionSavesAsRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("a name, with its blank") << QByteArray("<?a-b.c_9 ?>\n<c/>\n");
    QTest::newRow("a name beyond ASCII, with its blank") << QByteArray("<?\xc3\xa9"
                                                                       "0 ?>\n<c/>\n");
    QTest::newRow("no name, without a blank") << QByteArray("<?a~b?>\n<c/>\n");
}

void TestSavedText::dataLessProcessingInstructionSavesAsRead()
{
    QFETCH(QByteArray, file);
    // GIVEN a file with a processing instruction without data, in the form Qt reads it in
    QDomDocument doc;
    QVERIFY(parseSettingsBytes(file, doc));
    // WHEN it is saved THEN it is written back in that form
    QCOMPARE(serializeSettingsDocument(doc), file);
}

void TestSavedText::attributesComeOutTheSameEveryRun()
{
    // GIVEN a file whose elements carry several attributes, and markup-like text elsewhere
    const QByteArray input =
        "<!DOCTYPE config>"
        "<config b=\"2\" a=\"1\"><item y=\"768\" x=\"1024\" value=\"v&quot;q\" z=\"\"/>"
        "<!-- <c z=\"1\" a=\"2\"> --><?pi <d z=\"1\" a=\"2\">?>"
        "<credits><![CDATA[<e z=\"1\" a=\"2\">]]>&lt;f z=\"1\" a=\"2\"&gt;</credits></config>";

    // WHEN it is read and saved under many hash seeds, as separate runs of the launcher are
    QByteArray first;
    for (int run = 0; run < 20; ++run) {
        QHashSeed::resetRandomGlobalSeed();
        QDomDocument doc;
        QVERIFY(parseSettingsBytes(input, doc));
        const QByteArray saved = serializeSettingsDocument(doc);
        if (run == 0)
            first = saved;
        // THEN every run writes the same bytes
        QCOMPARE(saved, first);
    }
    QHashSeed::resetRandomGlobalSeed();

    // AND the attributes stand in name order, everything else as Qt wrote it
    QVERIFY2(first.contains("<config a=\"1\" b=\"2\">"), first.constData());
    QVERIFY2(first.contains("<item value=\"v&quot;q\" x=\"1024\" y=\"768\" z=\"\"/>"),
             first.constData());
    QVERIFY(first.contains("<!-- <c z=\"1\" a=\"2\"> -->"));
    QVERIFY(first.contains("<?pi <d z=\"1\" a=\"2\">?>"));
    QVERIFY(first.contains("<![CDATA[<e z=\"1\" a=\"2\">]]>"));
    QVERIFY(first.contains("&lt;f z=\"1\" a=\"2\">"));
}

void TestSavedText::contentXmlCannotCarryIsNotSaved_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("saved");

    QTest::newRow("plain text") << "text" << QStringLiteral("a\tb\nc") << true;
    QTest::newRow("a control character in text") << "text" << QStringLiteral("a\x01b") << false;
    QTest::newRow("a lone surrogate in a value")
        << "value" << QString(QChar(0xd800)) + QStringLiteral("x") << false;
    QTest::newRow("U+FFFE in a comment") << "comment" << QString(QChar(0xfffe)) << false;
    QTest::newRow("NUL in a processing instruction") << "pi" << QString(QChar(0)) << false;
    QTest::newRow("the end of CDATA inside CDATA") << "cdata" << QStringLiteral("a]]>b") << false;
    QTest::newRow("']]>' in text, escaped") << "text" << QStringLiteral("a]]>b") << true;
}

void TestSavedText::contentXmlCannotCarryIsNotSaved()
{
    QFETCH(QString, kind);
    QFETCH(QString, data);
    QFETCH(bool, saved);
    // GIVEN a document holding that content, as an edit in memory could build it
    QDomDocument doc;
    QVERIFY(parseSettingsBytes("<r><credits/><bin/></r>", doc));
    QDomElement credits = findSetting(doc, QStringLiteral("credits"));
    if (kind == QLatin1String("text"))
        credits.appendChild(doc.createTextNode(data));
    else if (kind == QLatin1String("cdata"))
        credits.appendChild(doc.createCDATASection(data));
    else if (kind == QLatin1String("comment"))
        credits.appendChild(doc.createComment(data));
    else if (kind == QLatin1String("pi"))
        credits.appendChild(doc.createProcessingInstruction(QStringLiteral("p"), data));
    else
        findSetting(doc, QStringLiteral("bin")).setAttribute(QStringLiteral("value"), data);

    // WHEN it is saved
    QString why;
    const QByteArray bytes = serializeSettingsDocument(doc, &why);

    // THEN what would not read back is not written, and the reason says so
    if (!saved) {
        QVERIFY(bytes.isEmpty());
        QCOMPARE(why, QStringLiteral("the new text would not read back"));
        return;
    }
    // AND what can be carried reads back as it was
    QVERIFY(why.isEmpty());
    QDomDocument again;
    QVERIFY2(parseSettingsBytes(bytes, again), bytes.constData());
    QCOMPARE(findSetting(again, QStringLiteral("credits")).text(), data);
}

namespace {

// What Qt's serialiser writes, with the declaration naming UTF-8 where there is one.
QString qtText(const QDomDocument &doc)
{
    QString text;
    QTextStream stream(&text, QIODevice::WriteOnly);
    const QDomNode first = doc.firstChild();
    const bool declared = first.isProcessingInstruction() &&
                          first.toProcessingInstruction().target() == QLatin1String("xml");
    doc.save(stream, 1,
             declared ? QDomNode::EncodingFromTextStream : QDomNode::EncodingFromDocument);
    stream.flush();
    return text;
}

} // namespace

void TestSavedText::bytesAreQtsMadeStable_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("the fuzz seeds") << QStringLiteral(GAMESTARTER_FUZZ_DIR "/corpus");
    QTest::newRow("every input that ever failed")
        << QStringLiteral(GAMESTARTER_FUZZ_DIR "/regressions");
}

void TestSavedText::bytesAreQtsMadeStable()
{
    QFETCH(QString, folder);
    // GIVEN every file of the folder that the launcher reads, in its small forms
    // WHEN the writer writes it
    // THEN its bytes are what Qt's own serialiser writes, made stable, byte for byte
    const QDir dir(folder);
    int compared = 0;
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QDomDocument doc;
        // Qt takes seconds over a text of many escapes: the large ones are left to the fuzzer.
        if (bytes.size() > 64 * 1024 || !parseSettingsBytes(bytes, doc))
            continue;
        QCOMPARE(serializeSettingsDocument(doc), stableOutput(qtText(doc).toUtf8()));
        ++compared;
    }
    QVERIFY(compared > 10);
}

QTEST_GUILESS_MAIN(TestSavedText)
#include "tst_savedtext.moc"

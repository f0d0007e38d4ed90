// config.xml's values in the widgets at start, and the widgets' state in config.xml at exit.
#include "app/gamestarter.h"
#include "settings/binding.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

#include <functional>

namespace {

// Order matters as well as content: tableRowsNameTheirWidgets compares this list with the rows of
// settings::kSwitches one by one, and eachOptionHasItsOwnBox takes the entry after a tag as its
// neighbour. A new switch needs an entry at the same place here.
const QStringList kOptions = {"fullscreen",     "fixedtime",        "nomipmap",
                              "show_framerate", "show_properties",  "show_profile",
                              "vertexarrays",   "zandrel_material", "keep_console"};
// Must follow the order of settings::kStereoModes, which tableRowsNameTheirWidgets compares with
// it. Each name is both a radio button's object name and the text stored in stereo_mode.
const QStringList kStereo = {"nostereo",   "hwpageflip", "syncdoubling",
                             "sidebyside", "anaglyph",   "vinterlace"};

// The inner text goes in as it is, so a caller has to pass well-formed XML with its special
// characters already escaped.
QByteArray config(const QByteArray &inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>" + inner + "</config>\n";
}

// The credits as a player sees them, on their page.
QString shownCredits(GameStarter &dialog)
{
    // Folded, the pages are hidden: unfold to show them.
    dialog.resize(dialog.width(), dialog.maximumHeight());
    // Unfolding leaves the current tab as it was, and a tab widget hides the pages that are not
    // current, so the credits page is chosen as well.
    dialog.findChild<QTabWidget *>(QStringLiteral("tab_6"))
        ->setCurrentWidget(dialog.findChild<QWidget *>(QStringLiteral("tab_5")));
    // Plain text of the rendered document: tags that were read as rich text are gone, so credits
    // holding a bold "Bold" and " team" come back as "Bold team".
    return dialog.findChild<QTextBrowser *>(QStringLiteral("credit"))->toPlainText();
}

// Runs the launcher on the given settings in a fresh folder: build, show, act, destroy.
// Returns what config.xml holds afterwards.
QByteArray runLauncher(const QByteArray &settingsFile,
                       const std::function<void(GameStarter &)> &act = {})
{
    // Declared outside the dialog's block so that the folder outlives the dialog and the final
    // read. The bytes to return are read before it is destroyed.
    TempWorkDir dir;
    writeBytes(settings::kSettingsFileName, settingsFile);
    {
        // The block ends the dialog's life before the file is read, so the result includes what is
        // written on closing as well as in the destructor.
        GameStarter dialog(nullptr, fakeQuery(quietReport()));
        dialog.show();
        // The clicks in act need a window that is really on screen. Without one, act is not run
        // and the marker text is returned in place of the file's bytes.
        if (!QTest::qWaitForWindowExposed(&dialog))
            return "<not exposed>";
        // Calling an empty std::function would throw; the check lets a caller leave act out for a
        // run without clicks.
        if (act)
            act(dialog);
        dialog.close();
    }
    return readBytes(settings::kSettingsFileName);
}

// Gives the first element of that name, or a null element when there is none. Callers rely on that
// difference to tell a missing element from one with an empty value. The returned element holds
// its own reference to the node, so it stays usable after the local document is gone.
QDomElement savedElement(const QByteArray &saved, const QString &tag)
{
    QDomDocument doc;
    doc.setContent(saved);
    return settings::findSetting(doc, tag);
}

// Looks through all descendants for both the type and the object name, so a widget of the right
// name but another class counts as missing. qFatal ends the program, which is why callers use the
// result without a null check.
template <typename W> W *child(QWidget &dialog, const QString &name)
{
    W *widget = dialog.findChild<W *>(name);
    if (!widget)
        qFatal("no widget %s", qPrintable(name));
    return widget;
}

QStringList comboItems(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Joins the names of all checked buttons, so one comparison covers both the choice and its being
// the only one: "" means none is checked, and a comma in the result means more than one is.
QString checkedStereo(QWidget &dialog)
{
    QStringList checked;
    for (const QString &name : kStereo) {
        if (child<QRadioButton>(dialog, name)->isChecked())
            checked << name;
    }
    return checked.join(QLatin1Char(','));
}

} // namespace

// Most tests go the whole way through the file: a row gives a piece of XML, runLauncher starts the
// dialog on it, the callback checks or clicks widgets, and the returned bytes are searched for
// what was stored. The last three leave GameStarter out and check the tables, dialogStateFrom and
// storeDialogState directly. A failed QCOMPARE in a callback returns from the callback only, so
// the data-driven tests ask currentTestFailed before they look at the saved bytes.
class TestBinding : public QObject
{
    Q_OBJECT

private slots:
    void lists_data();
    void lists();
    void eachOptionHasItsOwnBox_data();
    void eachOptionHasItsOwnBox();
    void optionValues_data();
    void optionValues();
    void stereoMode_data();
    void stereoMode();
    void stereoChosenDuringTheRunIsStored();
    void credits_data();
    void credits();
    void creditsSplitOverNodesDoNotGrow();
    void emptyDocumentTouchesNothing();
    void clicksAreStoredAndASecondRunKeepsTheBytes();
    void tableRowsNameTheirWidgets();
    void stateFromDocumentAndBack();
    void storingIntoMissingElementsAddsNothing();
};

// Each row pairs the list as stored with the texts the box must show, the position it must have
// (-1 for no selection) and the value written at exit.
void TestBinding::lists_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("stored");

    const QByteArray two = "<item x=\"640\" y=\"480\"/><item x=\"800\" y=\"600\"/>";
    const QStringList twoItems = {"640x480", "800x600"};
    // The value argument is the whole attribute with its leading blank, or nothing at all, so that
    // a row can leave the attribute out. The two items stay the same in these rows and only the
    // position varies.
    auto resolution = [&](const char *name, const QByteArray &value, int current,
                          const char *stored) {
        QTest::newRow(name) << QByteArray("<resolution" + value + ">" + two + "</resolution>")
                            << "resolution" << twoItems << current << stored;
    };
    resolution("value-1", " value=\"1\"", 1, "1");
    resolution("value-missing-selects-first", "", 0, "0");
    resolution("value-empty-selects-first", " value=\"\"", 0, "0");
    resolution("value-not-a-number-selects-first", " value=\"one\"", 0, "0");
    // Reading with automatic base detection would give 1 here and select the second item; the
    // expected 0 shows that only base 10 counts.
    resolution("value-hex-is-not-base-10", " value=\"0x1\"", 0, "0");
    // 4294967297 is 2^32 + 1. Cut down to 32 bits it would be 1 and select the second item, so the
    // expected 0 shows that overflow is treated like text that is no number.
    resolution("value-beyond-int-range-selects-first", " value=\"4294967297\"", 0, "0");
    // Unlike unreadable text, a readable number outside the list selects nothing instead of the
    // first item.
    resolution("value-negative-selects-none", " value=\"-1\"", -1, "-1");
    // Two items have the positions 0 and 1, so 2 is the first one past the end. The box then has
    // -1, and that replaces the 2 in the file.
    resolution("value-past-the-end-selects-none", " value=\"2\"", -1, "-1");

    // Counting every child node would give four entries instead of two; only elements make items.
    QTest::newRow("comment-between-items-is-no-item")
        << QByteArray("<resolution value=\"1\"><item x=\"640\" y=\"480\"/><!-- old -->"
                      "<?pi data?><item x=\"800\" y=\"600\"/></resolution>")
        << "resolution" << twoItems << 1 << "1";
    // The "x" is put between the two attributes even when one is missing, so 640 and an empty
    // height become "640x".
    QTest::newRow("item-without-y")
        << QByteArray("<resolution value=\"0\"><item x=\"640\"/></resolution>") << "resolution"
        << QStringList{"640x"} << 0 << "0";
    // The child is called mode, not item: its tag name does not matter, only that it is an
    // element.
    QTest::newRow("item-without-attributes")
        << QByteArray("<resolution value=\"0\"><mode/></resolution>") << "resolution"
        << QStringList{"x"} << 0 << "0";
    // Here 0 is a readable number, but an empty list has no position 0, so the box reports -1 and
    // that is stored.
    QTest::newRow("no-element-children")
        << QByteArray("<resolution value=\"0\"><!-- none --></resolution>") << "resolution"
        << QStringList() << -1 << "-1";
    // Depth labels are the value followed by " bits". The last child has no value and still takes
    // a place in the list, with a label that starts with the blank.
    QTest::newRow("depth-any-tag-names")
        << QByteArray("<depth value=\"1\"><a value=\"16\"/><b value=\"32\"/><c/></depth>")
        << "depth" << QStringList{"16 bits", "32 bits", " bits"} << 1 << "1";
}

void TestBinding::lists()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, tag);
    QFETCH(QStringList, items);
    QFETCH(int, current);
    QFETCH(QString, stored);

    // GIVEN a stored list, WHEN the launcher runs without a click
    const QByteArray saved =
        runLauncher(config(list + "<fullscreen value=\"1\"/>"), [&](GameStarter &dialog) {
            // The setting's tag is also the box's object name, so one column serves for finding
            // the widget and the saved element.
            auto *combo = child<QComboBox>(dialog, tag);
            // THEN the box shows it and its position
            QCOMPARE(comboItems(combo), items);
            QCOMPARE(combo->currentIndex(), current);
        });
    // The comparisons above return from the callback only; without this check a failed run would
    // go on and report a second, misleading mismatch.
    if (QTest::currentTestFailed())
        return;

    // AND the position is stored as the box has it
    QCOMPARE(savedElement(saved, tag).attribute(QStringLiteral("value")), stored);
}

void TestBinding::eachOptionHasItsOwnBox_data()
{
    QTest::addColumn<QString>("tag");
    for (const QString &tag : kOptions)
        QTest::newRow(qPrintable(tag)) << tag;
}

// Moves two boxes at once, the tested one off and its neighbour on, while the other seven stay
// off. A box wired to the wrong element would then show up as a wrong value in one of the nine
// elements.
void TestBinding::eachOptionHasItsOwnBox()
{
    QFETCH(QString, tag);

    // GIVEN every option stored off but this one
    QByteArray inner;
    for (const QString &option : kOptions)
        inner += "<" + option.toLatin1() + " value=\"" + (option == tag ? "1" : "0") + "\"/>";

    const QByteArray saved = runLauncher(config(inner), [&](GameStarter &dialog) {
        // THEN only its box is checked; WHEN the user turns it off, THEN "0" is stored for it
        for (const QString &option : kOptions)
            QCOMPARE(child<QCheckBox>(dialog, option)->isChecked(), option == tag);
        child<QCheckBox>(dialog, tag)->setChecked(false);
        // The modulo makes the last option's neighbour the first: keep_console has index 8, and (8
        // + 1) % 9 is 0, which is fullscreen. setChecked works on a hidden box, so the dialog can
        // stay folded here.
        child<QCheckBox>(dialog, kOptions.at((kOptions.indexOf(tag) + 1) % kOptions.size()))
            ->setChecked(true);
    });
    if (QTest::currentTestFailed())
        return;
    const QString next = kOptions.at((kOptions.indexOf(tag) + 1) % kOptions.size());
    for (const QString &option : kOptions)
        QCOMPARE(savedElement(saved, option).attribute(QStringLiteral("value")),
                 option == next ? QStringLiteral("1") : QStringLiteral("0"));
}

// Only the exact text "1" means on. What counts as off is normalised on the way out, so "true" or
// an empty value is stored as "0".
void TestBinding::optionValues_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("stored"); // "-" when no element may exist at exit

    QTest::newRow("exactly-1") << QByteArray("<nomipmap value=\"1\"/>") << true << "1";
    QTest::newRow("0") << QByteArray("<nomipmap value=\"0\"/>") << false << "0";
    QTest::newRow("empty") << QByteArray("<nomipmap value=\"\"/>") << false << "0";
    QTest::newRow("attribute-missing") << QByteArray("<nomipmap/>") << false << "0";
    QTest::newRow("word-true") << QByteArray("<nomipmap value=\"true\"/>") << false << "0";
    // The blank is not trimmed away, so this text differs from "1".
    QTest::newRow("trailing-blank") << QByteArray("<nomipmap value=\"1 \"/>") << false << "0";
    // As a number this would be 1; being off shows that the text is compared, not its numeric
    // value.
    QTest::newRow("01") << QByteArray("<nomipmap value=\"01\"/>") << false << "0";
    QTest::newRow("element-missing-adds-nothing") << QByteArray("<other/>") << false << "-";
    // The second element's odd value makes it recognisable afterwards: had the box been stored
    // into it too, "keep" would be gone.
    QTest::newRow("only-the-first-of-two")
        << QByteArray("<nomipmap value=\"1\"/><nomipmap value=\"keep\"/>") << true << "1";
}

void TestBinding::optionValues()
{
    QFETCH(QByteArray, element);
    QFETCH(bool, checked);
    QFETCH(QString, stored);

    const QByteArray saved = runLauncher(config(element), [&](GameStarter &dialog) {
        QCOMPARE(child<QCheckBox>(dialog, QStringLiteral("nomipmap"))->isChecked(), checked);
    });
    if (QTest::currentTestFailed())
        return;
    const QDomElement first = savedElement(saved, QStringLiteral("nomipmap"));
    // A null element and a missing attribute would both read as an empty string, so absence is
    // turned into the "-" that the data rows use.
    QCOMPARE(first.isNull() ? QStringLiteral("-") : first.attribute(QStringLiteral("value")),
             stored);
    // A later element of the same name is written back as it was read.
    if (element.contains("keep"))
        QVERIFY(saved.contains("<nomipmap value=\"keep\"/>"));
}

void TestBinding::stereoMode_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("stored"); // "-" when no element may exist at exit

    for (const QString &name : kStereo)
        QTest::newRow(qPrintable(name))
            << QByteArray("<stereo_mode value=\"" + name.toLatin1() + "\"/>") << name << name;
    // Names are matched with their case. As no button is checked, the stored name is replaced by
    // an empty one, so the unknown name does not survive the run.
    QTest::newRow("wrong-case-chooses-none")
        << QByteArray("<stereo_mode value=\"Anaglyph\"/>") << ""
        << "";
    QTest::newRow("empty-chooses-none") << QByteArray("<stereo_mode value=\"\"/>") << ""
                                        << "";
    QTest::newRow("attribute-missing") << QByteArray("<stereo_mode/>") << ""
                                       << "";
    QTest::newRow("element-missing-adds-nothing") << QByteArray("<other/>") << ""
                                                  << "-";
}

// With no button checked, an existing stereo_mode element is kept and gets an empty value, while a
// missing element is not created.
void TestBinding::stereoMode()
{
    QFETCH(QByteArray, element);
    QFETCH(QString, checked);
    QFETCH(QString, stored);

    const QByteArray saved = runLauncher(
        config(element), [&](GameStarter &dialog) { QCOMPARE(checkedStereo(dialog), checked); });
    if (QTest::currentTestFailed())
        return;
    const QDomElement mode = savedElement(saved, QStringLiteral("stereo_mode"));
    QCOMPARE(mode.isNull() ? QStringLiteral("-") : mode.attribute(QStringLiteral("value")), stored);
    // attribute() returns an empty string for a missing attribute too, so the comparison above
    // cannot tell them apart. This check makes sure that the bare element got a real value
    // attribute.
    if (!mode.isNull())
        QVERIFY(mode.hasAttribute(QStringLiteral("value")));
}

void TestBinding::stereoChosenDuringTheRunIsStored()
{
    const QByteArray saved =
        runLauncher(config("<stereo_mode value=\"anaglyph\"/>"), [](GameStarter &dialog) {
            // Mouse clicks need a visible target, so the dialog is unfolded before the radio
            // button is clicked.
            QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("moreOptions")),
                              Qt::LeftButton);
            QTest::mouseClick(child<QRadioButton>(dialog, QStringLiteral("sidebyside")),
                              Qt::LeftButton);
        });
    QCOMPARE(savedElement(saved, QStringLiteral("stereo_mode")).attribute(QStringLiteral("value")),
             QStringLiteral("sidebyside"));
}

void TestBinding::credits_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("written"); // a piece the saved file must hold

    QTest::newRow("two-lines-become-one")
        << QByteArray("<credits>Made by\nus</credits>") << "Made by\tus"
        << QByteArray("<credits>Made by\tus</credits>");
    // The angle brackets stay unescaped in the file, which shows that the text was changed inside
    // its CDATA section and not replaced by an ordinary text node.
    QTest::newRow("cdata-stays-cdata")
        << QByteArray("<credits><![CDATA[<one>\ntwo]]></credits>") << "<one>\ttwo"
        << QByteArray("<credits><![CDATA[<one>\ttwo]]></credits>");
    // The view shows tabs for the line feeds, but the file keeps them, because the credits start
    // with an element and not with text.
    QTest::newRow("first-child-an-element-changes-nothing")
        << QByteArray("<credits><b>bold\nline</b>tail\nend</credits>") << "bold\tlinetail\tend"
        << QByteArray("<b>bold\nline</b>");
    // The XML escapes decode to HTML tags, which the browser widget renders. On writing, "<" has
    // to be escaped again while ">" may stand as it is, hence the uneven look of the expected
    // piece.
    QTest::newRow("markup-shown-as-rich-text")
        << QByteArray("<credits>&lt;b&gt;Bold&lt;/b&gt; team</credits>") << "Bold team"
        << QByteArray("&lt;b>Bold&lt;/b> team");
    // The bin element is there only to give the row something to find in the saved file; the test
    // itself then checks that no credits were added.
    QTest::newRow("missing-shows-nothing-adds-nothing")
        << QByteArray("<bin value=\"g\"/>") << "" << QByteArray("<bin value=\"g\"/>");
}

void TestBinding::credits()
{
    QFETCH(QByteArray, element);
    QFETCH(QString, shown);
    QFETCH(QByteArray, written);

    const QByteArray saved = runLauncher(
        config(element), [&](GameStarter &dialog) { QCOMPARE(shownCredits(dialog), shown); });
    if (QTest::currentTestFailed())
        return;
    // Prints the whole saved file when the piece is missing, as a bare failure would not show what
    // was written instead.
    QVERIFY2(saved.contains(written), saved.constData());
    if (!element.contains("<credits>"))
        QVERIFY(!saved.contains("credits"));
}

void TestBinding::creditsSplitOverNodesDoNotGrow()
{
    // GIVEN credits whose text is split by a comment and an element
    const QByteArray first = runLauncher(
        config("<credits>one\ntwo<!-- x -->three\nfour<i>five\nsix</i></credits>"),
        [](GameStarter &dialog) {
            QCOMPARE(shownCredits(dialog), QStringLiteral("one\ttwothree\tfourfive\tsix"));
        });

    // WHEN the launcher runs again on what it wrote
    const QByteArray second = runLauncher(first);

    // THEN the file is the same: each piece lost its line feeds and nothing was copied
    QCOMPARE(second, first);
    // text() joins the pieces across the comment and the nested element. As the credits begin with
    // text, the line feeds in the later pieces and inside the inner element became tabs as well.
    QCOMPARE(savedElement(first, QStringLiteral("credits")).text(),
             QStringLiteral("one\ttwothree\tfourfive\tsix"));
}

void TestBinding::emptyDocumentTouchesNothing()
{
    // GIVEN no config.xml at all
    TempWorkDir dir;
    // Has to stand ready before the dialog is built: without a file two message boxes come up, and
    // they are counted from here at the end.
    MessageBoxCloser boxes;
    {
        GameStarter dialog(nullptr, fakeQuery(quietReport()));
        // THEN every widget stays as the form made it
        QCOMPARE(child<QComboBox>(dialog, QStringLiteral("resolution"))->count(), 0);
        QCOMPARE(child<QComboBox>(dialog, QStringLiteral("depth"))->count(), 0);
        for (const QString &option : kOptions)
            QVERIFY(!child<QCheckBox>(dialog, option)->isChecked());
        QCOMPARE(checkedStereo(dialog), QString());
        QVERIFY(shownCredits(dialog).isEmpty());
    }
    QCOMPARE(boxes.seen.size(), 2);
    // Checked after the dialog is destroyed, since the destructor too could have written a file.
    QVERIFY(!QFile::exists(settings::kSettingsFileName));
}

// The second run is compared with the first run's output and not with the demo file, because
// clicks have changed that. Equal bytes then show that reading and writing settle after one pass.
void TestBinding::clicksAreStoredAndASecondRunKeepsTheBytes()
{
    QFile demo(QStringLiteral(GAMESTARTER_DEMO_DIR "/config.xml"));
    QVERIFY(demo.open(QIODevice::ReadOnly));
    const QByteArray original = demo.readAll();

    // GIVEN the demo settings, WHEN the user unfolds and clicks through the pages
    const QByteArray first = runLauncher(original, [](GameStarter &dialog) {
        QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("moreOptions")),
                          Qt::LeftButton);
        QTest::mouseClick(child<QCheckBox>(dialog, QStringLiteral("fullscreen")), Qt::LeftButton);
        QTest::mouseClick(child<QRadioButton>(dialog, QStringLiteral("vinterlace")),
                          Qt::LeftButton);
        auto *tabs = child<QTabWidget>(dialog, QStringLiteral("tab_6"));
        // Goes through the tab bar as a user would. The page has to be in front before
        // show_profile, further down, can take a click.
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(2).center());
        QCOMPARE(tabs->currentIndex(), 2);
        QTest::mouseClick(child<QCheckBox>(dialog, QStringLiteral("show_profile")), Qt::LeftButton);
        auto *resolution = child<QComboBox>(dialog, QStringLiteral("resolution"));
        resolution->setFocus();
        // One key press moves the selection up by one entry, so this ends at 0 only if the demo
        // settings start at position 0 or 1.
        QTest::keyClick(resolution, Qt::Key_Up);
        QCOMPARE(resolution->currentIndex(), 0);
    });

    // THEN the file holds the clicks
    QCOMPARE(savedElement(first, QStringLiteral("fullscreen")).attribute(QStringLiteral("value")),
             QStringLiteral("0"));
    QCOMPARE(savedElement(first, QStringLiteral("stereo_mode")).attribute(QStringLiteral("value")),
             QStringLiteral("vinterlace"));
    QCOMPARE(savedElement(first, QStringLiteral("show_profile")).attribute(QStringLiteral("value")),
             QStringLiteral("1"));
    QCOMPARE(savedElement(first, QStringLiteral("resolution")).attribute(QStringLiteral("value")),
             QStringLiteral("0"));
    // No widget was used for bin, so its value has to come through the run unchanged.
    QCOMPARE(savedElement(first, QStringLiteral("bin")).attribute(QStringLiteral("value")),
             QStringLiteral("demo.dat"));

    // AND a second run without clicks writes the same bytes
    QCOMPARE(runLauncher(first), first);
}

void TestBinding::tableRowsNameTheirWidgets()
{
    // Every row's tag is its widget's object name: the by-name wiring and the settings file
    // both rely on it.
    QDialog dialog;
    // A bare form on a plain dialog is enough for the names: no settings are read and no system is
    // queried.
    GameStarterForm form;
    setupForm(form, &dialog);
    QStringList switches;
    for (const settings::SwitchOption &option : settings::kSwitches) {
        const QString tag = QString::fromLatin1(option.tag);
        QVERIFY2(dialog.findChild<QCheckBox *>(tag), qPrintable(tag));
        switches << tag;
    }
    // Comparing whole lists also catches a row added to or taken from the table, which the lookup
    // in the loop would let pass.
    QCOMPARE(switches, kOptions);
    QStringList modes;
    for (const settings::StereoMode &mode : settings::kStereoModes) {
        const QString name = QString::fromLatin1(mode.name);
        QVERIFY2(dialog.findChild<QRadioButton *>(name), qPrintable(name));
        modes << name;
    }
    QCOMPARE(modes, kStereo);
}

void TestBinding::stateFromDocumentAndBack()
{
    // GIVEN a document with both lists, some switches and a stereo mode
    QDomDocument doc;
    // The pieces are chosen for their edges: a comment between items, an item without a height, a
    // depth position of 7 in a list of one, and a switch value with a trailing blank.
    QVERIFY(settings::parseSettingsBytes(
        config("<resolution value=\"1\"><i x=\"640\" y=\"480\"/><!-- c --><i x=\"800\"/>"
               "</resolution><depth value=\"7\"><i value=\"16\"/></depth>"
               "<fullscreen value=\"1\"/><nomipmap value=\"1 \"/><keep_console value=\"1\"/>"
               "<stereo_mode value=\"sidebyside\"/>"),
        doc));

    // WHEN it is turned into a dialog state
    const settings::DialogState state = settings::dialogStateFrom(doc);

    // THEN the state is what the widgets show
    QCOMPARE(state.resolutionItems, QStringList({"640x480", "800x"}));
    QCOMPARE(state.resolutionIndex, 1);
    QCOMPARE(state.depthItems, QStringList{"16 bits"});
    QCOMPARE(state.depthIndex, -1); // past the list
    for (const QString &tag : kOptions) {
        // nomipmap is off because of the blank in its value, and the tags that have no element in
        // this document are off too.
        const bool on = tag == QLatin1String("fullscreen") || tag == QLatin1String("keep_console");
        QVERIFY2(state.isOn(tag.toStdString()) == on, qPrintable(tag));
    }
    QCOMPARE(state.stereoMode, QStringLiteral("sidebyside"));

    // AND a changed state stored back reads as that state
    settings::DialogState changed = state;
    changed.resolutionIndex = 0;
    changed.setOn("fullscreen", false);
    changed.setOn("zandrel_material", true);
    changed.stereoMode = QStringLiteral("anaglyph");
    settings::storeDialogState(changed, doc);
    // except zandrel_material, which has no element: nothing is stored for it
    settings::DialogState readBack = changed;
    // Reading an absent element gives off, so the switch turned on above is the one field that
    // cannot come back.
    readBack.setOn("zandrel_material", false);
    QCOMPARE(settings::dialogStateFrom(doc), readBack);
    // The 7 read from the file became -1 in the state, and that is what is stored. Read again, -1
    // stays -1, so the comparison above holds for depth as well.
    QCOMPARE(settings::findSetting(doc, QStringLiteral("depth")).attribute("value"), "-1");
    QVERIFY(settings::findSetting(doc, QStringLiteral("zandrel_material")).isNull());
}

void TestBinding::storingIntoMissingElementsAddsNothing()
{
    QDomDocument doc;
    QVERIFY(settings::parseSettingsBytes(config("<bin value=\"b\"/>"), doc));
    const QString before = doc.toString();
    settings::DialogState state;
    // Every switch, a position and a mode are set, so that storing has something to write if it
    // were to create elements.
    state.switches.fill(true);
    state.resolutionIndex = 3;
    state.stereoMode = QStringLiteral("anaglyph");
    settings::storeDialogState(state, doc);
    QCOMPARE(doc.toString(), before);
    // A document with none of the known elements reads as a default-constructed state, so that
    // state must keep meaning "nothing stored".
    QCOMPARE(settings::dialogStateFrom(doc), settings::DialogState{});
}

// The tests build real widgets, so they need the application object that this macro sets up before
// the first test.
QTEST_MAIN(TestBinding)
#include "tst_binding.moc"

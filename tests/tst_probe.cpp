// What the system probe's report does to the info rows, the message box, the stored
// resolution list and the resolution box.
#include "app/applyreport.h"
#include "app/gamestarter.h"
#include "settings/binding.h"
#include "testsupport.h"

#include <QComboBox>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <memory>

Q_DECLARE_METATYPE(SystemReport)
Q_DECLARE_METATYPE(std::optional<QList<QSize>>)

namespace {

// Without a value for modes the report's own field is left untouched, which the tests use for "no
// list at all". An empty list is passed on as a list, so both cases can be tested. The desktop's
// mode is not set here; tests that need it add it to the result.
SystemReport report(bool initialised, const QStringList &joysticks,
                    std::optional<QList<QSize>> modes)
{
    SystemReport r;
    r.initialised = initialised;
    r.joystickNames = utf8Names(joysticks);
    if (modes)
        r.modes = displayModes(*modes);
    return r;
}

// The first resolution element as "value|WxH,WxH", flagging anything else it holds.
QString resolutionList(const QDomDocument &doc)
{
    const QDomElement list = settings::findSetting(doc, QStringLiteral("resolution"));
    if (list.isNull())
        return QStringLiteral("<none>");
    QStringList modes;
    // The walk goes over nodes, not elements, so that a comment or text left in the list shows up
    // in the result instead of being passed over.
    for (QDomNode node = list.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement item = node.toElement();
        if (item.isNull())
            modes << QStringLiteral("<non-element>");
        else
            modes << item.tagName() + QLatin1Char(':') + item.attribute(QStringLiteral("x")) +
                         QLatin1Char('x') + item.attribute(QStringLiteral("y")) +
                         (item.attributes().count() == 2 ? QString() : QStringLiteral("+attrs"));
    }
    // Exactly one attribute is expected. A list without any is flagged too, so a result that
    // starts with a bare "|" proves that the value attribute was written, though empty.
    const QString extra = list.attributes().count() == 1 ? QString() : QStringLiteral("+attrs");
    return list.attribute(QStringLiteral("value")) + extra + QLatin1Char('|') +
           modes.join(QLatin1Char(','));
}

// The stored position 1 means 1024x768 here.
const QByteArray kTwoModes = "<config><resolution value=\"1\"><item x=\"800\" y=\"600\"/>"
                             "<item x=\"1024\" y=\"768\"/></resolution><bin value=\"g\"/></config>";
// Against the stored pair, 1024x768 stays at position 1 while 800x600 moves from 0 to 2.
const QList<QSize> kThreeModes = {{1920, 1080}, {1024, 768}, {800, 600}};
const QStringList kThreeRows = {"resolution suported:1920x1080", "resolution suported:1024x768",
                                "resolution suported:800x600"};
const QString kThreeStored = QStringLiteral("item:1920x1080,item:1024x768,item:800x600");
const QString kNoList = QStringLiteral("Warning:SDL not found list of resolutions");

} // namespace

class TestProbe : public QObject
{
    Q_OBJECT

private slots:
    void applyReport_data();
    void applyReport();
    void chooseMode_data();
    void chooseMode();
    void resolutionBoxShowsWhatGoLaunches_data();
    void resolutionBoxShowsWhatGoLaunches();
    void noResolutionElementLeavesTheBoxEmpty();
    void dialogListsRowsAroundTheMessage();
    void dialogStoresTheProbedListAtExit();
    void emptyDocumentGetsMessagesAndStaysEmpty();
    void listLikeTheNewOneEndsTheSame_data();
    void listLikeTheNewOneEndsTheSame();
    void probeAskedLaterRunsOnceBeforeItsListIsUsed_data();
    void probeAskedLaterRunsOnceBeforeItsListIsUsed();
};

void TestProbe::applyReport_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<SystemReport>("report");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("message");
    QTest::addColumn<QString>("stored");

    const QString kept = QStringLiteral("1|item:800x600,item:1024x768");
    // Joysticks and modes are filled in on purpose: when the system could not be initialised they
    // must be ignored, leaving one warning row and the old list.
    QTest::newRow("sdl-cannot-init")
        << kTwoModes << report(false, {"Pad"}, kThreeModes)
        << QStringList{"Warning:SDL can't init the system"} << false << kept;
    QTest::newRow("no-joystick-modes-from-row-0")
        << kTwoModes << report(true, {}, kThreeModes) << kThreeRows << false << "1|" + kThreeStored;
    QTest::newRow("two-joysticks-no-list")
        << kTwoModes << report(true, {"Pad A", "Stick B"}, std::nullopt)
        << QStringList{"joystick found:Pad A", "joystick found:Stick B", kNoList} << false << kept;
    QTest::newRow("unnamed-joystick")
        << kTwoModes << report(true, {""}, QList<QSize>{{640, 480}})
        << QStringList{"joystick found:", "resolution suported:640x480"} << false
        << "1|item:640x480";
    // An empty list is treated like no list: the same warning, and the stored modes survive.
    QTest::newRow("empty-list-wipes-nothing")
        << kTwoModes << report(true, {}, QList<QSize>{}) << QStringList{kNoList} << false << kept;
    // One zero side is enough to drop a mode, so 1024x0 goes as well as 0x0. Nothing remains, and
    // the case ends like the empty list.
    QTest::newRow("only-zero-size-modes-wipe-nothing")
        << kTwoModes << report(true, {}, QList<QSize>{{0, 0}, {1024, 0}}) << QStringList{kNoList}
        << false << kept;
    // Repeats are dropped and the first appearance decides the order. Five entries become two:
    // 1024x768, then 800x600.
    QTest::newRow("one-entry-per-size-without-zero-sizes")
        << kTwoModes
        << report(true, {}, QList<QSize>{{1024, 768}, {0, 0}, {1024, 768}, {800, 600}, {1024, 768}})
        << QStringList{"resolution suported:1024x768", "resolution suported:800x600"} << false
        << "1|item:1024x768,item:800x600";
    // The element is found at any depth, so there is no message, but it is replaced only as a
    // direct child of the root. The rows still list the probed modes.
    QTest::newRow("nested-list-is-not-replaced")
        << QByteArray("<config><video><resolution value=\"0\"><item x=\"1\" y=\"2\"/></resolution>"
                      "</video></config>")
        << report(true, {}, kThreeModes) << kThreeRows << false << "0|item:1x2";
    QTest::newRow("missing-list-gets-the-message")
        << QByteArray("<config><bin value=\"g\"/></config>") << report(true, {"Pad"}, kThreeModes)
        << QStringList{"joystick found:Pad"} + kThreeRows << true << "<none>";
    // The root has no parent element in which it could be exchanged, so it keeps its old item.
    QTest::newRow("root-itself-is-the-list-and-stays")
        << QByteArray("<resolution value=\"0\"><item x=\"1\" y=\"2\"/></resolution>")
        << report(true, {}, kThreeModes) << kThreeRows << false << "0|item:1x2";
    // The value is carried over unread: 7 stays although the new list has only three entries.
    // Bringing the position into range is not the work of this step.
    QTest::newRow("old-attributes-and-children-dropped-value-kept")
        << QByteArray("<config><resolution value=\"7\" extra=\"x\"><mode x=\"1\" y=\"2\" z=\"3\"/>"
                      "<!-- note --></resolution></config>")
        << report(true, {}, kThreeModes) << kThreeRows << false << "7|" + kThreeStored;
    QTest::newRow("no-value-written-empty")
        << QByteArray("<config><resolution/></config>") << report(true, {}, kThreeModes)
        << kThreeRows << false << "|" + kThreeStored;
    // 65535 is the largest unsigned 16-bit number, and it must come through without turning
    // negative or being cut off.
    QTest::newRow("modes-of-16-bit-sizes")
        << kTwoModes << report(true, {}, QList<QSize>{{65535, 65535}})
        << QStringList{"resolution suported:65535x65535"} << false << "1|item:65535x65535";
}

void TestProbe::applyReport()
{
    QFETCH(QByteArray, file);
    QFETCH(SystemReport, report);
    QFETCH(QStringList, rows);
    QFETCH(bool, message);
    QFETCH(QString, stored);

    QDomDocument doc;
    QVERIFY(settings::parseSettingsBytes(file, doc));
    const ProbeOutcome outcome = applySystemReport(report, doc, 0);

    // Joined in this order, the two parts must give the full sequence of rows, whether or not a
    // message comes between them.
    QCOMPARE(outcome.rowsBeforeMessage + outcome.rowsAfterMessage, rows);
    // The cut lies after the joystick rows, or after the single warning if the system was not
    // initialised. With one joystick and three modes, one row comes before the message and three
    // after it; with no joystick the first part is empty.
    QCOMPARE(outcome.rowsBeforeMessage,
             rows.mid(0, report.initialised ? qsizetype(report.joystickNames.size()) : 1));
    QCOMPARE(outcome.showMalformedMessage, message);
    QCOMPARE(resolutionList(doc), stored);
    // The rebuilt list is still a direct child of the root, in the old one's place.
    if (outcome.replaced)
        QCOMPARE(settings::findSetting(doc, QStringLiteral("resolution")).parentNode(),
                 QDomNode(doc.documentElement()));
}

void TestProbe::chooseMode_data()
{
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QString>("before"); // null: nothing was chosen
    QTest::addColumn<QSize>("desktop");  // invalid: unknown
    QTest::addColumn<int>("chosen");

    const QStringList three = {"1920x1080", "1024x768", "800x600"};
    // An empty list gives -1 even though both the earlier choice and the desktop's mode are known.
    QTest::newRow("empty-list-chooses-none") << QStringList() << "800x600" << QSize(800, 600) << -1;
    QTest::newRow("mode-chosen-before-kept") << three << "800x600" << QSize() << 2;
    // The order of preference is the earlier choice, then the desktop's mode, then the first
    // entry. Both candidates are listed here, and the earlier one at position 2 wins over position
    // 1.
    QTest::newRow("mode-chosen-before-beats-desktop")
        << three << "800x600" << QSize(1024, 768) << 2;
    QTest::newRow("mode-gone-desktop-listed") << three << "640x480" << QSize(1024, 768) << 1;
    QTest::newRow("nothing-chosen-desktop-listed") << three << QString() << QSize(800, 600) << 2;
    QTest::newRow("mode-gone-desktop-unlisted-first")
        << three << "640x480" << QSize(1280, 1024) << 0;
    QTest::newRow("mode-gone-desktop-unknown-first") << three << "640x480" << QSize() << 0;
    QTest::newRow("nothing-chosen-nothing-known-first") << three << QString() << QSize() << 0;
    // "1024x" is only the beginning of a listed mode and must not count as a match. The desktop's
    // 600x1024 then gives position 1, where exchanged sides would give 0.
    QTest::newRow("width-and-height-both-count")
        << QStringList{"1024x600", "600x1024", "1024x1024"} << "1024x" << QSize(600, 1024) << 1;
}

void TestProbe::chooseMode()
{
    QFETCH(QStringList, modes);
    QFETCH(QString, before);
    QFETCH(QSize, desktop);
    QFETCH(int, chosen);

    // The table cannot hold "nothing" directly, so a null string and a default QSize, which is
    // invalid, stand for it and are turned into empty optionals here. The leading colons reach the
    // free function behind the slot of the same name.
    QCOMPARE(::chooseMode(modes, before.isNull() ? std::nullopt : std::optional<QString>(before),
                          desktop.isValid() ? std::optional<QSize>(desktop) : std::nullopt),
             chosen);
}

void TestProbe::resolutionBoxShowsWhatGoLaunches_data()
{
    QTest::addColumn<QByteArray>("file");
    // No value: SDL gave no list.
    QTest::addColumn<std::optional<QList<QSize>>>("modes");
    QTest::addColumn<QSize>("desktop"); // invalid: SDL could not tell
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("current");

    const QStringList three = {"1920x1080", "1024x768", "800x600"};
    // Builds a whole settings file from the stored position and the items, so that a row can pair
    // a position with a list it does not fit.
    const auto list = [](const char *value, const char *items) {
        return QByteArray("<config><resolution value=\"") + value + "\">" + items +
               "</resolution></config>";
    };
    // Position 1 in this list is 640x480, which none of the probed lists below offers.
    const char *const gone = "<item x=\"1\" y=\"1\"/><item x=\"640\" y=\"480\"/>";

    QTest::newRow("same-mode-present-kept-at-its-new-place")
        << kTwoModes << std::optional(kThreeModes) << QSize(1920, 1080) << three << 1;
    QTest::newRow("stored-mode-gone-desktop-mode-listed")
        << list("1", gone) << std::optional(kThreeModes) << QSize(800, 600) << three << 2;
    QTest::newRow("stored-mode-gone-desktop-mode-unknown-first-listed")
        << list("1", gone) << std::optional(kThreeModes) << QSize() << three << 0;
    QTest::newRow("stored-mode-gone-desktop-mode-unlisted-first-listed")
        << list("1", gone) << std::optional(kThreeModes) << QSize(1280, 1024) << three << 0;
    // Position 5 in a list of two names no mode, so there is no earlier choice to keep. The
    // desktop's 1280x1024 decides, at position 1.
    QTest::newRow("stored-position-out-of-range-desktop-mode-listed")
        << list("5", gone) << std::optional(QList<QSize>{{800, 600}, {1280, 1024}})
        << QSize(1280, 1024) << QStringList{"800x600", "1280x1024"} << 1;
    QTest::newRow("stored-position-out-of-range-desktop-mode-unknown")
        << list("5", gone) << std::optional(QList<QSize>{{800, 600}}) << QSize()
        << QStringList{"800x600"} << 0;
    QTest::newRow("empty-stored-list-desktop-mode-listed")
        << list("0", "") << std::optional(kThreeModes) << QSize(1024, 768) << three << 1;
    // With no stored mode and no desktop mode, the first entry is chosen; the stored -1 does not
    // carry over into a filled box.
    QTest::newRow("empty-stored-list-desktop-mode-unknown")
        << list("-1", "") << std::optional(kThreeModes) << QSize() << three << 0;
    QTest::newRow("chosen-moved-to-front")
        << QByteArray("<config><resolution value=\"2\"><item x=\"1\" y=\"1\"/><item x=\"2\" "
                      "y=\"2\"/><item x=\"800\" y=\"600\"/></resolution></config>")
        << std::optional(kThreeModes) << QSize(1920, 1080) << three << 2;
    // Lists past a few dozen items take another way into the box: crossed both ways, and
    // long to long.
    QList<QSize> manyModes;
    QStringList manyItems;
    QByteArray manyStored;
    for (int i = 0; i < 100; ++i) {
        // Entry 70 is the only one the short lists share: the others are at least 2000 wide and
        // differ from each other. A wrong match therefore cannot look right.
        const QSize mode = i == 70 ? QSize(1024, 768) : QSize(2000 + i, 1000 + i);
        manyModes << mode;
        manyItems << QStringLiteral("%1x%2").arg(mode.width()).arg(mode.height());
        manyStored += QStringLiteral("<item x=\"%1\" y=\"%2\"/>")
                          .arg(mode.width())
                          .arg(mode.height())
                          .toLatin1();
    }
    // The choice follows the size, not the position: 70 in the stored list becomes 1 in the probed
    // one.
    QTest::newRow("long-stored-list-short-probed-list")
        << list("70", manyStored) << std::optional(kThreeModes) << QSize() << three << 1;
    QTest::newRow("short-stored-list-long-probed-list")
        << kTwoModes << std::optional(manyModes) << QSize() << manyItems << 70;
    // Reversing 100 entries moves position 70 to 99 - 70 = 29, so keeping the old number would
    // select another mode.
    QList<QSize> otherModes = manyModes;
    std::reverse(otherModes.begin(), otherModes.end());
    QStringList otherItems = manyItems;
    std::reverse(otherItems.begin(), otherItems.end());
    QTest::newRow("long-stored-list-long-probed-list")
        << list("70", manyStored) << std::optional(otherModes) << QSize() << otherItems << 29;
    // A nested list is not replaced, so the box keeps the file's single mode even though the probe
    // found three.
    QTest::newRow("nested-list-box-unchanged")
        << QByteArray("<config><v><resolution value=\"0\"><item x=\"1\" y=\"2\"/></resolution></v>"
                      "</config>")
        << std::optional(kThreeModes) << QSize(1920, 1080) << QStringList{"1x2"} << 0;
}

void TestProbe::resolutionBoxShowsWhatGoLaunches()
{
    QFETCH(QByteArray, file);
    QFETCH(std::optional<QList<QSize>>, modes);
    QFETCH(QSize, desktop);
    QFETCH(QStringList, items);
    QFETCH(int, current);

    // GIVEN a stored list and hardware that offers other modes
    TempWorkDir dir;
    QVERIFY(writeBytes(settings::kSettingsFileName, file));
    SystemReport probed = report(true, {}, modes);
    // An invalid size leaves the field unset, which is how the report says that the desktop's mode
    // is unknown.
    if (desktop.isValid())
        probed.desktopMode = DisplayMode{desktop.width(), desktop.height()};
    // The dialog is held by a pointer so that the test can destroy it midway: the settings are
    // written when it goes.
    auto dialog = std::make_unique<GameStarter>(nullptr, fakeQuery(probed));

    // THEN the box shows the probed list and a choice in it
    auto *box = dialog->findChild<QComboBox *>(QStringLiteral("resolution"));
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemText(i);
    QCOMPARE(shown, items);
    QCOMPARE(box->currentIndex(), current);

    // AND "Go !!" launches the mode the box shows (windowed: the files hold no fullscreen)
    const QStringList size = items.at(current).split(QLatin1Char('x'));
    QCOMPARE(dialog->buildPlayerArguments().mid(0, 6),
             (QStringList{"-w", "-p", "0", "0", size.at(0), size.at(1)}));

    // AND that choice is what is saved
    dialog.reset();
    QDomDocument saved;
    QVERIFY(settings::parseSettingsBytes(readBytes(settings::kSettingsFileName), saved));
    QCOMPARE(settings::findSetting(saved, QStringLiteral("resolution"))
                 .attribute(QStringLiteral("value")),
             QString::number(current));
}

void TestProbe::noResolutionElementLeavesTheBoxEmpty()
{
    // GIVEN a file without a resolution element and a display that lists its modes
    TempWorkDir dir;
    QVERIFY(writeBytes(settings::kSettingsFileName, "<config><bin value=\"g\"/></config>"));
    // This has to exist before the dialog, because the message opens while the dialog is being
    // constructed.
    MessageBoxCloser boxes;
    SystemReport probed = report(true, {}, kThreeModes);
    // The desktop's mode is in the probed list, yet it must not be selected: without an element to
    // store the choice in, the box stays empty.
    probed.desktopMode = DisplayMode{1024, 768};
    GameStarter dialog(nullptr, fakeQuery(probed));

    // THEN there is nothing to choose, and the player gets no size
    auto *box = dialog.findChild<QComboBox *>(QStringLiteral("resolution"));
    QCOMPARE(box->count(), 0);
    QCOMPARE(box->currentIndex(), -1);
    // "-g" follows "-w" directly, so the "-p" group that carries the size is left out altogether.
    QCOMPARE(dialog.buildPlayerArguments().mid(0, 2), (QStringList{"-w", "-g"}));
    QCOMPARE(boxes.texts(), QStringList{"Error:config.xml is malformed"});
}

void TestProbe::dialogListsRowsAroundTheMessage()
{
    // GIVEN a file without a resolution element and a machine with a joystick and modes
    TempWorkDir dir;
    QVERIFY(writeBytes(settings::kSettingsFileName, "<config><bin value=\"g\"/></config>"));
    MessageBoxCloser boxes;
    QStringList rowsWhenShown;
    QListWidget *infos = nullptr;
    // Takes a copy of the rows while the message is on screen, the only moment at which the order
    // of rows and message can be seen. The pointer is tested because a message could open before
    // the query below has found the list.
    boxes.whileOpen = [&] {
        for (int i = 0; infos && i < infos->count(); ++i)
            rowsWhenShown << infos->item(i)->text();
    };
    // The query runs inside the constructor, when the variable dialog cannot be used yet, so the
    // list is looked up through the application's top-level windows.
    const SystemQuery query = [&] {
        // The form exists by now: find the list before the probe fills it.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *list = top->findChild<QListWidget *>(QStringLiteral("infos")))
                infos = list;
        }
        return report(true, {"Pad"}, QList<QSize>{{800, 600}});
    };
    // Declared last and so destroyed first: the query and the closer refer to the locals above,
    // which have to outlive the dialog.
    GameStarter dialog(nullptr, query);

    // THEN the joystick row came before the message, the mode row after it
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.first().text, QStringLiteral("Error:config.xml is malformed"));
    QCOMPARE(boxes.seen.first().title, QStringLiteral("Starter"));
    QVERIFY(boxes.seen.first().parentIsDialog);
    QVERIFY(!boxes.seen.first().hasDefaultButton);
    // Only the joystick row was there when the box opened. The check below finds the mode row
    // added by the time the constructor returned.
    QCOMPARE(rowsWhenShown, QStringList{"joystick found:Pad"});
    QStringList rows;
    for (int i = 0; i < infos->count(); ++i)
        rows << infos->item(i)->text();
    QCOMPARE(rows, (QStringList{"joystick found:Pad", "resolution suported:800x600"}));
}

void TestProbe::dialogStoresTheProbedListAtExit()
{
    TempWorkDir dir;
    QVERIFY(writeBytes(settings::kSettingsFileName, kTwoModes));
    {
        // The inner scope ends the dialog's life, and with it comes the save that the rest of the
        // test reads.
        GameStarter dialog(nullptr, fakeQuery(report(true, {}, kThreeModes)));
    }
    QDomDocument saved;
    QVERIFY(settings::parseSettingsBytes(readBytes(settings::kSettingsFileName), saved));
    QCOMPARE(resolutionList(saved), "1|" + kThreeStored);
}

// The temporary folder is left without a settings file, so loading fails and the document stays
// empty. The probe still runs, and its result is shown but has nowhere to be stored.
void TestProbe::emptyDocumentGetsMessagesAndStaysEmpty()
{
    TempWorkDir dir;
    MessageBoxCloser boxes;
    {
        GameStarter dialog(nullptr, fakeQuery(report(true, {}, kThreeModes)));
        // Three rows for three modes: the info page does not depend on the document, while the box
        // does.
        QCOMPARE(dialog.findChild<QListWidget *>(QStringLiteral("infos"))->count(), 3);
        QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("resolution"))->count(), 0);
    }
    // The order matters: both loading errors come before the complaint about the missing list,
    // which arises only when the report is applied.
    QCOMPARE(boxes.texts(),
             (QStringList{"can't open config.xml", "can't load object DOM config.xml",
                          "Error:config.xml is malformed"}));
    // Checked after the dialog is gone, so this also covers the save on closing: an empty document
    // must not create a file.
    QVERIFY(!QFile::exists(settings::kSettingsFileName));
}

void TestProbe::listLikeTheNewOneEndsTheSame_data()
{
    QTest::addColumn<QByteArray>("list");
    // Each row below departs from this list in one respect, to catch a comparison that takes a
    // nearly equal list for the finished one and leaves it as it is.
    const QByteArray same = "<resolution value=\"1\"><item x=\"800\" y=\"600\"/>"
                            "<item x=\"1024\" y=\"768\"/></resolution>";
    QTest::newRow("already the new list") << same;
    QTest::newRow("attributes in another order")
        << QByteArray("<resolution value=\"1\"><item y=\"600\" x=\"800\"/>"
                      "<item y=\"768\" x=\"1024\"/></resolution>");
    // replace changes the array it is called on, so each row works on a copy of the constant.
    QTest::newRow("one item more")
        << QByteArray(same).replace("</resolution>", "<item x=\"640\" y=\"480\"/></resolution>");
    QTest::newRow("one item fewer")
        << QByteArray("<resolution value=\"1\"><item x=\"800\" y=\"600\"/></resolution>");
    // "0800" is the same number but not the same text; the stored form has to end as "800".
    QTest::newRow("number written otherwise") << QByteArray(same).replace("\"800\"", "\"0800\"");
    QTest::newRow("another item tag")
        << QByteArray(same).replace("<item x=\"1024\"", "<mode x=\"1024\"");
    QTest::newRow("item with a third attribute")
        << QByteArray(same).replace("y=\"600\"", "y=\"600\" hz=\"60\"");
    QTest::newRow("item with a child") << QByteArray(same).replace(
        "<item x=\"800\" y=\"600\"/>", "<item x=\"800\" y=\"600\"><a/></item>");
    QTest::newRow("comment in the list")
        << QByteArray(same).replace("<item x=\"1024\"", "<!-- x --><item x=\"1024\"");
    QTest::newRow("list with another attribute")
        << QByteArray(same).replace("value=\"1\"", "value=\"1\" note=\"n\"");
    QTest::newRow("list without value") << QByteArray(same).replace(" value=\"1\"", "");
}

void TestProbe::listLikeTheNewOneEndsTheSame()
{
    QFETCH(QByteArray, list);

    // GIVEN a stored list that is, or is nearly, the one SDL's modes make
    QDomDocument doc;
    QVERIFY(doc.setContent("<config>" + list + "<bin value=\"x\"/></config>", false));
    const SystemReport modes = report(true, {}, QList<QSize>{{800, 600}, {1024, 768}});

    // WHEN the report is applied
    const ProbeOutcome outcome = applySystemReport(modes, doc, 0);

    // THEN the document is the one a list built anew gives
    const QByteArray built = QByteArray("<resolution value=\"") +
                             (list.contains("value=") ? "1" : "") +
                             "\"><item x=\"800\" y=\"600\"/><item x=\"1024\" y=\"768\"/>"
                             "</resolution>";
    QDomDocument expected;
    QVERIFY(expected.setContent("<config>" + built + "<bin value=\"x\"/></config>", false));
    // Both documents go through the same serializer, so the comparison covers content and order
    // without depending on a fixed text layout.
    QCOMPARE(settings::serializeSettingsDocument(doc),
             settings::serializeSettingsDocument(expected));
    // This holds in the first row too, where the stored list already equals the new one: callers
    // are told of a replacement and get the box items either way.
    QVERIFY(outcome.replaced);
    QCOMPARE(outcome.resolutionItems, (QStringList{"800x600", "1024x768"}));
}

void TestProbe::probeAskedLaterRunsOnceBeforeItsListIsUsed_data()
{
    QTest::addColumn<QString>("firstUse");
    QTest::newRow("asked once the dialog is shown") << "asked";
    // Here nobody calls probeSystem, so the dialog has to run the query itself while closing, or
    // the file would keep the old list.
    QTest::newRow("closed before it was asked") << "closed";
}

void TestProbe::probeAskedLaterRunsOnceBeforeItsListIsUsed()
{
    QFETCH(QString, firstUse);

    // GIVEN a stored list, hardware with other modes, and a dialog whose probe waits to be asked
    TempWorkDir dir;
    QVERIFY(writeBytes(settings::kSettingsFileName, kTwoModes));
    // Counts the calls of the query. The dialog's query refers to this variable, so it must stay
    // alive until the dialog is destroyed.
    int asked = 0;
    const SystemQuery query = [&asked] {
        ++asked;
        return report(true, {"Pad"}, kThreeModes);
    };
    auto dialog = std::make_unique<GameStarter>(nullptr, query, GameStarter::ProbeStep::WhenAsked);
    auto *box = dialog->findChild<QComboBox *>(QStringLiteral("resolution"));
    auto *infos = dialog->findChild<QListWidget *>(QStringLiteral("infos"));

    // THEN until then the dialog shows the file's list, and nothing on the info page
    QCOMPARE(asked, 0);
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->currentText(), QStringLiteral("1024x768"));
    QCOMPARE(infos->count(), 0);

    // WHEN the list is first needed
    if (firstUse == "asked") {
        // The second call must do nothing. If it ran the probe again, the count would be 2.
        dialog->probeSystem();
        dialog->probeSystem();
        // THEN the probe has run once, and the box holds the hardware's list, on the same mode
        QCOMPARE(asked, 1);
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->currentText(), QStringLiteral("1024x768"));
        // One joystick row and three mode rows; a report applied twice would give more.
        QCOMPARE(infos->count(), 4);
    }
    // In the "closed" row the query runs here for the first time, taking the count from 0 to 1. In
    // the "asked" row the count must stay at 1.
    dialog.reset();

    // AND the probe ran once, and the file keeps the hardware's list and the same mode
    QCOMPARE(asked, 1);
    QDomDocument saved;
    QVERIFY(settings::parseSettingsBytes(readBytes(settings::kSettingsFileName), saved));
    // Position 1 is right for both lists, since 1024x768 is second in the stored pair and in the
    // probed three.
    QCOMPARE(resolutionList(saved), "1|" + kThreeStored);
}

// The dialogs and boxes are widgets, so this test needs a full QApplication.
QTEST_MAIN(TestProbe)
#include "tst_probe.moc"

// The dialog's widget tree, window properties, texts and focus order.
#include "app/gamestarter.h"
#include "forms/gamestarterform.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

namespace {

const QString kSkeleton = QStringLiteral(
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
    "p, li { white-space: pre-wrap; }\n"
    "</style></head><body style=\" font-family:'MS Shell Dlg 2'; font-size:8.25pt; "
    "font-weight:400; font-style:normal;\">\n"
    "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; "
    "margin-right:0px; -qt-block-indent:0; text-indent:0px;\"></p></body></html>");

// The text a widget shows: a button's text, or its tab's text for a page.
QString shownText(QWidget *widget, QTabWidget *tabs)
{
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (const int index = tabs->indexOf(widget); index >= 0)
        return tabs->tabText(index);
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    return {};
}

// The widget that the focus stands for: a tab widget is focused through its tab bar.
QString focusName(QWidget *widget)
{
    if (!widget)
        return QStringLiteral("<none>");
    if (qobject_cast<QTabBar *>(widget) && widget->parentWidget())
        return widget->parentWidget()->objectName();
    return widget->objectName();
}

QStringList walkWithTab(QWidget *start, int presses)
{
    QStringList names;
    start->setFocus(Qt::TabFocusReason);
    names << focusName(QApplication::focusWidget());
    for (int i = 0; i < presses; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        names << focusName(QApplication::focusWidget());
    }
    return names;
}

} // namespace

class TestForm : public QObject
{
    Q_OBJECT

private slots:
    void widgetTree_data();
    void widgetTree();
    void creationOrderAndOwnership();
    void windowProperties();
    void objectNameIsKeptWhenSet();
    void withoutSplashTheDialogStillOpens();
    void textsPassThroughTranslation();
    void richTextSkeleton();
    void stereoButtonsAreOneExclusiveGroup();
    void declaredFocusChain();
    void focusChain_data();
    void focusChain();
    void disabledDepthDropsOutOfTheChain();
};

void TestForm::widgetTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parent"); // object name, or "tab_6:<page index>" for a page
    QTest::addColumn<QRect>("geometry"); // null for pages, which the tab widget sizes
    QTest::addColumn<QString>("text");

    const QString dialog = QStringLiteral("gameStarterClass");
    auto row = [](const char *name, const char *cls, const QString &parent, QRect geometry,
                  const QString &text) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << parent
                            << geometry << text;
    };
    row("resolution", "QComboBox", dialog, {10, 210, 101, 21}, "");
    row("fullscreen", "QCheckBox", dialog, {220, 210, 71, 21}, "full screen");
    row("depth", "QComboBox", dialog, {130, 210, 69, 21}, "");
    row("moreOptions", "QPushButton", dialog, {310, 210, 131, 21}, "more options >>");
    row("go", "QPushButton", dialog, {460, 210, 77, 21}, "Go !!");
    row("tab_6", "QTabWidget", dialog, {10, 240, 531, 121}, "");
    row("tab", "QWidget", "tab_6:0", {}, "Stereo mode");
    row("nostereo", "QRadioButton", "tab", {10, 10, 101, 18}, "no stereo mode");
    row("hwpageflip", "QRadioButton", "tab", {10, 30, 241, 18},
        "hwpageflip (Quad buffered shutter glasses)");
    row("syncdoubling", "QRadioButton", "tab", {10, 50, 161, 18}, "doubling  (Top Bottom)");
    row("sidebyside", "QRadioButton", "tab", {250, 10, 131, 18}, "doubling (Left Right)");
    row("anaglyph", "QRadioButton", "tab", {250, 30, 161, 18}, "anaglyph (Red-Blue glasses)");
    row("vinterlace", "QRadioButton", "tab", {250, 50, 271, 18},
        "vinterlace  (Vertical interlace for autostereo display)");
    row("tab_2", "QWidget", "tab_6:1", {}, "Performance options");
    row("fixedtime", "QCheckBox", "tab_2", {10, 10, 331, 16},
        " fixed time - Do the same timestep each frame \"Enable allframes\"");
    row("nomipmap", "QCheckBox", "tab_2", {10, 30, 111, 18}, "Disable mipmaps");
    row("vertexarrays", "QCheckBox", "tab_2", {10, 50, 131, 18}, "Enable vertex arrays");
    row("zandrel_material", "QCheckBox", "tab_2", {10, 70, 141, 18}, "Enable material settings");
    row("tab_3", "QWidget", "tab_6:2", {}, "Debug options");
    row("show_properties", "QCheckBox", "tab_3", {10, 30, 141, 18}, "Show debug properties");
    row("show_profile", "QCheckBox", "tab_3", {10, 50, 151, 18}, "Show profiling information");
    row("show_framerate", "QCheckBox", "tab_3", {10, 10, 131, 18}, "Show the frame rate");
    row("keep_console", "QCheckBox", "tab_3", {10, 70, 151, 18}, "Keep console window open");
    row("tab_4", "QWidget", "tab_6:3", {}, "info system");
    row("infos", "QListWidget", "tab_4", {-1, -1, 527, 96}, "");
    row("tab_5", "QWidget", "tab_6:4", {}, "Credits");
    row("credit", "CreditsBrowser", "tab_5", {-1, -1, 527, 96}, "");
    row("label", "QLabel", dialog, {0, 0, 550, 200}, "");
}

void TestForm::widgetTree()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);

    const QList<QWidget *> matches = dialog.findChildren<QWidget *>(name);
    QCOMPARE(matches.size(), 1);
    QWidget *widget = matches.first();
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    if (parent.startsWith(QLatin1String("tab_6:")))
        QCOMPARE(form.tab_6->indexOf(widget), parent.mid(6).toInt());
    else
        QCOMPARE(widget->parentWidget()->objectName(), parent);
    if (!geometry.isNull())
        QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(shownText(widget, form.tab_6), text);
    QVERIFY(widget->isEnabled());
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QVERIFY(!button->isChecked());
}

void TestForm::creationOrderAndOwnership()
{
    auto *dialog = new QDialog;
    GameStarterForm form;
    setupForm(form, dialog);

    // The dialog's own children in creation order; the pages went to the tab widget.
    QStringList direct;
    for (QObject *child : dialog->children()) {
        if (child->isWidgetType())
            direct << child->objectName();
    }
    QCOMPARE(direct, (QStringList{"resolution", "fullscreen", "depth", "moreOptions", "go", "tab_6",
                                  "label"}));
    QCOMPARE(form.tab_6->count(), 5);
    const QWidget *pages[] = {form.tab, form.tab_2, form.tab_3, form.tab_4, form.tab_5};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(form.tab_6->widget(i), pages[i]);
    QCOMPARE(form.tab_6->currentIndex(), 0);
    QCOMPARE(form.resolution->count(), 0);
    QCOMPARE(form.depth->count(), 0);
    QVERIFY(!form.fullscreen->isTristate());
    QVERIFY(form.credit->toPlainText().isEmpty());

    // The record owns nothing: the widgets die with the dialog.
    QPointer<QWidget> page = form.tab_3;
    QPointer<QWidget> box = form.keep_console;
    delete dialog;
    QVERIFY(page.isNull());
    QVERIFY(box.isNull());
}

void TestForm::windowProperties()
{
    TempWorkDir dir;
    QVERIFY(QFile::copy(QStringLiteral(GAMESTARTER_DEMO_DIR "/splash.png"),
                        QStringLiteral("splash.png")));
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);

    QCOMPARE(dialog.objectName(), QStringLiteral("gameStarterClass"));
    QCOMPARE(dialog.size(), QSize(550, 240));
    QCOMPARE(dialog.minimumSize(), QSize(550, 240));
    QCOMPARE(dialog.maximumSize(), QSize(550, 370));
    QCOMPARE(dialog.sizeIncrement(), QSize(0, 130));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Configuration"));
    QVERIFY(!dialog.windowIcon().availableSizes().isEmpty());
    QCOMPARE(form.label->pixmap().size(), QSize(550, 200));
    QCOMPARE(form.label->textFormat(), Qt::RichText);
    QCOMPARE(int(form.label->alignment()), 0x21);
    QVERIFY(form.label->openExternalLinks());
    QVERIFY(form.credit->openExternalLinks());
    QVERIFY(form.credit->openLinks());
    QCOMPARE(form.resolution->accessibleName(), QStringLiteral("Resolution"));
    QCOMPARE(form.depth->accessibleName(), QStringLiteral("Colour depth"));

    // Folded, the tab widget lies just below the visible area.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(form.tab_6->geometry().top(), dialog.height());
    QVERIFY(form.tab_6->visibleRegion().isEmpty());
}

void TestForm::objectNameIsKeptWhenSet()
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("already"));
    GameStarterForm form;
    setupForm(form, &dialog);
    QCOMPARE(dialog.objectName(), QStringLiteral("already"));
}

void TestForm::withoutSplashTheDialogStillOpens()
{
    TempWorkDir dir;
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);
    QVERIFY(dialog.windowIcon().availableSizes().isEmpty());
    QVERIFY(form.label->pixmap().isNull());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
}

void TestForm::textsPassThroughTranslation()
{
    ContextMarker marker;
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);

    const QString marked = QStringLiteral("[gameStarterClass]");
    QCOMPARE(dialog.windowTitle(), marked + QStringLiteral("Configuration"));
    QCOMPARE(form.go->text(), marked + QStringLiteral("Go !!"));
    QCOMPARE(form.fixedtime->text(),
             marked + QStringLiteral(" fixed time - Do the same timestep each frame \"Enable "
                                     "allframes\""));
    QCOMPARE(form.tab_6->tabText(4), marked + QStringLiteral("Credits"));
    // The two empty texts are set as they are, not looked up.
    QCOMPARE(form.label->text(), QString());
    QCOMPARE(form.credit->documentTitle(), QString());
    QVERIFY(!marker.lookups().contains(QStringLiteral("gameStarterClass|")));
    // Every text of ours, and only under our context: the title, 3 main controls, 6 stereo
    // buttons, 8 option boxes, 5 tab texts and the credits skeleton. Qt's own classes look
    // up texts of their own.
    const QStringList ours =
        marker.lookups().filter(QRegularExpression(QStringLiteral("^(?!Q[A-Za-z]*\\|)")));
    QCOMPARE(ours.filter(QRegularExpression(QStringLiteral("^gameStarterClass\\|"))), ours);
    QCOMPARE(ours.size(), 24);
}

void TestForm::richTextSkeleton()
{
    ContextMarker marker;
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);

    const QStringList skeletons =
        marker.lookups().filter(QRegularExpression(QStringLiteral("^gameStarterClass\\|<html>")));
    QCOMPARE(skeletons.size(), 1);
    const QString skeleton = skeletons.first().mid(int(qstrlen("gameStarterClass|")));
    QCOMPARE(skeleton, kSkeleton);
    QCOMPARE(skeleton.size(), 383);
    QCOMPARE(skeleton.count(QLatin1Char('\n')), 3);
}

void TestForm::stereoButtonsAreOneExclusiveGroup()
{
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);
    QRadioButton *buttons[] = {form.nostereo,   form.hwpageflip, form.syncdoubling,
                               form.sidebyside, form.anaglyph,   form.vinterlace};
    for (QRadioButton *chosen : buttons) {
        chosen->click();
        for (QRadioButton *other : buttons)
            QCOMPARE(other->isChecked(), other == chosen);
    }
}

void TestForm::declaredFocusChain()
{
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);
    const QStringList chain = {"resolution",
                               "depth",
                               "fullscreen",
                               "moreOptions",
                               "go",
                               "tab_6",
                               "nostereo",
                               "hwpageflip",
                               "syncdoubling",
                               "sidebyside",
                               "anaglyph",
                               "vinterlace",
                               "fixedtime",
                               "nomipmap",
                               "vertexarrays",
                               "zandrel_material",
                               "show_framerate",
                               "show_properties",
                               "show_profile",
                               "keep_console"};
    // Follow the chain from each widget, passing over the widgets' own inner parts.
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
        QWidget *widget = dialog.findChild<QWidget *>(chain[i]);
        QWidget *next = widget->nextInFocusChain();
        while (!chain.contains(next->objectName()) && next != widget)
            next = next->nextInFocusChain();
        QCOMPARE(next->objectName(), chain[i + 1]);
    }
}

void TestForm::focusChain_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("walk");

    const QStringList head = {"resolution", "depth", "fullscreen", "moreOptions", "go", "tab_6"};
    // Only the widgets of the page shown can take the focus.
    // Tab enters the exclusive stereo group once; arrows move inside it (declaredFocusChain).
    QTest::newRow("stereo-page") << 0 << head + QStringList{"nostereo", "resolution"};
    QTest::newRow("performance-page") << 1
                                      << head + QStringList{"fixedtime", "nomipmap", "vertexarrays",
                                                            "zandrel_material", "resolution"};
    QTest::newRow("debug-page-top-to-bottom")
        << 2
        << head + QStringList{"show_framerate", "show_properties", "show_profile", "keep_console",
                              "resolution"};
}

void TestForm::focusChain()
{
    QFETCH(int, page);
    QFETCH(QStringList, walk);

    // GIVEN the unfolded dialog with one page shown
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);
    dialog.resize(550, 370);
    form.tab_6->setCurrentIndex(page);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    // WHEN Tab is pressed from the resolution box, THEN the focus follows the screen
    QCOMPARE(walkWithTab(form.resolution, int(walk.size()) - 1), walk);
}

void TestForm::disabledDepthDropsOutOfTheChain()
{
    TempWorkDir dir;
    QVERIFY(
        writeBytes(settings::kSettingsFileName,
                   "<r><fullscreen value=\"0\"/><depth value=\"0\"><i value=\"16\"/></depth></r>"));
    GameStarter dialog(nullptr, fakeQuery(quietReport()));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *resolution = dialog.findChild<QComboBox *>(QStringLiteral("resolution"));
    QCOMPARE(walkWithTab(resolution, 2), (QStringList{"resolution", "fullscreen", "moreOptions"}));
}

QTEST_MAIN(TestForm)
#include "tst_form.moc"

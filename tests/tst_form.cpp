// The dialog's widget tree, window properties, texts and focus order.
#include "app/gamestarter.h"
#include "forms/gamestarterform.h"
#include "testsupport.h"
#include "textfit.h"

#include <QAbstractButton>
#include <QAccessible>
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
#include <QToolButton>
#include <QtEndian>

#include <memory>

namespace {

const QString kSkeleton = QStringLiteral(
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
    "p, li { white-space: pre-wrap; }\n"
    "</style></head><body style=\" font-family:'MS Shell Dlg 2'; font-size:8.25pt; "
    "font-weight:400; font-style:normal;\">\n"
    "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; "
    "margin-right:0px; -qt-block-indent:0; text-indent:0px;\"></p></body></html>");

// The widget tree as drawn for the narrow design font, in creation order.
struct TableRow
{
    const char *name;
    const char *cls;
    const char *parent; // object name, or "tab_6:<page index>" for a page
    QRect geometry;     // null for pages, which the tab widget sizes
    const char *text;
};
const TableRow kTable[] = {
    {"resolution", "QComboBox", "gameStarterClass", {10, 210, 101, 21}, ""},
    {"fullscreen", "QCheckBox", "gameStarterClass", {220, 210, 71, 21}, "full screen"},
    {"depth", "QComboBox", "gameStarterClass", {130, 210, 69, 21}, ""},
    {"moreOptions", "QPushButton", "gameStarterClass", {310, 210, 131, 21}, "more options >>"},
    {"go", "QPushButton", "gameStarterClass", {460, 210, 77, 21}, "Go !!"},
    {"tab_6", "QTabWidget", "gameStarterClass", {10, 240, 531, 121}, ""},
    {"tab", "QWidget", "tab_6:0", {}, "Stereo mode"},
    {"nostereo", "QRadioButton", "tab", {10, 10, 101, 18}, "no stereo mode"},
    {"hwpageflip",
     "QRadioButton",
     "tab",
     {10, 30, 241, 18},
     "hwpageflip (Quad buffered shutter glasses)"},
    {"syncdoubling", "QRadioButton", "tab", {10, 50, 161, 18}, "doubling  (Top Bottom)"},
    {"sidebyside", "QRadioButton", "tab", {250, 10, 131, 18}, "doubling (Left Right)"},
    {"anaglyph", "QRadioButton", "tab", {250, 30, 161, 18}, "anaglyph (Red-Blue glasses)"},
    {"vinterlace",
     "QRadioButton",
     "tab",
     {250, 50, 271, 18},
     "vinterlace  (Vertical interlace for autostereo display)"},
    {"tab_2", "QWidget", "tab_6:1", {}, "Performance options"},
    {"fixedtime",
     "QCheckBox",
     "tab_2",
     {10, 10, 331, 16},
     " fixed time - Do the same timestep each frame \"Enable allframes\""},
    {"nomipmap", "QCheckBox", "tab_2", {10, 30, 111, 18}, "Disable mipmaps"},
    {"vertexarrays", "QCheckBox", "tab_2", {10, 50, 131, 18}, "Enable vertex arrays"},
    {"zandrel_material", "QCheckBox", "tab_2", {10, 70, 141, 18}, "Enable material settings"},
    {"tab_3", "QWidget", "tab_6:2", {}, "Debug options"},
    {"show_properties", "QCheckBox", "tab_3", {10, 30, 141, 18}, "Show debug properties"},
    {"show_profile", "QCheckBox", "tab_3", {10, 50, 151, 18}, "Show profiling information"},
    {"show_framerate", "QCheckBox", "tab_3", {10, 10, 131, 18}, "Show the frame rate"},
    {"keep_console", "QCheckBox", "tab_3", {10, 70, 151, 18}, "Keep console window open"},
    {"tab_4", "QWidget", "tab_6:3", {}, "info system"},
    {"infos", "QListWidget", "tab_4", {-1, -1, 527, 96}, ""},
    {"tab_5", "QWidget", "tab_6:4", {}, "Credits"},
    {"credit", "CreditsBrowser", "tab_5", {-1, -1, 527, 96}, ""},
    {"label", "QLabel", "gameStarterClass", {0, 0, 550, 200}, ""},
};

// Sets the application font to the platform's font at another size for the object's
// lifetime. The form measures its texts in it.
class PlatformFontAt
{
public:
    explicit PlatformFontAt(int pointSize) : previous(QApplication::font())
    {
        QFont font = previous;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
    }
    ~PlatformFontAt() { QApplication::setFont(previous); }
    PlatformFontAt(const PlatformFontAt &) = delete;
    PlatformFontAt &operator=(const PlatformFontAt &) = delete;

private:
    QFont previous;
};

// A font small enough that every text fits the table as drawn.
constexpr int kSmallPointSize = 5;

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

} // namespace

class TestForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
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
    void growsOnlyWhereItsTextNeeds_data();
    void growsOnlyWhereItsTextNeeds();
    void iconAndBannerShareOneDecode();
    void demoSplashIsEightBitRgb();
    void enterPressesTheFocusedButton();
    void foldedTabStaysInTheVisibleArea();
    void foldingBackTakesTheFocusOutOfThePages();
    void screenReaderNames_data();
    void screenReaderNames();

private:
    // Every test but the font ones sees the table exactly: the design fits a small font.
    std::unique_ptr<PlatformFontAt> smallFont;
};

void TestForm::init()
{
    smallFont = std::make_unique<PlatformFontAt>(kSmallPointSize);
}

void TestForm::cleanup()
{
    smallFont.reset();
}

void TestForm::widgetTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parent"); // object name, or "tab_6:<page index>" for a page
    QTest::addColumn<QRect>("geometry"); // null for pages, which the tab widget sizes
    QTest::addColumn<QString>("text");
    for (const TableRow &row : kTable) {
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << QString::fromLatin1(row.cls)
                                << QString::fromLatin1(row.parent) << row.geometry
                                << QString::fromUtf8(row.text);
    }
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
    dialog.resize(dialog.width(), 370);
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

void TestForm::growsOnlyWhereItsTextNeeds_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::newRow("9pt") << 9;
    QTest::newRow("11pt") << 11;
    QTest::newRow("13pt") << 13;
}

void TestForm::growsOnlyWhereItsTextNeeds()
{
    QFETCH(int, pointSize);

    // GIVEN the platform's font at a size wider and taller than the design font, and the banner
    TempWorkDir dir;
    QVERIFY(QFile::copy(QStringLiteral(GAMESTARTER_DEMO_DIR "/splash.png"),
                        QStringLiteral("splash.png")));
    PlatformFontAt font(pointSize);

    // WHEN the form is built and unfolded
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);
    const QSize folded = dialog.minimumSize();
    const QSize unfolded = dialog.maximumSize();
    QCOMPARE(dialog.size(), folded);
    QCOMPARE(unfolded.width(), folded.width());
    QVERIFY(folded.width() >= 550 && folded.height() >= 240);
    QVERIFY(unfolded.height() - folded.height() >= 130);
    QCOMPARE(dialog.sizeIncrement(), QSize(0, unfolded.height() - folded.height()));
    QCOMPARE(form.tab_6->y(), folded.height());
    form.resolution->addItem(QStringLiteral("8888x8888"));
    form.depth->addItem(QStringLiteral("32 bits"));
    dialog.resize(unfolded);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // THEN no widget is smaller than drawn; one whose text fits its drawn width in this font
    // (the same widget alone, at that width) keeps it, and a row whose texts all fit their
    // drawn height keeps that
    const auto fitsAlone = [](const QWidget *widget, QSize size) {
        QWidget alone;
        alone.resize(size + QSize(1, 1));
        std::unique_ptr<QWidget> copy;
        if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
            auto box = std::make_unique<QComboBox>(&alone);
            box->addItem(combo->currentText());
            copy = std::move(box);
        } else {
            std::unique_ptr<QAbstractButton> button;
            if (qobject_cast<const QPushButton *>(widget))
                button = std::make_unique<QPushButton>(&alone);
            else if (qobject_cast<const QRadioButton *>(widget))
                button = std::make_unique<QRadioButton>(&alone);
            else
                button = std::make_unique<QCheckBox>(&alone);
            button->setText(qobject_cast<const QAbstractButton *>(widget)->text());
            copy = std::move(button);
        }
        copy->setGeometry(QRect(QPoint(), size));
        return cutTexts(&alone).isEmpty();
    };
    QList<QWidget *> placed;
    QHash<QPair<QWidget *, int>, bool> rowTaller; // by parent and drawn y
    for (const TableRow &row : kTable) {
        if (row.geometry.isNull())
            continue;
        auto *widget = dialog.findChild<QWidget *>(QString::fromLatin1(row.name));
        placed << widget;
        const QSize is = widget->size();
        QVERIFY2(is.width() >= row.geometry.width() && is.height() >= row.geometry.height(),
                 qPrintable(
                     QStringLiteral("%1 is %2x%3").arg(row.name).arg(is.width()).arg(is.height())));
        if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget)) {
            if (fitsAlone(widget, {row.geometry.width(), is.height()}))
                QCOMPARE(is.width(), row.geometry.width());
            rowTaller[{widget->parentWidget(), row.geometry.y()}] |=
                !fitsAlone(widget, {is.width(), row.geometry.height()});
        }
    }
    for (const TableRow &row : kTable) {
        auto *widget = dialog.findChild<QWidget *>(QString::fromLatin1(row.name));
        const auto key = qMakePair(widget->parentWidget(), row.geometry.y());
        if (rowTaller.contains(key) && !rowTaller.value(key))
            QCOMPARE(widget->height(), row.geometry.height());
    }

    // AND the main row keeps its drawn gaps, so it packs behind a widget that grew
    const QWidget *mainRow[] = {form.resolution, form.depth, form.fullscreen, form.moreOptions,
                                form.go};
    const int drawnGaps[] = {19, 21, 19, 19};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(mainRow[i + 1]->x() - mainRow[i]->geometry().right() - 1, drawnGaps[i]);

    // AND every text shows whole, on every page
    for (int page = 0; page < form.tab_6->count(); ++page) {
        form.tab_6->setCurrentIndex(page);
        const QStringList cut = cutTexts(&dialog);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    }
    for (const QToolButton *scroll : form.tab_6->tabBar()->findChildren<QToolButton *>())
        QVERIFY2(!scroll->isVisible(), qPrintable(scroll->objectName()));

    // AND siblings do not overlap in what they draw: a box's text ends where its size hint
    // does, so the drawn one-pixel overlap of two radio buttons' rectangles stays empty
    auto drawnArea = [](const QWidget *widget) {
        QRect area = widget->geometry();
        if (qobject_cast<const QCheckBox *>(widget) || qobject_cast<const QRadioButton *>(widget))
            area.setWidth(std::min(area.width(), widget->sizeHint().width()));
        return area;
    };
    for (QWidget *a : std::as_const(placed)) {
        for (QWidget *b : std::as_const(placed)) {
            if (a != b && a->parentWidget() == b->parentWidget()) {
                QVERIFY2(
                    !drawnArea(a).intersects(drawnArea(b)),
                    qPrintable(a->objectName() + QStringLiteral(" overlaps ") + b->objectName()));
            }
        }
    }

    // AND every widget lies inside its parent. The two page frames reach one pixel past
    // the page's top and left on purpose, so that their own frame lines fall under the tab
    // widget's.
    for (int page = 0; page < form.tab_6->count(); ++page) {
        form.tab_6->setCurrentIndex(page); // a page gets its size when it is shown
        for (QWidget *widget : std::as_const(placed)) {
            const QWidget *parent = widget->parentWidget();
            if (parent != &dialog && parent != form.tab_6->widget(page))
                continue;
            const QRect is = widget->geometry();
            const bool frame = widget == form.infos || widget == form.credit;
            QVERIFY2(parent->rect().adjusted(frame ? -1 : 0, frame ? -1 : 0, 0, 0).contains(is),
                     qPrintable(widget->objectName()));
        }
    }

    // AND the banner's picture keeps its size, centred above the wider dialog
    QCOMPARE(form.label->width(), dialog.width());
    QCOMPARE(form.label->pixmap().size(), QSize(550, 200));
    QCOMPARE(form.label->alignment(), Qt::AlignHCenter | Qt::AlignTop);
}

void TestForm::iconAndBannerShareOneDecode()
{
    TempWorkDir dir;
    QVERIFY(QFile::copy(QStringLiteral(GAMESTARTER_DEMO_DIR "/splash.png"),
                        QStringLiteral("splash.png")));
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);
    // A second decode would be a pixmap of its own, with a key of its own.
    const QPixmap banner = form.label->pixmap();
    QCOMPARE(dialog.windowIcon().pixmap(banner.size()).cacheKey(), banner.cacheKey());
}

void TestForm::demoSplashIsEightBitRgb()
{
    QFile file(QStringLiteral(GAMESTARTER_DEMO_DIR "/splash.png"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The PNG signature, then the IHDR chunk: width, height, bit depth, colour type.
    const QByteArray head = file.read(26);
    QCOMPARE(head.size(), 26);
    QCOMPARE(head.mid(12, 4), QByteArray("IHDR"));
    QCOMPARE(qFromBigEndian<quint32>(head.constData() + 16), 550u);
    QCOMPARE(qFromBigEndian<quint32>(head.constData() + 20), 200u);
    QCOMPARE(int(head.at(24)), 8);
    const int colourType = head.at(25);
    QVERIFY2(colourType == 2 || colourType == 6, qPrintable(QString::number(colourType)));
}

void TestForm::enterPressesTheFocusedButton()
{
    // "Go !!" is the dialog's default; "more options >>" takes Enter while it has the focus
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);
    QVERIFY(form.go->isDefault());
    QVERIFY(form.moreOptions->autoDefault());
    QVERIFY(!form.moreOptions->isDefault());
}

void TestForm::foldedTabStaysInTheVisibleArea()
{
    // GIVEN the folded dialog
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(dialog.height(), 240);

    // WHEN Tab is pressed round the dialog, THEN it stops only on the visible controls
    QCOMPARE(walkWithTab(form.resolution, 5),
             (QStringList{"resolution", "depth", "fullscreen", "moreOptions", "go", "resolution"}));
    QCOMPARE(form.tab_6->focusPolicy(), Qt::NoFocus);
    QCOMPARE(form.tab_6->tabBar()->focusPolicy(), Qt::NoFocus);
}

void TestForm::foldingBackTakesTheFocusOutOfThePages()
{
    // GIVEN the unfolded dialog with the focus on a stereo button
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);
    dialog.resize(dialog.width(), 370);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(form.tab_6->tabBar()->focusPolicy(), Qt::TabFocus);
    QCOMPARE(form.nostereo->focusPolicy(), Qt::StrongFocus);
    form.nostereo->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), form.nostereo);

    // WHEN it is folded again (by the window manager: nothing in the dialog folds it)
    dialog.resize(dialog.width(), 240);
    QTRY_COMPARE(dialog.height(), 240);

    // THEN the focus moves to the button that unfolds, and Tab stays in the visible area
    QCOMPARE(QApplication::focusWidget(), form.moreOptions);
    QCOMPARE(walkWithTab(form.moreOptions, 2), (QStringList{"moreOptions", "go", "resolution"}));
    QCOMPARE(form.nostereo->focusPolicy(), Qt::NoFocus);
}

void TestForm::screenReaderNames_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("name");
    QTest::newRow("a box with a value")
        << "resolution" << QStringList{"800x600"} << "Resolution: 800x600";
    QTest::newRow("an empty box") << "depth" << QStringList{} << "Colour depth";
    QTest::newRow("the unfold button") << "moreOptions" << QStringList{} << "more options >>";
    QTest::newRow("the tab bar") << "tab bar" << QStringList{} << "Option pages";
}

void TestForm::screenReaderNames()
{
    QFETCH(QString, widget);
    QFETCH(QStringList, items);
    QFETCH(QString, name);
    // GIVEN the form, a box holding the given items
    QDialog dialog;
    GameStarterForm form;
    setupForm(form, &dialog);
    QObject *named =
        widget == u"tab bar" ? form.tab_6->tabBar() : dialog.findChild<QWidget *>(widget);
    QVERIFY(named);
    if (auto *box = qobject_cast<QComboBox *>(named))
        box->addItems(items);

    // WHEN a screen reader asks for its name, THEN it says what it is for, and what a box holds
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(named);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
}

QTEST_MAIN(TestForm)
#include "tst_form.moc"

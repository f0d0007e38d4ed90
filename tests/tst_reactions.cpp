// "more options >>" unfolds the dialog; the depth choice follows full screen.
#include "app/gamestarter.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace {

// Records the dialog's height at each of its resize and paint events.
class HeightRecorder : public QObject
{
public:
    explicit HeightRecorder(QWidget *watched) { watched->installEventFilter(this); }
    QList<int> resized;
    QList<int> painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Resize)
            resized << static_cast<QResizeEvent *>(event)->size().height();
        else if (event->type() == QEvent::Paint)
            painted << widget->height();
        return false;
    }
};

// Sets the application font to that size for the object's lifetime; the form fits to it.
class FontAt
{
public:
    explicit FontAt(int pointSize) : previous(QApplication::font())
    {
        QFont font = previous;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
    }
    ~FontAt() { QApplication::setFont(previous); }
    FontAt(const FontAt &) = delete;
    FontAt &operator=(const FontAt &) = delete;

private:
    QFont previous;
};

// A font small enough that every text fits the form as drawn: folded 240, unfolded 370.
constexpr int kSmallPointSize = 5;

const QByteArray kSettings = "<config><depth value=\"1\"><i value=\"16\"/><i value=\"32\"/></depth>"
                             "<fullscreen value=\"%1\"/></config>";

} // namespace

class TestReactions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unfoldsIn14PaintedSteps_data();
    void unfoldsIn14PaintedSteps();
    void unfoldingWithRoomBelowStaysPut();
    void secondPressChangesNothing();
    void pressAtAnotherHeightChangesNothing();
    void depthFollowsStoredFullscreen_data();
    void depthFollowsStoredFullscreen();
    void depthFollowsClicksAndKeepsItsItem();
    void enterStartsTheGame_data();
    void enterStartsTheGame();
    void enterOnMoreOptionsUnfolds_data();
    void enterOnMoreOptionsUnfolds();
    void escapeCloses();
    void tabStaysInTheVisibleAreaUntilUnfolded();

private:
    std::unique_ptr<TempWorkDir> dir;
    std::unique_ptr<GameStarter> openDialog(const QByteArray &fullscreen = "1");
};

void TestReactions::init()
{
    dir = std::make_unique<TempWorkDir>();
}

void TestReactions::cleanup()
{
    dir.reset();
}

std::unique_ptr<GameStarter> TestReactions::openDialog(const QByteArray &fullscreen)
{
    writeBytes(settings::kSettingsFileName, QByteArray(kSettings).replace("%1", fullscreen));
    auto dialog = std::make_unique<GameStarter>(nullptr, fakeQuery(quietReport()));
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        return nullptr;
    return dialog;
}

void TestReactions::unfoldsIn14PaintedSteps_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<QList<int>>("heights"); // empty: 14 even steps from folded to unfolded
    QList<int> drawn;
    for (int h = 240; h <= 370; h += 10)
        drawn << h;
    QTest::newRow("design-font-240-to-370") << kSmallPointSize << drawn;
    QTest::newRow("13pt-taller-rows") << 13 << QList<int>();
}

void TestReactions::unfoldsIn14PaintedSteps()
{
    QFETCH(int, pointSize);
    QFETCH(QList<int>, heights);

    // GIVEN the freshly opened, folded dialog
    FontAt font(pointSize);
    auto dialog = openDialog();
    QVERIFY(dialog);
    const int folded = dialog->minimumHeight();
    const int unfolded = dialog->maximumHeight();
    QCOMPARE(dialog->height(), folded);
    if (heights.isEmpty()) {
        QVERIFY2(folded > 240 && unfolded - folded > 130, qPrintable(QString::number(unfolded)));
        for (int step = 0; step <= 13; ++step)
            heights << folded + (unfolded - folded) * step / 13;
    }
    const int width = dialog->width(); // fixed by the form to fit the platform font
    HeightRecorder recorder(dialog.get());
    auto *button = dialog->findChild<QPushButton *>(QStringLiteral("moreOptions"));
    // The press itself repaints the button's surroundings; count from the release on.
    connect(button, &QPushButton::released, &recorder, [&recorder] {
        recorder.painted.clear();
        recorder.resized.clear();
    });

    // WHEN "more options >>" is pressed
    QTest::mouseClick(button, Qt::LeftButton);

    // THEN it was painted at each of 14 heights from folded to unfolded, at once, and ends
    // unfolded
    QCOMPARE(recorder.painted, heights);
    QCOMPARE(recorder.resized, heights.mid(1));
    QCOMPARE(dialog->size(), QSize(width, unfolded));
    auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tab_6"));
    QCOMPARE(tabs->visibleRegion(), QRegion(tabs->rect()));
}

void TestReactions::unfoldingWithRoomBelowStaysPut()
{
    auto dialog = openDialog();
    QVERIFY(dialog);
    const QRect room = dialog->screen()->availableGeometry();
    dialog->move(room.topLeft() + QPoint(20, 20));
    QTRY_COMPARE(dialog->frameGeometry().topLeft(), room.topLeft() + QPoint(20, 20));

    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("moreOptions")),
                      Qt::LeftButton);

    QCOMPARE(dialog->height(), dialog->maximumHeight());
    QCOMPARE(dialog->frameGeometry().topLeft(), room.topLeft() + QPoint(20, 20));
}

void TestReactions::secondPressChangesNothing()
{
    auto dialog = openDialog();
    QVERIFY(dialog);
    auto *button = dialog->findChild<QPushButton *>(QStringLiteral("moreOptions"));
    const int width = dialog->width();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(dialog->height(), dialog->maximumHeight());

    HeightRecorder recorder(dialog.get());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(dialog->size(), QSize(width, dialog->maximumHeight()));
    QCOMPARE(recorder.resized, QList<int>());
}

void TestReactions::pressAtAnotherHeightChangesNothing()
{
    auto dialog = openDialog();
    QVERIFY(dialog);
    dialog->resize(dialog->width(), 300);
    QTRY_COMPARE(dialog->height(), 300);

    HeightRecorder recorder(dialog.get());
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("moreOptions")),
                      Qt::LeftButton);
    QCOMPARE(dialog->height(), 300);
    QCOMPARE(recorder.resized, QList<int>());
}

void TestReactions::depthFollowsStoredFullscreen_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("on") << QByteArray("1") << true;
    QTest::newRow("off") << QByteArray("0") << false;
    QTest::newRow("word-true-is-off") << QByteArray("true") << false;
    QTest::newRow("empty-is-off") << QByteArray("") << false;
}

void TestReactions::depthFollowsStoredFullscreen()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, enabled);
    auto dialog = openDialog(stored);
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QCheckBox *>(QStringLiteral("fullscreen"))->isChecked(), enabled);
    QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("depth"))->isEnabled(), enabled);
}

void TestReactions::depthFollowsClicksAndKeepsItsItem()
{
    auto dialog = openDialog("1");
    QVERIFY(dialog);
    auto *fullscreen = dialog->findChild<QCheckBox *>(QStringLiteral("fullscreen"));
    auto *depth = dialog->findChild<QComboBox *>(QStringLiteral("depth"));
    QCOMPARE(depth->currentText(), QStringLiteral("32 bits"));

    QTest::mouseClick(fullscreen, Qt::LeftButton);
    QVERIFY(!fullscreen->isChecked());
    QVERIFY(!depth->isEnabled());
    QCOMPARE(depth->currentText(), QStringLiteral("32 bits"));

    QTest::mouseClick(fullscreen, Qt::LeftButton);
    QVERIFY(fullscreen->isChecked());
    QVERIFY(depth->isEnabled());
    QCOMPARE(depth->currentText(), QStringLiteral("32 bits"));
}

void TestReactions::enterStartsTheGame_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("unfolded");
    QTest::newRow("return-in-resolution")
        << QStringLiteral("resolution") << int(Qt::Key_Return) << false;
    QTest::newRow("keypad-enter-in-resolution")
        << QStringLiteral("resolution") << int(Qt::Key_Enter) << false;
    QTest::newRow("return-in-depth") << QStringLiteral("depth") << int(Qt::Key_Return) << false;
    QTest::newRow("return-on-fullscreen")
        << QStringLiteral("fullscreen") << int(Qt::Key_Return) << false;
    QTest::newRow("return-on-go") << QStringLiteral("go") << int(Qt::Key_Return) << false;
    // Once a button has had the focus, the default goes back to "Go !!" when it leaves.
    QTest::newRow("return-on-a-page-after-more-options")
        << QStringLiteral("fixedtime") << int(Qt::Key_Return) << true;
    QTest::newRow("return-on-a-stereo-button-after-more-options")
        << QStringLiteral("nostereo") << int(Qt::Key_Return) << true;
}

void TestReactions::enterStartsTheGame()
{
    QFETCH(QString, focused);
    QFETCH(int, key);
    QFETCH(bool, unfolded);

    // GIVEN a stand-in player on PATH and the folded dialog, the focus on one control
    QVERIFY(QDir().mkdir(QStringLiteral("bin")));
    QVERIFY(
        QFile::copy(helperPath(QStringLiteral("recordargs")), QStringLiteral("bin/zandrelplayer")));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir->filePath(QStringLiteral("bin"))) + ':' + path);
    const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
    MessageBoxCloser boxes;
    auto dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto *more = dialog->findChild<QPushButton *>(QStringLiteral("moreOptions"));
    if (unfolded) {
        more->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Space);
        QCOMPARE(dialog->height(), dialog->maximumHeight());
    }
    const int height = dialog->height();
    auto *widget = dialog->findChild<QWidget *>(focused);
    widget->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), widget);
    QSignalSpy go(dialog->findChild<QPushButton *>(QStringLiteral("go")), &QPushButton::clicked);
    QSignalSpy moreClicks(more, &QPushButton::clicked);

    // WHEN Enter is pressed, as the window system delivers it
    QTest::keyClick(dialog->windowHandle(), Qt::Key(key));

    // THEN "Go !!" started the player and closed the dialog; nothing else moved
    QCOMPARE(go.count(), 1);
    QCOMPARE(moreClicks.count(), 0);
    QCOMPARE(dialog->height(), height);
    QVERIFY(dialog->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("argv.rec")), 10000);
    QVERIFY(boxes.seen.isEmpty());
}

void TestReactions::enterOnMoreOptionsUnfolds_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("keypad-enter") << int(Qt::Key_Enter);
}

void TestReactions::enterOnMoreOptionsUnfolds()
{
    QFETCH(int, key);

    // GIVEN the folded dialog, the focus brought to "more options >>" by three Tabs
    MessageBoxCloser boxes;
    auto dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto *more = dialog->findChild<QPushButton *>(QStringLiteral("moreOptions"));
    dialog->findChild<QComboBox *>(QStringLiteral("resolution"))->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), more);
    QSignalSpy go(dialog->findChild<QPushButton *>(QStringLiteral("go")), &QPushButton::clicked);

    // WHEN Enter is pressed, as the window system delivers it
    QTest::keyClick(dialog->windowHandle(), Qt::Key(key));

    // THEN the dialog unfolds and stays open; the game is not started
    QCOMPARE(dialog->height(), dialog->maximumHeight());
    QVERIFY(dialog->isVisible());
    QCOMPARE(go.count(), 0);
    QVERIFY(boxes.seen.isEmpty());
    QVERIFY(noModalLeftOpen());
}

void TestReactions::escapeCloses()
{
    auto dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto *resolution = dialog->findChild<QComboBox *>(QStringLiteral("resolution"));
    resolution->setFocus(Qt::TabFocusReason);
    QSignalSpy go(dialog->findChild<QPushButton *>(QStringLiteral("go")), &QPushButton::clicked);

    QTest::keyClick(resolution, Qt::Key_Escape);

    QVERIFY(dialog->isHidden());
    QCOMPARE(go.count(), 0);
}

void TestReactions::tabStaysInTheVisibleAreaUntilUnfolded()
{
    // GIVEN the freshly opened, folded dialog
    auto dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto *resolution = dialog->findChild<QComboBox *>(QStringLiteral("resolution"));
    const QStringList mainRow = {"resolution", "depth", "fullscreen", "moreOptions", "go"};

    // WHEN Tab goes round, THEN it stops only on the main row, never below the visible area
    QCOMPARE(walkWithTab(resolution, 5), mainRow + QStringList({"resolution"}));

    // WHEN the player unfolds with Space on "more options >>"
    auto *more = dialog->findChild<QPushButton *>(QStringLiteral("moreOptions"));
    more->setFocus(Qt::TabFocusReason);
    QTest::keyClick(more, Qt::Key_Space);
    QCOMPARE(dialog->height(), dialog->maximumHeight());

    // THEN Tab follows the screen into the tab bar and the page shown
    QCOMPARE(walkWithTab(resolution, 7),
             mainRow + QStringList({"tab_6", "nostereo", "resolution"}));
}

QTEST_MAIN(TestReactions)
#include "tst_reactions.moc"

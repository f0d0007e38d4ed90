// "more options >>" unfolds the dialog; the depth choice follows full screen.
#include "app/gamestarter.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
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

QList<int> heightsFrom240To370()
{
    QList<int> heights;
    for (int h = 240; h <= 370; h += 10)
        heights << h;
    return heights;
}

const QByteArray kSettings = "<config><depth value=\"1\"><i value=\"16\"/><i value=\"32\"/></depth>"
                             "<fullscreen value=\"%1\"/></config>";

} // namespace

class TestReactions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unfoldsIn14PaintedSteps();
    void secondPressChangesNothing();
    void pressAtAnotherHeightChangesNothing();
    void depthFollowsStoredFullscreen_data();
    void depthFollowsStoredFullscreen();
    void depthFollowsClicksAndKeepsItsItem();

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

void TestReactions::unfoldsIn14PaintedSteps()
{
    // GIVEN the freshly opened, folded dialog
    auto dialog = openDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->height(), 240);
    HeightRecorder recorder(dialog.get());
    auto *button = dialog->findChild<QPushButton *>(QStringLiteral("moreOptions"));
    // The press itself repaints the button's surroundings; count from the release on.
    connect(button, &QPushButton::released, &recorder, [&recorder] {
        recorder.painted.clear();
        recorder.resized.clear();
    });

    // WHEN "more options >>" is pressed
    QTest::mouseClick(button, Qt::LeftButton);

    // THEN it was painted at every step from 240 to 370, at once, and ends unfolded
    QCOMPARE(recorder.painted, heightsFrom240To370());
    QCOMPARE(recorder.resized, heightsFrom240To370().mid(1));
    QCOMPARE(dialog->size(), QSize(550, 370));
    auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tab_6"));
    QCOMPARE(tabs->visibleRegion(), QRegion(tabs->rect()));
}

void TestReactions::secondPressChangesNothing()
{
    auto dialog = openDialog();
    QVERIFY(dialog);
    auto *button = dialog->findChild<QPushButton *>(QStringLiteral("moreOptions"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(dialog->height(), 370);

    HeightRecorder recorder(dialog.get());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(dialog->size(), QSize(550, 370));
    QCOMPARE(recorder.resized, QList<int>());
}

void TestReactions::pressAtAnotherHeightChangesNothing()
{
    auto dialog = openDialog();
    QVERIFY(dialog);
    dialog->resize(550, 300);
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

QTEST_MAIN(TestReactions)
#include "tst_reactions.moc"

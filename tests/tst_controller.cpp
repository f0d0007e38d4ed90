// The dialog driven by a controller: each action of the bridge does in the dialog what its
// key does there, "Go !!" and the pages answer from anywhere, a focus frame shows where the
// focus is while the controller is in use, and a bridge that ends leaves the dialog as it was.
// The bridge here is this test, writing actions into a socket.
#include "app/controllerdriver.h"
#include "app/gamestarter.h"
#include "settings/settingsfiles.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusFrame>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray kSettings =
    "<config>\n"
    " <resolution value=\"0\"><item x=\"1280\" y=\"800\"/>"
    "<item x=\"1024\" y=\"768\"/><item x=\"800\" y=\"600\"/></resolution>\n"
    " <depth value=\"0\"><item value=\"16\"/><item value=\"32\"/></depth>\n"
    " <fullscreen value=\"1\"/>\n"
    " <fixedtime value=\"0\"/>\n"
    " <show_framerate value=\"0\"/>\n"
    " <stereo_mode value=\"nostereo\"/>\n"
    " <bin value=\"game.dat\"/>\n"
    "</config>\n";

// What a player sees of the dialog's choices and focus, in one line. The focus is the dialog's
// own: offscreen, a window does not get its activation back from a closed list.
QString stateOf(QWidget *dialog)
{
    QStringList checked;
    for (const QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        if (button->isChecked())
            checked << button->objectName();
    }
    checked.sort();
    return QStringLiteral("focus=%1 resolution=%2 depth=%3 page=%4 on=%5")
        .arg(focusName(dialog->focusWidget()))
        .arg(dialog->findChild<QComboBox *>(QStringLiteral("resolution"))->currentIndex())
        .arg(dialog->findChild<QComboBox *>(QStringLiteral("depth"))->currentIndex())
        .arg(dialog->findChild<QTabWidget *>(QStringLiteral("tab_6"))->currentIndex())
        .arg(checked.join(u','));
}

// Every widget's geometry and text, but the focus frame's.
QStringList lookOf(QWidget *dialog)
{
    QStringList look;
    for (const QWidget *widget : dialog->findChildren<QWidget *>()) {
        if (qobject_cast<const QFocusFrame *>(widget))
            continue;
        const auto *button = qobject_cast<const QAbstractButton *>(widget);
        look << QStringLiteral("%1 %2,%3 %4x%5 %6")
                    .arg(widget->objectName())
                    .arg(widget->x())
                    .arg(widget->y())
                    .arg(widget->width())
                    .arg(widget->height())
                    .arg(button ? button->text() : QString());
    }
    return look;
}

QFocusFrame *shownFrame(QWidget *dialog)
{
    for (QFocusFrame *frame : dialog->findChildren<QFocusFrame *>()) {
        if (frame->isVisible())
            return frame;
    }
    return nullptr;
}

} // namespace

class TestController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void upAndDownWalkTheFocusAsTabAndShiftTabDo();
    void actionsDoWhatTheirKeysDoWhereTheFocusIs_data();
    void actionsDoWhatTheirKeysDoWhereTheFocusIs();
    void backClosesTheDialogWhichSaves();
    void startPressesGoFromAnywhereButNotOverABox();
    void focusFrameShowsWhileTheControllerIsInUse();
    void bridgeThatEndsLeavesTheDialogToTheKeyboard();

private:
    // The dialog on kSettings, shown and active, with a driver on a socket; unfolded on asking.
    bool open(bool unfolded);
    // Sends actions from the bridge's end and waits until the dialog has taken them all.
    bool play(const QByteArray &actions);
    QWidget *widget(const char *name) { return dialog->findChild<QWidget *>(name); }

    std::unique_ptr<TempWorkDir> dir;
    std::unique_ptr<MessageBoxCloser> boxes;
    std::unique_ptr<GameStarter> dialog;
    int bridgeEnd = -1;
    int dialogEnd = -1;
};

void TestController::init()
{
    dir = std::make_unique<TempWorkDir>();
    boxes = std::make_unique<MessageBoxCloser>();
}

void TestController::cleanup()
{
    dialog.reset();
    for (int *fd : {&bridgeEnd, &dialogEnd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    QVERIFY(noModalLeftOpen());
    boxes.reset();
    dir.reset();
}

bool TestController::open(bool unfolded)
{
    int fds[2];
    if (!writeBytes(settings::kSettingsFileName, kSettings) ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    bridgeEnd = fds[0];
    dialogEnd = fds[1];
    dialog = std::make_unique<GameStarter>(nullptr, fakeQuery(quietReport()));
    new ControllerDriver(dialog.get(), dialogEnd);
    dialog->show();
    if (!QTest::qWaitForWindowActive(dialog.get()))
        return false;
    if (unfolded)
        dialog->findChild<QPushButton *>(QStringLiteral("moreOptions"))->click();
    widget("resolution")->setFocus(Qt::TabFocusReason);
    return dialog->height() == (unfolded ? dialog->maximumHeight() : dialog->minimumHeight());
}

bool TestController::play(const QByteArray &actions)
{
    if (::write(bridgeEnd, actions.constData(), std::size_t(actions.size())) != actions.size())
        return false;
    int unread = 1;
    for (int i = 0; i < 500 && unread > 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (::ioctl(dialogEnd, FIONREAD, &unread) != 0)
            return false;
    }
    QCoreApplication::processEvents();
    return unread == 0;
}

void TestController::upAndDownWalkTheFocusAsTabAndShiftTabDo()
{
    // GIVEN the unfolded dialog, and where Tab takes the focus from the first control on
    QVERIFY(open(true));
    const QStringList tabbed = walkWithTab(widget("resolution"), 12);
    widget("resolution")->setFocus(Qt::TabFocusReason);

    // WHEN down is pressed twelve times, THEN the focus goes the same way
    QStringList walked{focusName(QApplication::focusWidget())};
    for (int i = 0; i < 12; ++i) {
        QVERIFY(play("d"));
        walked << focusName(QApplication::focusWidget());
    }
    QCOMPARE(walked, tabbed);
    // AND up takes it back the same way
    for (int i = 11; i >= 0; --i) {
        QVERIFY(play("u"));
        QCOMPARE(focusName(QApplication::focusWidget()), tabbed[i]);
    }
}

void TestController::actionsDoWhatTheirKeysDoWhereTheFocusIs_data()
{
    QTest::addColumn<bool>("unfolded");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QByteArray>("actions");
    QTest::addColumn<QString>("after");

    const QString start =
        QStringLiteral("focus=%1 resolution=0 depth=0 page=0 on=fullscreen,nostereo");
    QTest::newRow("right on the resolution: the next entry")
        << false << "resolution" << QByteArray("r")
        << "focus=resolution resolution=1 depth=0 page=0 on=fullscreen,nostereo";
    QTest::newRow("right twice, left once")
        << false << "resolution" << QByteArray("rrl")
        << "focus=resolution resolution=1 depth=0 page=0 on=fullscreen,nostereo";
    QTest::newRow("left on the first entry")
        << false << "resolution" << QByteArray("l") << start.arg("resolution");
    QTest::newRow("right on the depth") << false << "depth" << QByteArray("r")
                                        << "focus=depth resolution=0 depth=1 page=0 "
                                           "on=fullscreen,nostereo";
    QTest::newRow("right on a stereo choice: its neighbour")
        << true << "nostereo" << QByteArray("r")
        << "focus=sidebyside resolution=0 depth=0 page=0 on=fullscreen,sidebyside";
    QTest::newRow("right, then left, on a stereo choice")
        << true << "hwpageflip" << QByteArray("arl")
        << "focus=hwpageflip resolution=0 depth=0 page=0 on=fullscreen,hwpageflip";
    QTest::newRow("right on the tab bar: the next page")
        << true << "tab_6" << QByteArray("r")
        << "focus=tab_6 resolution=0 depth=0 page=1 on=fullscreen,nostereo";
    QTest::newRow("right and left on a check box: nothing")
        << false << "fullscreen" << QByteArray("rl") << start.arg("fullscreen");
    QTest::newRow("right on a button: nothing")
        << false << "moreOptions" << QByteArray("r") << start.arg("moreOptions");
    QTest::newRow("A on full screen: off") << false << "fullscreen" << QByteArray("a")
                                           << "focus=fullscreen resolution=0 depth=0 page=0 "
                                              "on=nostereo";
    QTest::newRow("A on a switch: on")
        << true << "fixedtime" << QByteArray("a")
        << "focus=fixedtime resolution=0 depth=0 page=1 on=fixedtime,fullscreen,nostereo";
    QTest::newRow("A on a stereo choice") << true << "anaglyph" << QByteArray("a")
                                          << "focus=anaglyph resolution=0 depth=0 page=0 "
                                             "on=anaglyph,fullscreen";
    QTest::newRow("A opens the list, down and A choose in it")
        << false << "resolution" << QByteArray("ada")
        << "focus=resolution resolution=1 depth=0 page=0 on=fullscreen,nostereo";
    QTest::newRow("B closes the open list, and only it")
        << false << "resolution" << QByteArray("adb")
        << "focus=resolution resolution=0 depth=0 page=0 on=fullscreen,nostereo";
    QTest::newRow("right shoulder: the next page")
        << true << "resolution" << QByteArray("]")
        << "focus=resolution resolution=0 depth=0 page=1 on=fullscreen,nostereo";
    QTest::newRow("shoulders stop at the last page")
        << true << "resolution" << QByteArray("]]]]]]]")
        << "focus=resolution resolution=0 depth=0 page=4 on=fullscreen,nostereo";
    QTest::newRow("shoulders stop at the first page")
        << true << "resolution" << QByteArray("][[")
        << "focus=resolution resolution=0 depth=0 page=0 on=fullscreen,nostereo";
    QTest::newRow("shoulders, folded: nothing")
        << false << "resolution" << QByteArray("]]") << start.arg("resolution");
    QTest::newRow("bytes that are no action")
        << false << "resolution" << QByteArray("x\n\0R", 4) << start.arg("resolution");
}

void TestController::actionsDoWhatTheirKeysDoWhereTheFocusIs()
{
    QFETCH(bool, unfolded);
    QFETCH(QString, focused);
    QFETCH(QByteArray, actions);
    QFETCH(QString, after);

    // GIVEN the dialog, the focus on one control (its page shown)
    QVERIFY(open(unfolded));
    QWidget *target = widget(focused.toLatin1().constData());
    auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tab_6"));
    for (int page = 0; page < tabs->count(); ++page) {
        if (tabs->widget(page)->isAncestorOf(target))
            tabs->setCurrentIndex(page);
    }
    target->setFocus(Qt::TabFocusReason);

    // WHEN the controller's actions come
    QVERIFY(play(actions));

    // THEN the dialog is as the keys would have left it, still open, and no list is left open
    QCOMPARE(stateOf(dialog.get()), after);
    QVERIFY(dialog->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

void TestController::backClosesTheDialogWhichSaves()
{
    // GIVEN the dialog with a choice made by the controller
    QVERIFY(open(false));
    QVERIFY(play("r"));

    // WHEN B is pressed
    QVERIFY(play("b"));

    // THEN the dialog closed as by Escape, and its end saves the choice
    QVERIFY(dialog->isHidden());
    dialog.reset();
    QVERIFY2(readBytes(settings::kSettingsFileName).contains("<resolution value=\"1\">"),
             readBytes(settings::kSettingsFileName).constData());
}

void TestController::startPressesGoFromAnywhereButNotOverABox()
{
    // GIVEN the unfolded dialog with the focus on a page, and no player to start
    QVERIFY(open(true));
    widget("show_framerate")->setFocus(Qt::TabFocusReason);
    QSignalSpy go(dialog->findChild<QPushButton *>(QStringLiteral("go")), &QPushButton::clicked);
    // AND a controller that presses Start again while the box that says so is open
    boxes->whileOpen = [this] { QVERIFY(play("s")); };

    // WHEN Start is pressed
    QVERIFY(play("s"));

    // THEN "Go !!" was pressed once: the box, and then the dialog, closed
    QCOMPARE(go.count(), 1);
    QCOMPARE(boxes->seen.size(), 1);
    QVERIFY(boxes->seen.front().text.startsWith(QStringLiteral("cannot execute")));
    QVERIFY(dialog->isHidden());
}

void TestController::focusFrameShowsWhileTheControllerIsInUse()
{
    // GIVEN the dialog as it opens: no frame without a controller
    QVERIFY(open(true));
    const QStringList look = lookOf(dialog.get());
    QCOMPARE(shownFrame(dialog.get()), nullptr);

    // WHEN the controller moves the focus
    QVERIFY(play("dd"));

    // THEN a frame is shown around the focused control, above it, and follows it
    QFocusFrame *frame = shownFrame(dialog.get());
    QVERIFY(frame);
    QCOMPARE(frame->widget(), widget("fullscreen"));
    QVERIFY(frame->geometry().contains(widget("fullscreen")->geometry()));
    QVERIFY(frame->geometry() != widget("fullscreen")->geometry());
    QVERIFY(play("d"));
    QCOMPARE(shownFrame(dialog.get())->widget(), widget("moreOptions"));
    // AND no control moved, grew or changed its text
    QCOMPARE(lookOf(dialog.get()), look);

    // WHEN a key is pressed on the keyboard THEN the frame goes; the controller brings it back
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Tab);
    QCOMPARE(shownFrame(dialog.get()), nullptr);
    QVERIFY(play("u"));
    QVERIFY(shownFrame(dialog.get()));
    // WHEN the mouse is pressed THEN it goes too
    QTest::mouseClick(widget("fullscreen"), Qt::LeftButton);
    QCOMPARE(shownFrame(dialog.get()), nullptr);
    QCOMPARE(lookOf(dialog.get()), look);

    // AND on the tab bar, whose ring the tab widget's edge would cut, it rings the tab widget
    dialog->findChild<QTabWidget *>(QStringLiteral("tab_6"))->tabBar()->setFocus();
    QVERIFY(play("r"));
    QCOMPARE(shownFrame(dialog.get())->widget(), widget("tab_6"));
}

void TestController::bridgeThatEndsLeavesTheDialogToTheKeyboard()
{
    // GIVEN the dialog in the controller's hands
    QVERIFY(open(false));
    QVERIFY(play("d"));
    QVERIFY(shownFrame(dialog.get()));

    // WHEN the bridge ends
    ::close(bridgeEnd);
    bridgeEnd = -1;
    QTRY_COMPARE(shownFrame(dialog.get()), nullptr);

    // THEN the keyboard goes on as ever
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Tab);
    QCOMPARE(focusName(QApplication::focusWidget()), QStringLiteral("fullscreen"));
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Space);
    QVERIFY(!dialog->findChild<QCheckBox *>(QStringLiteral("fullscreen"))->isChecked());
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
    QVERIFY(dialog->isHidden());
}

QTEST_MAIN(TestController)
#include "tst_controller.moc"

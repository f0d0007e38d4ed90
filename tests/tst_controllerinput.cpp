// What a controller's buttons and left stick send from the bridge (dead zone, held directions
// that repeat as a held key does, controllers pulled out), and what each action then does
// where the focus is.
#include "app/controllerkeys.h"
#include "probe/controllerinput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using Time = ControllerInput::Time;

const Time kStart = Time() + 1h;

QByteArray bytes(const std::string &sent)
{
    return QByteArray::fromStdString(sent);
}

// Every repeat sent while time runs from kStart to end in steps of a millisecond, as a bridge
// that looks that often sends them.
QByteArray repeatsUntil(ControllerInput &input, std::chrono::milliseconds end)
{
    std::string sent;
    for (auto at = 0ms; at <= end; ++at)
        sent += input.repeat(kStart + at);
    return bytes(sent);
}

} // namespace

Q_DECLARE_METATYPE(ControllerAction)

class TestControllerInput : public QObject
{
    Q_OBJECT

private slots:
    void buttonsSendTheirActionOnce_data();
    void buttonsSendTheirActionOnce();
    void heldDirectionRepeatsAsAHeldKey();
    void letGoStopsTheRepeat();
    void latestDirectionIsTheOneThatRepeats();
    void lateLookSendsOneRepeat();
    void stickCountsPastItsDeadZone_data();
    void stickCountsPastItsDeadZone();
    void heldStickRepeatsUntilItComesBack();
    void controllerPulledOutLeavesNothingHeld();
    void looksOftenOnlyWhileAControllerIsThere();
    void actionDoesWhatItsKeyDoesThere_data();
    void actionDoesWhatItsKeyDoesThere();
};

void TestControllerInput::buttonsSendTheirActionOnce_data()
{
    QTest::addColumn<ControllerAction>("action");
    QTest::addColumn<QByteArray>("whileHeld");
    QTest::newRow("A") << ControllerAction::Accept << QByteArray();
    QTest::newRow("B") << ControllerAction::Back << QByteArray();
    QTest::newRow("Start") << ControllerAction::Start << QByteArray();
    QTest::newRow("left shoulder") << ControllerAction::PreviousPage << QByteArray();
    QTest::newRow("right shoulder") << ControllerAction::NextPage << QByteArray();
    // A direction goes on: at 400 ms, then every 100 ms.
    QTest::newRow("down") << ControllerAction::Down << QByteArray("ddddd");
}

void TestControllerInput::buttonsSendTheirActionOnce()
{
    QFETCH(ControllerAction, action);
    QFETCH(QByteArray, whileHeld);

    // GIVEN a controller WHEN a button is pressed and held for most of a second
    ControllerInput input;
    const QByteArray pressed = bytes(input.button(0, action, true, kStart));

    // THEN its action goes at once, and again while held only for a direction
    QCOMPARE(pressed, QByteArray(1, char(action)));
    QCOMPARE(repeatsUntil(input, 850ms), whileHeld);
    QCOMPARE(bytes(input.button(0, action, false, kStart + 851ms)), QByteArray());
}

void TestControllerInput::heldDirectionRepeatsAsAHeldKey()
{
    // GIVEN up held
    ControllerInput input;
    QCOMPARE(bytes(input.button(0, ControllerAction::Up, true, kStart)), QByteArray("u"));

    // THEN nothing more before the delay, then one repeat at each interval
    QCOMPARE(bytes(input.repeat(kStart + 399ms)), QByteArray());
    QCOMPARE(bytes(input.repeat(kStart + 400ms)), QByteArray("u"));
    QCOMPARE(bytes(input.repeat(kStart + 499ms)), QByteArray());
    QCOMPARE(bytes(input.repeat(kStart + 500ms)), QByteArray("u"));
}

void TestControllerInput::letGoStopsTheRepeat()
{
    // GIVEN right held past its first repeat, on controller 3
    ControllerInput input;
    input.button(3, ControllerAction::Right, true, kStart);
    QCOMPARE(bytes(input.repeat(kStart + 400ms)), QByteArray("r"));

    // WHEN another controller lets go of right, THEN it goes on
    input.button(4, ControllerAction::Right, false, kStart + 450ms);
    QCOMPARE(bytes(input.repeat(kStart + 500ms)), QByteArray("r"));
    // WHEN its own controller lets go, THEN it stops
    input.button(3, ControllerAction::Right, false, kStart + 550ms);
    QCOMPARE(repeatsUntil(input, 2000ms), QByteArray());
}

void TestControllerInput::latestDirectionIsTheOneThatRepeats()
{
    // GIVEN down held, then left pressed over it
    ControllerInput input;
    input.button(0, ControllerAction::Down, true, kStart);
    QCOMPARE(bytes(input.button(0, ControllerAction::Left, true, kStart + 300ms)), QByteArray("l"));

    // THEN left repeats, from its own press on; letting go of down does not stop it
    QCOMPARE(bytes(input.repeat(kStart + 400ms)), QByteArray());
    input.button(0, ControllerAction::Down, false, kStart + 500ms);
    QCOMPARE(bytes(input.repeat(kStart + 700ms)), QByteArray("l"));
}

void TestControllerInput::lateLookSendsOneRepeat()
{
    // GIVEN down held, and a bridge that looks again only after five seconds (a busy machine)
    ControllerInput input;
    input.button(0, ControllerAction::Down, true, kStart);

    // THEN one repeat, not the fifty that were due, and the next an interval later
    QCOMPARE(bytes(input.repeat(kStart + 5s)), QByteArray("d"));
    QCOMPARE(bytes(input.repeat(kStart + 5s + 99ms)), QByteArray());
    QCOMPARE(bytes(input.repeat(kStart + 5s + 100ms)), QByteArray("d"));
}

void TestControllerInput::stickCountsPastItsDeadZone_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("resting") << false << 0 << QByteArray();
    QTest::newRow("drifting right") << false << 9000 << QByteArray();
    QTest::newRow("drifting up") << true << -16383 << QByteArray();
    QTest::newRow("right") << false << 16384 << QByteArray("r");
    QTest::newRow("all the way left") << false << -32768 << QByteArray("l");
    QTest::newRow("up") << true << -20000 << QByteArray("u");
    QTest::newRow("all the way down") << true << 32767 << QByteArray("d");
}

void TestControllerInput::stickCountsPastItsDeadZone()
{
    QFETCH(bool, vertical);
    QFETCH(int, value);
    QFETCH(QByteArray, sent);

    // GIVEN a resting stick WHEN it moves to value, and SDL reports it there again
    ControllerInput input;
    QCOMPARE(bytes(input.stick(0, vertical, value, kStart)), sent);
    QCOMPARE(bytes(input.stick(0, vertical, value, kStart + 10ms)), QByteArray());
    // THEN the other axis was not moved by it
    QCOMPARE(bytes(input.stick(0, !vertical, 0, kStart + 20ms)), QByteArray());
}

void TestControllerInput::heldStickRepeatsUntilItComesBack()
{
    // GIVEN the stick held down
    ControllerInput input;
    QCOMPARE(bytes(input.stick(0, true, 30000, kStart)), QByteArray("d"));
    QCOMPARE(bytes(input.repeat(kStart + 400ms)), QByteArray("d"));

    // WHEN it is swung straight up THEN up goes and repeats in place of down
    QCOMPARE(bytes(input.stick(0, true, -30000, kStart + 450ms)), QByteArray("u"));
    QCOMPARE(bytes(input.repeat(kStart + 850ms)), QByteArray("u"));
    // WHEN it comes back into the dead zone THEN nothing more
    QCOMPARE(bytes(input.stick(0, true, -4000, kStart + 900ms)), QByteArray());
    QCOMPARE(repeatsUntil(input, 3000ms), QByteArray());
}

void TestControllerInput::controllerPulledOutLeavesNothingHeld()
{
    // GIVEN a controller whose stick and d-pad hold right
    ControllerInput input;
    input.stick(7, false, 30000, kStart);
    input.button(7, ControllerAction::Right, true, kStart + 10ms);

    // WHEN it is pulled out THEN nothing repeats
    input.removed(7);
    QCOMPARE(repeatsUntil(input, 3000ms), QByteArray());
    // AND a controller plugged in under the same id starts from a resting stick
    QCOMPARE(bytes(input.stick(7, false, 30000, kStart + 4s)), QByteArray("r"));
}

void TestControllerInput::looksOftenOnlyWhileAControllerIsThere()
{
    // GIVEN no controller: a look now and then, to see one plugged in
    ControllerInput input;
    QCOMPARE(input.look(), ControllerInput::kIdleLook);
    QVERIFY(ControllerInput::kIdleLook > ControllerInput::kLook);
    // WHEN two are plugged in and one pulled out THEN once a frame, often enough for the repeat
    input.added();
    input.added();
    QCOMPARE(input.look(), ControllerInput::kLook);
    QVERIFY(ControllerInput::kLook * 4 <= ControllerInput::kRepeatInterval);
    input.removed(1);
    QCOMPARE(input.look(), ControllerInput::kLook);
    // WHEN the last is pulled out, and SDL says so twice, THEN the idle looks again, and the
    // next one plugged in counts
    input.removed(0);
    input.removed(0);
    QCOMPARE(input.look(), ControllerInput::kIdleLook);
    input.added();
    QCOMPARE(input.look(), ControllerInput::kLook);
}

void TestControllerInput::actionDoesWhatItsKeyDoesThere_data()
{
    QTest::addColumn<ControllerAction>("action");
    QTest::addColumn<QString>("focused"); // the focused widget's class
    QTest::addColumn<bool>("listOpen");
    QTest::addColumn<QKeyCombination>("key");

    using A = ControllerAction;
    const QKeyCombination none = Qt::Key_unknown;
    QTest::newRow("up: Shift+Tab")
        << A::Up << "QCheckBox" << false << (Qt::ShiftModifier | Qt::Key_Backtab);
    QTest::newRow("down: Tab") << A::Down << "QComboBox" << false << QKeyCombination(Qt::Key_Tab);
    QTest::newRow("up in an open list")
        << A::Up << "QListView" << true << QKeyCombination(Qt::Key_Up);
    QTest::newRow("down in an open list")
        << A::Down << "QListView" << true << QKeyCombination(Qt::Key_Down);
    QTest::newRow("left on a combo box: the entry before")
        << A::Left << "QComboBox" << false << QKeyCombination(Qt::Key_Up);
    QTest::newRow("right on a combo box: the entry after")
        << A::Right << "QComboBox" << false << QKeyCombination(Qt::Key_Down);
    QTest::newRow("left on a stereo choice")
        << A::Left << "QRadioButton" << false << QKeyCombination(Qt::Key_Left);
    QTest::newRow("right on the tab bar")
        << A::Right << "QTabBar" << false << QKeyCombination(Qt::Key_Right);
    QTest::newRow("right on a check box") << A::Right << "QCheckBox" << false << none;
    QTest::newRow("left on a button") << A::Left << "QPushButton" << false << none;
    QTest::newRow("left in an open list") << A::Left << "QListView" << true << none;
    QTest::newRow("A: Space") << A::Accept << "QPushButton" << false
                              << QKeyCombination(Qt::Key_Space);
    QTest::newRow("A in an open list: its entry")
        << A::Accept << "QListView" << true << QKeyCombination(Qt::Key_Return);
    QTest::newRow("B: Escape") << A::Back << "QRadioButton" << false
                               << QKeyCombination(Qt::Key_Escape);
    QTest::newRow("B in an open list")
        << A::Back << "QListView" << true << QKeyCombination(Qt::Key_Escape);
    QTest::newRow("B with no focus") << A::Back << "" << false << QKeyCombination(Qt::Key_Escape);
    // The dialog's own, whatever has the focus.
    QTest::newRow("Start") << A::Start << "QRadioButton" << false << none;
    QTest::newRow("left shoulder") << A::PreviousPage << "QTabBar" << false << none;
    QTest::newRow("right shoulder") << A::NextPage << "QComboBox" << false << none;
    QTest::newRow("a byte that is no action")
        << ControllerAction('x') << "QCheckBox" << false << none;
}

void TestControllerInput::actionDoesWhatItsKeyDoesThere()
{
    QFETCH(ControllerAction, action);
    QFETCH(QString, focused);
    QFETCH(bool, listOpen);
    QFETCH(QKeyCombination, key);

    QWidget parent;
    std::unique_ptr<QWidget> widget;
    if (focused == u"QComboBox")
        widget = std::make_unique<QComboBox>(&parent);
    else if (focused == u"QTabBar")
        widget = std::make_unique<QTabBar>(&parent);
    else if (focused == u"QRadioButton")
        widget = std::make_unique<QRadioButton>(&parent);
    else if (focused == u"QCheckBox")
        widget = std::make_unique<QCheckBox>(&parent);
    else if (focused == u"QPushButton")
        widget = std::make_unique<QPushButton>(&parent);
    else if (focused == u"QListView")
        widget = std::make_unique<QListView>(&parent);

    QCOMPARE(controllerKey(action, widget.get(), listOpen), key);
}

QTEST_MAIN(TestControllerInput)
#include "tst_controllerinput.moc"

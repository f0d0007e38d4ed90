// Every text whole and the window inside the screen, on the screens, scales and desktop fonts
// players have. The offscreen platform gives one process several screens, each with its own
// size and scale; the dialog opens on one of them through a parent placed there.
#include "app/gamestarter.h"
#include "app/portablefolder.h"
#include "testsupport.h"
#include "textfit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kSettings =
    "<config><resolution value=\"0\"><item x=\"7680\" y=\"4320\"/></resolution>"
    "<depth value=\"0\"><item value=\"32\"/></depth><fullscreen value=\"1\"/></config>";

// The desktop's font, for the object's lifetime: as the platform theme sets it, or, with
// fromSettingsIni, as the portable folder's launcher takes it from GTK's settings.ini.
class DesktopFont
{
public:
    explicit DesktopFont(int pointSize, bool fromSettingsIni = false)
        : previous(QApplication::font())
    {
        if (!fromSettingsIni) {
            QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), pointSize));
            return;
        }
        const QByteArray home = qgetenv("XDG_CONFIG_HOME");
        QDir().mkpath(config.filePath(QStringLiteral("gtk-3.0")));
        writeBytes(config.filePath(QStringLiteral("gtk-3.0/settings.ini")),
                   "[Settings]\ngtk-font-name=DejaVu Sans " + QByteArray::number(pointSize) + "\n");
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        if (const std::optional<QFont> font = desktopFont())
            QApplication::setFont(*font);
        qputenv("XDG_CONFIG_HOME", home);
    }
    ~DesktopFont() { QApplication::setFont(previous); }
    DesktopFont(const DesktopFont &) = delete;
    DesktopFont &operator=(const DesktopFont &) = delete;

private:
    QFont previous;
    QTemporaryDir config;
};

QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestFit : public QObject
{
    Q_OBJECT

private slots:
    void everyTextWholeInsideTheScreen_data();
    void everyTextWholeInsideTheScreen();
    void theCheckSeesCutTexts_data();
    void theCheckSeesCutTexts();
};

void TestFit::everyTextWholeInsideTheScreen_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<bool>("fromSettingsIni");
    for (int points = 9; points <= 14; ++points)
        QTest::addRow("1280x1024-%dpt", points) << QStringLiteral("1280x1024") << points << false;
    for (int points = 9; points <= 11; ++points)
        QTest::addRow("800x600-%dpt", points) << QStringLiteral("800x600") << points << false;
    for (const char *scaled : {"1920x1080", "1920x1080@1.25", "1920x1080@1.5", "1920x1080@2"}) {
        for (int points : {9, 11})
            QTest::addRow("%s-%dpt", scaled, points)
                << QString::fromLatin1(scaled) << points << false;
    }
    QTest::newRow("1366x768@1.25-11pt") << QStringLiteral("1366x768@1.25") << 11 << false;
    // The portable folder's launcher, which has no platform theme.
    for (int points : {9, 11, 13})
        QTest::addRow("1280x1024-%dpt-settings.ini", points)
            << QStringLiteral("1280x1024") << points << true;
}

void TestFit::everyTextWholeInsideTheScreen()
{
    QFETCH(QString, screen);
    QFETCH(int, pointSize);
    QFETCH(bool, fromSettingsIni);

    // GIVEN the desktop's font at that size and a dialog opened on that screen
    QScreen *on = screenNamed(screen);
    QVERIFY2(on, qPrintable(screen));
    const QRect room = on->availableGeometry();
    TempWorkDir dir;
    QVERIFY(QFile::copy(QStringLiteral(GAMESTARTER_DEMO_DIR "/splash.png"),
                        QStringLiteral("splash.png")));
    QVERIFY(writeBytes(settings::kSettingsFileName, kSettings));
    DesktopFont font(pointSize, fromSettingsIni);
    QCOMPARE(QApplication::font().pointSize(), pointSize);
    QWidget anchor;
    anchor.setScreen(on);
    anchor.move(room.topLeft());
    anchor.winId();
    GameStarter dialog(&anchor, fakeQuery(quietReport()));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // THEN folded, every text is whole and the window is inside the screen's available area
    QCOMPARE(dialog.screen(), on);
    QStringList cut = cutTexts(&dialog);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    QVERIFY2(
        room.contains(dialog.frameGeometry()),
        qPrintable(describe(dialog.frameGeometry()) + QStringLiteral(" in ") + describe(room)));

    // WHEN it lies at the bottom of the screen and "more options >>" is pressed
    dialog.move(room.left(), room.bottom() + 1 - dialog.frameGeometry().height());
    QTRY_COMPARE(dialog.frameGeometry().bottom(), room.bottom());
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("moreOptions")),
                      Qt::LeftButton);

    // THEN it is unfolded, inside the screen, and every text of every page is whole
    QCOMPARE(dialog.height(), dialog.maximumHeight());
    QTRY_VERIFY2(
        room.contains(dialog.frameGeometry()),
        qPrintable(describe(dialog.frameGeometry()) + QStringLiteral(" in ") + describe(room)));
    auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tab_6"));
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        cut = cutTexts(&dialog);
        QVERIFY2(cut.isEmpty(), qPrintable(QString::number(page) + u' ' + cut.join(u'\n')));
    }
}

void TestFit::theCheckSeesCutTexts_data()
{
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("cut");
    QTest::newRow("room-enough") << QRect(10, 10, 400, 40) << false;
    QTest::newRow("too-low") << QRect(10, 10, 400, 12) << true;
    QTest::newRow("too-narrow") << QRect(10, 10, 60, 40) << true;
    QTest::newRow("past-the-parent-bottom") << QRect(10, 90, 400, 40) << true;
    QTest::newRow("past-the-parent-right") << QRect(150, 10, 400, 40) << true;
}

void TestFit::theCheckSeesCutTexts()
{
    QFETCH(QRect, geometry);
    QFETCH(bool, cut);

    DesktopFont font(14);
    QWidget window;
    window.resize(300, 200);
    auto *parent = new QWidget(&window);
    parent->setGeometry(0, 0, 300, 100);
    auto *box = new QCheckBox(QStringLiteral("Show profiling information"), parent);
    box->setGeometry(geometry);
    auto *hidden = new QPushButton(QStringLiteral("a text far too long for its button"), &window);
    hidden->setGeometry(0, 0, 10, 10);
    hidden->hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(cutTexts(&window).size(), cut ? 1 : 0);
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" GAMESTARTER_FIT_SCREENS);
    qputenv("QT_SCREEN_SCALE_FACTORS",
            "1920x1080@1.25=1.25;1920x1080@1.5=1.5;1920x1080@2=2;1366x768@1.25=1.25");
    qunsetenv("QT_SCALE_FACTOR");
    QApplication app(argc, argv);
    TestFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fit.moc"

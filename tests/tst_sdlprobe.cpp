// The real SDL adapter, on SDL's dummy video driver with virtual joysticks attached.
#include "probe/sdlquery.h"
#include "testsupport.h"

#include <QTest>

#include <SDL.h>

class TestSdlProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void leavesTheScreensaverAlone();
    void keepsLibdecorUnloaded();
    void reportsJoysticksAndModes();
};

void TestSdlProbe::initTestCase()
{
    QCOMPARE(qgetenv("SDL_VIDEODRIVER"), QByteArray("dummy"));
}

void TestSdlProbe::leavesTheScreensaverAlone()
{
    // SIGTERM and SIGINT are checked on a real launcher process: in here the test library's
    // own handlers would keep SDL from installing its handlers anyway.
    QVERIFY(querySdlSystem().initialised);
    QCOMPARE(SDL_IsScreenSaverEnabled(), SDL_TRUE);
}

void TestSdlProbe::keepsLibdecorUnloaded()
{
    QVERIFY(querySdlSystem().initialised);
    QCOMPARE(QByteArray(SDL_GetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR)), QByteArray("0"));
}

void TestSdlProbe::reportsJoysticksAndModes()
{
    // GIVEN two virtual joysticks
    QVERIFY2(SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0, SDL_GetError());
    for (const char *name : {"Pad One", "Wheel \xc3\xa9"}) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 2;
        desc.nbuttons = 4;
        desc.name = name;
        QVERIFY2(SDL_JoystickAttachVirtualEx(&desc) >= 0, SDL_GetError());
    }

    // WHEN the launcher's query runs
    const SystemReport report = querySdlSystem();

    // THEN it reports the attached joysticks by their names, and the dummy display's mode
    QVERIFY(report.initialised);
    QCOMPARE(namesOf(report), (QStringList{"Pad One", QStringLiteral("Wheel \u00e9")}));
    QVERIFY(report.modes.has_value());
    QVERIFY(sizesOf(*report.modes).contains(QSize(1024, 768)));
    // AND the desktop's own mode, which the dummy driver sets to 1024 x 768
    QCOMPARE(report.desktopMode, std::optional<DisplayMode>(DisplayMode{1024, 768}));
}

QTEST_GUILESS_MAIN(TestSdlProbe)
#include "tst_sdlprobe.moc"

// The report's form on the socket from the probe's helper: what goes in comes out, whatever
// bytes a joystick's name holds; the report ends at its end line, before the controller's
// actions; and anything that is not one whole report is refused, never half read.
#include "probe/reportwire.h"

#include <QByteArray>
#include <QTest>

#include <climits>

// Drives reportwire::encode, lengthIn and decode with tables of reports and raw bytes, and
// compares what comes back. The anonymous helpers build a SystemReport and turn it into bytes and
// back. The round-trip test feeds encode's output to both readers, the helper-lines test feeds
// decode bytes written by hand, and the refusal tests feed it damaged ones. Reading takes two
// steps: lengthIn finds where a report stops in a longer buffer, then decode gets exactly that
// many bytes. The metatype declaration lets a SystemReport be a column in the data tables.
Q_DECLARE_METATYPE(SystemReport)

namespace {

// Fills every field with at least one awkward value: an empty name, a multi-byte UTF-8 name, a
// zero size and a negative width. Many rows reuse it, so a change here also changes the bytes the
// truncation tests cut up.
SystemReport fullReport()
{
    SystemReport report;
    report.initialised = true;
    report.joystickNames = {"Pad One", "", "Wheel \xc3\xa9 \xf0\x9f\x8e\xae"};
    report.modes = std::vector<DisplayMode>{{1920, 1080}, {1024, 768}, {0, 0}, {-1, 480}};
    report.desktopMode = DisplayMode{1920, 1080};
    return report;
}

SystemReport withNames(std::vector<std::string> names)
{
    SystemReport report;
    report.initialised = true;
    report.joystickNames = std::move(names);
    return report;
}

QByteArray encoded(const SystemReport &report)
{
    return QByteArray::fromStdString(reportwire::encode(report));
}

// The view borrows the array's storage, so the array must outlive it. The size is passed
// explicitly, because a length taken from the pointer alone would stop at a NUL.
std::string_view viewOf(const QByteArray &bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

std::optional<SystemReport> decoded(const QByteArray &bytes)
{
    return reportwire::decode(viewOf(bytes));
}

// Every controller action, as the bridge sends them after the report.
const QByteArray kActions = "udlrabs[]";

} // namespace

// Qt Test calls each _data slot before the slot of the same name, then runs that slot once per
// row.
class TestReportWire : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void reportEndsBeforeTheActions_data();
    void reportEndsBeforeTheActions();
    void readsTheLinesAHelperWrites_data();
    void readsTheLinesAHelperWrites();
    void refusesWhatIsNotOneWholeReport_data();
    void refusesWhatIsNotOneWholeReport();
    void everyTruncationIsRefused();
};

void TestReportWire::roundTrip_data()
{
    QTest::addColumn<SystemReport>("report");
    QTest::newRow("failed start") << SystemReport{};
    SystemReport noList;
    noList.initialised = true;
    // The modes field is left untouched here and set to an empty vector in the next row, so that
    // the two states are both exercised.
    QTest::newRow("started, no mode list, no desktop") << noList;
    SystemReport emptyList = noList;
    emptyList.modes = std::vector<DisplayMode>{};
    QTest::newRow("started, empty mode list") << emptyList;
    QTest::newRow("joysticks, odd names and sizes, desktop") << fullReport();
    SystemReport desktopOnly = noList;
    desktopOnly.desktopMode = DisplayMode{0, -1};
    QTest::newRow("a desktop and no mode list") << desktopOnly;
    // Names are a device's bytes: whatever they hold must neither end a line nor the report.
    QTest::newRow("names with newlines, tabs, CR and DEL")
        << withNames({"Pad\none", "\ttab\r\x7f", "\n", "\nend\n", "end", "sdl 1"});
    // The explicit length 5 keeps both NULs of the first name. Built from the bare literal, the
    // string would stop at the leading NUL and be empty.
    QTest::newRow("names with NULs")
        << withNames({std::string("\0Pad\0", 5), std::string(1, '\0')});
    // A name holding the three characters %0A must come back as those three, not as a newline, so
    // the percent sign itself has to be escaped: 50% travels as 50%25.
    QTest::newRow("names with escapes of their own")
        << withNames({"%", "%%", "%0A", "100%", "%zz", "\\n"});
    QTest::newRow("names that are not UTF-8")
        << withNames({"\xff\xfe", "Pad \xc3", "\xe9t\xe9", "\xc0\x80"});
    QTest::newRow("names with spaces at either end") << withNames({" ", "  Pad  ", " joystick "});
    // In the line form read further down, 5000 modes of 13 bytes and 40 names of 210 bytes, plus
    // 16 bytes for the sdl, modes and end lines, come to 73416 bytes. A kMaxBytes below that would
    // fail this row.
    SystemReport many = noList;
    many.modes = std::vector<DisplayMode>(5000, DisplayMode{800, 600});
    many.joystickNames = std::vector<std::string>(40, std::string(200, 'j'));
    QTest::newRow("many modes and joysticks") << many;
    SystemReport extremes = noList;
    extremes.modes = std::vector<DisplayMode>{{INT_MAX, INT_MIN}, {65535, 65535}};
    QTest::newRow("sizes at the ends of an int") << extremes;
    // "sdl 1", "joystick " and "end", with their newlines, and the name: the largest report.
    QTest::newRow("as long as a report may be")
        << withNames({std::string(reportwire::kMaxBytes - 20, 'j')});
}

void TestReportWire::roundTrip()
{
    QFETCH(SystemReport, report);
    const QByteArray bytes = encoded(report);

    // The reader finds its end at its last byte, and it decodes to what went in.
    QCOMPARE(reportwire::lengthIn(viewOf(bytes)), std::optional<std::size_t>(bytes.size()));
    const std::optional<SystemReport> back = decoded(bytes);
    // A failed QVERIFY leaves the function, so the dereference below is reached only with a value.
    QVERIFY(back.has_value());
    QVERIFY(*back == report);
}

void TestReportWire::reportEndsBeforeTheActions_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("nothing after it") << encoded(fullReport()) << QByteArray();
    QTest::newRow("every action") << encoded(fullReport()) << kActions;
    QTest::newRow("a failed start, then bytes") << encoded(SystemReport{}) << kActions;
    // Escaping has to hide the first name's end line. The second gives the line "joystick end",
    // which finishes with the same four bytes as an end line, so matching those bytes without
    // checking where the line starts would stop too early.
    QTest::newRow("a name that looks like the end")
        << encoded(withNames({"\nend\n", "end"})) << QByteArray("d");
    // The search must settle on the first end line; taking the last one would swallow what follows
    // the report.
    QTest::newRow("bytes that look like another end")
        << encoded(fullReport()) << QByteArray("end\nsdl 1\nend\n");
    QTest::newRow("another report") << encoded(fullReport()) << encoded(fullReport());
}

void TestReportWire::reportEndsBeforeTheActions()
{
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, after);
    const QByteArray bytes = report + after;

    // The report's length in what the socket holds is the report's, none of what follows.
    QCOMPARE(reportwire::lengthIn(viewOf(bytes)), std::optional<std::size_t>(report.size()));
    QVERIFY(decoded(bytes.first(report.size())).has_value());
    // Until its end line is in, there is no length to read to.
    for (qsizetype length = 0; length < report.size(); ++length)
        QVERIFY2(!reportwire::lengthIn(viewOf(bytes.first(length))).has_value(),
                 qPrintable(QString::number(length)));
}

// These bytes are written out by hand, not made by encode. If encode and decode changed together,
// the round trip would still pass, but these rows would fail.
void TestReportWire::readsTheLinesAHelperWrites_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<SystemReport>("report");
    QTest::newRow("a failed start") << QByteArray("sdl 0\nend\n") << SystemReport{};
    SystemReport full;
    full.initialised = true;
    full.joystickNames = {"Pad\none\t\xff", "", "50%"};
    full.modes = std::vector<DisplayMode>{{1280, 720}, {0, 0}};
    full.desktopMode = DisplayMode{1920, 1080};
    QTest::newRow("every line")
        << QByteArray("sdl 1\njoystick Pad%0Aone%09\xff\njoystick \njoystick 50%25\nmodes\n"
                      "mode 1280 720\nmode 0 0\ndesktop 1920 1080\nend\n")
        << full;
    // An empty name may come with or without the space after the word; both forms decode to the
    // same report.
    QTest::newRow("lower-case escapes, a name without its space")
        << QByteArray("sdl 1\njoystick Pad%0aone%09\xff\njoystick\njoystick 50%25\nmodes\n"
                      "mode 1280 720\nmode 0 0\ndesktop 1920 1080\nend\n")
        << full;
    // The desktop line may stand before the names and modes, with the same result.
    QTest::newRow("the desktop first")
        << QByteArray("sdl 1\ndesktop 1920 1080\njoystick Pad%0Aone%09\xff\njoystick \n"
                      "joystick 50%25\nmodes\nmode 1280 720\nmode 0 0\nend\n")
        << full;
}

void TestReportWire::readsTheLinesAHelperWrites()
{
    QFETCH(QByteArray, bytes);
    QFETCH(SystemReport, report);
    const std::optional<SystemReport> got = decoded(bytes);
    QVERIFY(got.has_value());
    QVERIFY(*got == report);
}

void TestReportWire::refusesWhatIsNotOneWholeReport_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = encoded(fullReport());
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("an end line alone") << QByteArray("end\n");
    QTest::newRow("no start line") << QByteArray("modes\nmode 800 600\nend\n");
    QTest::newRow("started neither 0 nor 1") << QByteArray("sdl 2\nend\n");
    QTest::newRow("started twice") << QByteArray("sdl 1\nsdl 1\nend\n");
    // The last four bytes are the whole end line, "end" and its newline; the next row drops only
    // the newline.
    QTest::newRow("no end line") << good.chopped(4);
    QTest::newRow("an end line without its newline") << good.chopped(1);
    // replace edits in place, so it works on a copy and leaves good whole.
    QTest::newRow("lines ended by CR LF") << QByteArray(good).replace("\n", "\r\n");
    QTest::newRow("the actions after the end") << encoded(fullReport()) + kActions;
    QTest::newRow("two reports") << encoded(fullReport()) + encoded(fullReport());
    QTest::newRow("an unknown word") << QByteArray("sdl 1\nmouse 1\nend\n");
    QTest::newRow("an empty line") << QByteArray("sdl 1\n\nend\n");
    QTest::newRow("a mode before the list") << QByteArray("sdl 1\nmode 800 600\nmodes\nend\n");
    QTest::newRow("two mode lists") << QByteArray("sdl 1\nmodes\nmodes\nend\n");
    QTest::newRow("a mode list with a value") << QByteArray("sdl 1\nmodes 2\nend\n");
    QTest::newRow("two desktops") << QByteArray("sdl 1\ndesktop 800 600\ndesktop 800 600\nend\n");
    QTest::newRow("a desktop without its size") << QByteArray("sdl 1\ndesktop\nend\n");
    // Each text breaks the form of two int values with one space between. 99999999999 exceeds the
    // int maximum of 2147483647, and a lone minus has no digits, although -1 is accepted as a size
    // elsewhere.
    for (const char *size : {"800", "800 600 32", "800x600", "800  600", " 800 600", "800 600 ",
                             "+800 600", "800 0x10", "800 six", "99999999999 600", "- 600"})
        QTest::addRow("the mode \"%s\"", size)
            << QByteArray("sdl 1\nmodes\nmode ") + size + "\nend\n";
    // An escape needs two hex digits right after the percent sign. The last three rows hold a sign
    // or a space there, which a general number parser such as strtol would accept, so both
    // characters must be checked as digits.
    for (const char *name : {"Pad%", "Pad%4", "Pad%G1", "Pad%+1", "Pad%-1", "% 1"})
        QTest::addRow("the name \"%s\"", name) << QByteArray("sdl 1\njoystick ") + name + "\nend\n";
    // The fixed parts of the report take 20 bytes, so a name of kMaxBytes - 19 makes kMaxBytes + 1
    // in all.
    QTest::newRow("a byte longer than any report")
        << encoded(withNames({std::string(reportwire::kMaxBytes - 19, 'j')}));
}

void TestReportWire::refusesWhatIsNotOneWholeReport()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!decoded(bytes).has_value());
}

// Covers decode, where the earlier loop over prefixes covers lengthIn. The whole report is decoded
// first, so that a refusal in the loop can only come from the missing bytes.
void TestReportWire::everyTruncationIsRefused()
{
    const QByteArray good = encoded(fullReport());
    QVERIFY(decoded(good).has_value());
    for (qsizetype length = 0; length < good.size(); ++length)
        QVERIFY2(!decoded(good.first(length)).has_value(), qPrintable(QString::number(length)));
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestReportWire)
#include "tst_reportwire.moc"

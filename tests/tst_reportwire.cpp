// The report's form on the socket from the probe's helper: what goes in comes out, and anything
// that is not one whole report is refused, never half read.
#include "probe/reportwire.h"

#include <QByteArray>
#include <QTest>
#include <QtEndian>

// These tests encode a SystemReport, decode it again and compare, then damage good bytes in one
// way at a time and expect decode to give nothing. fullReport supplies the good bytes, and
// withByte and withPayloadLength make the damaged copies. The damage is aimed at fixed offsets, so
// a change to the wire layout or to fullReport means checking those offsets again. The declaration
// here lets a SystemReport be a column of test data.
Q_DECLARE_METATYPE(SystemReport)

namespace {

bool sameReport(const SystemReport &a, const SystemReport &b)
{
    return a.initialised == b.initialised && a.joystickNames == b.joystickNames &&
           a.modes == b.modes && a.desktopMode == b.desktopMode;
}

// The refusal rows rely on this content: a first name that is not empty, and a desktop mode at the
// very end.
SystemReport fullReport()
{
    SystemReport report;
    report.initialised = true;
    // An empty name and names with bytes beyond ASCII must keep their place and their exact bytes.
    report.joystickNames = {"Pad One", "", "Wheel \xc3\xa9 \xf0\x9f\x8e\xae"};
    // Zero and negative sizes are carried as they are; the wire form does not judge them.
    report.modes = std::vector<DisplayMode>{{1920, 1080}, {1024, 768}, {0, 0}, {-1, 480}};
    report.desktopMode = DisplayMode{1920, 1080};
    return report;
}

// The encoded report as bytes to cut and change.
QByteArray encoded(const SystemReport &report)
{
    return QByteArray::fromStdString(reportwire::encode(report));
}

std::optional<SystemReport> decoded(const QByteArray &bytes)
{
    // The size is passed explicitly because the bytes may hold zeros, at which a plain C string
    // would end.
    return reportwire::decode(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// The array is taken by value, so the caller's good bytes stay whole for the next row.
QByteArray withByte(QByteArray bytes, qsizetype at, char value)
{
    bytes[at] = value;
    return bytes;
}

QByteArray withPayloadLength(QByteArray bytes, quint32 length)
{
    // Overwrites the four bytes at offsets 5 to 8, just after the version byte at 4, so the array
    // must hold at least nine.
    qToLittleEndian(length, bytes.data() + 5);
    return bytes;
}

} // namespace

class TestReportWire : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void refusesWhatIsNotOneWholeReport_data();
    void refusesWhatIsNotOneWholeReport();
    void everyTruncationIsRefused();
    void headerGivesTheWholeLength();
};

void TestReportWire::roundTrip_data()
{
    QTest::addColumn<SystemReport>("report");
    QTest::newRow("failed start") << SystemReport{};
    SystemReport noList;
    noList.initialised = true;
    QTest::newRow("started, no mode list, no desktop") << noList;
    SystemReport emptyList = noList;
    emptyList.modes = std::vector<DisplayMode>{};
    QTest::newRow("started, empty mode list") << emptyList;
    QTest::newRow("joysticks, odd names and sizes, desktop") << fullReport();
    SystemReport many = noList;
    // Checks that a large report still fits under the payload limit: 5000 modes, and 40 names of
    // 200 letters, which is 8000 bytes of names alone.
    many.modes = std::vector<DisplayMode>(5000, DisplayMode{800, 600});
    many.joystickNames = std::vector<std::string>(40, std::string(200, 'j'));
    QTest::newRow("many modes and joysticks") << many;
}

void TestReportWire::roundTrip()
{
    QFETCH(SystemReport, report);
    const std::optional<SystemReport> back = reportwire::decode(reportwire::encode(report));
    QVERIFY(back.has_value());
    QVERIFY(sameReport(*back, report));
}

void TestReportWire::refusesWhatIsNotOneWholeReport_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = encoded(fullReport());
    const qsizetype payload = qsizetype(reportwire::kHeaderBytes);
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("another magic") << withByte(good, 0, 'X');
    QTest::newRow("another version") << withByte(good, 4, char(reportwire::kVersion + 1));
    QTest::newRow("a byte more than announced") << good + '\0';
    QTest::newRow("two reports") << good + good;
    // The whole size includes the header, so it is larger than the payload that follows.
    QTest::newRow("announces more than it holds") << withPayloadLength(good, quint32(good.size()));
    QTest::newRow("announces less than it holds")
        << withPayloadLength(good, quint32(good.size() - payload - 1));
    QTest::newRow("announces more than any report")
        << withPayloadLength(good, quint32(reportwire::kMaxPayloadBytes + 1));
    QTest::newRow("started flag neither 0 nor 1") << withByte(good, payload, 2);
    // This offset and the next reach into the joystick count and the first name's length, which
    // follow the one-byte started flag.
    QTest::newRow("more joysticks than bytes") << withByte(good, payload + 4, char(0x7f));
    QTest::newRow("name longer than the rest") << withByte(good, payload + 8, char(0x7f));
    // GIVEN the last byte, the desktop's height, is dropped and the announced length with it
    QByteArray shortened = good.chopped(1);
    // With the length corrected, the header agrees with the bytes, so the refusal has to come from
    // reading the desktop mode.
    QTest::newRow("desktop mode cut short")
        << withPayloadLength(shortened, quint32(shortened.size() - payload));
    SystemReport noDesktop = fullReport();
    noDesktop.desktopMode.reset();
    // Without a desktop mode the last byte is its flag, so setting it to 1 promises a mode with no
    // bytes behind it.
    QTest::newRow("desktop flag without its mode")
        << withByte(encoded(noDesktop), encoded(noDesktop).size() - 1, 1);
}

void TestReportWire::refusesWhatIsNotOneWholeReport()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!decoded(bytes).has_value());
}

void TestReportWire::everyTruncationIsRefused()
{
    const QByteArray good = encoded(fullReport());
    // The uncut bytes must decode first, or the refusals below would prove nothing about the cuts.
    QVERIFY(decoded(good).has_value());
    for (qsizetype length = 0; length < good.size(); ++length)
        QVERIFY2(!decoded(good.first(length)).has_value(), qPrintable(QString::number(length)));
}

void TestReportWire::headerGivesTheWholeLength()
{
    const QByteArray good = encoded(fullReport());
    // The view shows only the first length bytes, so the total has to come from the header alone,
    // before any payload is seen.
    const auto header = [&good](std::size_t length) {
        return reportwire::totalLength(std::string_view(good.constData(), length));
    };
    QCOMPARE(header(reportwire::kHeaderBytes),
             std::optional<std::size_t>(std::size_t(good.size())));
    // One byte short of a header must give no length at all.
    QVERIFY(!header(reportwire::kHeaderBytes - 1).has_value());
}

QTEST_GUILESS_MAIN(TestReportWire)
#include "tst_reportwire.moc"

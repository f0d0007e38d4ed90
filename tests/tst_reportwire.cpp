// The report's form on the pipe from the probe's child: what goes in comes out, and anything
// that is not one whole report is refused, never half read.
#include "probe/reportwire.h"

#include <QTest>
#include <QtEndian>

Q_DECLARE_METATYPE(SystemReport)

namespace {

bool sameReport(const SystemReport &a, const SystemReport &b)
{
    return a.initialised == b.initialised && a.joystickNames == b.joystickNames &&
           a.modes == b.modes && a.desktopMode == b.desktopMode;
}

SystemReport fullReport()
{
    SystemReport report;
    report.initialised = true;
    report.joystickNames = {QStringLiteral("Pad One"), QString(),
                            QStringLiteral("Wheel \u00e9 \U0001F3AE")};
    report.modes = QList<QSize>{{1920, 1080}, {1024, 768}, {0, 0}, {-1, 480}};
    report.desktopMode = QSize(1920, 1080);
    return report;
}

QByteArray withByte(QByteArray bytes, qsizetype at, char value)
{
    bytes[at] = value;
    return bytes;
}

QByteArray withPayloadLength(QByteArray bytes, quint32 length)
{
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
    emptyList.modes = QList<QSize>{};
    QTest::newRow("started, empty mode list") << emptyList;
    QTest::newRow("joysticks, odd names and sizes, desktop") << fullReport();
    SystemReport many = noList;
    many.modes = QList<QSize>(5000, QSize(800, 600));
    many.joystickNames = QStringList(40, QString(200, QLatin1Char('j')));
    QTest::newRow("many modes and joysticks") << many;
}

void TestReportWire::roundTrip()
{
    QFETCH(SystemReport, report);
    const std::optional<SystemReport> decoded = reportwire::decode(reportwire::encode(report));
    QVERIFY(decoded.has_value());
    QVERIFY(sameReport(*decoded, report));
}

void TestReportWire::refusesWhatIsNotOneWholeReport_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = reportwire::encode(fullReport());
    const qsizetype payload = reportwire::kHeaderBytes;
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("another magic") << withByte(good, 0, 'X');
    QTest::newRow("another version") << withByte(good, 4, char(reportwire::kVersion + 1));
    QTest::newRow("a byte more than announced") << good + '\0';
    QTest::newRow("two reports") << good + good;
    QTest::newRow("announces more than it holds") << withPayloadLength(good, quint32(good.size()));
    QTest::newRow("announces less than it holds")
        << withPayloadLength(good, quint32(good.size() - payload - 1));
    QTest::newRow("announces more than any report")
        << withPayloadLength(good, quint32(reportwire::kMaxPayloadBytes + 1));
    QTest::newRow("started flag neither 0 nor 1") << withByte(good, payload, 2);
    QTest::newRow("more joysticks than bytes") << withByte(good, payload + 4, char(0x7f));
    QTest::newRow("name longer than the rest") << withByte(good, payload + 8, char(0x7f));
    // GIVEN the last byte, the desktop's height, is dropped and the announced length with it
    QByteArray shortened = good.chopped(1);
    QTest::newRow("desktop mode cut short")
        << withPayloadLength(shortened, quint32(shortened.size() - payload));
    SystemReport noDesktop = fullReport();
    noDesktop.desktopMode.reset();
    QTest::newRow("desktop flag without its mode")
        << withByte(reportwire::encode(noDesktop), reportwire::encode(noDesktop).size() - 1, 1);
}

void TestReportWire::refusesWhatIsNotOneWholeReport()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!reportwire::decode(bytes).has_value());
}

void TestReportWire::everyTruncationIsRefused()
{
    const QByteArray good = reportwire::encode(fullReport());
    QVERIFY(reportwire::decode(good).has_value());
    for (qsizetype length = 0; length < good.size(); ++length)
        QVERIFY2(!reportwire::decode(good.first(length)).has_value(),
                 qPrintable(QString::number(length)));
}

void TestReportWire::headerGivesTheWholeLength()
{
    const QByteArray good = reportwire::encode(fullReport());
    QCOMPARE(reportwire::totalLength(good.first(reportwire::kHeaderBytes)), good.size());
    QCOMPARE(reportwire::totalLength(good.first(reportwire::kHeaderBytes - 1)), -1);
}

QTEST_GUILESS_MAIN(TestReportWire)
#include "tst_reportwire.moc"

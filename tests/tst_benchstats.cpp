// The benchmark's interval for a median: the ranks it takes, and its bounds with few values.
#include "bench/stats.h"

#include <QTest>

#include <algorithm>
#include <numeric>
#include <random>

Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// 1, 2, ..., n in a fixed shuffled order: a value is then its own rank.
std::vector<double> ranks(int n)
{
    std::vector<double> values(static_cast<std::size_t>(n));
    std::iota(values.begin(), values.end(), 1.0);
    std::shuffle(values.begin(), values.end(), std::mt19937(7));
    return values;
}

} // namespace

class TestBenchStats : public QObject
{
    Q_OBJECT

private slots:
    void medianInterval_data()
    {
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("no values: nothing") << std::vector<double>{} << 0.0 << 0.0;
        QTest::newRow("one value: that value") << std::vector<double>{1.03} << 1.03 << 1.03;
        QTest::newRow("five values: all of them") << ranks(5) << 1.0 << 5.0;
        // The textbook's ranks for 100 values (k and n + 1 - k), and what the bench takes at
        // 300 start-up pairs, 21 runs on the largest file, and 20 pairs in a quick run.
        QTest::newRow("100 values: ranks 40 and 61") << ranks(100) << 40.0 << 61.0;
        QTest::newRow("300 values: ranks 133 and 168") << ranks(300) << 133.0 << 168.0;
        QTest::newRow("21 values: ranks 6 and 16") << ranks(21) << 6.0 << 16.0;
        QTest::newRow("20 values: ranks 5 and 16") << ranks(20) << 5.0 << 16.0;
    }

    void medianInterval()
    {
        QFETCH(std::vector<double>, values);
        QFETCH(double, low);
        QFETCH(double, high);
        // WHEN
        const auto [from, to] = bench::medianInterval(values);
        // THEN
        QCOMPARE(from, low);
        QCOMPARE(to, high);
    }
};

QTEST_APPLESS_MAIN(TestBenchStats)
#include "tst_benchstats.moc"

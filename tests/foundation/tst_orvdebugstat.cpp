// The statistics record's arithmetic and the key-name table, on records of the test's own.
#include "ORVDebugStat.h"

#include <QTest>

#include <sstream>

namespace {

// Feeds each sample to SetValue in order on a newly built record, so the slots, count, minimum and
// maximum reflect exactly that sequence.
ORVDebugStat withSamples(std::initializer_list<uint32_t> samples)
{
    ORVDebugStat stat;
    for (uint32_t sample : samples)
        stat.SetValue(sample);
    return stat;
}

} // namespace

class TestOrvDebugStat : public QObject
{
    Q_OBJECT

private slots:
    void resetRecord();
    void samples();
    void ringOfElevenSamples();
    void windowedSumMinimumMaximum_data();
    void windowedSumMinimumMaximum();
    void timer();
    void increment_data();
    void increment();
    void decrement_data();
    void decrement();
    void equality();
    void keyNames();
};

void TestOrvDebugStat::resetRecord()
{
    ORVDebugStat stat = withSamples({4, 8});
    // A reserved field set before Reset shows that Reset leaves it untouched while it clears the
    // statistics.
    stat.fReserved1 = 0x11;
    stat.Reset();
    QCOMPARE(stat.fReserved1, 0x11u);
    std::ostringstream text;
    text << stat;
    // After Reset the streamed text shows the minimum at its all-ones start value 4294967295,
    // which any real sample will lower, and every other printed value at 0.
    QCOMPARE(text.str(), std::string("4294967295 (min), 0 (avg), 0 (max), 0 (cnt), 0"));
    // An emptied record averages to 0.0, with no division by its zero count.
    QCOMPARE(stat.Average(), 0.0);
}

void TestOrvDebugStat::samples()
{
    const ORVDebugStat stat = withSamples({5, 3, 9});
    QCOMPARE(stat.fCount, 3u);
    QCOMPARE(stat.fMinimum, 3u);
    QCOMPARE(stat.fMaximum, 9u);
    // Samples fill fSamples in arrival order, starting at slot 0.
    QCOMPARE(stat.fSamples[0], 5u);
    QCOMPARE(stat.fSamples[1], 3u);
    QCOMPARE(stat.fSamples[2], 9u);
    // The average is the sum over the count: (5 + 3 + 9) / 3 = 17 / 3.
    QCOMPARE(stat.Average(), 17.0 / 3.0);
    QCOMPARE(withSamples({6}).Average(), 6.0);
}

void TestOrvDebugStat::ringOfElevenSamples()
{
    ORVDebugStat stat;
    // Twelve samples 10 to 120 go into a ring of eleven slots, so the twelfth (120) wraps to slot
    // 0 over the 10, and slot 1 still holds 20.
    for (uint32_t value = 1; value <= 12; ++value)
        stat.SetValue(value * 10);
    // fCount keeps counting past the ring size.
    QCOMPARE(stat.fCount, 12u);
    QCOMPARE(stat.fSamples[0], 120u);
    QCOMPARE(stat.fSamples[1], 20u);
    // Minimum and maximum cover every sample since the reset, the average the eleven kept.
    QCOMPARE(stat.fMinimum, 10u);
    QCOMPARE(stat.fMaximum, 120u);
    // The divisor is eleven although fCount is 12: 770 over 11 gives 70, with the overwritten 10
    // left out.
    QCOMPARE(stat.Average(), (120.0 + 20 + 30 + 40 + 50 + 60 + 70 + 80 + 90 + 100 + 110) / 11.0);
}

void TestOrvDebugStat::windowedSumMinimumMaximum_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<quint64>("sum");
    QTest::addColumn<uint32_t>("minimum");
    QTest::addColumn<uint32_t>("maximum");

    // A window of 0 reads no slots, so the sum is 0 and minimum and maximum keep their start
    // values 0xFFFFFFFF and 0.
    QTest::newRow("none") << 0 << quint64(0) << 0xFFFFFFFFu << 0u;
    // Slots 0 and 1 hold 5 and 3, which gives sum 8, minimum 3 and maximum 5.
    QTest::newRow("first two") << 2 << quint64(8) << 3u << 5u;
    // Samples never written are 0 and count when asked for.
    QTest::newRow("beyond the count") << 5 << quint64(17) << 0u << 9u;
    // A window past the ring reads only the ring's own slots and gives the same 17, 0 and 9 as a
    // window of 5.
    QTest::newRow("beyond the ring") << 100 << quint64(17) << 0u << 9u;
}

void TestOrvDebugStat::windowedSumMinimumMaximum()
{
    QFETCH(int, n);
    QFETCH(quint64, sum);
    QFETCH(uint32_t, minimum);
    QFETCH(uint32_t, maximum);

    // Every row runs on slots holding 5, 3 and 9, with zeros after them.
    const ORVDebugStat stat = withSamples({5, 3, 9});
    QCOMPARE(stat.Sum(size_t(n)), uint64_t(sum));
    QCOMPARE(stat.Minimum(size_t(n)), minimum);
    QCOMPARE(stat.Maximum(size_t(n)), maximum);
}

void TestOrvDebugStat::timer()
{
    ORVDebugStat stat;
    // A new record has timestamp 0, and Stop without a Start returns false and records nothing.
    QVERIFY(!stat.Stop());
    QCOMPARE(stat.fCount, 0u);

    // A timestamp in the future: the clock has not advanced past it.
    stat.fLastTimestamp = ~uint64_t(0);
    QVERIFY(!stat.Stop());
    QCOMPARE(stat.fCount, 0u);

    // Any timestamp behind the clock lets Stop succeed: it adds one sample and stamps the current
    // time.
    stat.fLastTimestamp = 1;
    QVERIFY(stat.Stop());
    QCOMPARE(stat.fCount, 1u);
    QVERIFY(stat.fLastTimestamp > 1);

    stat.Start();
    QVERIFY(stat.fLastTimestamp > 0);
}

void TestOrvDebugStat::increment_data()
{
    QTest::addColumn<uint32_t>("count");
    QTest::addColumn<uint32_t>("n");
    QTest::addColumn<bool>("allowWrap");
    QTest::addColumn<bool>("done");
    QTest::addColumn<uint32_t>("after");

    QTest::newRow("one") << 0u << 1u << false << true << 1u;
    QTest::newRow("several") << 10u << 5u << false << true << 15u;
    // Zero steps count as not done, even with wrapping allowed, and leave the count alone.
    QTest::newRow("zero steps") << 10u << 0u << true << false << 10u;
    QTest::newRow("at the top") << 0xFFFFFFFFu << 1u << false << false << 0xFFFFFFFFu;
    // 0xFFFFFFF0 + 15 lands exactly on 0xFFFFFFFF without wrapping, so it is accepted.
    QTest::newRow("up to the top") << 0xFFFFFFF0u << 15u << false << true << 0xFFFFFFFFu;
    // Several steps past the top would wrap: refused as a whole.
    QTest::newRow("past the top") << 0xFFFFFFF0u << 100u << false << false << 0xFFFFFFF0u;
    // With wrapping the sum is taken modulo 2^32: 4294967280 + 100 - 4294967296 leaves 84.
    QTest::newRow("wrapping allowed") << 0xFFFFFFF0u << 100u << true << true << 84u;
}

void TestOrvDebugStat::increment()
{
    QFETCH(uint32_t, count);
    QFETCH(uint32_t, n);
    QFETCH(bool, allowWrap);
    QFETCH(bool, done);
    QFETCH(uint32_t, after);

    ORVDebugStat stat;
    stat.fCount = count;
    QCOMPARE(stat.IncrementCount(n, allowWrap), done);
    QCOMPARE(stat.fCount, after);
    // An accepted increment also stamps fLastTimestamp, and a refused one leaves it at its initial
    // 0.
    QCOMPARE(stat.fLastTimestamp != 0, done);
}

void TestOrvDebugStat::decrement_data()
{
    QTest::addColumn<uint32_t>("count");
    QTest::addColumn<uint32_t>("n");
    QTest::addColumn<bool>("allowWrap");
    QTest::addColumn<bool>("done");
    QTest::addColumn<uint32_t>("after");

    QTest::newRow("one") << 5u << 1u << false << true << 4u;
    QTest::newRow("down to 0") << 5u << 5u << false << true << 0u;
    QTest::newRow("zero steps") << 5u << 0u << true << false << 5u;
    QTest::newRow("at 0") << 0u << 1u << false << false << 0u;
    // A step below 0 is refused as a whole and the count stays 5.
    QTest::newRow("below 0") << 5u << 6u << false << false << 5u;
    // With wrapping, 5 - 6 becomes 2^32 - 1.
    QTest::newRow("wrapping allowed") << 5u << 6u << true << true << 0xFFFFFFFFu;
}

void TestOrvDebugStat::decrement()
{
    QFETCH(uint32_t, count);
    QFETCH(uint32_t, n);
    QFETCH(bool, allowWrap);
    QFETCH(bool, done);
    QFETCH(uint32_t, after);

    ORVDebugStat stat;
    stat.fCount = count;
    QCOMPARE(stat.DecrementCount(n, allowWrap), done);
    QCOMPARE(stat.fCount, after);
}

void TestOrvDebugStat::equality()
{
    ORVDebugStat a = withSamples({1, 2});
    QVERIFY(a == a);
    ORVDebugStat b = a;
    // Equality ignores both reserved fields.
    b.fReserved1 = 7;
    b.fReserved2 = 9;
    QVERIFY(a == b);
    // Slot 10, the ring's last, takes part in equality, and so does fLastTimestamp.
    b.fSamples[10] = 1;
    QVERIFY(!(a == b));
    b = a;
    b.fLastTimestamp += 1;
    QVERIFY(!(a == b));
}

void TestOrvDebugStat::keyNames()
{
    // The built-in names cover keys 0 through 25, and key 26 and negative keys give an empty
    // string.
    QCOMPARE(ORVDebugStat::StatKeyName(22), std::string("KDX4Msg"));
    QCOMPARE(ORVDebugStat::StatKeyName(0), std::string("RdReg"));
    QCOMPARE(ORVDebugStat::StatKeyName(25), std::string("SVXferRPCDec"));
    QCOMPARE(ORVDebugStat::StatKeyName(26), std::string());
    QCOMPARE(ORVDebugStat::StatKeyName(-1), std::string());

    // A name can be given to key 26, just past the built-in range, and NamedStatKeys then lists 0
    // to 26 in ascending order.
    QVERIFY(ORVDebugStat::SetStatKeyName(26, "Extra"));
    std::vector<int32_t> expected;
    for (int32_t key = 0; key <= 26; ++key)
        expected.push_back(key);
    QCOMPARE(ORVDebugStat::NamedStatKeys(), expected);

    // An empty name drops the key from NamedStatKeys, which lists only keys with nonempty names.
    QVERIFY(ORVDebugStat::SetStatKeyName(3, ""));
    expected.erase(expected.begin() + 3);
    QCOMPARE(ORVDebugStat::NamedStatKeys(), expected);
    // The table is static and shared, so key 3 gets its name back and key 26 is cleared, leaving
    // the table as it began.
    QVERIFY(ORVDebugStat::SetStatKeyName(3, "WaitForInt2"));
    QVERIFY(ORVDebugStat::SetStatKeyName(26, ""));
}

// QTEST_APPLESS_MAIN runs the slots without creating a QApplication.
QTEST_APPLESS_MAIN(TestOrvDebugStat)
#include "tst_orvdebugstat.moc"

/*
 * Checks the timing and process helpers: how a counter timebase (numerator and denominator)
 * becomes a frequency, that the platform counter ticks in nanoseconds, that microsecond and
 * millisecond readings lie between two counter readings, that zero, negative and tiny sleeps
 * return promptly, and which process ids count as valid. Each data-driven slot gets its rows from
 * the matching _data function, by Qt Test's naming rule.
 */
#include "ORVProcess.h"
#include "ORVTime.h"

#include <QTest>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using SleepCall = std::function<void()>;
// Registers the std::function type with Qt's meta-type system, so that addColumn and QFETCH can
// carry a sleep call as a row value.
Q_DECLARE_METATYPE(SleepCall)

class TestOrvTime : public QObject
{
    Q_OBJECT

private slots:
    void frequencyFormula_data();
    void frequencyFormula();
    void platformFrequency();
    void conversionsFollowTheCounter();
    void sleepsThatReturnAtOnce_data();
    void sleepsThatReturnAtOnce();
    void processes();
};

void TestOrvTime::frequencyFormula_data()
{
    QTest::addColumn<uint32_t>("numerator");
    QTest::addColumn<uint32_t>("denominator");
    QTest::addColumn<quint64>("frequency");

    QTest::newRow("nanosecond counter") << 1u << 1u << quint64(1000000000);
    // The expected value equals 1e9 × 3 / 125 = 24,000,000; the next two rows expect 0 for a zero
    // denominator and for an extreme ratio.
    QTest::newRow("24 MHz counter") << 125u << 3u << quint64(24000000);
    QTest::newRow("no denominator") << 1u << 0u << quint64(0);
    QTest::newRow("ratio rounds to 0") << 1u << 2000000000u << quint64(0);
}

void TestOrvTime::frequencyFormula()
{
    QFETCH(uint32_t, numerator);
    QFETCH(uint32_t, denominator);
    QFETCH(quint64, frequency);

    QCOMPARE(ORVTime::FrequencyFromTimebase(numerator, denominator), frequency);
}

void TestOrvTime::platformFrequency()
{
    // A 1/1 timebase means one counter tick is one nanosecond, so the frequency must be 1e9.
    QCOMPARE(ORVTime::GetTimebase().numerator, 1u);
    QCOMPARE(ORVTime::GetTimebase().denominator, 1u);
    QCOMPARE(ORVTime::GetSystemFrequency(), quint64(1000000000));
}

void TestOrvTime::conversionsFollowTheCounter()
{
    const uint64_t before = ORVTime::GetSystemCounter();
    const uint64_t micro = ORVTime::GetSystemMicroseconds();
    const uint64_t milli = ORVTime::GetSystemMilliseconds();
    const uint64_t after = ORVTime::GetSystemCounter();
    QVERIFY(after >= before);
    // Dividing the nanosecond readings taken before and after brackets the derived values, and the
    // +1 leaves room for rounding up; e.g. 5,000,400 ns and 5,000,900 ns allow 5000 or 5001 µs.
    QVERIFY(micro >= before / 1000 && micro <= after / 1000 + 1);
    QVERIFY(milli >= before / 1000000 && milli <= after / 1000000 + 1);
    QVERIFY(ORVTime::GetSystemTime() >= after);
    QVERIFY(ORVTime::GetSystemSeconds() >= static_cast<double>(before) / 1e9);
}

void TestOrvTime::sleepsThatReturnAtOnce_data()
{
    QTest::addColumn<SleepCall>("sleep");
    QTest::newRow("0 ms") << SleepCall([] { ORVTime::Sleep(0); });
    QTest::newRow("-5 ms") << SleepCall([] { ORVTime::Sleep(-5); });
    // These rows cover the microsecond and nanosecond variants; the 1 ns row is a real but tiny
    // sleep that must also come back within the bound.
    QTest::newRow("-1 us") << SleepCall([] { ORVTime::SleepInMicroseconds(-1); });
    QTest::newRow("0 ns") << SleepCall([] { ORVTime::SleepInNanoseconds(0); });
    QTest::newRow("1 ns") << SleepCall([] { ORVTime::SleepInNanoseconds(1); });
}

// Non-positive durations do not sleep. A duration that wrapped around to a huge unsigned one sleeps
// for months or centuries: the bound tells the two apart on a machine of any speed. The sleep runs
// on a thread of its own, so a row that hangs fails by itself rather than by the watchdog.
void TestOrvTime::sleepsThatReturnAtOnce()
{
    QFETCH(SleepCall, sleep);
    auto returned = std::make_shared<std::promise<void>>();
    std::future<void> done = returned->get_future();
    // The promise is shared and the thread is detached, so a sleep that never returns keeps its
    // own reference alive instead of one on this stack.
    std::thread([sleep, returned] {
        sleep();
        returned->set_value();
    }).detach();
    QVERIFY2(done.wait_for(std::chrono::seconds(10)) == std::future_status::ready,
             "the sleep had not returned after 10 s");
}

void TestOrvTime::processes()
{
    QCOMPARE(ORVProcess::GetPid(), static_cast<uint64_t>(getpid()));
    QVERIFY(ORVProcess::IsValid(ORVProcess::GetPid()));
    // The test expects Activate to fail both for the current process's id and for a window name.
    QVERIFY(!ORVProcess::Activate(ORVProcess::GetPid()));
    QVERIFY(!ORVProcess::Activate("window"));
    // 0 and values that become negative pids name process groups, not a process.
    QVERIFY(!ORVProcess::IsValid(0));
    // Read as a 32-bit pid_t, 0xFFFFFFFF is -1.
    QVERIFY(!ORVProcess::IsValid(0xFFFFFFFFULL));

    // The child leaves at once through _exit, which skips the exit handlers it inherited from the
    // test process.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    QVERIFY(child > 0);
    // Once waitpid has reaped the child, its id names no process, so IsValid must return false.
    waitpid(child, nullptr, 0);
    QVERIFY(!ORVProcess::IsValid(static_cast<uint64_t>(child)));
    // Checks only that an object can be constructed and destroyed without further setup.
    ORVProcess object;
}

// No application object is created, since none of these slots needs an event loop.
QTEST_APPLESS_MAIN(TestOrvTime)
#include "tst_orvtime.moc"

// The read back-off on a clock of the test's: a poll of a few reads, some never answered, runs for
// minutes of that clock in no time. A read that lost one answer is asked again within seconds, a
// read that answers again waits at most about the longest pause, and the reads that never answer
// hold the thread about a tenth of any minute at most.
#include "ReadBackOff.h"

#include <QtTest>

#include <functional>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr qint64 kAnswerMs = 20;
// What a read that is not answered holds the thread: the request's time-out (the 2 s hunt for an
// answer's header) and a heartbeat's answer.
constexpr qint64 kTimeOutMs = 2100;
constexpr qint64 kPassPauseMs = 157;

// One read of the simulated poll: whether the device answers it at a moment of the clock.
struct SimulatedRead
{
    int key;
    std::function<bool(qint64)> answers;
};

struct Asked
{
    qint64 atMs;
    bool answered;
};

class SimulatedPoll
{
public:
    explicit SimulatedPoll(std::vector<SimulatedRead> reads)
        : mReads(std::move(reads))
    {}

    // Poll passes, one after the other with a pause between them, until the clock reaches untilMs.
    void RunUntil(qint64 untilMs)
    {
        while (mNow < untilMs) {
            mPassStarts.push_back(mNow);
            for (const SimulatedRead& read : mReads) {
                if (!mBackOff.Due(read.key)) {
                    continue;
                }
                const qint64 at = mNow;
                const bool answered = read.answers(at);
                mBackOff.Ask(read.key, [&] {
                    mNow += answered ? kAnswerMs : kTimeOutMs;
                    return answered ? eResultOK : eResultTimeout;
                });
                // A read's first time-out since it was last answered is one no back-off could spare.
                const bool repeat = !mAsked[read.key].empty() && !mAsked[read.key].back().answered;
                mAsked[read.key].push_back({at, answered});
                if (!answered && repeat) {
                    mTimeOuts.push_back(at);
                }
            }
            mNow += kPassPauseMs;
        }
    }

    qint64 now() const { return mNow; }
    // When the first pass that starts at atMs or later ends (the next one starts).
    qint64 EndOfFirstPassFrom(qint64 atMs) const
    {
        auto start = std::lower_bound(mPassStarts.begin(), mPassStarts.end(), atMs);
        return start == mPassStarts.end() || start + 1 == mPassStarts.end() ? mNow : *(start + 1);
    }
    const std::vector<Asked>& asked(int key) { return mAsked[key]; }
    const ReadBackOff& backOff() const { return mBackOff; }

    // The most time the thread spent in repeated time-outs within any minute.
    qint64 MostHeldInAMinute() const
    {
        qint64 most = 0;
        for (size_t i = 0; i < mTimeOuts.size(); ++i) {
            qint64 held = 0;
            for (size_t j = i; j < mTimeOuts.size() && mTimeOuts[j] < mTimeOuts[i] + 60000; ++j) {
                held += kTimeOutMs;
            }
            most = std::max(most, held);
        }
        return most;
    }

    // The longest time between two asks of the read from fromMs on.
    qint64 LongestGap(int key, qint64 fromMs)
    {
        qint64 longest = 0;
        qint64 last = fromMs;
        for (const Asked& a : mAsked[key]) {
            if (a.atMs >= fromMs) {
                longest = std::max(longest, a.atMs - last);
                last = a.atMs;
            }
        }
        return std::max(longest, mNow - last);
    }

private:
    std::vector<SimulatedRead> mReads;
    qint64 mNow = 0;
    ReadBackOff mBackOff{[this] { return mNow; }};
    std::map<int, std::vector<Asked>> mAsked;
    std::vector<qint64> mTimeOuts;
    std::vector<qint64> mPassStarts;
};

bool Never(qint64)
{
    return false;
}

bool Always(qint64)
{
    return true;
}

} // namespace

class TestReadBackOff : public QObject
{
    Q_OBJECT

private slots:
    void lostAnswerIsAskedAgainWithinSeconds_data();
    void lostAnswerIsAskedAgainWithinSeconds();
    void neverAnsweredReadsTakeTurnsWithinTheShare_data();
    void neverAnsweredReadsTakeTurnsWithinTheShare();
    void lossyDeviceGivesEveryValue_data();
    void lossyDeviceGivesEveryValue();
    void lateValueIsSaidUntilAnswered();
    void valueNotAnsweredLatelyIsLate_data();
    void valueNotAnsweredLatelyIsLate();
};

void TestReadBackOff::lostAnswerIsAskedAgainWithinSeconds_data()
{
    QTest::addColumn<int>("neverAnswered");
    QTest::addColumn<qint64>("lossAtMs");
    QTest::newRow("beside one never-answered read") << 1 << qint64(20000);
    QTest::newRow("beside two never-answered reads") << 2 << qint64(20000);
    QTest::newRow("beside three, late in the minute") << 3 << qint64(95000);
}

// The never-answered reads come first in the poll's order and spend the share before the loss.
void TestReadBackOff::lostAnswerIsAskedAgainWithinSeconds()
{
    QFETCH(int, neverAnswered);
    QFETCH(qint64, lossAtMs);
    std::vector<SimulatedRead> reads;
    for (int i = 0; i < neverAnswered; ++i) {
        reads.push_back({i, Never});
    }
    constexpr int kLossy = 100;
    bool lost = false;
    reads.push_back({kLossy, [&lost, lossAtMs](qint64 at) {
                         if (lost || at < lossAtMs) {
                             return true;
                         }
                         lost = true;
                         return false;
                     }});
    reads.push_back({101, Always});
    SimulatedPoll poll(reads);
    poll.RunUntil(lossAtMs + 60000);

    const std::vector<Asked>& asked = poll.asked(kLossy);
    auto loss = std::find_if(asked.begin(), asked.end(), [](const Asked& a) { return !a.answered; });
    QVERIFY(loss != asked.end());
    QVERIFY(loss + 1 != asked.end());
    const qint64 askedAgainAfter = (loss + 1)->atMs - loss->atMs;
    QVERIFY2(askedAgainAfter <= 3000,
             qPrintable(QStringLiteral("asked again after %1 ms").arg(askedAgainAfter)));
    QVERIFY((loss + 1)->answered);
}

void TestReadBackOff::neverAnsweredReadsTakeTurnsWithinTheShare_data()
{
    QTest::addColumn<int>("neverAnswered");
    QTest::addColumn<bool>("lateRead");
    QTest::addColumn<qint64>("longestWaitMs");
    // The share admits a time-out about every ten time-outs' length (21 s): two silent reads take
    // turns in it, each asked every two of those; more wait about ten times the time-outs of the
    // others.
    constexpr qint64 kTurnMs = 10 * kTimeOutMs;
    QTest::newRow("two never answered") << 2 << false << qint64(2 * (kTurnMs + kTimeOutMs) + 3000);
    QTest::newRow("one never answered, one answering after 25 s")
        << 1 << true << qint64(2 * (kTurnMs + kTimeOutMs) + 3000);
    QTest::newRow("four never answered, one answering after 25 s")
        << 4 << true << qint64(5 * (kTurnMs + kTimeOutMs) + 3000);
}

void TestReadBackOff::neverAnsweredReadsTakeTurnsWithinTheShare()
{
    QFETCH(int, neverAnswered);
    QFETCH(bool, lateRead);
    QFETCH(qint64, longestWaitMs);
    std::vector<SimulatedRead> reads{{100, Always}};
    for (int i = 0; i < neverAnswered; ++i) {
        reads.push_back({i, Never});
    }
    // A read silent for its first 25 s, then answered.
    constexpr int kLate = 50;
    if (lateRead) {
        reads.push_back({kLate, [](qint64 at) { return at >= 25000; }});
    }
    reads.push_back({101, Always});
    SimulatedPoll poll(reads);
    poll.RunUntil(10 * 60000);

    for (int i = 0; i < neverAnswered; ++i) {
        const qint64 gap = poll.LongestGap(i, 60000);
        QVERIFY2(gap <= longestWaitMs, qPrintable(QStringLiteral("read %1 waited %2 ms").arg(i).arg(gap)));
    }
    if (lateRead) {
        const std::vector<Asked>& late = poll.asked(kLate);
        auto first = std::find_if(late.begin(), late.end(), [](const Asked& a) { return a.answered; });
        QVERIFY(first != late.end());
        QVERIFY2(first->atMs <= 25000 + longestWaitMs,
                 qPrintable(QStringLiteral("answered first at %1 ms").arg(first->atMs)));
    }
    // About a tenth: the share and the one time-out that may cross it.
    const qint64 held = poll.MostHeldInAMinute();
    QVERIFY2(held <= ReadBackOff::kBlockedMs + kTimeOutMs,
             qPrintable(QStringLiteral("%1 ms held in a minute").arg(held)));
    // The answering reads are asked in every pass (after the first, which meets every first time-out).
    QVERIFY(poll.LongestGap(100, 60000) < 5000);
}

// A device that loses one answer in five, the first answer of some reads included: no read is
// kept waiting by the share, not even one never answered yet: after each lost answer the read is
// asked again in the first pass after its pause (lost answers in a row, as the rate makes likely,
// double it); every read is answered within seconds of the start.
void TestReadBackOff::lossyDeviceGivesEveryValue_data()
{
    QTest::addColumn<bool>("atRandom");
    QTest::addColumn<int>("every");
    QTest::newRow("one in five at random") << true << 5;
    QTest::newRow("every 5th") << false << 5;
    QTest::newRow("every 7th") << false << 7;
}

void TestReadBackOff::lossyDeviceGivesEveryValue()
{
    QFETCH(bool, atRandom);
    QFETCH(int, every);
    // At random, the same draw in every run; or every Nth answer of the device's.
    std::minstd_rand draw(5);
    int answers = 0;
    const auto lossy = [&](qint64) { return atRandom ? draw() % every != 0 : ++answers % every != 0; };
    std::vector<SimulatedRead> reads;
    for (int key = 0; key < 12; ++key) {
        reads.push_back({key, lossy});
    }
    SimulatedPoll poll(reads);
    poll.RunUntil(5 * 60000);

    for (int key = 0; key < 12; ++key) {
        const std::vector<Asked>& asked = poll.asked(key);
        auto first = std::find_if(asked.begin(), asked.end(), [](const Asked& a) { return a.answered; });
        QVERIFY2(first != asked.end() && first->atMs <= 30000,
                 qPrintable(QStringLiteral("read %1 first answered at %2 ms")
                                .arg(key)
                                .arg(first == asked.end() ? -1 : first->atMs)));
        int lostInARow = 0;
        for (size_t i = 0; i + 1 < asked.size(); ++i) {
            lostInARow = asked[i].answered ? 0 : lostInARow + 1;
            if (lostInARow == 0) {
                continue;
            }
            const qint64 pause =
                std::min(ReadBackOff::kFirstPauseMs << (lostInARow - 1), ReadBackOff::kLongestPauseMs);
            const qint64 latest = poll.EndOfFirstPassFrom(asked[i].atMs + kTimeOutMs + pause);
            QVERIFY2(asked[i + 1].atMs <= latest,
                     qPrintable(QStringLiteral("read %1 lost %2 in a row at %3 ms, asked again at %4 ms")
                                    .arg(key)
                                    .arg(lostInARow)
                                    .arg(asked[i].atMs)
                                    .arg(asked[i + 1].atMs)));
        }
    }
}

// A value once given whose read is pausing is late until the read is answered; a read never
// answered gave no value to be late.
void TestReadBackOff::lateValueIsSaidUntilAnswered()
{
    qint64 now = 0;
    ReadBackOff backOff([&now] { return now; });
    backOff.TimedOut(1, kTimeOutMs);
    QVERIFY(!backOff.AnyValueLate());
    backOff.Answered(2);
    now += 1000;
    backOff.TimedOut(2, kTimeOutMs);
    QVERIFY(backOff.AnyValueLate());
    now += ReadBackOff::kFirstPauseMs;
    QVERIFY(backOff.Due(2));
    backOff.Answered(2);
    QVERIFY(!backOff.AnyValueLate());
    backOff.Clear();
    backOff.TimedOut(2, kTimeOutMs);
    QVERIFY(!backOff.AnyValueLate());
}

void TestReadBackOff::valueNotAnsweredLatelyIsLate_data()
{
    QTest::addColumn<bool>("timedOutMeanwhile");
    QTest::addColumn<qint64>("sinceAnsweredMs");
    QTest::addColumn<bool>("late");
    QTest::newRow("reads timed out, past the bound") << true << ReadBackOff::kLateAfterMs + 1 << true;
    QTest::newRow("reads timed out, within the bound") << true << ReadBackOff::kLateAfterMs << false;
    QTest::newRow("no time-out, past the bound: a slow device")
        << false << ReadBackOff::kLateAfterMs + 1 << false;
}

// A value the poll keeps fresh whose read has not been answered for longer than the bound, while
// the device lost answers, is late though its read never paused (the poll did not reach it).
void TestReadBackOff::valueNotAnsweredLatelyIsLate()
{
    QFETCH(bool, timedOutMeanwhile);
    QFETCH(qint64, sinceAnsweredMs);
    QFETCH(bool, late);
    qint64 now = 0;
    ReadBackOff backOff([&now] { return now; });
    constexpr int kFresh = 1;
    constexpr int kNeverAnswered = 2;
    backOff.KeepFresh(kFresh);
    QVERIFY(backOff.Due(kFresh));
    backOff.Ask(kFresh, [] { return eResultOK; });
    if (timedOutMeanwhile) {
        now += 100;
        // A read the device never answered: its pause makes no value late.
        backOff.Ask(kNeverAnswered, [] { return eResultTimeout; });
    }
    now = sinceAnsweredMs;
    QCOMPARE(backOff.AnyValueLate(), late);
    backOff.Ask(kFresh, [] { return eResultOK; });
    QVERIFY(!backOff.AnyValueLate());
}

QTEST_GUILESS_MAIN(TestReadBackOff)
#include "tst_readbackoff.moc"

// When a device is given up on, on a clock of the test's: rounds of the poll against a simulated
// link that loses answers by a seeded pattern, over hours of that clock in no time. A device that
// loses answers now and then is polled on for 10 hours; one that says nothing, or answers only the
// link's own heartbeats and trials, is given up on within about 20 s of its last answer.
#include "DeviceRounds.h"

#include <QtTest>

#include <functional>
#include <random>

namespace {

constexpr qint64 kAnswerMs = 20;
// What a lost answer holds the thread: the hunt for the answer's header.
constexpr qint64 kTimeOutMs = 2000;
constexpr qint64 kIntervalMs = 157;
constexpr qint64 kHourMs = 3600 * 1000;
// The rule's figure for a device that stopped answering, with room for the rounds' own times.
constexpr qint64 kGivenUpWithinMs = 25000;

enum class Answer
{
    Request, // a caller's request
    Link,    // the link's heartbeat or trial, which a resync sends while the link is out of step
};

// Whether the device loses the answer, at a moment of the test's clock.
using Loses = std::function<bool(Answer, qint64)>;

struct Run
{
    qint64 givenUpAtMs = -1;
    qint64 lastAnswerMs = 0;
    qint64 lastRequestAnswerMs = 0;
};

// The window's rounds: a round out of step resyncs first (one exchange of the link's), then asks
// requests within the budget; the first lost answer ends it and puts the link out of step.
Run RunRounds(const Loses& loses, qint64 spanMs)
{
    GiveUpRule rule;
    Run run;
    qint64 now = 0;
    bool inStep = true;
    while (now < spanMs) {
        GiveUpRule::Round round;
        const qint64 start = now;
        if (!inStep) {
            const bool lost = loses(Answer::Link, now);
            now += lost ? kTimeOutMs : kAnswerMs;
            round.timedOut = lost;
            round.linkAnswered = !lost;
            inStep = !lost;
            if (!lost) {
                run.lastAnswerMs = now;
            }
        }
        while (!round.timedOut && now - start < DeviceRounds::kBudgetMs) {
            const bool lost = loses(Answer::Request, now);
            now += lost ? kTimeOutMs : kAnswerMs;
            if (lost) {
                round.timedOut = true;
                ++round.requestsLost;
                inStep = false;
            } else {
                round.requestAnswered = true;
                run.lastAnswerMs = now;
                run.lastRequestAnswerMs = now;
            }
        }
        if (rule.Note(round)) {
            run.givenUpAtMs = now;
            return run;
        }
        now += kIntervalMs;
    }
    return run;
}

Loses AtRandom(double share, unsigned seed)
{
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine, share](Answer, qint64) { return std::bernoulli_distribution(share)(*engine); };
}

Loses EveryNth(int n)
{
    auto count = std::make_shared<int>(0);
    return [count, n](Answer, qint64) { return ++*count % n == 0; };
}

} // namespace

class TestGiveUp : public QObject
{
    Q_OBJECT

private slots:
    void deviceLosingSomeAnswersIsNeverGivenUp_data();
    void deviceLosingSomeAnswersIsNeverGivenUp();
    void deviceThatStopsAnsweringIsGivenUpSoon_data();
    void deviceThatStopsAnsweringIsGivenUpSoon();
};

void TestGiveUp::deviceLosingSomeAnswersIsNeverGivenUp_data()
{
    QTest::addColumn<double>("share");
    QTest::addColumn<int>("every");
    QTest::addColumn<unsigned>("seed");
    QTest::newRow("one in five at random, seed 1") << 0.2 << 0 << 1U;
    QTest::newRow("one in five at random, seed 2") << 0.2 << 0 << 2U;
    QTest::newRow("one in five at random, seed 3") << 0.2 << 0 << 3U;
    QTest::newRow("one in ten at random") << 0.1 << 0 << 4U;
    QTest::newRow("every 5th answer") << 0.0 << 5 << 0U;
    QTest::newRow("every 3rd answer") << 0.0 << 3 << 0U;
}

void TestGiveUp::deviceLosingSomeAnswersIsNeverGivenUp()
{
    QFETCH(double, share);
    QFETCH(int, every);
    QFETCH(unsigned, seed);
    const Run run = RunRounds(every > 0 ? EveryNth(every) : AtRandom(share, seed), 10 * kHourMs);
    QVERIFY2(run.givenUpAtMs < 0,
             qPrintable(QStringLiteral("given up after %1 s").arg(double(run.givenUpAtMs) / 1000.0)));
}

void TestGiveUp::deviceThatStopsAnsweringIsGivenUpSoon_data()
{
    QTest::addColumn<bool>("linkAnswered");
    QTest::addColumn<qint64>("fromMs");
    QTest::newRow("silent from the start") << false << qint64(0);
    QTest::newRow("silent after an hour losing one in five") << false << kHourMs;
    QTest::newRow("heartbeats and trials only, from the start") << true << qint64(0);
    QTest::newRow("heartbeats and trials only, after an hour losing one in five") << true << kHourMs;
}

void TestGiveUp::deviceThatStopsAnsweringIsGivenUpSoon()
{
    QFETCH(bool, linkAnswered);
    QFETCH(qint64, fromMs);
    const Loses before = AtRandom(0.2, 7);
    const Run run = RunRounds(
        [&](Answer answer, qint64 now) {
            if (now < fromMs) {
                return before(answer, now);
            }
            return !(linkAnswered && answer == Answer::Link);
        },
        fromMs + kHourMs);
    QVERIFY2(run.givenUpAtMs >= 0, "never given up");
    // A device answering the link's requests is given up on for the requests it no longer answers.
    const qint64 lastAnswer = linkAnswered ? run.lastRequestAnswerMs : run.lastAnswerMs;
    const qint64 sinceAnswered = run.givenUpAtMs - std::max(lastAnswer, fromMs);
    // The device is not given up on while it answers requests.
    QVERIFY(run.givenUpAtMs >= fromMs);
    QVERIFY2(sinceAnswered <= kGivenUpWithinMs,
             qPrintable(
                 QStringLiteral("given up %1 s after its last answer").arg(double(sinceAnswered) / 1000.0)));
}

QTEST_APPLESS_MAIN(TestGiveUp)
#include "tst_giveup.moc"

// Where the poll and the panel refresh stand in their reads between ticks, and what the device gave
// in the connection, as one value driven the way the window drives it.
#include "ReadProgress.h"

#include <QTest>

namespace {

constexpr int kReads = 4;

// How one asked read of a scripted refresh goes: answered (or refused), timed out, passed over
// without asking (its back-off pause is not over), or stopped by the tick's budget before it was
// asked.
enum class Outcome
{
    Answered,
    TimedOut,
    NotDue,
    Budget,
};

// Runs the refresh tick by tick as the window does, each read going as the script says (answered
// once the script is spent): the reads asked, in order, and whether the refresh had something to
// show.
struct RefreshRun
{
    QList<int> asked;
    bool shows = false;
};

RefreshRun Run(ReadProgress& progress, unsigned int needed, const QList<Outcome>& script)
{
    RefreshRun run;
    const auto isNeeded = [needed](int read) { return (needed & (1U << read)) != 0; };
    qsizetype next = 0;
    // A tick ends at a time-out or at the budget; a refresh of kReads reads ends within a few.
    for (int tick = 0; tick < 4 * kReads && progress.RefreshPending(); ++tick) {
        bool tickEnded = false;
        for (int read = progress.NextPanelRead(isNeeded); read != ReadProgress::kNoRead && !tickEnded;
             read = progress.NextPanelRead(isNeeded)) {
            const Outcome outcome = next < script.size() ? script[next++] : Outcome::Answered;
            switch (outcome) {
            case Outcome::Budget:
                tickEnded = true;
                break;
            case Outcome::NotDue:
                progress.PassPanelRead(false);
                break;
            case Outcome::TimedOut:
                run.asked.append(read);
                progress.PassPanelRead(false);
                tickEnded = true;
                break;
            case Outcome::Answered:
                run.asked.append(read);
                progress.PassPanelRead(true);
                break;
            }
        }
        if (!tickEnded) {
            run.shows = progress.FinishRefresh();
        }
    }
    return run;
}

} // namespace

class TestReadProgress : public QObject
{
    Q_OBJECT

private slots:
    void refreshMakesItsReadsInOrder_data();
    void refreshMakesItsReadsInOrder();
    void startReplacesARefreshStillPending();
    void pollPassKeepsItsFindingUntilItEnds_data();
    void pollPassKeepsItsFindingUntilItEnds();
    void lostStepsAreOwedUntilAnswered();
    void readsLeftAndDropped();
    void givenValuesAndTheAwaitedNameLastTheConnection();
};

void TestReadProgress::refreshMakesItsReadsInOrder_data()
{
    QTest::addColumn<bool>("retry");
    QTest::addColumn<unsigned int>("reads");
    QTest::addColumn<unsigned int>("needed");
    QTest::addColumn<QList<Outcome>>("script");
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<bool>("shows");

    using O = Outcome;
    const unsigned int all = 0xF;
    QTest::newRow("whole: every read, in order")
        << false << all << all << QList<O>{} << QList<int>{0, 1, 2, 3} << true;
    QTest::newRow("whole: reads not needed are left out")
        << false << all << 0x5U << QList<O>{} << QList<int>{0, 2} << true;
    QTest::newRow("whole: a read the budget stopped is made at the next tick")
        << false << all << all << QList<O>{O::Answered, O::Budget} << QList<int>{0, 1, 2, 3} << true;
    QTest::newRow("whole: a read that timed out is not asked again, the next tick goes on behind it")
        << false << all << all << QList<O>{O::Answered, O::TimedOut} << QList<int>{0, 1, 2, 3} << true;
    QTest::newRow("whole: nothing answered still shows what the panel holds")
        << false << all << all << QList<O>{O::TimedOut, O::TimedOut, O::TimedOut, O::TimedOut}
        << QList<int>{0, 1, 2, 3} << true;
    QTest::newRow("retry: only its reads") << true << 0xAU << all << QList<O>{} << QList<int>{1, 3} << true;
    QTest::newRow("retry: its reads not needed are left out")
        << true << 0xAU << 0x3U << QList<O>{} << QList<int>{1} << true;
    QTest::newRow("retry: one answer is something to show")
        << true << 0xAU << all << QList<O>{O::TimedOut, O::Answered} << QList<int>{1, 3} << true;
    QTest::newRow("retry: no answer is nothing to show")
        << true << 0xAU << all << QList<O>{O::TimedOut, O::TimedOut} << QList<int>{1, 3} << false;
    QTest::newRow("retry: reads not due are no answer")
        << true << 0xAU << all << QList<O>{O::NotDue, O::NotDue} << QList<int>{} << false;
    QTest::newRow("retry: reads beyond the count are none")
        << true << 0x30U << all << QList<O>{} << QList<int>{} << false;
}

void TestReadProgress::refreshMakesItsReadsInOrder()
{
    QFETCH(bool, retry);
    QFETCH(unsigned int, reads);
    QFETCH(unsigned int, needed);
    QFETCH(QList<Outcome>, script);
    QFETCH(QList<int>, asked);
    QFETCH(bool, shows);

    ReadProgress progress(kReads);
    QVERIFY(!progress.RefreshPending());
    if (retry) {
        progress.StartRetry(reads);
    } else {
        progress.StartRefresh();
    }
    QVERIFY(progress.RefreshPending());
    const RefreshRun run = Run(progress, needed, script);
    QCOMPARE(run.asked, asked);
    QCOMPARE(run.shows, shows);
    QVERIFY(!progress.RefreshPending());
    // Which kind ran is still known once it has finished: a retry asks for no poll of its own.
    QCOMPARE(progress.RefreshIsRetry(), retry);
    QCOMPARE(progress.NextPanelRead([](int) { return true; }), ReadProgress::kNoRead);
    QVERIFY(!progress.FinishRefresh());
}

// A whole refresh started while a retry is part way makes every read from the first and shows
// what it read, whatever the retry was answered.
void TestReadProgress::startReplacesARefreshStillPending()
{
    ReadProgress progress(kReads);
    const auto all = [](int) { return true; };
    progress.StartRetry(0x4U);
    QCOMPARE(progress.NextPanelRead(all), 2);
    progress.PassPanelRead(false);
    progress.StartRefresh();
    QVERIFY(!progress.RefreshIsRetry());
    const RefreshRun whole = Run(progress, 0xF, {Outcome::TimedOut});
    QCOMPARE(whole.asked, (QList<int>{0, 1, 2, 3}));
    QVERIFY(whole.shows);

    // And a retry that follows an answered one starts with nothing answered.
    progress.StartRetry(0x1U);
    QCOMPARE(Run(progress, 0xF, {Outcome::Answered}).shows, true);
    progress.StartRetry(0x1U);
    QCOMPARE(Run(progress, 0xF, {Outcome::TimedOut}).shows, false);
}

void TestReadProgress::pollPassKeepsItsFindingUntilItEnds_data()
{
    QTest::addColumn<QList<bool>>("changes");
    QTest::addColumn<bool>("found");

    QTest::newRow("no step found a change") << QList<bool>{false, false, false} << false;
    QTest::newRow("the first step's change outlasts the steps behind it")
        << QList<bool>{true, false, false} << true;
    QTest::newRow("the last step's change") << QList<bool>{false, false, true} << true;
}

// The steps of a pass may be spread over ticks: the finding is kept between them and given once,
// at the pass's end; the next pass starts from the first step with none.
void TestReadProgress::pollPassKeepsItsFindingUntilItEnds()
{
    QFETCH(QList<bool>, changes);
    QFETCH(bool, found);

    ReadProgress progress(kReads);
    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(progress.PollStep(), 0);
        for (qsizetype i = 0; i < changes.size(); ++i) {
            progress.PassPollStep(pass == 0 && changes[i]);
            QCOMPARE(progress.PollStep(), int(i) + 1);
            QVERIFY(progress.ReadsLeft());
        }
        QCOMPARE(progress.EndPollPass(), pass == 0 && found);
        QVERIFY(!progress.ReadsLeft());
    }

    // A pass dropped part way forgets what it found: the next one starts over.
    progress.PassPollStep(true);
    progress.DropPollPass();
    QCOMPARE(progress.PollStep(), 0);
    QVERIFY(!progress.ReadsLeft());
    progress.PassPollStep(false);
    QVERIFY(!progress.EndPollPass());
}

// A step whose answer was lost is owed, in the order of the losses and once however often it is
// lost, across the end of a pass, until it is answered; its answer's finding is the pass's. A pass
// dropped (the device went away) owes nothing.
void TestReadProgress::lostStepsAreOwedUntilAnswered()
{
    ReadProgress progress(kReads);
    QVERIFY(progress.OwedPollSteps().isEmpty());
    progress.OwePollStep(3);
    progress.OwePollStep(1);
    progress.OwePollStep(3);
    QCOMPARE(progress.OwedPollSteps(), QList<int>({3, 1}));
    progress.PassPollStep(false);
    QVERIFY(!progress.EndPollPass());
    QCOMPARE(progress.OwedPollSteps(), QList<int>({3, 1}));

    progress.PayPollStep(3, true);
    QCOMPARE(progress.OwedPollSteps(), QList<int>({1}));
    progress.PassPollStep(false);
    QVERIFY(progress.EndPollPass());
    progress.PayPollStep(1, false);
    QVERIFY(progress.OwedPollSteps().isEmpty());
    QVERIFY(!progress.EndPollPass());

    progress.OwePollStep(2);
    progress.DropPollPass();
    QVERIFY(progress.OwedPollSteps().isEmpty());
    progress.OwePollStep(2);
    progress.DropReads();
    QVERIFY(progress.OwedPollSteps().isEmpty());
}

// Reads left for the next tick are a pending refresh or a pass part way; a device given up on has
// neither.
void TestReadProgress::readsLeftAndDropped()
{
    ReadProgress progress(kReads);
    QVERIFY(!progress.ReadsLeft());
    progress.StartRefresh();
    QVERIFY(progress.ReadsLeft());
    progress.PassPollStep(true);
    progress.DropReads();
    QVERIFY(!progress.ReadsLeft());
    QVERIFY(!progress.RefreshPending());
    QCOMPARE(progress.NextPanelRead([](int) { return true; }), ReadProgress::kNoRead);
    QVERIFY(!progress.FinishRefresh());
    QVERIFY(!progress.EndPollPass());
}

// What the device gave lasts until the connection is forgotten, one key at a time or all at once;
// the reads part way are not the connection's to forget.
void TestReadProgress::givenValuesAndTheAwaitedNameLastTheConnection()
{
    ReadProgress progress(kReads);
    QVERIFY(!progress.Given(7));
    progress.NoteGiven(7);
    progress.NoteGiven(9);
    QVERIFY(progress.Given(7) && progress.Given(9));
    progress.ForgetGiven(7);
    QVERIFY(!progress.Given(7) && progress.Given(9));
    QVERIFY(!progress.NameAwaited());
    progress.AwaitName();
    QVERIFY(progress.NameAwaited());

    progress.StartRefresh();
    progress.PassPollStep(false);
    progress.ForgetConnection();
    QVERIFY(!progress.Given(9));
    QVERIFY(!progress.NameAwaited());
    QVERIFY(progress.RefreshPending());
    QCOMPARE(progress.PollStep(), 1);
}

QTEST_GUILESS_MAIN(TestReadProgress)
#include "tst_readprogress.moc"

// Our Kermit sender through a faulty line to real receivers, with and without sliding windows,
// and to the simulated device's receiver asking ahead as C-Kermit does: a damaged or lost packet
// in either direction, or several in one run, is recovered from and the file arrives byte for
// byte; a dead line, a vanished receiver or a missing acknowledgement of the end of file ends the
// transfer as failed, within bounded time; a missing acknowledgement of the end of transmission
// alone, after the receiver acknowledged the end of file, ends it as taken, not failed. No row may
// end done with a wrong file, or before the receiver has taken the end. A cancel reaches every
// receiver, also when the line loses or damages its first error packet. The random content holds NUL bytes:
// sent bare, a windowed receiver that lost a packet before them kept a truncated file while every packet was
// acknowledged.

#include "FdKermitSender.h"
#include "KermitReceivers.h"
#include "KermitRelay.h"
#include "PtyProcess.h"
#include "SimulatedKermitPeer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(KermitRelay::Rule)
Q_DECLARE_METATYPE(QList<KermitRelay::Rule>)

namespace {

// How a faulty-line row must end.
enum class Ending
{
    Done,  // the receiver acknowledged everything and holds the file
    Taken, // it acknowledged the end of file, the end of transmission went unanswered: it holds the file
    Failed,
};

} // namespace

Q_DECLARE_METATYPE(Ending)

class tst_KermitFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void faultyLine_data();
    void faultyLine();
    void randomFaults_data();
    void randomFaults();
    void cancelWhileAnAcknowledgementIsMissing_data();
    void cancelWhileAnAcknowledgementIsMissing();
    void cancelWhoseFirstErrorPacketIsHarmed_data();
    void cancelWhoseFirstErrorPacketIsHarmed();

private:
    QTemporaryDir mSources;
    QString mSource;
    QByteArray mContent;
    QString mLargeSource;
    QByteArray mLargeContent;
    // Long enough that a cancel the test asks for early on lands mid-file, however fast the line.
    QString mLongSource;
};

namespace {

constexpr int kTimeoutSeconds = 1;
// Longer than C-Kermit waits before it asks again (3 s): its NAKs, not our time-outs, lead the
// recovery. The program's own transfer waits as long.
constexpr int kPatientTimeoutSeconds = 5;
constexpr int kRetryLimit = 5;
// Far more than the retries can take, far less than a transfer that hangs.
constexpr qint64 kFailureBoundMs = 30000;
// Longer than the cancel waits for the acknowledgements of the packets in flight.
constexpr int kAcknowledgementDelayMs = 4000;
// The line of the random fault runs: chances in percent that a packet is lost, damaged or cut short.
constexpr double kRandomLostPercent = 4;
constexpr double kRandomDamagedPercent = 8;
constexpr double kRandomTruncatedPercent = 4;
// A run ends, done or failed, well within this (they take up to about 40 s); a sender that keeps
// going past it is caught in a loop, and is cancelled.
constexpr int kRandomRunBoundMs = 180000;
// Seeds whose runs, with a NAK ahead taken for an acknowledgement, ended done with the receiver
// still waiting for the end of file, and more picked for nothing.
constexpr uint kRandomSeeds[] = {100, 101, 125, 132, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// Runs of the 16 that must complete. Each packet is harmed 16 times in 100 on its way, and so is
// its answer: an exchange fails 29 times in 100, a packet runs out of its 5 tries about 2 times
// in 1000 (0.29^5), and the window's resends after a NAK spend tries faster, so about one run in
// five fails (12 and 13 of 16 completed, per receiver, when this was written). Were each run to
// complete only 6 times in 10, fewer than 4 of 16 would complete once in about 1000 tries of the
// row (binomial tail); at the rate seen, less than once in a million. A sender that gave up on any
// harmed transfer completes none: a run has dozens of exchanges, each harmed 29 times in 100.
constexpr int kRandomCompletedFloor = 4;
// Time for the cancel to reach a receiver that takes it, well short of the time a receiver that
// ignored it would wait before giving up by itself.
constexpr int kReceiverEndsMs = 10000;
// The same for a cancel whose first error packet the line harms, as loose as the suite's bounds
// for a machine several times slower (kLooseGapFactor): still far short of the minutes a receiver
// that missed every error packet goes on receiving.
constexpr int kCancelHeardMs = 3 * kReceiverEndsMs;
constexpr long kCancelAfterBytes = 256 * 1024;

using Rule = KermitRelay::Rule;
using Fault = KermitRelay::Fault;

// Quicker than C-Kermit, still short of the sender's patient wait.
constexpr int kSimulatedSilenceMs = 1000;

QStringList arguments(const KermitReceiver& receiver)
{
    QStringList argv;
    for (const std::string& a : receiver.argv)
        argv << QString::fromStdString(a);
    return argv;
}

// The receiver at the far end of the relay: a Debian program on a pseudo-terminal, receiving into
// its inbox, or, given no program, the simulated device's receiver asking ahead.
class Receiver
{
public:
    bool start(const QStringList& program)
    {
        if (!mInbox.isValid())
            return false;
        if (program.isEmpty()) {
            mSimulated =
                std::make_unique<SimulatedKermitPeer>(mInbox.path().toStdString(), true, kSimulatedSilenceMs);
            return mSimulated->start();
        }
        std::vector<std::string> argv;
        for (const QString& a : program)
            argv.push_back(a.toStdString());
        return mProgram.start(argv, mInbox.path().toStdString());
    }
    int lineFd() const { return mSimulated ? mSimulated->lineFd() : mProgram.masterFd(); }
    // 0 once it ended having taken the whole transmission, -1 while it still receives.
    int waitForExit(int timeoutMs)
    {
        return mSimulated ? mSimulated->waitForExit(timeoutMs) : mProgram.waitForExit(timeoutMs);
    }
    // The file it kept; empty when none.
    QByteArray received() const
    {
        if (mSimulated) {
            const devsim::Bytes bytes = mSimulated->received();
            return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<qsizetype>(bytes.size()));
        }
        QFile file(mInbox.filePath(KermitReceivers::kReceivedName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir mInbox;
    PtyProcess mProgram;
    std::unique_ptr<SimulatedKermitPeer> mSimulated;
};

// One transfer that a test cancels: the receiver at the far end, the relay between it and our
// sender doing the harm the row asks for, and the sender on a thread of its own so the test can
// watch the line while it runs. A test that returns early leaves nothing running: the sender is
// cancelled and joined, the relay stopped and the line closed.
class CancelledTransfer
{
public:
    ~CancelledTransfer()
    {
        cancel();
        stopLine();
    }

    // Starts the receiver and the relay, which harms the packet `rule` names; false when either
    // could not start.
    bool start(const QStringList& receiver, const Rule& rule)
    {
        if (!mPeer.start(receiver) || socketpair(AF_UNIX, SOCK_STREAM, 0, mLine) != 0)
            return false;
        mRelay = std::make_unique<KermitRelay>(mLine[1], mPeer.lineFd());
        mRelay->addRule(rule);
        mRelay->start();
        return true;
    }
    // Sends `source` on the sending thread, waiting up to timeoutSeconds for each answer.
    void send(const QString& source, int timeoutSeconds)
    {
        mSender = std::make_unique<FdKermitSender>(mLine[0]);
        mSender->setTimeoutSeconds(timeoutSeconds);
        mSender->setCancel(&mCancel);
        mSending = std::thread([this, path = source.toStdString()] { mOutcome = mSender->send(path); });
    }
    // Cancels the transfer and waits for the sender to have told the receiver: how it ended.
    FdKermitSender::Outcome cancel()
    {
        mCancel = true;
        if (mSending.joinable())
            mSending.join();
        return mOutcome;
    }
    // Stops the relay, whose history stays readable, and closes the line.
    void stopLine()
    {
        if (mRelay)
            mRelay->stop();
        for (int& fd : mLine) {
            if (fd >= 0)
                close(fd);
            fd = -1;
        }
    }
    const KermitRelay& relay() const { return *mRelay; }
    Receiver& peer() { return mPeer; }

private:
    Receiver mPeer;
    int mLine[2] = {-1, -1};
    std::unique_ptr<KermitRelay> mRelay;
    std::atomic<bool> mCancel{false};
    std::unique_ptr<FdKermitSender> mSender;
    FdKermitSender::Outcome mOutcome;
    std::thread mSending;
};

} // namespace

void tst_KermitFaults::initTestCase()
{
    QVERIFY(mSources.isValid());
    // A line that goes dead under the sender is a failed write, not the end of the test.
    signal(SIGPIPE, SIG_IGN);
    mContent.resize(64 * 1024);
    QRandomGenerator generator(4711);
    generator.fillRange(reinterpret_cast<quint32*>(mContent.data()), mContent.size() / 4);
    mSource = mSources.filePath("image.bin");
    QFile file(mSource);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(mContent);

    mLargeContent.resize(200000);
    generator.fillRange(reinterpret_cast<quint32*>(mLargeContent.data()), mLargeContent.size() / 4);
    mLargeSource = mSources.filePath("large.bin");
    QFile large(mLargeSource);
    QVERIFY(large.open(QIODevice::WriteOnly));
    large.write(mLargeContent);

    QByteArray longContent(4 * 1024 * 1024, Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32*>(longContent.data()), longContent.size() / 4);
    mLongSource = mSources.filePath("long.bin");
    QFile longFile(mLongSource);
    QVERIFY(longFile.open(QIODevice::WriteOnly));
    longFile.write(longContent);
}

void tst_KermitFaults::faultyLine_data()
{
    QTest::addColumn<QStringList>("receiver");
    QTest::addColumn<QList<Rule>>("rules");
    QTest::addColumn<int>("timeoutSeconds");
    QTest::addColumn<Ending>("ending");

    const auto sent = [](unsigned char type, int occurrence, Fault fault) {
        return Rule{KermitRelay::eToReceiver, -1, fault, 0, type, occurrence};
    };
    const struct
    {
        const char* name;
        QList<Rule> rules;
        Ending ending;
        int timeoutSeconds = kTimeoutSeconds;
    } faults[] = {
        {"damaged data packet", {{KermitRelay::eToReceiver, 5, Fault::Corrupt}}, Ending::Done},
        {"lost data packet", {{KermitRelay::eToReceiver, 5, Fault::Drop}}, Ending::Done},
        {"lost file header", {{KermitRelay::eToReceiver, 1, Fault::Drop}}, Ending::Done},
        {"damaged acknowledgement", {{KermitRelay::eToSender, 5, Fault::Corrupt}}, Ending::Done},
        {"lost acknowledgement", {{KermitRelay::eToSender, 5, Fault::Drop}}, Ending::Done},
        {"short stall", {{KermitRelay::eToReceiver, 5, Fault::Stall, 2500}}, Ending::Done},
        // A windowed receiver asks ahead for the packet after the one it misses; that is no
        // acknowledgement of the end of file, nor of the end of transmission.
        {"end of file lost, its resend damaged, end of transmission damaged",
         {sent('Z', 0, Fault::Drop), sent('Z', 1, Fault::Corrupt), sent('B', 0, Fault::Corrupt)},
         Ending::Done,
         kPatientTimeoutSeconds},
        {"attributes damaged twice",
         {sent('A', 0, Fault::Corrupt), sent('A', 1, Fault::Corrupt)},
         Ending::Done},
        {"dead line", {{KermitRelay::eToReceiver, 5, Fault::Stall, -1}}, Ending::Failed},
        {"receiver vanishes", {{KermitRelay::eToReceiver, 5, Fault::Cut}}, Ending::Failed},
        {"end of file never acknowledged",
         {{KermitRelay::eToSender, -1, Fault::Blackhole, 0, 'Z'}},
         Ending::Failed},
        // The receiver took the end of transmission and ended; its answer never came back.
        {"end of transmission never acknowledged",
         {{KermitRelay::eToSender, -1, Fault::Blackhole, 0, 'B'}},
         Ending::Taken},
    };
    const KermitReceiver receivers[] = {
        KermitReceivers::gkermit(),
        KermitReceivers::ckermit(1),
        KermitReceivers::ckermit(31),
        KermitReceivers::simulatedNakingAhead(),
    };
    for (const KermitReceiver& receiver : receivers) {
        for (const auto& fault : faults) {
            const QByteArray tag = QByteArray::fromStdString(receiver.name) + "/" + fault.name;
            QTest::newRow(tag.constData())
                << arguments(receiver) << fault.rules << fault.timeoutSeconds << fault.ending;
        }
    }
}

void tst_KermitFaults::faultyLine()
{
    QFETCH(QStringList, receiver);
    QFETCH(QList<Rule>, rules);
    QFETCH(int, timeoutSeconds);
    QFETCH(Ending, ending);

    Receiver peer;
    QVERIFY(peer.start(receiver));

    int line[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
    KermitRelay relay(line[1], peer.lineFd());
    for (const Rule& rule : rules)
        relay.addRule(rule);
    relay.start();

    FdKermitSender sender(line[0]);
    sender.setTimeoutSeconds(timeoutSeconds);
    sender.setRetryLimit(kRetryLimit);
    QElapsedTimer elapsed;
    elapsed.start();
    const FdKermitSender::Outcome outcome = sender.send(mSource.toStdString());
    const qint64 tookMs = elapsed.elapsed();
    relay.stop();
    close(line[0]);
    close(line[1]);

    const std::string history = "\n" + relay.history();
    static const std::map<Ending, int> results = {
        {Ending::Done, eKermitDone},
        {Ending::Taken, eKermitDoneEndUnconfirmed},
        {Ending::Failed, eKermitFailed},
    };
    QVERIFY2(outcome.result == results.at(ending),
             (std::to_string(outcome.result) + " " + outcome.message + history).c_str());
    if (ending != Ending::Done)
        QVERIFY2(tookMs < kFailureBoundMs, QByteArray::number(tookMs).constData());
    if (ending == Ending::Failed)
        return;
    // Done or taken means the receiver took the end: it has ended, or is about to.
    QVERIFY2(peer.waitForExit(kReceiverEndsMs) == 0, ("the receiver has not ended" + history).c_str());
    QVERIFY(peer.received() == mContent);
}

void tst_KermitFaults::randomFaults_data()
{
    QTest::addColumn<QStringList>("receiver");
    const KermitReceiver receivers[] = {
        KermitReceivers::ckermit(31),
        KermitReceivers::simulatedNakingAhead(),
    };
    for (const KermitReceiver& receiver : receivers)
        QTest::newRow(receiver.name.c_str()) << arguments(receiver);
}

namespace {

// One transfer of the random fault rows, on a line of its own, sent on a thread of its own.
struct RandomRun
{
    uint seed = 0;
    Receiver peer;
    int line[2] = {-1, -1};
    std::unique_ptr<KermitRelay> relay;
    std::unique_ptr<FdKermitSender> sender;
    FdKermitSender::Outcome outcome;
    std::atomic<bool> ended{false};
    std::thread sending;
    std::string history;
};

} // namespace

// Packets lost, damaged and cut short at random in both directions, to a receiver taking a window
// of 31, one run per seed, side by side. A run may fail, but one that ends done or taken has had
// its end of file taken: the receiver ends, holding the file byte for byte. And the runs must
// mostly complete: a sender that gave up on every harmed transfer would fail them all.
void tst_KermitFaults::randomFaults()
{
    QFETCH(QStringList, receiver);

    std::atomic<bool> cancel{false};
    std::vector<std::unique_ptr<RandomRun>> runs;
    for (const uint seed : kRandomSeeds) {
        auto run = std::make_unique<RandomRun>();
        run->seed = seed;
        QVERIFY(run->peer.start(receiver));
        QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, run->line), 0);
        run->relay = std::make_unique<KermitRelay>(run->line[1], run->peer.lineFd());
        run->relay->setRandomFaults(
            {seed, kRandomLostPercent, kRandomDamagedPercent, kRandomTruncatedPercent});
        run->relay->start();
        run->sender = std::make_unique<FdKermitSender>(run->line[0]);
        run->sender->setTimeoutSeconds(kPatientTimeoutSeconds);
        run->sender->setRetryLimit(kRetryLimit);
        run->sender->setCancel(&cancel);
        RandomRun* r = run.get();
        r->sending = std::thread([r, this] {
            r->outcome = r->sender->send(mLargeSource.toStdString());
            r->ended = true;
        });
        runs.push_back(std::move(run));
    }
    const auto allEnded = [&runs] {
        return std::all_of(runs.begin(), runs.end(), [](const auto& run) { return run->ended.load(); });
    };
    // Each run's end is checked below, with its history; a run still going is cancelled first.
    static_cast<void>(QTest::qWaitFor(allEnded, kRandomRunBoundMs));
    cancel = true;
    for (const auto& run : runs) {
        run->sending.join();
        run->relay->stop();
        close(run->line[0]);
        close(run->line[1]);
        run->history =
            "seed " + std::to_string(run->seed) + ": " + run->outcome.message + "\n" + run->relay->history();
    }

    int completed = 0;
    QString outcomes;
    for (const auto& run : runs) {
        const int result = run->outcome.result;
        QVERIFY2(run->ended, ("the transfer neither ended nor failed, " + run->history).c_str());
        outcomes += QString(" %1:%2").arg(run->seed).arg(result);
        if (result == eKermitFailed)
            continue;
        QVERIFY2(result == eKermitDone || result == eKermitDoneEndUnconfirmed, run->history.c_str());
        QVERIFY2(run->peer.waitForExit(kReceiverEndsMs) == 0,
                 ("ended taken, but the receiver has not ended, " + run->history).c_str());
        QVERIFY2(run->peer.received() == mLargeContent,
                 ("ended taken, but the file differs, " + run->history).c_str());
        ++completed;
    }
    qInfo("runs (seed:result)%s", qPrintable(outcomes));
    QVERIFY2(completed >= kRandomCompletedFloor,
             qPrintable(QString("%1 of %2 runs completed:%3").arg(completed).arg(runs.size()).arg(outcomes)));
}

void tst_KermitFaults::cancelWhileAnAcknowledgementIsMissing_data()
{
    QTest::addColumn<QStringList>("receiver");
    QTest::addColumn<Rule>("rule");
    const KermitReceiver receivers[] = {
        KermitReceivers::gkermit(),
        KermitReceivers::ckermit(1),
        KermitReceivers::simulatedNakingAhead(),
    };
    // Packets to the sender: the acknowledgements of the Send-Init, the file header, the
    // attributes, then of the data packets.
    const struct
    {
        const char* name;
        Rule rule;
    } faults[] = {
        {"data packet's acknowledgement delayed",
         {KermitRelay::eToSender, 5, Fault::Delay, kAcknowledgementDelayMs}},
        // The receiver has taken the Send-Init and expects the block check it agreed; the sender
        // cannot know it did.
        {"Send-Init's acknowledgement delayed",
         {KermitRelay::eToSender, 0, Fault::Delay, kAcknowledgementDelayMs}},
        {"Send-Init's acknowledgement lost", {KermitRelay::eToSender, 0, Fault::Drop}},
        // The receiver never saw the Send-Init and still expects the default block check.
        {"Send-Init lost", {KermitRelay::eToReceiver, 0, Fault::Drop}},
    };
    for (const KermitReceiver& receiver : receivers) {
        for (const auto& fault : faults) {
            const QByteArray tag = QByteArray::fromStdString(receiver.name) + "/" + fault.name;
            QTest::newRow(tag.constData()) << arguments(receiver) << fault.rule;
        }
    }
}

// The cancel comes while the answer to the packet in flight is missing: on its way, or lost. The
// receiver must take the cancel all the same and end its receive, not wait for a packet that never
// comes.
void tst_KermitFaults::cancelWhileAnAcknowledgementIsMissing()
{
    QFETCH(QStringList, receiver);
    QFETCH(Rule, rule);

    CancelledTransfer transfer;
    QVERIFY(transfer.start(receiver, rule));
    transfer.send(mSource, 2 * kAcknowledgementDelayMs / 1000);
    const KermitRelay& relay = transfer.relay();
    const bool harmed = QTest::qWaitFor([&relay] { return relay.faultsDone() > 0; }, 30000);
    const FdKermitSender::Outcome outcome = transfer.cancel();
    QVERIFY(harmed);
    QCOMPARE(outcome.result, static_cast<int>(eKermitFailed));

    const int exit = transfer.peer().waitForExit(kReceiverEndsMs);
    transfer.stopLine();
    QVERIFY2(exit != -1, ("the receiver did not end its receive on the cancel\n" + relay.history()).c_str());
    QVERIFY(transfer.peer().received().size() < mContent.size());
}

void tst_KermitFaults::cancelWhoseFirstErrorPacketIsHarmed_data()
{
    QTest::addColumn<QStringList>("receiver");
    QTest::addColumn<Rule>("rule");
    const KermitReceiver receivers[] = {
        KermitReceivers::gkermit(),
        KermitReceivers::ckermit(1),
        KermitReceivers::ckermit(31),
    };
    const struct
    {
        const char* name;
        Fault fault;
    } harms[] = {
        {"first error packet lost", Fault::Drop},
        {"first error packet damaged", Fault::Corrupt},
    };
    for (const KermitReceiver& receiver : receivers) {
        for (const auto& harm : harms) {
            const QByteArray tag = QByteArray::fromStdString(receiver.name) + "/" + harm.name;
            QTest::newRow(tag.constData())
                << arguments(receiver) << Rule{KermitRelay::eToReceiver, -1, harm.fault, 0, 'E', 0};
        }
    }
}

// A cancel mid-file with every packet in flight answered (the usual case), on a line that loses or
// damages the first error packet: the receiver must end its receive all the same, not go on
// waiting for packets that never come.
void tst_KermitFaults::cancelWhoseFirstErrorPacketIsHarmed()
{
    QFETCH(QStringList, receiver);
    QFETCH(Rule, rule);

    CancelledTransfer transfer;
    QVERIFY(transfer.start(receiver, rule));
    transfer.send(mLongSource, kPatientTimeoutSeconds);
    const KermitRelay& relay = transfer.relay();
    // A few windows into the file: all but the start of it is still to come.
    const bool midFile = QTest::qWaitFor(
        [&relay] { return relay.bytesForwarded(KermitRelay::eToReceiver) > kCancelAfterBytes; }, 60000);
    const FdKermitSender::Outcome outcome = transfer.cancel();
    const int exit = transfer.peer().waitForExit(kCancelHeardMs);
    transfer.stopLine();

    const std::string history = "\n" + relay.history();
    QVERIFY(midFile);
    QCOMPARE(outcome.result, static_cast<int>(eKermitFailed));
    QVERIFY(outcome.bytesSent < outcome.fileSize);
    QVERIFY2(relay.faultsDone() == 1, ("the cancel sent no error packet to harm" + history).c_str());
    QVERIFY2(exit != -1, ("the receiver did not end its receive on the cancel" + history).c_str());
    QVERIFY2(exit != 0, ("the receiver ended as if the transfer had completed" + history).c_str());
}

QTEST_GUILESS_MAIN(tst_KermitFaults)
#include "tst_KermitFaults.moc"

// Our Kermit sender through a faulty line to real receivers, with and without sliding windows,
// and to the simulated device's receiver asking ahead as C-Kermit does: a damaged or lost packet
// in either direction, or several in one run, is recovered from and the file arrives byte for
// byte; a dead line, a vanished receiver or a missing acknowledgement of the end of file or of the
// transmission ends the transfer as failed, within bounded time. No row may end done with a wrong
// file, or before the receiver has taken the end. The random content holds NUL bytes: sent bare,
// a windowed receiver that lost a packet before them kept a truncated file while every packet was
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

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(KermitRelay::Rule)
Q_DECLARE_METATYPE(QList<KermitRelay::Rule>)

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

private:
    QTemporaryDir mSources;
    QString mSource;
    QByteArray mContent;
    QString mLargeSource;
    QByteArray mLargeContent;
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
// Time for the cancel to reach a receiver that takes it, well short of the time a receiver that
// ignored it would wait before giving up by itself.
constexpr int kReceiverEndsMs = 10000;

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
}

void tst_KermitFaults::faultyLine_data()
{
    QTest::addColumn<QStringList>("receiver");
    QTest::addColumn<QList<Rule>>("rules");
    QTest::addColumn<int>("timeoutSeconds");
    QTest::addColumn<bool>("recovers");

    const auto sent = [](unsigned char type, int occurrence, Fault fault) {
        return Rule{KermitRelay::eToReceiver, -1, fault, 0, type, occurrence};
    };
    const struct
    {
        const char* name;
        QList<Rule> rules;
        bool recovers;
        int timeoutSeconds = kTimeoutSeconds;
    } faults[] = {
        {"damaged data packet", {{KermitRelay::eToReceiver, 5, Fault::Corrupt}}, true},
        {"lost data packet", {{KermitRelay::eToReceiver, 5, Fault::Drop}}, true},
        {"lost file header", {{KermitRelay::eToReceiver, 1, Fault::Drop}}, true},
        {"damaged acknowledgement", {{KermitRelay::eToSender, 5, Fault::Corrupt}}, true},
        {"lost acknowledgement", {{KermitRelay::eToSender, 5, Fault::Drop}}, true},
        {"short stall", {{KermitRelay::eToReceiver, 5, Fault::Stall, 2500}}, true},
        // A windowed receiver asks ahead for the packet after the one it misses; that is no
        // acknowledgement of the end of file, nor of the end of transmission.
        {"end of file lost, its resend damaged, end of transmission damaged",
         {sent('Z', 0, Fault::Drop), sent('Z', 1, Fault::Corrupt), sent('B', 0, Fault::Corrupt)},
         true,
         kPatientTimeoutSeconds},
        {"attributes damaged twice", {sent('A', 0, Fault::Corrupt), sent('A', 1, Fault::Corrupt)}, true},
        {"dead line", {{KermitRelay::eToReceiver, 5, Fault::Stall, -1}}, false},
        {"receiver vanishes", {{KermitRelay::eToReceiver, 5, Fault::Cut}}, false},
        {"end of file never acknowledged", {{KermitRelay::eToSender, -1, Fault::Blackhole, 0, 'Z'}}, false},
        {"end of transmission never acknowledged",
         {{KermitRelay::eToSender, -1, Fault::Blackhole, 0, 'B'}},
         false},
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
                << arguments(receiver) << fault.rules << fault.timeoutSeconds << fault.recovers;
        }
    }
}

void tst_KermitFaults::faultyLine()
{
    QFETCH(QStringList, receiver);
    QFETCH(QList<Rule>, rules);
    QFETCH(int, timeoutSeconds);
    QFETCH(bool, recovers);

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
    if (recovers) {
        QVERIFY2(outcome.result == eKermitDone, (outcome.message + history).c_str());
        // Done means the receiver took the end: it has ended, or is about to.
        QVERIFY2(peer.waitForExit(kReceiverEndsMs) == 0, ("the receiver has not ended" + history).c_str());
        QVERIFY(peer.received() == mContent);
    } else {
        QVERIFY2(outcome.result == eKermitFailed, history.c_str());
        QVERIFY2(tookMs < kFailureBoundMs, QByteArray::number(tookMs).constData());
    }
}

void tst_KermitFaults::randomFaults_data()
{
    QTest::addColumn<QStringList>("receiver");
    QTest::addColumn<uint>("seed");
    const KermitReceiver receivers[] = {
        KermitReceivers::ckermit(31),
        KermitReceivers::simulatedNakingAhead(),
    };
    // Seeds whose runs, with a NAK ahead taken for an acknowledgement, ended done with the receiver
    // still waiting for the end of file, and a few more.
    const uint seeds[] = {100, 101, 125, 132};
    for (const KermitReceiver& receiver : receivers) {
        for (const uint seed : seeds) {
            const QByteArray tag =
                QByteArray::fromStdString(receiver.name) + "/seed " + QByteArray::number(seed);
            QTest::newRow(tag.constData()) << arguments(receiver) << seed;
        }
    }
}

// Packets lost, damaged and cut short at random in both directions, to receivers taking a window
// of 31: a run may fail, but one reported done has had its end taken: the receiver ends, holding
// the file byte for byte.
void tst_KermitFaults::randomFaults()
{
    QFETCH(QStringList, receiver);
    QFETCH(uint, seed);

    Receiver peer;
    QVERIFY(peer.start(receiver));

    int line[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
    KermitRelay relay(line[1], peer.lineFd());
    relay.setRandomFaults({seed, kRandomLostPercent, kRandomDamagedPercent, kRandomTruncatedPercent});
    relay.start();

    FdKermitSender sender(line[0]);
    sender.setTimeoutSeconds(kPatientTimeoutSeconds);
    sender.setRetryLimit(kRetryLimit);
    std::atomic<bool> cancel{false};
    std::atomic<bool> ended{false};
    sender.setCancel(&cancel);
    FdKermitSender::Outcome outcome;
    std::thread sending([&] {
        outcome = sender.send(mLargeSource.toStdString());
        ended = true;
    });
    const bool inTime = QTest::qWaitFor([&ended] { return ended.load(); }, kRandomRunBoundMs);
    cancel = true;
    sending.join();
    relay.stop();
    close(line[0]);
    close(line[1]);

    const std::string history = "\n" + relay.history();
    QVERIFY2(inTime, ("the transfer neither ended nor failed" + history).c_str());
    if (outcome.result != eKermitDone) {
        QVERIFY2(outcome.result == eKermitFailed, history.c_str());
        return;
    }
    QVERIFY2(peer.waitForExit(kReceiverEndsMs) == 0,
             ("done, but the receiver has not ended" + history).c_str());
    QVERIFY2(peer.received() == mLargeContent, ("done, but the file differs" + history).c_str());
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

    Receiver peer;
    QVERIFY(peer.start(receiver));

    int line[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
    KermitRelay relay(line[1], peer.lineFd());
    relay.addRule(rule);
    relay.start();

    std::atomic<bool> cancel{false};
    FdKermitSender sender(line[0]);
    sender.setTimeoutSeconds(2 * kAcknowledgementDelayMs / 1000);
    sender.setCancel(&cancel);
    FdKermitSender::Outcome outcome;
    std::thread sending([&] { outcome = sender.send(mSource.toStdString()); });
    const bool harmed = QTest::qWaitFor([&relay] { return relay.faultsDone() > 0; }, 30000);
    cancel = true;
    sending.join();
    QVERIFY(harmed);
    QCOMPARE(outcome.result, static_cast<int>(eKermitFailed));

    const int exit = peer.waitForExit(kReceiverEndsMs);
    relay.stop();
    close(line[0]);
    close(line[1]);
    QVERIFY2(exit != -1, ("the receiver did not end its receive on the cancel\n" + relay.history()).c_str());
    QVERIFY(peer.received().size() < mContent.size());
}

QTEST_GUILESS_MAIN(tst_KermitFaults)
#include "tst_KermitFaults.moc"

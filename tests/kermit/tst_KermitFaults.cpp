// Our Kermit sender through a faulty line to real receivers, with and without sliding windows: a
// damaged or lost packet in either direction is recovered from and the file arrives byte for
// byte; a dead line, a vanished receiver or a missing acknowledgement of the end of file or of the
// transmission ends the transfer as failed, within bounded time. No row may end done with a wrong
// file. The random content holds NUL bytes: sent bare, a windowed receiver that lost a packet
// before them kept a truncated file while every packet was acknowledged.

#include "FdKermitSender.h"
#include "KermitReceivers.h"
#include "KermitRelay.h"
#include "PtyProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(KermitRelay::Rule)

class tst_KermitFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void faultyLine_data();
    void faultyLine();
    void cancelWhileAnAcknowledgementIsOnItsWay_data();
    void cancelWhileAnAcknowledgementIsOnItsWay();

private:
    QTemporaryDir mSources;
    QString mSource;
    QByteArray mContent;
};

namespace {

constexpr int kTimeoutSeconds = 1;
constexpr int kRetryLimit = 5;
// Far more than the retries can take, far less than a transfer that hangs.
constexpr qint64 kFailureBoundMs = 30000;
// Longer than the cancel waits for the acknowledgements of the packets in flight.
constexpr int kAcknowledgementDelayMs = 4000;
// Time for the cancel to reach a receiver that takes it, well short of the time a receiver that
// ignored it would wait before giving up by itself.
constexpr int kReceiverEndsMs = 10000;

using Rule = KermitRelay::Rule;
using Fault = KermitRelay::Fault;

// Starts the receiver on a pseudo-terminal, receiving into the inbox.
bool StartReceiver(const QStringList& receiver, const QTemporaryDir& inbox, PtyProcess& peer)
{
    std::vector<std::string> argv;
    for (const QString& a : receiver)
        argv.push_back(a.toStdString());
    return inbox.isValid() && peer.start(argv, inbox.path().toStdString());
}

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
}

void tst_KermitFaults::faultyLine_data()
{
    QTest::addColumn<QStringList>("receiver");
    QTest::addColumn<Rule>("rule");
    QTest::addColumn<bool>("recovers");

    const struct
    {
        const char* name;
        Rule rule;
        bool recovers;
    } faults[] = {
        {"damaged data packet", {KermitRelay::eToReceiver, 5, Fault::Corrupt}, true},
        {"lost data packet", {KermitRelay::eToReceiver, 5, Fault::Drop}, true},
        {"lost file header", {KermitRelay::eToReceiver, 1, Fault::Drop}, true},
        {"damaged acknowledgement", {KermitRelay::eToSender, 5, Fault::Corrupt}, true},
        {"lost acknowledgement", {KermitRelay::eToSender, 5, Fault::Drop}, true},
        {"short stall", {KermitRelay::eToReceiver, 5, Fault::Stall, 2500}, true},
        {"dead line", {KermitRelay::eToReceiver, 5, Fault::Stall, -1}, false},
        {"receiver vanishes", {KermitRelay::eToReceiver, 5, Fault::Cut}, false},
        {"end of file never acknowledged", {KermitRelay::eToSender, -1, Fault::Blackhole, 0, 'Z'}, false},
        {"end of transmission never acknowledged",
         {KermitRelay::eToSender, -1, Fault::Blackhole, 0, 'B'},
         false},
    };
    const KermitReceiver receivers[] = {
        KermitReceivers::gkermit(),
        KermitReceivers::ckermit(1),
        KermitReceivers::ckermit(31),
    };
    for (const KermitReceiver& receiver : receivers) {
        QStringList argv;
        for (const std::string& a : receiver.argv)
            argv << QString::fromStdString(a);
        for (const auto& fault : faults) {
            const QByteArray tag = QByteArray::fromStdString(receiver.name) + "/" + fault.name;
            QTest::newRow(tag.constData()) << argv << fault.rule << fault.recovers;
        }
    }
}

void tst_KermitFaults::faultyLine()
{
    QFETCH(QStringList, receiver);
    QFETCH(Rule, rule);
    QFETCH(bool, recovers);

    QTemporaryDir inbox;
    PtyProcess peer;
    QVERIFY(StartReceiver(receiver, inbox, peer));

    int line[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
    KermitRelay relay(line[1], peer.masterFd());
    relay.addRule(rule);
    relay.start();

    FdKermitSender sender(line[0]);
    sender.setTimeoutSeconds(kTimeoutSeconds);
    sender.setRetryLimit(kRetryLimit);
    QElapsedTimer elapsed;
    elapsed.start();
    const FdKermitSender::Outcome outcome = sender.send(mSource.toStdString());
    const qint64 tookMs = elapsed.elapsed();
    relay.stop();
    close(line[0]);
    close(line[1]);

    if (recovers) {
        QVERIFY2(outcome.result == eKermitDone, outcome.message.c_str());
        QCOMPARE(peer.waitForExit(10000), 0);
        QFile received(inbox.filePath(KermitReceivers::kReceivedName));
        QVERIFY(received.open(QIODevice::ReadOnly));
        QVERIFY(received.readAll() == mContent);
    } else {
        QCOMPARE(outcome.result, static_cast<int>(eKermitFailed));
        QVERIFY2(tookMs < kFailureBoundMs, QByteArray::number(tookMs).constData());
    }
}

void tst_KermitFaults::cancelWhileAnAcknowledgementIsOnItsWay_data()
{
    QTest::addColumn<QStringList>("receiver");
    const KermitReceiver receivers[] = {
        KermitReceivers::gkermit(),
        KermitReceivers::ckermit(1),
    };
    for (const KermitReceiver& receiver : receivers) {
        QStringList argv;
        for (const std::string& a : receiver.argv)
            argv << QString::fromStdString(a);
        QTest::newRow(receiver.name.c_str()) << argv;
    }
}

// The receiver has acknowledged the data packet in flight, but its acknowledgement is still on
// the line when the sender is cancelled: the receiver must take the cancel all the same and end
// its receive, not wait for a packet that never comes.
void tst_KermitFaults::cancelWhileAnAcknowledgementIsOnItsWay()
{
    QFETCH(QStringList, receiver);

    QTemporaryDir inbox;
    PtyProcess peer;
    QVERIFY(StartReceiver(receiver, inbox, peer));

    int line[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
    KermitRelay relay(line[1], peer.masterFd());
    // Packets to the sender: the acknowledgements of the Send-Init, the file header, the
    // attributes, then of the data packets.
    relay.addRule({KermitRelay::eToSender, 5, Fault::Delay, kAcknowledgementDelayMs});
    relay.start();

    std::atomic<bool> cancel{false};
    FdKermitSender sender(line[0]);
    sender.setTimeoutSeconds(2 * kAcknowledgementDelayMs / 1000);
    sender.setCancel(&cancel);
    FdKermitSender::Outcome outcome;
    std::thread sending([&] { outcome = sender.send(mSource.toStdString()); });
    const bool delayed = QTest::qWaitFor([&relay] { return relay.faultsDone() > 0; }, 30000);
    cancel = true;
    sending.join();
    QVERIFY(delayed);
    QCOMPARE(outcome.result, static_cast<int>(eKermitFailed));

    QElapsedTimer elapsed;
    elapsed.start();
    const int exit = peer.waitForExit(kReceiverEndsMs);
    relay.stop();
    close(line[0]);
    close(line[1]);
    QVERIFY2(exit != -1, "the receiver did not end its receive on the cancel");
    QVERIFY(!QFile::exists(inbox.filePath(KermitReceivers::kReceivedName)) ||
            QFile(inbox.filePath(KermitReceivers::kReceivedName)).size() < mContent.size());
}

QTEST_GUILESS_MAIN(tst_KermitFaults)
#include "tst_KermitFaults.moc"

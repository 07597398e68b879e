// CCommProtocol::kermitXfer against the simulated device: the framed hand-over, then the file by
// Kermit under its full path, with progress, also with a sliding window through a line that loses
// or damages a packet; a device whose answer to the end of transmission never comes back holds
// the file and is not called failed; and the ways it must end with false.

#include "CCommProtocol.h"
#include "CProgressIF.h"
#include "CQuitFlagIF.h"
#include "KermitEngine.h"
#include "PtySerialIF.h"
#include "SimulatedDevice.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>

Q_DECLARE_METATYPE(devsim::SimulatedDevice::KermitPeer)

namespace {

class RecordingProgress : public CProgressIF
{
public:
    void SetProgress(float fraction) override
    {
        values << fraction;
        if (onSet)
            onSet(fraction);
    }
    float GetProgress() override { return values.isEmpty() ? 0.0f : values.last(); }

    QList<float> values;
    std::function<void(float)> onSet;
};

// Stands in for the main window: the protocol's parent, owner of the quit flag.
class QuitFlagOwner : public QObject, public CQuitFlagIF
{
public:
    bool IsAppQuitting() const override { return quitting; }
    std::atomic<bool> quitting{false};
};

QByteArray randomContent(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// One device on a pseudo-terminal and the protocol over it.
struct Bench
{
    devsim::SimulatedDevice device{[] {
        devsim::DeviceOptions options;
        options.model = devsim::ModelTable::find("DRUMEL");
        return options;
    }()};
    std::unique_ptr<PtySerialIF> transport;
    RecordingProgress progress;
    QuitFlagOwner window;
    std::unique_ptr<CCommProtocol> protocol;

    bool start(QObject* parent = nullptr)
    {
        if (!device.start())
            return false;
        transport = std::make_unique<PtySerialIF>(QString::fromStdString(device.slavePath()));
        protocol = std::make_unique<CCommProtocol>(*transport, progress, parent ? parent : &window);
        return transport->OpenSerialPort(0);
    }

    std::vector<devsim::ReceivedFile> filesWhenDone()
    {
        device.waitFor([](devsim::DeviceCore& core) { return !core.files().empty(); }, 10000);
        return device.files();
    }
};

} // namespace

class tst_KermitTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sendsFileAfterHandOver_data();
    void sendsFileAfterHandOver();
    void refusedHandOverSendsNoKermit_data();
    void refusedHandOverSendsNoKermit();
    void handOverWhoseAnswerIsLostIsSentAgain();
    void pathTooLongIsRefused();
    void quitFlagSendsUserQuit_data();
    void quitFlagSendsUserQuit();
    void closedTransportFails();
    void deviceVanishesMidTransfer();
    void parentWithoutQuitFlag();
    void endAcknowledgementsLost_data();
    void endAcknowledgementsLost();

private:
    QString writeFile(const QString& name, const QByteArray& content);
    QTemporaryDir mFiles;
};

void tst_KermitTransfer::initTestCase()
{
    QVERIFY(mFiles.isValid());
}

QString tst_KermitTransfer::writeFile(const QString& name, const QByteArray& content)
{
    const QString path = mFiles.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

void tst_KermitTransfer::sendsFileAfterHandOver_data()
{
    QTest::addColumn<devsim::SimulatedDevice::KermitPeer>("peer");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("lineFault"); // a Kermit fault of the device's receiver, or -1

    using Peer = devsim::SimulatedDevice::KermitPeer;
    const int none = -1;
    QTest::newRow("device, empty file") << Peer::Own << QByteArray() << none;
    QTest::newRow("device, one byte") << Peer::Own << QByteArray("\x0d", 1) << none;
    QTest::newRow("device, 256 KiB") << Peer::Own << randomContent(256 * 1024) << none;
    // The device takes the window of 31 packets the program offers.
    QTest::newRow("device, 256 KiB, dropped data packet")
        << Peer::Own << randomContent(256 * 1024) << int(devsim::FaultKind::DropKermitData);
    QTest::newRow("device, 256 KiB, damaged data packet")
        << Peer::Own << randomContent(256 * 1024) << int(devsim::FaultKind::DamageKermitData);
    QTest::newRow("device, 256 KiB, dropped acknowledgement")
        << Peer::Own << randomContent(256 * 1024) << int(devsim::FaultKind::DropKermitAck);
    QTest::newRow("gkermit, 256 KiB") << Peer::GKermit << randomContent(256 * 1024) << none;
    QTest::newRow("C-Kermit, 256 KiB") << Peer::CKermit << randomContent(256 * 1024) << none;
}

void tst_KermitTransfer::sendsFileAfterHandOver()
{
    QFETCH(devsim::SimulatedDevice::KermitPeer, peer);
    QFETCH(QByteArray, content);
    QFETCH(int, lineFault);

    const QString path = writeFile(QString("image-%1.orvs").arg(QTest::currentDataTag()), content);
    Bench bench;
    bench.device.setKermitPeer(peer);
    if (lineFault >= 0) {
        devsim::Fault fault;
        fault.kind = devsim::FaultKind(lineFault);
        fault.packets = 5;
        bench.device.addFault(fault);
    }
    QVERIFY(bench.start());
    QVERIFY(bench.protocol->kermitXfer(path.toUtf8()));

    const std::vector<devsim::ReceivedFile> files = bench.filesWhenDone();
    QCOMPARE(files.size(), size_t(1));
    QVERIFY(files[0].complete);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(files[0].content.data()), int(files[0].content.size())),
             content);
    if (peer == devsim::SimulatedDevice::KermitPeer::Own)
        QCOMPARE(QString::fromStdString(files[0].headerName), path);

    const QList<float>& values = bench.progress.values;
    QVERIFY(values.size() >= 2);
    QCOMPARE(values.first(), 0.0f);
    QCOMPARE(values.last(), 1.0f);
    for (int i = 1; i < values.size(); ++i)
        QVERIFY(values[i] >= values[i - 1]);
}

// A refused hand-over ends the transfer at once. One whose answer is lost is sent again while the
// device still answers the framed protocol; unanswered on every send, it ends the transfer too. No
// Kermit packet goes to a device that never took the hand-over.
void tst_KermitTransfer::refusedHandOverSendsNoKermit_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("refusal") << int(devsim::FaultKind::Refuse);
    QTest::newRow("no answer to any send") << int(devsim::FaultKind::Silence);
}

void tst_KermitTransfer::refusedHandOverSendsNoKermit()
{
    QFETCH(int, kind);

    const QString path = writeFile("refused.orvs", randomContent(4096));
    Bench bench;
    QVERIFY(bench.start());
    bench.device.addFault({static_cast<devsim::FaultKind>(kind), "EDTM", -1, "UNSUPCMD"});
    QVERIFY(!bench.protocol->kermitXfer(path.toUtf8()));
    const QByteArray sent = bench.transport->Sent();
    QVERIFY(sent.startsWith("EDTM"));
    QVERIFY(bench.device.files().empty());
    if (kind == int(devsim::FaultKind::Refuse)) {
        // Only the hand-over frame: type, length, one word, CRC.
        QCOMPARE(sent.size(), 16);
    } else {
        // Each send, with the heartbeats that found the device still answering between them.
        QCOMPARE(sent.count("EDTM"), 4);
    }
}

// The device lost the hand-over's answer and still answers the framed protocol: it did not take
// it, and the second send hands the link over; the file goes whole.
void tst_KermitTransfer::handOverWhoseAnswerIsLostIsSentAgain()
{
    const QByteArray content = randomContent(4096);
    const QString path = writeFile("resent.orvs", content);
    Bench bench;
    QVERIFY(bench.start());
    bench.device.addFault({devsim::FaultKind::Silence, "EDTM", 1});
    QVERIFY(bench.protocol->kermitXfer(path.toUtf8()));
    const std::vector<devsim::ReceivedFile> files = bench.filesWhenDone();
    QCOMPARE(files.size(), size_t(1));
    QVERIFY(files[0].complete);
    QCOMPARE(files[0].content.size(), size_t(content.size()));
}

void tst_KermitTransfer::pathTooLongIsRefused()
{
    Bench bench;
    QVERIFY(bench.start());
    const QByteArray path = "/" + QByteArray(1023, 'p');
    QVERIFY(!bench.protocol->kermitXfer(path));
    QVERIFY(bench.transport->Sent().isEmpty());
}

// The data packets of a Kermit send in the bytes the sender wrote: start-of-packet, length,
// sequence, then the type.
int dataPacketsIn(const QByteArray& sent)
{
    int count = 0;
    for (qsizetype i = 0; i + 3 < sent.size(); ++i) {
        if (sent[i] == '\x01' && sent[i + 3] == 'D')
            ++count;
    }
    return count;
}

void tst_KermitTransfer::quitFlagSendsUserQuit_data()
{
    QTest::addColumn<float>("quitAfter");
    QTest::addColumn<int>("maxDataPackets");
    QTest::newRow("after a fifth of the file") << 0.2f << 1000;
    // Within the first window: the flag is seen before the next packet goes out.
    QTest::newRow("after the first data packet") << 0.0f << 1;
}

void tst_KermitTransfer::quitFlagSendsUserQuit()
{
    QFETCH(float, quitAfter);
    QFETCH(int, maxDataPackets);
    const int size = 256 * 1024;
    const QString path = writeFile("quit.orvs", randomContent(size));
    Bench bench;
    QVERIFY(bench.start());
    bench.progress.onSet = [&bench, quitAfter](float fraction) {
        if (fraction > quitAfter)
            bench.window.quitting = true;
    };
    QVERIFY(!bench.protocol->kermitXfer(path.toUtf8()));
    const QByteArray sent = bench.transport->Sent();
    QVERIFY(sent.contains("User Quit"));
    QVERIFY(bench.progress.values.last() < 1.0f);
    QVERIFY2(dataPacketsIn(sent) <= maxDataPackets, qPrintable(QString::number(dataPacketsIn(sent))));
    // Progress comes per packet: the first step is at most one packet's worth of the file.
    const auto firstStep = std::find_if(bench.progress.values.begin(), bench.progress.values.end(),
                                        [](float value) { return value > 0.0f; });
    QVERIFY(firstStep != bench.progress.values.end());
    QVERIFY2(*firstStep <= float(kKermitMaxPacket) / float(size), qPrintable(QString::number(*firstStep)));
}

void tst_KermitTransfer::closedTransportFails()
{
    const QString path = writeFile("closed.orvs", randomContent(256 * 1024));
    Bench bench;
    QVERIFY(bench.start());
    bench.progress.onSet = [&bench](float fraction) {
        if (fraction > 0.2f)
            bench.transport->CloseSerialPort();
    };
    QVERIFY(!bench.protocol->kermitXfer(path.toUtf8()));
}

void tst_KermitTransfer::deviceVanishesMidTransfer()
{
    const QString path = writeFile("vanish.orvs", randomContent(256 * 1024));
    Bench bench;
    QVERIFY(bench.start());
    devsim::Fault hangUp;
    hangUp.kind = devsim::FaultKind::HangUpMidTransfer;
    hangUp.packets = 5;
    bench.device.addFault(hangUp);
    QVERIFY(!bench.protocol->kermitXfer(path.toUtf8()));
    QVERIFY(bench.progress.values.last() < 1.0f);
}

void tst_KermitTransfer::parentWithoutQuitFlag()
{
    const QString path = writeFile("plain-parent.orvs", randomContent(8192));
    QObject plainParent;
    Bench bench;
    QVERIFY(bench.start(&plainParent));
    QVERIFY(bench.protocol->kermitXfer(path.toUtf8()));
}

void tst_KermitTransfer::endAcknowledgementsLost_data()
{
    QTest::addColumn<QByteArray>("type"); // of the packet whose every acknowledgement is lost
    QTest::addColumn<bool>("taken");
    QTest::newRow("end of transmission") << QByteArray("B") << true;
    QTest::newRow("end of file") << QByteArray("Z") << false;
}

// Every acknowledgement of the end of transmission, or of the end of file, lost on the way back.
// Either way the device holds the file whole, but only an end of file it acknowledged tells the
// sender so: then the transfer is not called failed, and the verification judges the image.
void tst_KermitTransfer::endAcknowledgementsLost()
{
    QFETCH(QByteArray, type);
    QFETCH(bool, taken);

    const QByteArray content = randomContent(8192);
    const QString path = writeFile("ends-" + QString::fromLatin1(type) + ".orvs", content);
    Bench bench;
    devsim::Fault fault;
    fault.kind = devsim::FaultKind::DropKermitAcksOf;
    fault.tag = type.toStdString();
    bench.device.addFault(fault);
    QVERIFY(bench.start());
    QCOMPARE(bench.protocol->kermitXfer(path.toUtf8()), taken);

    const std::vector<devsim::ReceivedFile> files = bench.filesWhenDone();
    QCOMPARE(files.size(), size_t(1));
    QVERIFY(files[0].complete);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(files[0].content.data()), int(files[0].content.size())),
             content);
    QCOMPARE(bench.progress.values.last(), 1.0f);
}

QTEST_GUILESS_MAIN(tst_KermitTransfer)
#include "tst_KermitTransfer.moc"

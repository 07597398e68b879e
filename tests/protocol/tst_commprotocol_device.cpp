// The packet protocol over the real serial transport against the simulated device on a
// pseudo-terminal: every command type, and each fault the device can show.
#include "CCommProtocol.h"
#include "CProgressIF.h"
#include "MacSerialIF.h"
#include "SimulatedDevice.h"
#include "TestFrames.h"

#include <QElapsedTimer>
#include <QTest>

using namespace testframes;
using P = CCommProtocol;
using devsim::FaultKind;

namespace {

// How much slower than a quiet machine the bounds on real time allow a busy one to be.
constexpr int kSlowMachine = 3;

P::ePktType_t pktType(const QByteArray& chars)
{
    return P::ePktType_t(qFromLittleEndian<uint32_t>(chars.constData()));
}

QByteArray text(const char* chars)
{
    return QByteArray(chars, int(qstrlen(chars)) + 1);
}

const QByteArray kUntouched = "untouched";

// The product's transport, opened on the simulator's terminal instead of a registry entry.
class TerminalSerialIF : public MacSerialIF
{
public:
    explicit TerminalSerialIF(const std::string& path) { SetPortList({QString::fromStdString(path)}); }
};

class NoProgress : public CProgressIF
{
public:
    void SetProgress(float) override {}
    float GetProgress() override { return 0.0f; }
};

struct Link
{
    explicit Link(devsim::SimulatedDevice& device)
        : serial(device.slavePath())
    {}

    eResult_t request(const QByteArray& command, const QByteArray& payload, QByteArray& value,
                      uint32_t expectedId)
    {
        P::pkt record{P::ePktNVLD, 0, nullptr, 0};
        if (payload.isEmpty())
            protocol.buildPkt(record, pktType(command));
        else
            protocol.buildPkt(record, pktType(command), uint32_t(payload.size()),
                              reinterpret_cast<const uint8_t*>(payload.constData()));
        return protocol.exchange(record, value, expectedId);
    }

    TerminalSerialIF serial;
    NoProgress progress;
    CCommProtocol protocol{serial, progress, nullptr};
};

devsim::DeviceOptions pelmora()
{
    devsim::DeviceOptions options;
    options.model = devsim::ModelTable::find("PELMORA");
    options.identity.serial = "SN12345";
    return options;
}

} // namespace

class TestCommProtocolDevice : public QObject
{
    Q_OBJECT

private slots:
    void everyCommand_data();
    void everyCommand();
    void faults_data();
    void faults();
    void vanishedDevice();
    void lateAnswerIsNotTakenForTheNextRequest_data();
    void lateAnswerIsNotTakenForTheNextRequest();
};

void TestCommProtocolDevice::everyCommand_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<uint>("expectedId");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("value");

    const uint any = kAnyParamID;
    const int ok = eResultOK;
    QTest::newRow("HWDY") << QByteArray("HWDY") << be32(2) << any << ok << QByteArray("2");
    QTest::newRow("YUHU") << QByteArray("YUHU") << QByteArray() << any << ok << kUntouched;
    QTest::newRow("HURU") << QByteArray("HURU") << QByteArray() << any << ok << QByteArray("PELMORA");
    QTest::newRow("PGID text") << QByteArray("PGID") << be32(0x108) << 0x108u << ok << text("PELMORA");
    QTest::newRow("PGID no such parameter")
        << QByteArray("PGID") << be32(0x7ffe) << 0x7ffeu << int(eResultGetSetCmdNoSuchParamID) << kUntouched;
    QTest::newRow("PSID text") << QByteArray("PSID") << be32(0x108) + text("Studio A") << 0x108u << ok
                               << text("Studio A");
    QTest::newRow("PSID integer") << QByteArray("PSID") << words({0x20e, 1}) << 0x20eu << ok
                                  << QByteArray("1");
    QTest::newRow("PGNM integer") << QByteArray("PGNM") << text("eParamID_PCB_Revision") << any << ok
                                  << QByteArray("3");
    QTest::newRow("PSNM integer") << QByteArray("PSNM") << text("eParamID_Authentication") + be32(1) << any
                                  << ok << QByteArray("1");
    QTest::newRow("PSNM text") << QByteArray("PSNM") << text("eParamID_SystemPassword") + text("abcdefgh")
                               << any << ok << text("abcdefgh");
    QTest::newRow("PG32") << QByteArray("PG32") << be32(0x20e) << 0x20eu << ok << QByteArray("0");
    QTest::newRow("PS32") << QByteArray("PS32") << words({0x206, 3}) << 0x206u << ok << QByteArray("3");
    QTest::newRow("PGST") << QByteArray("PGST") << be32(0x204) << 0x204u << ok << QByteArray("1.0.2");
    QTest::newRow("PSST") << QByteArray("PSST") << be32(0x20d) + "/tmp/x.orvs" << 0x20du << ok
                          << QByteArray("/tmp/x.orvs");
    QTest::newRow("EDTM") << QByteArray("EDTM") << be32(0) << any << ok << QByteArray("0");
}

void TestCommProtocolDevice::everyCommand()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, payload);
    QFETCH(uint, expectedId);
    QFETCH(int, result);
    QFETCH(QByteArray, value);

    devsim::SimulatedDevice device(pelmora());
    QVERIFY(device.start());
    Link link(device);
    QVERIFY(link.serial.OpenSerialPort(0));
    QByteArray received = kUntouched;
    QCOMPARE(int(link.request(command, payload, received, expectedId)), result);
    QCOMPARE(received, value);
    QCOMPARE(device.commands().back(), command.toStdString());
}

void TestCommProtocolDevice::faults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<int>("result");

    const int pgidOk = eResultOK;
    QTest::newRow("garbage before the answer")
        << int(FaultKind::Garbage) << QByteArray("PGID") << QByteArray() << pgidOk;
    QTest::newRow("bad CRC") << int(FaultKind::BadCrc) << QByteArray("PGID") << QByteArray()
                             << int(eResultInvalidChecksum);
    QTest::newRow("TIMEDOUT") << int(FaultKind::Refuse) << QByteArray("PGID") << QByteArray("TIMEDOUT")
                              << int(eResultTimeout);
    QTest::newRow("PYLLLONG") << int(FaultKind::Refuse) << QByteArray("PGID") << QByteArray("PYLLLONG")
                              << int(eResultPayloadTooLong);
    QTest::newRow("PYLLSHRT") << int(FaultKind::Refuse) << QByteArray("PGID") << QByteArray("PYLLSHRT")
                              << int(eResultPayloadTooShort);
    QTest::newRow("INVLDCRC") << int(FaultKind::Refuse) << QByteArray("PGID") << QByteArray("INVLDCRC")
                              << int(eResultInvalidChecksum);
    QTest::newRow("UNSUPCMD") << int(FaultKind::Refuse) << QByteArray("PGID") << QByteArray("UNSUPCMD")
                              << int(eResultUnsupportedCmd);
    QTest::newRow("other tag") << int(FaultKind::Refuse) << QByteArray("PGID") << QByteArray("NOTATAG!")
                               << int(eResultUnknownError);
    QTest::newRow("wrong echo by ID")
        << int(FaultKind::WrongEchoId) << QByteArray("PGID") << QByteArray() << int(eResultUnknownError);
    QTest::newRow("wrong echo by name")
        << int(FaultKind::WrongEchoId) << QByteArray("PGNM") << QByteArray() << pgidOk;
    QTest::newRow("wrong echo of a typed string")
        << int(FaultKind::WrongEchoId) << QByteArray("PGST") << QByteArray() << int(eResultUnknownError);
    QTest::newRow("wrong value type") << int(FaultKind::WrongValueType) << QByteArray("PGID") << QByteArray()
                                      << int(eResultGetSetCmdInvalidTypeRecvd);
    QTest::newRow("slow answer") << int(FaultKind::Slow) << QByteArray("PGID") << QByteArray() << pgidOk;
    QTest::newRow("late answer") << int(FaultKind::Delay) << QByteArray("PGID") << QByteArray() << pgidOk;
    QTest::newRow("hang-up mid frame")
        << int(FaultKind::HangUpMidFrame) << QByteArray("PGID") << QByteArray() << int(eResultTimeout);
}

void TestCommProtocolDevice::faults()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, tag);
    QFETCH(int, result);

    devsim::SimulatedDevice device(pelmora());
    QVERIFY(device.start());
    devsim::Fault fault;
    fault.kind = FaultKind(kind);
    fault.command = command.toStdString();
    fault.tag = tag.toStdString();
    fault.bytes = {0x00, 0xff, 'P', 'I', 'D'};
    fault.ms = kind == int(FaultKind::Delay) ? 300 : 2;
    device.addFault(fault);

    Link link(device);
    QVERIFY(link.serial.OpenSerialPort(0));
    QByteArray payload = be32(0x108);
    uint32_t expectedId = 0x108;
    if (command == "PGNM") {
        payload = text("eParamID_PCB_Revision");
        expectedId = kAnyParamID;
    } else if (command == "PGST") {
        payload = be32(0x204);
        expectedId = 0x204;
    }
    QByteArray value = kUntouched;
    QCOMPARE(int(link.request(command, payload, value, expectedId)), result);
    if (result != eResultOK)
        QCOMPARE(value, kUntouched);
    else
        QVERIFY(value != kUntouched);
}

void TestCommProtocolDevice::vanishedDevice()
{
    devsim::SimulatedDevice device(pelmora());
    QVERIFY(device.start());
    Link link(device);
    QVERIFY(link.serial.OpenSerialPort(0));
    device.hangUp();

    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("device unplug detected, aborting with eNakDisconnected$"));
    QByteArray value = kUntouched;
    QCOMPARE(link.request("HWDY", be32(2), value, kAnyParamID), eResultDisconnected);
    QCOMPARE(value, kUntouched);
}

void TestCommProtocolDevice::lateAnswerIsNotTakenForTheNextRequest_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("heartbeatFault");  // what the device does to heartbeats; -1 nothing
    QTest::addColumn<int>("heartbeatFaults"); // for how many heartbeats; -1 for ever
    QTest::addColumn<int>("nameBytes");       // length of the name in the request that times out; 0 by number
    QTest::addColumn<int>("minTimeouts");     // requests by name that time out before one succeeds
    QTest::addColumn<int>("maxTimeouts");
    QTest::addColumn<int>("withinMs"); // the success comes within this time; 0 unchecked
    QTest::addColumn<int>("rounds");   // times the read by number is answered late

    // The device answers late: the name read by number while the revision is asked for by name.
    const int late = int(FaultKind::Delay);
    const int none = -1;
    QTest::newRow("late answer at 2.5 s") << late << 2500 << none << 0 << 0 << 0 << 0 << 4000 << 2;
    QTest::newRow("late answer at 3.5 s") << late << 3500 << none << 0 << 0 << 0 << 0 << 5000 << 2;
    // Later than the heartbeat's wait: the next request times out unsent.
    QTest::newRow("late answer at 6 s") << late << 6000 << none << 0 << 0 << 1 << 1 << 0 << 2;
    // The device stops reading after the identity answer: the name request waits on the line,
    // unread, and is answered once the device reads again.
    QTest::newRow("far end stops reading for 3.5 s")
        << int(FaultKind::StopReading) << 3500 << none << 0 << 0 << 0 << 0 << 5000 << 1;
    // A request too long for the line to take while the device does not read: the rest of it goes
    // out once the device reads again, and nothing after it is swallowed as its payload.
    QTest::newRow("far end stops reading, 16 KiB request")
        << int(FaultKind::StopReading) << 3500 << none << 0 << 16000 << 0 << 6 << 5000 << 1;
    // Heartbeats that come back damaged, refused or not at all, with a late answer at 3.5 s: one
    // ambiguous heartbeat leaves no lasting mark, the second late answer is not returned either.
    QTest::newRow("damaged heartbeat answer")
        << late << 3500 << int(FaultKind::BadCrc) << 1 << 0 << 0 << 1 << 0 << 2;
    QTest::newRow("half frame before the heartbeat answer")
        << late << 3500 << int(FaultKind::Garbage) << 1 << 0 << 0 << 1 << 0 << 2;
    QTest::newRow("heartbeats refused")
        << late << 3500 << int(FaultKind::Refuse) << -1 << 0 << 0 << 0 << 0 << 2;
    // A device that ignores heartbeats: once it is known as such, every resync is a trial request
    // read until its own answer, so a later late answer is dropped as well.
    QTest::newRow("heartbeats ignored")
        << late << 3500 << int(FaultKind::Silence) << -1 << 0 << 0 << 4 << 0 << 2;
    // Not given up for it: after a failed heartbeat resync the link sends a trial request.
    QTest::newRow("heartbeats ignored, answer lost")
        << int(FaultKind::Silence) << 0 << int(FaultKind::Silence) << -1 << 0 << 0 << 4 << 0 << 1;
}

// The answer to a read that timed out comes while the next request is on its way: a request by
// name accepts any echoed ID, so only the heartbeat before it keeps the late name from passing
// for the revision asked for. Whatever the heartbeats meet, the late name is never returned:
// requests fail as timed out until one gets its own answer.
void TestCommProtocolDevice::lateAnswerIsNotTakenForTheNextRequest()
{
    QFETCH(int, kind);
    QFETCH(int, ms);
    QFETCH(int, heartbeatFault);
    QFETCH(int, heartbeatFaults);
    QFETCH(int, nameBytes);
    QFETCH(int, minTimeouts);
    QFETCH(int, maxTimeouts);
    QFETCH(int, withinMs);
    QFETCH(int, rounds);

    devsim::SimulatedDevice device(pelmora());
    QVERIFY(device.start());
    devsim::Fault fault;
    fault.kind = FaultKind(kind);
    fault.command = kind == int(FaultKind::StopReading) ? "HURU" : "PGID";
    fault.ms = ms;
    fault.count = rounds;
    // The name read only: the link's trial requests are by number too.
    fault.param = fault.command == "PGID" ? 0x108 : 0;
    device.addFault(fault);
    if (heartbeatFault >= 0) {
        devsim::Fault heartbeat;
        heartbeat.kind = FaultKind(heartbeatFault);
        heartbeat.command = "YUHU";
        heartbeat.count = heartbeatFaults;
        heartbeat.tag = "UNSUPCMD";
        // Half of a late name's frame, which takes the heartbeat's answer for the rest of it.
        const QByteArray half = QByteArray("PIDC") + be32(20) + QByteArray(10, 'x');
        heartbeat.bytes.assign(half.begin(), half.end());
        device.addFault(heartbeat);
    }
    Link link(device);
    QVERIFY(link.serial.OpenSerialPort(0));

    QByteArray value = kUntouched;
    if (kind == int(FaultKind::StopReading))
        QCOMPARE(link.request("HURU", {}, value, kAnyParamID), eResultOK);
    const QByteArray revision = text("eParamID_PCB_Revision");
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        if (nameBytes > 0)
            QCOMPARE(link.request("PGNM", QByteArray(nameBytes, 'N'), value, kAnyParamID), eResultTimeout);
        else
            QCOMPARE(link.request("PGID", be32(0x108), value, 0x108), eResultTimeout);
        int timeouts = 0;
        eResult_t result = eResultTimeout;
        for (; timeouts <= maxTimeouts; ++timeouts) {
            value = kUntouched;
            result = link.request("PGNM", revision, value, kAnyParamID);
            if (result != eResultTimeout)
                break;
            QCOMPARE(value, kUntouched);
        }
        QCOMPARE(enumToString(result), enumToString(eResultOK));
        QCOMPARE(value, QByteArray("3"));
        QVERIFY2(timeouts >= minTimeouts, QByteArray::number(timeouts).constData());
        // The link keeps no clock of its own to measure on: the bound is loose enough for a machine
        // several times slower, and still far short of what waiting out the whole line would take.
        if (withinMs > 0)
            QVERIFY2(clock.elapsed() < kSlowMachine * withinMs,
                     QByteArray::number(clock.elapsed()).constData());
        // Whatever is still on its way (a late answer, heartbeat answers) comes before the next round.
        if (round + 1 < rounds)
            QVERIFY(device.waitUntilIdle(60000));
    }
}

QTEST_GUILESS_MAIN(TestCommProtocolDevice)
#include "tst_commprotocol_device.moc"

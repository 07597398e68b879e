// The packet protocol against a scripted transport: frames on the wire, the reader's
// resynchronisation, limits and time-outs, and the decoding of every answer.
#include "CCommProtocol.h"
#include "InOrderDevice.h"
#include "ScriptedProtocol.h"
#include "ScriptedSerialIF.h"
#include "TestFrames.h"
#include "stderr_capture.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

using namespace testframes;
using P = CCommProtocol;

namespace {

P::ePktType_t pktType(const QByteArray& chars)
{
    return P::ePktType_t(qFromLittleEndian<uint32_t>(chars.constData()));
}

QByteArray hexBytes(const char* spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

const QByteArray kUntouched = "untouched";

struct Rig
{
    ScriptedSerialIF serial;
    ScriptedProtocol protocol{serial};

    eResult_t receive(const QByteArray& sent, QByteArray& value, uint32_t expectedId = kAnyParamID)
    {
        return protocol.recvPkt(pktType(sent), value, expectedId);
    }

    // One request through the protocol's exchange, by name, or by number when paramId is given.
    eResult_t request(const QByteArray& command, QByteArray& value, uint32_t paramId = kAnyParamID)
    {
        P::pkt record{P::ePktNVLD, 0, nullptr, 0};
        if (paramId == kAnyParamID) {
            const QByteArray name("eParamID_PCB_Revision", 22);
            protocol.buildPkt(record, pktType(command), uint32_t(name.size()),
                              reinterpret_cast<const uint8_t*>(name.constData()));
        } else {
            protocol.buildPkt(record, pktType(command), paramId);
        }
        return protocol.exchange(record, value, paramId);
    }
};

QByteArray idAnswer(uint32_t paramId, const QByteArray& text)
{
    return frame("PIDC", words({paramId, 0, 1}) + text);
}

// The answer to a trial request: no such parameter, its ID echoed.
QByteArray trialAnswer(uint32_t trialId)
{
    return frame("PIDC", words({trialId, 1, 1}));
}

// The frames a request leaves on the wire, by type in order.
QList<QByteArray> typesWritten(const QByteArray& wire)
{
    QList<QByteArray> types;
    for (qsizetype at = 0; at + 8 <= wire.size();) {
        const QByteArray type = wire.mid(at, 4);
        types << type;
        const bool hasLength = type == "PGID" || type == "PGNM" || type == "HWDY";
        at += hasLength ? 12 + qFromBigEndian<uint32_t>(wire.constData() + at + 4) : 8;
    }
    return types;
}

} // namespace

class TestCommProtocol : public QObject
{
    Q_OBJECT

private slots:
    void framesOnTheWire_data();
    void framesOnTheWire();
    void staleInputIsFlushedBeforeTheRequest();
    void resynchronisesOnStrayBytes_data();
    void resynchronisesOnStrayBytes();
    void refusesLengthsOutsideTheTypeLimits_data();
    void refusesLengthsOutsideTheTypeLimits();
    void acceptsLengthsAtTheTypeLimits_data();
    void acceptsLengthsAtTheTypeLimits();
    void refusalTags_data();
    void refusalTags();
    void decodesAnswers_data();
    void decodesAnswers();
    void headerHuntTimesOut_data();
    void headerHuntTimesOut();
    void laterPhasesTimeOut_data();
    void laterPhasesTimeOut();
    void eachPhaseHasItsOwnTimer();
    void vanishedDevice_data();
    void vanishedDevice();
    void resynchronisesAfterATimeout_data();
    void resynchronisesAfterATimeout();
    void heartbeatsAreCountedUntilAnswered();
    void phaseShiftLeavesOnlyAHeartbeatAnswerOwed_data();
    void phaseShiftLeavesOnlyAHeartbeatAnswerOwed();
    void refusalSendsTheResyncToATrial_data();
    void refusalSendsTheResyncToATrial();
    void deviceRefusingHeartbeatsGetsTrials();
    void deviceIgnoringHeartbeatsIsNotGivenUp();
    void deviceAnsweringInOrderAfterAStall_data();
    void deviceAnsweringInOrderAfterAStall();
    void lateRefusalNeverShiftsLaterReads_data();
    void lateRefusalNeverShiftsLaterReads();
    void callersRefusalAfterTwoHeartbeatsIsItsOwn();
    void damagedAnswerPutsTheLinkOutOfStep_data();
    void damagedAnswerPutsTheLinkOutOfStep();
    void resyncKeepsItsBound_data();
    void resyncKeepsItsBound();
    void frameCutShortIsFinishedFirst();
    void stopRequestSkipsTheResync();
    void readPktFillsTheRecord();
    void transportClaimingTooManyBytesIsClamped();
    void versionKeepsTheSmaller_data();
    void versionKeepsTheSmaller();
    void enumToStringNames_data();
    void enumToStringNames();
    void tablesAreFixed();
    void descriptorCheckTexts_data();
    void descriptorCheckTexts();
    void rawReadsAndWrites();
    void wallClock();
};

// ---- writing

void TestCommProtocol::framesOnTheWire_data()
{
    QTest::addColumn<int>("overload");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QList<uint>>("words");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QByteArray>("wire");

    const QByteArray name("eParamID_SysName\0", 17);
    QTest::newRow("HURU") << 1 << QByteArray("HURU") << QList<uint>{} << QByteArray() << 0u
                          << hexBytes("48 55 52 55 5f 02 29 66");
    QTest::newRow("YUHU") << 1 << QByteArray("YUHU") << QList<uint>{} << QByteArray() << 0u
                          << hexBytes("59 55 48 55 4d 5e 39 2e");
    QTest::newRow("PGID 0x108") << 2 << QByteArray("PGID") << QList<uint>{} << QByteArray() << 0x108u
                                << hexBytes("50 47 49 44 00 00 00 04 00 00 01 08 bb 4c f1 dd");
    QTest::newRow("PSID 0x20e = 1") << 3 << QByteArray("PSID") << QList<uint>{0x20e, 1} << QByteArray() << 0u
                                    << hexBytes(
                                           "50 53 49 44 00 00 00 08 00 00 02 0e 00 00 00 01 17 fa 73 12");
    QTest::newRow("no words") << 3 << QByteArray("PSID") << QList<uint>{} << QByteArray() << 0u
                              << frame("PSID");
    QTest::newRow("bytes") << 4 << QByteArray("PGNM") << QList<uint>{} << name << 0u << frame("PGNM", name);
    QTest::newRow("no bytes") << 4 << QByteArray("PGNM") << QList<uint>{} << QByteArray() << 0u
                              << frame("PGNM");
    QTest::newRow("bytes then value") << 5 << QByteArray("PSNM") << QList<uint>{} << name << 0x01020304u
                                      << frame("PSNM", name + be32(0x01020304));
    QTest::newRow("value then bytes") << 6 << QByteArray("PSID") << QList<uint>{} << QByteArray("abc\0", 4)
                                      << 0x108u << frame("PSID", be32(0x108) + QByteArray("abc\0", 4));
    QTest::newRow("words then bytes")
        << 7 << QByteArray("PSNM") << QList<uint>{1, 0xfffffffe} << QByteArray("xy") << 0u
        << frame("PSNM", words({1, 0xfffffffe}) + "xy");
    QTest::newRow("bytes only") << 7 << QByteArray("PSNM") << QList<uint>{} << QByteArray("n\0v\0", 4) << 0u
                                << frame("PSNM", QByteArray("n\0v\0", 4));
}

void TestCommProtocol::framesOnTheWire()
{
    QFETCH(int, overload);
    QFETCH(QByteArray, type);
    QFETCH(QList<uint>, words);
    QFETCH(QByteArray, bytes);
    QFETCH(uint, value);
    QFETCH(QByteArray, wire);

    Rig rig;
    P::pkt record{P::ePktNVLD, 0, nullptr, 0};
    const P::ePktType_t t = pktType(type);
    const auto* w = reinterpret_cast<const uint32_t*>(words.constData());
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData());
    const uint32_t wc = uint32_t(words.size());
    const uint32_t bc = uint32_t(bytes.size());
    switch (overload) {
    case 1:
        rig.protocol.buildPkt(record, t);
        break;
    case 2:
        rig.protocol.buildPkt(record, t, value);
        break;
    case 3:
        rig.protocol.buildPkt(record, t, wc, w);
        break;
    case 4:
        rig.protocol.buildPkt(record, t, bc, b);
        break;
    case 5:
        rig.protocol.buildPkt(record, t, bc, b, value);
        break;
    case 6:
        rig.protocol.buildPkt(record, t, value, bc, b);
        break;
    case 7:
        rig.protocol.buildPkt(record, t, wc, w, bc, b);
        break;
    }
    const uint32_t payloadLen = qFromBigEndian(record.length);
    QCOMPARE(payloadLen, uint32_t(wire.size() == 8 ? 0 : wire.size() - 12));
    QCOMPARE(record.payload == nullptr, payloadLen == 0);
    QCOMPARE(qFromBigEndian(record.crc32), qFromBigEndian<uint32_t>(wire.constData() + wire.size() - 4));

    rig.protocol.writePkt(record);
    QCOMPARE(rig.serial.written().toHex(' '), wire.toHex(' '));
    QCOMPARE(rig.serial.calls(), QStringList({"flush", "write"}));
    QCOMPARE(record.type, t);
    QCOMPARE(record.length, 0u);
    QVERIFY(record.payload == nullptr);
}

void TestCommProtocol::staleInputIsFlushedBeforeTheRequest()
{
    Rig rig;
    rig.serial.queueStale(frame("HIYA", be32(7)));
    rig.serial.queue(frame("HIYA", be32(1)));

    P::pkt record{P::ePktNVLD, 0, nullptr, 0};
    rig.protocol.buildPkt(record, P::ePktHWDY, P::_myMaxProtocolVersion);
    rig.protocol.writePkt(record);
    QByteArray value;
    QCOMPARE(rig.protocol.recvPkt(record.type, value, kAnyParamID), eResultOK);
    QCOMPARE(value, QByteArray("1"));
}

// ---- reading

void TestCommProtocol::resynchronisesOnStrayBytes_data()
{
    QTest::addColumn<QByteArray>("stray");
    QTest::addColumn<uint>("chunk");

    QTest::newRow("none") << QByteArray() << 0u;
    QTest::newRow("garbage") << QByteArray("\xff\x00junk\r\n", 8) << 0u;
    QTest::newRow("own first two characters") << QByteArray("HI") << 0u;
    QTest::newRow("own first three characters") << QByteArray("HIY") << 0u;
    QTest::newRow("repeated partial type") << QByteArray("HIHIHHI") << 0u;
    QTest::newRow("partial other types") << QByteArray("PSINACHWPG3") << 0u;
    QTest::newRow("placeholder characters") << QByteArray("NVL") << 0u;
    QTest::newRow("garbage, one byte per read") << QByteArray("zzHI") << 1u;
    QTest::newRow("garbage, three bytes per read") << QByteArray("zzHI") << 3u;
}

void TestCommProtocol::resynchronisesOnStrayBytes()
{
    QFETCH(QByteArray, stray);
    QFETCH(uint, chunk);

    Rig rig;
    rig.serial.setMaxChunk(chunk);
    rig.serial.queue(stray + frame("HIYA", be32(1)));
    QByteArray value;
    QCOMPARE(rig.receive("HWDY", value), eResultOK);
    QCOMPARE(value, QByteArray("1"));
    QVERIFY(rig.serial.scriptDone());
}

void TestCommProtocol::refusesLengthsOutsideTheTypeLimits_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<uint>("length");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("HIYA 5")
        << QByteArray("HWDY") << QByteArray("HIYA") << 5u << int(eResultPayloadTooLong)
        << QByteArray("Bad payload length of 0x5 bytes received.  Valid range 4 to 4 for type HIYA\n");
    QTest::newRow("HIYA 3")
        << QByteArray("HWDY") << QByteArray("HIYA") << 3u << int(eResultPayloadTooShort)
        << QByteArray("Bad payload length of 0x3 bytes received.  Valid range 4 to 4 for type HIYA\n");
    QTest::newRow("HIYA 0")
        << QByteArray("HWDY") << QByteArray("HIYA") << 0u << int(eResultPayloadTooShort)
        << QByteArray("Bad payload length of 0x0 bytes received.  Valid range 4 to 4 for type HIYA\n");
    QTest::newRow("NACK 9") << QByteArray("PGID") << QByteArray("NACK") << 9u << int(eResultPayloadTooLong)
                            << QByteArray("Valid range 8 to 8 for type NACK\n");
    QTest::newRow("NACK 7") << QByteArray("PGID") << QByteArray("NACK") << 7u << int(eResultPayloadTooShort)
                            << QByteArray("Valid range 8 to 8 for type NACK\n");
    QTest::newRow("IAMA 0") << QByteArray("HURU") << QByteArray("IAMA") << 0u << int(eResultPayloadTooShort)
                            << QByteArray("Valid range 1 to 16384 for type IAMA\n");
    QTest::newRow("IAMA 16385") << QByteArray("HURU") << QByteArray("IAMA") << 16385u
                                << int(eResultPayloadTooLong)
                                << QByteArray("Bad payload length of 0x4001 bytes received.");
    QTest::newRow("PSTC 7") << QByteArray("PGST") << QByteArray("PSTC") << 7u << int(eResultPayloadTooShort)
                            << QByteArray("Valid range 8 to 16392 for type PSTC\n");
    QTest::newRow("PSTC 16393") << QByteArray("PGST") << QByteArray("PSTC") << 16393u
                                << int(eResultPayloadTooLong)
                                << QByteArray("Valid range 8 to 16392 for type PSTC\n");
    QTest::newRow("PIDC 11") << QByteArray("PGID") << QByteArray("PIDC") << 11u << int(eResultPayloadTooShort)
                             << QByteArray("Valid range 12 to 16396 for type PIDC\n");
    QTest::newRow("PIDC 16397") << QByteArray("PGID") << QByteArray("PIDC") << 16397u
                                << int(eResultPayloadTooLong)
                                << QByteArray("Valid range 12 to 16396 for type PIDC\n");
    QTest::newRow("PIDC 4 GiB") << QByteArray("PGID") << QByteArray("PIDC") << 0xffffffffu
                                << int(eResultPayloadTooLong)
                                << QByteArray("Bad payload length of 0xffffffff bytes received.");
}

void TestCommProtocol::refusesLengthsOutsideTheTypeLimits()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answer);
    QFETCH(uint, length);
    QFETCH(int, result);
    QFETCH(QByteArray, line);

    Rig rig;
    // The reader must give up after the length field, whatever follows.
    rig.serial.queue(answer + be32(length) + QByteArray(64, 'x'));
    QByteArray value = kUntouched;
    StderrCapture err;
    QCOMPARE(int(rig.receive(sent, value)), result);
    const QByteArray written = err.take();
    QVERIFY2(written.contains(line), written.constData());
    QCOMPARE(value, kUntouched);
}

void TestCommProtocol::acceptsLengthsAtTheTypeLimits_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("value");

    const QByteArray text(16384, 'A');
    QTest::newRow("IAMA 1") << QByteArray("HURU") << frame("IAMA", "X") << QByteArray("X");
    QTest::newRow("IAMA 16384") << QByteArray("HURU") << frame("IAMA", text) << text;
    QTest::newRow("PSTC 8") << QByteArray("PGST") << frame("PSTC", words({0x42, 0})) << QByteArray("");
    QTest::newRow("PSTC 16392") << QByteArray("PGST") << frame("PSTC", words({0x42, 0}) + text) << text;
    QTest::newRow("PIDC 16396") << QByteArray("PGID") << frame("PIDC", words({0x42, 0, 1}) + text) << text;
}

void TestCommProtocol::acceptsLengthsAtTheTypeLimits()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, value);

    Rig rig;
    rig.serial.setMaxChunk(1000);
    rig.serial.queue(answer);
    QByteArray received;
    QCOMPARE(rig.receive(sent, received, 0x42), eResultOK);
    QCOMPARE(received, value);
}

void TestCommProtocol::refusalTags_data()
{
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<int>("result");

    QTest::newRow("TIMEDOUT") << QByteArray("TIMEDOUT") << int(eResultTimeout);
    QTest::newRow("PYLLLONG") << QByteArray("PYLLLONG") << int(eResultPayloadTooLong);
    QTest::newRow("PYLLSHRT") << QByteArray("PYLLSHRT") << int(eResultPayloadTooShort);
    QTest::newRow("INVLDCRC") << QByteArray("INVLDCRC") << int(eResultInvalidChecksum);
    QTest::newRow("UNSUPCMD") << QByteArray("UNSUPCMD") << int(eResultUnsupportedCmd);
    QTest::newRow("other tag") << QByteArray("ABCDEFGH") << int(eResultUnknownError);
    QTest::newRow("tag in lower case") << QByteArray("unsupcmd") << int(eResultUnknownError);
    QTest::newRow("binary tag") << QByteArray("\0\0\0\0\0\0\0\0", 8) << int(eResultUnknownError);
}

void TestCommProtocol::refusalTags()
{
    QFETCH(QByteArray, tag);
    QFETCH(int, result);

    // A refusal answers any command, including one that has no answer type of its own.
    for (const QByteArray sent : {"PGID", "HURU", "YUHU", "NACK"}) {
        Rig rig;
        rig.serial.queue(frame("NACK", tag));
        QByteArray value = kUntouched;
        QCOMPARE(int(rig.receive(sent, value, 0x108)), result);
        QCOMPARE(value, kUntouched);
    }
}

void TestCommProtocol::decodesAnswers_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<uint>("expectedId");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("value");

    const uint any = kAnyParamID;
    const int ok = eResultOK;
    const QByteArray none = kUntouched;
    auto pidc = [](std::initializer_list<uint32_t> head, const QByteArray& tail = {}) {
        return frame("PIDC", words(head) + tail);
    };

    QTest::newRow("HIYA 1") << QByteArray("HWDY") << any << frame("HIYA", be32(1)) << ok << QByteArray("1");
    QTest::newRow("HIYA unsigned") << QByteArray("HWDY") << any << frame("HIYA", be32(0xffffffff)) << ok
                                   << QByteArray("4294967295");
    QTest::newRow("heartbeat") << QByteArray("YUHU") << any << frame("2U2!") << ok << none;
    QTest::newRow("IAMA cut at NUL") << QByteArray("HURU") << any
                                     << frame("IAMA", QByteArray("TOLVI-1\0junk", 12)) << ok
                                     << QByteArray("TOLVI-1");
    QTest::newRow("IAMA without NUL")
        << QByteArray("HURU") << any << frame("IAMA", "TOLVI-2") << ok << QByteArray("TOLVI-2");
    QTest::newRow("DTMI") << QByteArray("EDTM") << any << frame("DTMI", be32(0)) << ok << QByteArray("0");

    QTest::newRow("PIDC integer") << QByteArray("PGID") << 0x108u << pidc({0x108, 0, 0, 0x12345678}) << ok
                                  << QByteArray("305419896");
    QTest::newRow("PIDC text keeps its NUL")
        << QByteArray("PGID") << 0x108u << pidc({0x108, 0, 1}, QByteArray("abc\0", 4)) << ok
        << QByteArray("abc\0", 4);
    QTest::newRow("PIDC empty text") << QByteArray("PGID") << 0x108u << pidc({0x108, 0, 1}) << ok
                                     << QByteArray("");
    QTest::newRow("PIDC wrong echo") << QByteArray("PGID") << 0x108u << pidc({0x201, 0, 0, 5})
                                     << int(eResultUnknownError) << none;
    QTest::newRow("PIDC any echo by name")
        << QByteArray("PGNM") << any << pidc({0x201, 0, 0, 5}) << ok << QByteArray("5");
    QTest::newRow("PIDC any echo, set by name")
        << QByteArray("PSNM") << any << pidc({0x201, 0, 1}, "v") << ok << QByteArray("v");
    QTest::newRow("PIDC echo of set by ID")
        << QByteArray("PSID") << 0x20eu << pidc({0x20e, 0, 0, 1}) << ok << QByteArray("1");
    QTest::newRow("PIDC no such parameter") << QByteArray("PGID") << 0x108u << pidc({0x108, 1, 0, 5})
                                            << int(eResultGetSetCmdNoSuchParamID) << none;
    QTest::newRow("PIDC wrong type") << QByteArray("PGID") << 0x108u << pidc({0x108, 2, 0, 5})
                                     << int(eResultGetSetCmdWrongType) << none;
    QTest::newRow("PIDC unknown status")
        << QByteArray("PGID") << 0x108u << pidc({0x108, 3, 0, 5}) << int(eResultUnknownError) << none;
    QTest::newRow("PIDC unknown value type") << QByteArray("PGID") << 0x108u << pidc({0x108, 0, 2, 5})
                                             << int(eResultGetSetCmdInvalidTypeRecvd) << none;
    QTest::newRow("PIDC integer without its value")
        << QByteArray("PGID") << 0x108u << pidc({0x108, 0, 0}) << int(eResultPayloadTooShort) << none;

    QTest::newRow("PSTC text") << QByteArray("PGST") << 0x42u << frame("PSTC", words({0x42, 0}) + "/tmp/up")
                               << ok << QByteArray("/tmp/up");
    QTest::newRow("PSTC wrong echo") << QByteArray("PGST") << 0x42u << frame("PSTC", words({0x43, 0}) + "x")
                                     << int(eResultUnknownError) << none;
    QTest::newRow("PSTC echo always checked")
        << QByteArray("PGST") << any << frame("PSTC", words({0x43, 0}) + "x") << int(eResultUnknownError)
        << none;
    QTest::newRow("PSTC no such parameter") << QByteArray("PSST") << 0x42u << frame("PSTC", words({0x42, 1}))
                                            << int(eResultGetSetCmdNoSuchParamID) << none;
    QTest::newRow("PSTC unknown status")
        << QByteArray("PGST") << 0x42u << frame("PSTC", words({0x42, 9}) + "x") << int(eResultUnknownError)
        << none;

    QTest::newRow("P32C value") << QByteArray("PG32") << 0x10u << frame("P32C", words({0x10, 0, 77})) << ok
                                << QByteArray("77");
    QTest::newRow("P32C echo of set")
        << QByteArray("PS32") << 0x10u << frame("P32C", words({0x10, 0, 1})) << ok << QByteArray("1");
    QTest::newRow("P32C wrong echo") << QByteArray("PG32") << 0x10u << frame("P32C", words({0x11, 0, 77}))
                                     << int(eResultUnknownError) << none;
    QTest::newRow("P32C wrong type") << QByteArray("PG32") << 0x10u << frame("P32C", words({0x10, 2, 77}))
                                     << int(eResultGetSetCmdWrongType) << none;
    QTest::newRow("P32C unknown status")
        << QByteArray("PG32") << 0x10u << frame("P32C", words({0x10, 0x100, 7})) << int(eResultUnknownError)
        << none;

    QTest::newRow("IAMA to PGID") << QByteArray("PGID") << 0x108u << frame("IAMA", "TOLVI")
                                  << int(eResultUnknownResponse) << none;
    QTest::newRow("PIDC to HWDY") << QByteArray("HWDY") << any << pidc({0, 0, 0, 1})
                                  << int(eResultUnknownResponse) << none;
    // A heartbeat answer belongs to a resync that ended at an earlier one: it is skipped.
    QTest::newRow("heartbeat to HURU")
        << QByteArray("HURU") << any << frame("2U2!") << int(eResultTimeout) << none;
    QTest::newRow("heartbeat, then the answer to HURU")
        << QByteArray("HURU") << any << frame("2U2!") + frame("IAMA", "PELMORA") << int(eResultOK)
        << QByteArray("PELMORA");
    QTest::newRow("answer to a type without pair")
        << QByteArray("HIYA") << any << frame("HIYA", be32(1)) << int(eResultUnknownResponse) << none;
    QTest::newRow("command as answer")
        << QByteArray("PGID") << 0x108u << frame("PGID", be32(0x108)) << int(eResultUnknownResponse) << none;
    QTest::newRow("bad CRC") << QByteArray("HWDY") << any << frameWithLength("HIYA", 4, be32(1), 1)
                             << int(eResultInvalidChecksum) << none;
    QTest::newRow("bad CRC without payload")
        << QByteArray("YUHU") << any << frameWithLength("2U2!", 0, {}, 0x100) << int(eResultInvalidChecksum)
        << none;
}

void TestCommProtocol::decodesAnswers()
{
    QFETCH(QByteArray, sent);
    QFETCH(uint, expectedId);
    QFETCH(QByteArray, answer);
    QFETCH(int, result);
    QFETCH(QByteArray, value);

    Rig rig;
    rig.serial.queue(answer);
    QByteArray received = kUntouched;
    QCOMPARE(int(rig.receive(sent, received, expectedId)), result);
    QCOMPARE(received, value);
    QVERIFY(rig.serial.scriptDone());
}

// ---- time-outs and a vanished device

void TestCommProtocol::headerHuntTimesOut_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qint64>("readCostMs");

    QTest::newRow("silence") << QByteArray() << qint64(0);
    QTest::newRow("endless garbage") << QByteArray(5000, 'z') << qint64(1);
    QTest::newRow("garbage then silence") << QByteArray("HIHIY") << qint64(0);
}

void TestCommProtocol::headerHuntTimesOut()
{
    QFETCH(QByteArray, input);
    QFETCH(qint64, readCostMs);

    Rig rig;
    rig.serial.setReadCostMs(readCostMs);
    rig.serial.queue(input);
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("^readPkt \\d+ Failed to find header after  \\d+ msec, "
                                            "returning with eNakTimedOut$"));
    QByteArray value = kUntouched;
    QCOMPARE(rig.receive("HWDY", value), eResultTimeout);
    QCOMPARE(value, kUntouched);
    // The limit is tested before each read, so one more read may run past it.
    QVERIFY(rig.serial.nowMs() > 2000);
    QVERIFY(rig.serial.nowMs() <= 2000 + ScriptedSerialIF::kReadTimeoutMs);
}

void TestCommProtocol::laterPhasesTimeOut_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<uint>("chunk");
    QTest::addColumn<qint64>("readCostMs");
    QTest::addColumn<QByteArray>("line");

    const QByteArray hiya = frame("HIYA", be32(1));
    QTest::newRow("no length")
        << QByteArray("HIYA") << 0u << qint64(0)
        << QByteArray("Timed out reading payload length.  Wanted 4 bytes, only got 0 after 700 "
                      "msec.\n");
    QTest::newRow("half a length") << hiya.left(6) << 0u << qint64(0)
                                   << QByteArray("Wanted 4 bytes, only got 2 after 700 msec.\n");
    QTest::newRow("length trickling in")
        << hiya.left(8) << 1u << qint64(100) << QByteArray("Wanted 4 bytes, only got 3 after 300 msec.\n");
    QTest::newRow("no payload")
        << hiya.left(8) << 0u << qint64(0)
        << QByteArray("Timed out reading payload after 1400 msec for pkt type HIYA.  Only 0 of 4 "
                      "bytes received.\n");
    QTest::newRow("part of the payload") << hiya.left(11) << 0u << qint64(0)
                                         << QByteArray("for pkt type HIYA.  Only 3 of 4 bytes received.\n");
    QTest::newRow("payload trickling in")
        << frame("PSTC", words({1, 0}) + QByteArray(2000, 't')) << 8u << qint64(10)
        << QByteArray("Timed out reading payload after 1260 msec for pkt type PSTC.  "
                      "Only 1008 of 2008 bytes received.\n");
    QTest::newRow("no CRC without payload")
        << QByteArray("2U2!") << 0u << qint64(0)
        << QByteArray(" Timed out reading CRC32 after 700 msec for pkt type 2U2!. "
                      "Only 0 of 4 bytes received.\n");
    QTest::newRow("part of the CRC") << hiya.left(14) << 0u << qint64(0)
                                     << QByteArray("for pkt type HIYA. Only 2 of 4 bytes received.\n");
}

void TestCommProtocol::laterPhasesTimeOut()
{
    QFETCH(QByteArray, input);
    QFETCH(uint, chunk);
    QFETCH(qint64, readCostMs);
    QFETCH(QByteArray, line);

    Rig rig;
    rig.serial.setMaxChunk(chunk);
    rig.serial.setReadCostMs(readCostMs);
    rig.serial.queue(input);

    StderrCapture err;
    QByteArray value = kUntouched;
    const QByteArray sent = input.startsWith("2U2!") ? "YUHU" : input.startsWith("PSTC") ? "PGST" : "HWDY";
    QCOMPARE(rig.receive(sent, value, 1), eResultTimeout);
    const QByteArray written = err.take();
    QVERIFY2(written.contains(line), written.constData());
    QCOMPARE(value, kUntouched);
}

void TestCommProtocol::eachPhaseHasItsOwnTimer()
{
    Rig rig;
    // 1400 ms of the hunt's 2000 pass before the header; the later phases still get their full time.
    rig.serial.queueSilence(2);
    rig.serial.queue("HIYA");
    rig.serial.queue(frame("HIYA", be32(1)).mid(4));
    QByteArray value;
    QCOMPARE(rig.receive("HWDY", value), eResultOK);
    QCOMPARE(value, QByteArray("1"));
    QCOMPARE(rig.serial.nowMs(), 2 * ScriptedSerialIF::kReadTimeoutMs);
}

void TestCommProtocol::vanishedDevice_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("result");

    QTest::newRow("at once") << QByteArray() << int(eResultDisconnected);
    QTest::newRow("after stray bytes") << QByteArray("xyHI") << int(eResultDisconnected);
    // Only the header hunt looks at the error number; later a vanished device is a time-out.
    QTest::newRow("after the header") << QByteArray("HIYA") << int(eResultTimeout);
    QTest::newRow("mid payload") << frame("HIYA", be32(1)).left(9) << int(eResultTimeout);
}

void TestCommProtocol::vanishedDevice()
{
    QFETCH(QByteArray, before);
    QFETCH(int, result);

    Rig rig;
    rig.serial.queue(before);
    rig.serial.queueVanish();
    if (result == eResultDisconnected)
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression("^readPkt \\d+ device unplug detected, aborting with "
                                                "eNakDisconnected$"));
    QByteArray value = kUntouched;
    QCOMPARE(int(rig.receive("HWDY", value)), result);
    QCOMPARE(value, kUntouched);
    if (result == eResultDisconnected)
        QCOMPARE(rig.serial.nowMs(), ScriptedSerialIF::kReadTimeoutMs);
}

// ---- keeping in step after a time-out

void TestCommProtocol::resynchronisesAfterATimeout_data()
{
    // What the device sends once the heartbeat is out, before the request's answer: bytes, and an
    // empty entry for each read that brings nothing.
    QTest::addColumn<QList<QByteArray>>("script");
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<QByteArray>>("written");

    const QByteArray lateName = idAnswer(0x108, "PELMORA");
    const QByteArray heartbeatAnswer = frame("2U2!");
    const QByteArray damagedHeartbeatAnswer = frameWithLength("2U2!", 0, {}, 1);
    const QByteArray refused = frame("NACK", "UNSUPCMD");
    const QByteArray trial = trialAnswer(CLinkResync::kTrialIDFirst);
    const QByteArray quiet;
    const QList<QByteArray> resynced{"YUHU", "PGNM"};
    const QList<QByteArray> resyncedAtSecond{"YUHU", "YUHU", "PGNM"};
    const QList<QByteArray> byTrial{"YUHU", "PGID", "PGNM"};
    const int ok = eResultOK;
    const int timeout = eResultTimeout;
    using Script = QList<QByteArray>;
    QTest::newRow("heartbeat answered at once") << Script{heartbeatAnswer} << ok << resynced;
    QTest::newRow("late answer dropped") << Script{lateName + heartbeatAnswer} << ok << resynced;
    QTest::newRow("damaged late answer dropped")
        << Script{frameWithLength("PIDC", 19, words({0x108, 0, 1}) + "PELMORA", 1) + heartbeatAnswer} << ok
        << resynced;
    // A refusal names no request: the heartbeat's, or the late refusal of the lost request. The
    // same resync goes on to a trial, whose own answer proves the step.
    QTest::newRow("stray bytes and a refusal: the trial proves the step")
        << Script{QByteArray("zz") + frame("NACK", "TIMEDOUT") + heartbeatAnswer + trial} << ok << byTrial;
    QTest::newRow("heartbeat refused, nothing after it: the trial proves the step")
        << Script{refused, quiet, trial} << ok << byTrial;
    QTest::newRow("refusal followed by more: the trial proves the step")
        << Script{refused + lateName + heartbeatAnswer + trial} << ok << byTrial;
    // Bytes without a heartbeat answer are no sign of a quiet line: another heartbeat goes out.
    QTest::newRow("both heartbeats answered after noise")
        << Script{"zz", quiet, quiet, quiet, lateName + heartbeatAnswer + heartbeatAnswer} << ok
        << resyncedAtSecond;
    // One heartbeat answer never comes whole: the count of answers owed cannot be met, so the answer
    // to the other proves nothing. The budget is spent; the next resync is a trial.
    QTest::newRow("damaged heartbeat answer, late answer after the quiet")
        << Script{damagedHeartbeatAnswer,     quiet, quiet, quiet,
                  lateName + heartbeatAnswer, quiet, quiet, quiet}
        << timeout << QList<QByteArray>{"YUHU", "YUHU"};
    QTest::newRow("half frame swallowing the heartbeat answer")
        << Script{lateName.left(18) + heartbeatAnswer, quiet, quiet, quiet, quiet, quiet,
                  lateName + heartbeatAnswer,          quiet}
        << timeout << QList<QByteArray>{"YUHU", "YUHU"};
    QTest::newRow("heartbeat ignored by a device that talks")
        << Script{lateName, quiet, quiet, quiet} << timeout << QList<QByteArray>{"YUHU", "YUHU"};
    // A silent line is a device not answering: the request is not sent.
    QTest::newRow("silent line") << Script{quiet, quiet, quiet} << timeout << QList<QByteArray>{"YUHU"};
}

// A request whose answer did not come puts the link out of step: before the next one a heartbeat
// goes out, and every frame up to its answer is a late answer. Nothing queued for the device is
// ever discarded.
void TestCommProtocol::resynchronisesAfterATimeout()
{
    QFETCH(QList<QByteArray>, script);
    QFETCH(int, result);
    QFETCH(QList<QByteArray>, written);

    Rig rig;
    QByteArray value = kUntouched;
    QCOMPARE(rig.request("PGID", value, 0x108), eResultTimeout);
    QVERIFY(!rig.protocol.inStep());
    QCOMPARE(rig.serial.calls(), QStringList({"flush", "write"}));

    for (const QByteArray& step : script) {
        if (step.isEmpty())
            rig.serial.queueSilence();
        else
            rig.serial.queue(step);
    }
    if (result == eResultOK)
        rig.serial.queue(idAnswer(0x201, "3"));
    rig.serial.clearRecord();
    const qint64 start = rig.serial.nowMs();
    QCOMPARE(int(rig.request("PGNM", value)), result);
    QCOMPARE(typesWritten(rig.serial.written()), written);
    QVERIFY(!rig.serial.calls().contains("flush output"));
    if (result == eResultOK) {
        QCOMPARE(value, QByteArray("3"));
        // The heartbeat goes out without discarding the input: answers to it may be there already.
        QCOMPARE(rig.serial.calls().mid(0, 2),
                 QStringList({"write", written.size() > 2 ? "write" : "flush"}));
        QVERIFY(rig.protocol.inStep());
    } else {
        QCOMPARE(value, kUntouched);
        QVERIFY(!rig.serial.calls().contains("flush"));
        QVERIFY(!rig.protocol.inStep());
        QVERIFY(rig.serial.nowMs() - start <= P::kResyncMs + ScriptedSerialIF::kReadTimeoutMs);
    }
    QVERIFY(rig.serial.scriptDone());
}

void TestCommProtocol::phaseShiftLeavesOnlyAHeartbeatAnswerOwed_data()
{
    // What the device sends after the resync's heartbeat is answered: an empty entry for each read
    // that brings nothing.
    QTest::addColumn<QList<QByteArray>>("script");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("shift");
    QTest::addColumn<QList<QByteArray>>("written");

    const QByteArray heartbeatAnswer = frame("2U2!");
    const QByteArray quiet;
    const QByteArray answer = idAnswer(0x201, "3");
    const QList<QByteArray> shifted{"YUHU", "YUHU", "PGNM"};
    const int ok = eResultOK;
    using Script = QList<QByteArray>;
    using Shift = CLinkResync::Shift;
    QTest::newRow("shift's heartbeat answered")
        << Script{heartbeatAnswer, heartbeatAnswer, answer} << ok << int(Shift::Answered) << shifted;
    QTest::newRow("shift's heartbeat lost")
        << Script{heartbeatAnswer, quiet, quiet, quiet, answer} << ok << int(Shift::Lost) << shifted;
    // The by-name read takes any echo: the late heartbeat answer is told from its own by type.
    QTest::newRow("shift's heartbeat answered late, ahead of the read")
        << Script{heartbeatAnswer, quiet, quiet, quiet, heartbeatAnswer + answer} << ok << int(Shift::Lost)
        << shifted;
    // A refusal may be a late request's: the link stays out of step and the read is not sent.
    QTest::newRow("shift's heartbeat refused")
        << Script{heartbeatAnswer, frame("NACK", "UNSUPCMD")} << int(eResultTimeout) << int(Shift::None)
        << QList<QByteArray>{"YUHU", "YUHU"};
}

// A resync asked for the phase shift sends one heartbeat more once in step. When its answer is
// lost the read goes out with that answer owed, without the input flush, and takes only its own
// answer; a frame that is not the heartbeat's answer leaves the link out of step.
void TestCommProtocol::phaseShiftLeavesOnlyAHeartbeatAnswerOwed()
{
    QFETCH(QList<QByteArray>, script);
    QFETCH(int, result);
    QFETCH(int, shift);
    QFETCH(QList<QByteArray>, written);

    Rig rig;
    QByteArray value = kUntouched;
    QCOMPARE(rig.request("PGID", value, 0x108), eResultTimeout);
    for (const QByteArray& step : script) {
        if (step.isEmpty())
            rig.serial.queueSilence();
        else
            rig.serial.queue(step);
    }
    rig.serial.clearRecord();
    rig.protocol.shiftNextResync(true);
    QCOMPARE(int(rig.request("PGNM", value)), result);
    QCOMPARE(typesWritten(rig.serial.written()), written);
    QCOMPARE(int(rig.protocol.lastResyncShift()), shift);
    QCOMPARE(rig.protocol.inStep(), result == eResultOK);
    if (result == eResultOK) {
        QCOMPARE(value, QByteArray("3"));
        QCOMPARE(rig.serial.calls().contains("flush"), shift != int(CLinkResync::Shift::Lost));
    } else {
        QCOMPARE(value, kUntouched);
    }
    QVERIFY(rig.serial.scriptDone());
    if (result != eResultOK)
        return;
    // The read's answer proved the heartbeat's past: the next request flushes the input as usual,
    // and the shift was for one resync only.
    rig.serial.clearRecord();
    rig.serial.queue(idAnswer(0x201, "4"));
    QCOMPARE(rig.request("PGNM", value), eResultOK);
    QCOMPARE(value, QByteArray("4"));
    QCOMPARE(typesWritten(rig.serial.written()), QList<QByteArray>{"PGNM"});
    QVERIFY(rig.serial.calls().contains("flush"));
}

// Heartbeats of a resync are all answered before it ends: a device answers in order, so the answer
// to the last one sent comes after everything owed, and nothing of the link's is left for the
// request's input flush to discard.
void TestCommProtocol::heartbeatsAreCountedUntilAnswered()
{
    Rig rig;
    QByteArray value = kUntouched;
    QCOMPARE(rig.request("PGID", value, 0x108), eResultTimeout);
    // The first heartbeat's wait hears only the start of the late answer.
    rig.serial.queue(idAnswer(0x108, "PELMORA").left(10));
    rig.serial.queueSilence(5);
    rig.serial.queue(frame("2U2!"));
    rig.serial.queue(frame("2U2!") + idAnswer(0x201, "3"));
    rig.serial.clearRecord();
    QCOMPARE(rig.protocol.heartbeatAnswersSeen(), 0u);
    QCOMPARE(rig.request("PGNM", value), eResultOK);
    QCOMPARE(value, QByteArray("3"));
    QCOMPARE(typesWritten(rig.serial.written()), QList<QByteArray>({"YUHU", "YUHU", "PGNM"}));
    QCOMPARE(rig.protocol.heartbeatAnswersSeen(), 2u);

    // One of the two answers never comes: the other does not end the resync, and the next one proves
    // the step by a trial.
    Rig owed;
    QCOMPARE(owed.request("PGID", value, 0x108), eResultTimeout);
    owed.serial.queue("zz");
    owed.serial.queueSilence(3);
    owed.serial.queue(frame("2U2!"));
    owed.serial.queueSilence(3);
    owed.serial.clearRecord();
    const qint64 start = owed.serial.nowMs();
    QCOMPARE(owed.request("PGNM", value), eResultTimeout);
    QCOMPARE(typesWritten(owed.serial.written()), QList<QByteArray>({"YUHU", "YUHU"}));
    QVERIFY(owed.serial.nowMs() - start <= P::kResyncMs + ScriptedSerialIF::kReadTimeoutMs);
    owed.serial.queue(trialAnswer(CLinkResync::kTrialIDFirst) + idAnswer(0x201, "3"));
    owed.serial.clearRecord();
    value = kUntouched;
    QCOMPARE(owed.request("PGNM", value), eResultOK);
    QCOMPARE(value, QByteArray("3"));
    QCOMPARE(typesWritten(owed.serial.written()), QList<QByteArray>({"PGID", "PGNM"}));
    QVERIFY(owed.serial.scriptDone());

    // A heartbeat that went unanswered is answered once the device wakes, before the trial's own
    // answer: the device answers heartbeats, and the next resync is by heartbeat again.
    Rig late;
    QCOMPARE(late.request("PGID", value, 0x108), eResultTimeout);
    QCOMPARE(late.request("PGNM", value), eResultTimeout);
    const uint32_t trial = late.protocol.nextTrialID();
    late.serial.queue(idAnswer(0x108, "PELMORA") + frame("2U2!") + trialAnswer(trial));
    late.serial.queue(idAnswer(0x201, "3"));
    late.serial.clearRecord();
    value = kUntouched;
    QCOMPARE(late.request("PGNM", value), eResultOK);
    QCOMPARE(value, QByteArray("3"));
    QCOMPARE(typesWritten(late.serial.written()), QList<QByteArray>({"PGID", "PGNM"}));
    QCOMPARE(late.protocol.heartbeatAnswersSeen(), 1u);
    QCOMPARE(late.protocol.linkAnswersSeen(), 2u);
    QCOMPARE(late.request("PGID", value, 0x108), eResultTimeout);
    late.serial.queue(frame("2U2!") + idAnswer(0x201, "3"));
    late.serial.clearRecord();
    QCOMPARE(late.request("PGNM", value), eResultOK);
    QCOMPARE(typesWritten(late.serial.written()), QList<QByteArray>({"YUHU", "PGNM"}));
}

// A refusal names no request, whatever its tag: the heartbeat's, or the late refusal of the lost
// request. It sends the resync on to a trial; the refusal owed to the other heartbeat is dropped by
// the trial's reader, and the request gets its own answer. A device that gave no 2U2! gets trials
// straight away after later time-outs, and its refusals are then the requests' own.
void TestCommProtocol::refusalSendsTheResyncToATrial_data()
{
    QTest::addColumn<QByteArray>("tag");
    QTest::newRow("UNSUPCMD") << QByteArray("UNSUPCMD");
    QTest::newRow("INVLDCMD") << QByteArray("INVLDCMD");
    QTest::newRow("TIMEDOUT") << QByteArray("TIMEDOUT");
}

void TestCommProtocol::refusalSendsTheResyncToATrial()
{
    QFETCH(QByteArray, tag);

    Rig rig;
    QByteArray value = kUntouched;
    QCOMPARE(rig.request("PGID", value, 0x108), eResultTimeout);
    // The first heartbeat's wait hears only noise; both refusals come after the second heartbeat.
    rig.serial.queue("zz");
    rig.serial.queueSilence(3);
    rig.serial.queue(frame("NACK", tag));
    rig.serial.queueSilence();
    rig.serial.queue(frame("NACK", tag) + trialAnswer(CLinkResync::kTrialIDFirst) + idAnswer(0x201, "3"));
    rig.serial.clearRecord();
    QCOMPARE(enumToString(rig.request("PGNM", value)), enumToString(eResultOK));
    QCOMPARE(value, QByteArray("3"));
    QCOMPARE(typesWritten(rig.serial.written()), QList<QByteArray>({"YUHU", "YUHU", "PGID", "PGNM"}));
    QCOMPARE(rig.protocol.heartbeatAnswersSeen(), 0u);
    QVERIFY(rig.protocol.inStep());
    QVERIFY(rig.serial.scriptDone());

    // Its own refusal is the next request's answer.
    rig.serial.queue(frame("NACK", "UNSUPCMD"));
    QCOMPARE(enumToString(rig.request("PGNM", value)), enumToString(eResultUnsupportedCmd));

    // The next time-out's resync is a trial straight away.
    QCOMPARE(rig.request("PGID", value, 0x108), eResultTimeout);
    rig.serial.queue(frame("NACK", "UNSUPCMD") + trialAnswer(CLinkResync::kTrialIDFirst + 1));
    rig.serial.queue(frame("NACK", "UNSUPCMD"));
    rig.serial.clearRecord();
    QCOMPARE(enumToString(rig.request("PGNM", value)), enumToString(eResultUnsupportedCmd));
    QCOMPARE(typesWritten(rig.serial.written()), QList<QByteArray>({"PGID", "PGNM"}));
}

// A device that refuses heartbeats: the refusal sends the first resync on to a trial, later resyncs
// are trials straight away, and a port opened again starts with heartbeats.
void TestCommProtocol::deviceRefusingHeartbeatsGetsTrials()
{
    Rig rig;
    QByteArray value;
    QCOMPARE(rig.request("PGID", value, 0x108), eResultTimeout);
    rig.serial.queue(frame("NACK", "UNSUPCMD"));
    rig.serial.queueSilence();
    rig.serial.queue(trialAnswer(CLinkResync::kTrialIDFirst) + idAnswer(0x201, "3"));
    rig.serial.clearRecord();
    QCOMPARE(rig.request("PGNM", value), eResultOK);
    QCOMPARE(typesWritten(rig.serial.written()), QList<QByteArray>({"YUHU", "PGID", "PGNM"}));

    QCOMPARE(rig.request("PGID", value, 0x108), eResultTimeout);
    rig.serial.queueSilence();
    rig.serial.queue(idAnswer(0x108, "PELMORA"));
    rig.serial.queueSilence();
    rig.serial.queue(trialAnswer(CLinkResync::kTrialIDFirst + 1) + idAnswer(0x201, "3"));
    rig.serial.clearRecord();
    value = kUntouched;
    QCOMPARE(rig.request("PGNM", value), eResultOK);
    QCOMPARE(value, QByteArray("3"));
    QCOMPARE(typesWritten(rig.serial.written()), QList<QByteArray>({"PGID", "PGNM"}));

    rig.protocol.startLink();
    QVERIFY(rig.protocol.inStep());
    QCOMPARE(rig.request("PGID", value, 0x108), eResultTimeout);
    rig.serial.queue(frame("2U2!") + idAnswer(0x201, "3"));
    rig.serial.clearRecord();
    QCOMPARE(rig.request("PGNM", value), eResultOK);
    QCOMPARE(typesWritten(rig.serial.written()), QList<QByteArray>({"YUHU", "PGNM"}));
}

// A device silent to heartbeats is not given up: after a failed heartbeat resync the resync is a
// trial, a request of its own read until its own answer, and the caller's request follows it. Once
// the trial is answered with no heartbeat answer before it, every later resync is a trial straight
// away. A dead device pays one wait per request.
void TestCommProtocol::deviceIgnoringHeartbeatsIsNotGivenUp()
{
    Rig rig;
    QByteArray value;
    QCOMPARE(rig.request("PGID", value, 0x108), eResultTimeout);
    for (int i = 0; i < CLinkResync::kFailedResyncsBeforeTrial; ++i) {
        rig.serial.clearRecord();
        const qint64 start = rig.serial.nowMs();
        QCOMPARE(rig.request("PGNM", value), eResultTimeout);
        QCOMPARE(typesWritten(rig.serial.written()), QList<QByteArray>({"YUHU"}));
        QVERIFY(rig.serial.nowMs() - start <= P::kResyncMs);
    }
    const uint32_t trial = rig.protocol.nextTrialID();
    QCOMPARE(trial, CLinkResync::kTrialIDFirst);
    rig.serial.queueSilence();
    rig.serial.queue(trialAnswer(trial));
    rig.serial.queue(idAnswer(0x201, "3"));
    rig.serial.clearRecord();
    value = kUntouched;
    QCOMPARE(rig.request("PGNM", value), eResultOK);
    QCOMPARE(value, QByteArray("3"));
    QCOMPARE(typesWritten(rig.serial.written()), QList<QByteArray>({"PGID", "PGNM"}));
    QVERIFY(rig.serial.written().startsWith(frame("PGID", be32(trial))));
    // The trial's input is not discarded (heartbeat answers may be on their way); the request's is.
    QCOMPARE(rig.serial.calls(), QStringList({"write", "flush", "write"}));

    // The late answer before the trial's own is dropped.
    QCOMPARE(rig.request("PGID", value, 0x108), eResultTimeout);
    rig.serial.queue(idAnswer(0x108, "PELMORA"));
    rig.serial.queueSilence();
    rig.serial.queue(trialAnswer(trial + 1));
    rig.serial.queue(idAnswer(0x201, "3"));
    rig.serial.clearRecord();
    QCOMPARE(rig.request("PGNM", value), eResultOK);
    QCOMPARE(value, QByteArray("3"));
    QCOMPARE(typesWritten(rig.serial.written()), QList<QByteArray>({"PGID", "PGNM"}));

    // A trial that timed out is owed its answer: the next resync is another trial with a new ID,
    // which does not take the first one's answer for its own, and the request after it does not
    // take it either.
    QCOMPARE(rig.request("PGID", value, 0x108), eResultTimeout);
    QCOMPARE(rig.request("PGNM", value), eResultTimeout);
    rig.serial.queue(idAnswer(0x108, "PELMORA") + trialAnswer(trial + 2) + trialAnswer(trial + 3));
    rig.serial.queue(trialAnswer(trial + 2) + idAnswer(0x201, "3"));
    rig.serial.clearRecord();
    value = kUntouched;
    const uint64_t answersBefore = rig.protocol.linkAnswersSeen();
    QCOMPARE(rig.request("PGNM", value), eResultOK);
    QCOMPARE(value, QByteArray("3"));
    QCOMPARE(typesWritten(rig.serial.written()), QList<QByteArray>({"PGID", "PGNM"}));
    QCOMPARE(rig.protocol.linkAnswersSeen() - answersBefore, 3u);

    // A port opened again forgets the device but not the trial IDs still owed an answer.
    rig.protocol.startLink();
    QCOMPARE(rig.protocol.nextTrialID(), trial + 4);

    // A dead device: each request pays a heartbeat wait or a trial's wait, no more.
    Rig dead;
    QCOMPARE(dead.request("PGID", value, 0x108), eResultTimeout);
    for (int i = 0; i < 2 * (CLinkResync::kFailedResyncsBeforeTrial + 1); ++i) {
        const qint64 start = dead.serial.nowMs();
        QCOMPARE(dead.request("PGNM", value), eResultTimeout);
        QVERIFY(dead.serial.nowMs() - start <= 3 * ScriptedSerialIF::kReadTimeoutMs);
    }
}

// A device answering in order that stalls while the link waits: whatever it owes comes once it
// wakes, oldest first. No request ever returns another's answer: neither the lost read's, nor a
// trial's; a device that answers heartbeats is not taken for one that ignores them.
void TestCommProtocol::deviceAnsweringInOrderAfterAStall_data()
{
    QTest::addColumn<int>("stallMs");       // the first read by number waits this long for its answer; 0 lost
    QTest::addColumn<int>("heartbeatMode"); // InOrderDevice::Heartbeats
    QTest::addColumn<QByteArray>("refusalTag");
    QTest::addColumn<int>("minTrials"); // trials sent before a request is answered again

    using H = InOrderDevice::Heartbeats;
    QTest::newRow("silent 10 s") << 10000 << int(H::Answered) << QByteArray() << 1;
    QTest::newRow("silent 13 s, a trial times out") << 13000 << int(H::Answered) << QByteArray() << 2;
    QTest::newRow("silent 10 s, heartbeats ignored") << 10000 << int(H::Ignored) << QByteArray() << 1;
    QTest::newRow("silent 10 s, heartbeats refused")
        << 10000 << int(H::Refused) << QByteArray("INVLDCMD") << 1;
    QTest::newRow("answer lost, heartbeats refused with INVLDCMD")
        << 0 << int(H::Refused) << QByteArray("INVLDCMD") << 0;
}

void TestCommProtocol::deviceAnsweringInOrderAfterAStall()
{
    QFETCH(int, stallMs);
    QFETCH(int, heartbeatMode);
    const auto heartbeats = InOrderDevice::Heartbeats(heartbeatMode);
    QFETCH(QByteArray, refusalTag);
    QFETCH(int, minTrials);

    InOrderDevice device;
    device.setHeartbeats(heartbeats, refusalTag);
    InOrderProtocol protocol(device);
    QByteArray value = kUntouched;
    // By-name reads until one is answered; each that is answered returns its own name.
    int nameRead = 0;
    // What went wrong, empty when nothing did.
    const auto readNamesUntilAnswered = [&]() -> QByteArray {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const QByteArray name = "eParamID_Name" + QByteArray::number(++nameRead);
            value = kUntouched;
            const eResult_t result = protocol.getByName(name, value);
            if (result == eResultOK)
                return value == name ? QByteArray() : name + " returned " + value;
            if (result != eResultTimeout || value != kUntouched)
                return name + " gave " + enumToString(result).toLatin1();
        }
        return "no read was answered";
    };
    const auto trialsSince = [&device](qsizetype mark) {
        qsizetype trials = 0;
        for (const QByteArray& request : device.received().mid(mark))
            trials += request.startsWith("PGID 7e54") ? 1 : 0;
        return trials;
    };

    if (stallMs > 0)
        device.stallAtNextRequest(stallMs);
    else
        device.loseNext();
    QCOMPARE(protocol.getByID(0x108, value), eResultTimeout);
    QByteArray problem = readNamesUntilAnswered();
    QVERIFY2(problem.isEmpty(), problem.constData());
    QVERIFY2(trialsSince(0) >= minTrials, device.received().join(' ').constData());

    // A second answer, lost later and sent 3 s late.
    const qsizetype mark = device.received().size();
    device.stallAtNextRequest(3000);
    QCOMPARE(protocol.getByID(0x201, value), eResultTimeout);
    problem = readNamesUntilAnswered();
    QVERIFY2(problem.isEmpty(), problem.constData());
    QCOMPARE(device.received().at(mark), QByteArray("PGID 201"));
    // Known as one that answers heartbeats, the device gets a heartbeat; one that ignores or refuses
    // them gets a trial.
    const QByteArray resync = device.received().at(mark + 1);
    QVERIFY2(heartbeats == InOrderDevice::Heartbeats::Answered ? resync == "YUHU"
                                                               : resync.startsWith("PGID 7e54"),
             resync.constData());

    value = kUntouched;
    QCOMPARE(protocol.getByID(0x108, value), eResultOK);
    QCOMPARE(value, QByteArray("PELMORA"));
}

// A device slower than a port read, whose heartbeats are refused (or answered), refuses one by-name
// read after that read timed out. The late refusal names no request: every later by-name read,
// which accepts any echo, returns its own value, never its predecessor's answer or refusal.
void TestCommProtocol::lateRefusalNeverShiftsLaterReads_data()
{
    QTest::addColumn<int>("answerMs");
    QTest::addColumn<int>("heartbeatMode"); // InOrderDevice::Heartbeats
    QTest::addColumn<QByteArray>("heartbeatTag");
    QTest::addColumn<QByteArray>("requestTag");

    using H = InOrderDevice::Heartbeats;
    QTest::newRow("1.0 s, heartbeats refused")
        << 1000 << int(H::Refused) << QByteArray("UNSUPCMD") << QByteArray("UNSUPCMD");
    QTest::newRow("0.75 s, heartbeats refused")
        << 750 << int(H::Refused) << QByteArray("UNSUPCMD") << QByteArray("UNSUPCMD");
    QTest::newRow("0.8 s, refused TIMEDOUT, heartbeats refused INVLDCMD")
        << 800 << int(H::Refused) << QByteArray("INVLDCMD") << QByteArray("TIMEDOUT");
    QTest::newRow("0.5 s, heartbeats refused")
        << 500 << int(H::Refused) << QByteArray("UNSUPCMD") << QByteArray("UNSUPCMD");
    QTest::newRow("1.0 s, heartbeats answered")
        << 1000 << int(H::Answered) << QByteArray() << QByteArray("UNSUPCMD");
    QTest::newRow("1.0 s, heartbeats ignored")
        << 1000 << int(H::Ignored) << QByteArray() << QByteArray("UNSUPCMD");
}

void TestCommProtocol::lateRefusalNeverShiftsLaterReads()
{
    QFETCH(int, answerMs);
    QFETCH(int, heartbeatMode);
    QFETCH(QByteArray, heartbeatTag);
    QFETCH(QByteArray, requestTag);
    const eResult_t refusedResult = requestTag == "TIMEDOUT" ? eResultTimeout : eResultUnsupportedCmd;

    InOrderDevice device;
    device.setAnswerMs(answerMs);
    device.setHeartbeats(InOrderDevice::Heartbeats(heartbeatMode), heartbeatTag);
    InOrderProtocol protocol(device);
    const QByteArray refused = "eParamID_Name3";
    // The refusal comes 2.6 s after the read, past its 2 s wait for a header.
    device.refuseNext(refused, requestTag, 2600 - answerMs);

    QStringList wrong;
    QList<eResult_t> results;
    for (int k = 1; k <= 12; ++k) {
        const QByteArray name = "eParamID_Name" + QByteArray::number(k);
        QByteArray value = kUntouched;
        const eResult_t result = protocol.getByName(name, value);
        results << result;
        const bool ownAnswer = result == eResultOK ? value == name : value == kUntouched;
        const bool allowed =
            result == eResultOK || result == eResultTimeout || (name == refused && result == refusedResult);
        if (!ownAnswer || !allowed)
            wrong << QStringLiteral("%1: %2 %3").arg(name, enumToString(result), value);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    // The link came back: the last reads were answered.
    QCOMPARE(results.mid(8), QList<eResult_t>(4, eResultOK));
    QVERIFY(protocol.inStep());
}

// A resync that sent two heartbeats waits for both answers, which the device sends together: the
// request after it gets its own refusal, and the link stays in step.
void TestCommProtocol::callersRefusalAfterTwoHeartbeatsIsItsOwn()
{
    InOrderDevice device;
    device.setAnswerMs(0);
    InOrderProtocol protocol(device);
    QByteArray value = kUntouched;
    // The lost read's answer comes 2.5 s late, then the device is busy for 2.5 s: the first
    // heartbeat's wait hears the late answer and then nothing, and a second heartbeat goes out.
    device.stallAtNextRequest(2500);
    device.stallAfterNextAnswer(2500);
    QCOMPARE(protocol.getByID(0x108, value), eResultTimeout);

    device.refuseNext("eParamID_Refused", "UNSUPCMD");
    QCOMPARE(enumToString(protocol.getByName("eParamID_Refused", value)),
             enumToString(eResultUnsupportedCmd));
    QCOMPARE(value, kUntouched);
    QCOMPARE(device.received(), QList<QByteArray>({"PGID 108", "YUHU", "YUHU", "PGNM"}));
    QVERIFY(protocol.inStep());
    QVERIFY(device.nothingOwed());
    QCOMPARE(enumToString(protocol.getByName("eParamID_Next", value)), enumToString(eResultOK));
    QCOMPARE(value, QByteArray("eParamID_Next"));
}

// Lengths out of range, CRC mismatches, another answer type and another echoed ID may each be a
// late answer: the request keeps its result, nothing is flushed, it is no time-out, and a
// heartbeat goes out before the next request, whose reader would take the late name for its own.
void TestCommProtocol::damagedAnswerPutsTheLinkOutOfStep_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("result");

    const QByteArray lateName = idAnswer(0x108, "PELMORA");
    QTest::newRow("length 0xFFFFFFFF") << QByteArray("PIDC") + be32(0xffffffff) << int(eResultPayloadTooLong);
    QTest::newRow("length too short") << QByteArray("PIDC") + be32(4) << int(eResultPayloadTooShort);
    QTest::newRow("CRC mismatch") << frameWithLength("PIDC", 19, words({0x108, 0, 1}) + "PELMORA", 1)
                                  << int(eResultInvalidChecksum);
    QTest::newRow("another answer type") << frame("HIYA", be32(2)) << int(eResultUnknownResponse);
    QTest::newRow("another echoed ID") << idAnswer(0x109, "x") << int(eResultUnknownError);
}

void TestCommProtocol::damagedAnswerPutsTheLinkOutOfStep()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, result);

    Rig rig;
    rig.protocol.setEndAtFirstTimeout(true);
    rig.serial.queue(answer);
    QByteArray value = kUntouched;
    StderrCapture err;
    QCOMPARE(int(rig.request("PGID", value, 0x108)), result);
    QCOMPARE(value, kUntouched);
    QVERIFY(!rig.protocol.inStep());
    QVERIFY(!rig.protocol.closedByTimeout());
    QCOMPARE(rig.serial.calls(), QStringList({"flush", "write"}));

    // The real answer comes 50 ms later, while the next request is on its way.
    rig.serial.queue(idAnswer(0x108, "PELMORA") + frame("2U2!"));
    rig.serial.queue(idAnswer(0x201, "3"));
    rig.serial.clearRecord();
    QCOMPARE(rig.request("PGNM", value), eResultOK);
    QCOMPARE(value, QByteArray("3"));
    QCOMPARE(typesWritten(rig.serial.written()), QList<QByteArray>({"YUHU", "PGNM"}));
    QVERIFY(rig.protocol.inStep());
}

// However the line misbehaves during a resync, it ends within its bound plus one port read.
void TestCommProtocol::resyncKeepsItsBound_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<uint>("chunk");
    QTest::addColumn<int>("readCostMs");

    const QByteArray halfFrame = QByteArray("PIDC") + be32(16396) + QByteArray(40, 'x');
    QByteArray halfFrames;
    for (int i = 0; i < 400; ++i)
        halfFrames += halfFrame;
    QTest::newRow("streaming half frames, slow bytes") << halfFrames << 1u << 90;
    QTest::newRow("streaming half frames, slow chunks") << halfFrames << 16u << 240;
    QTest::newRow("noise") << QByteArray(100000, 'z') << 64u << 5;
    // The refusal's last byte comes just past the deadline: no quiet read follows it.
    QTest::newRow("refusal ending at the deadline")
        << QByteArray(15, 'z') + frame("NACK", "UNSUPCMD") << 3u << 150;
    QTest::newRow("late answers, one byte per port read")
        << QByteArray(idAnswer(0x108, "PELMORA")).repeated(50) << 1u << 100;
}

void TestCommProtocol::resyncKeepsItsBound()
{
    QFETCH(QByteArray, stream);
    QFETCH(uint, chunk);
    QFETCH(int, readCostMs);

    Rig rig;
    QByteArray value = kUntouched;
    QCOMPARE(rig.request("PGID", value, 0x108), eResultTimeout);
    rig.serial.setMaxChunk(chunk);
    rig.serial.setReadCostMs(readCostMs);
    rig.serial.queue(stream);
    StderrCapture err;
    const qint64 start = rig.serial.nowMs();
    QCOMPARE(rig.request("PGNM", value), eResultTimeout);
    const qint64 took = rig.serial.nowMs() - start;
    QVERIFY2(took <= P::kResyncMs + qMax<qint64>(readCostMs, ScriptedSerialIF::kReadTimeoutMs),
             QByteArray::number(took).constData());
    QCOMPARE(value, kUntouched);
}

// A write the line cut short is finished before the next frame: the device never holds half a
// request, and nothing queued for it is discarded.
void TestCommProtocol::frameCutShortIsFinishedFirst()
{
    Rig rig;
    const QByteArray longName(16000, 'N');
    P::pkt record{P::ePktNVLD, 0, nullptr, 0};
    rig.protocol.buildPkt(record, P::ePktPSNM, uint32_t(longName.size()),
                          reinterpret_cast<const uint8_t*>(longName.constData()));
    const QByteArray whole = frame("PSNM", longName);
    rig.serial.takeAtMost(13824);
    QByteArray value = kUntouched;
    QCOMPARE(rig.protocol.exchange(record, value, kAnyParamID), eResultTimeout);
    QVERIFY(!rig.protocol.inStep());

    // Still not reading: the heartbeat is not sent, nor is the rest lost.
    QCOMPARE(rig.request("PGNM", value), eResultTimeout);
    rig.serial.resumeTaking();
    rig.serial.queue(frame("2U2!") + idAnswer(0x201, "3"));
    QCOMPARE(rig.request("PGNM", value), eResultOK);
    QCOMPARE(value, QByteArray("3"));
    QVERIFY(!rig.serial.calls().contains("flush output"));
    const QByteArray wire = rig.serial.written();
    QVERIFY(wire.startsWith(whole));
    QCOMPARE(typesWritten(wire.mid(whole.size())), QList<QByteArray>({"YUHU", "PGNM"}));
}

// A worker told to stop is not held by a resync: the request goes out at once, as before.
void TestCommProtocol::stopRequestSkipsTheResync()
{
    Rig rig;
    QByteArray value;
    QCOMPARE(rig.request("PGID", value, 0x108), eResultTimeout);
    rig.protocol.setStopRequested(true);
    rig.serial.clearRecord();
    QCOMPARE(rig.request("PGNM", value), eResultTimeout);
    QCOMPARE(typesWritten(rig.serial.written()), QList<QByteArray>({"PGNM"}));
    QVERIFY(!rig.protocol.inStep());
    // Nor is what it wrote dropped when its read is cut short.
    QVERIFY(!rig.serial.calls().contains("flush output"));
}

void TestCommProtocol::readPktFillsTheRecord()
{
    Rig rig;
    const QByteArray answer = frame("PSTC", words({0x42, 0}) + "abc");
    rig.serial.queue(answer);
    P::pkt record{P::ePktNVLD, 0, nullptr, 0};
    QCOMPARE(rig.protocol.readPkt(record), int(P::ePktReadOK));
    QCOMPARE(record.type, P::ePktPSTC);
    QCOMPARE(record.length, 11u); // a number after reading
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(record.payload), 11), words({0x42, 0}) + "abc");
    QCOMPARE(qFromBigEndian(record.crc32), qFromBigEndian<uint32_t>(answer.constData() + answer.size() - 4));
    rig.protocol.disposePkt(record);
    QCOMPARE(record.type, P::ePktPSTC);
    QCOMPARE(record.length, 0u);
    QVERIFY(record.payload == nullptr);

    P::pkt failed{P::ePktNVLD, 0, nullptr, 0};
    rig.serial.queue(frameWithLength("PSTC", 11, words({0x42, 0}) + "abc", 1));
    QCOMPARE(rig.protocol.readPkt(failed), int(P::eNakInvalidCrc));
    QCOMPARE(failed.length, 0u);
    QVERIFY(failed.payload == nullptr);
}

void TestCommProtocol::transportClaimingTooManyBytesIsClamped()
{
    Rig rig;
    rig.serial.setOverReport(3);
    rig.serial.queue(frame("PSTC", words({0x42, 0}) + "abc"));
    StderrCapture err;
    QByteArray value;
    QCOMPARE(rig.receive("PGST", value, 0x42), eResultOK);
    QCOMPARE(value, QByteArray("abc"));
    QVERIFY(err.take().contains("Read more bytes than expected: asked for 1, got 4\n"));
}

// ---- version, names, tables

void TestCommProtocol::versionKeepsTheSmaller_data()
{
    QTest::addColumn<uint>("peer");
    QTest::addColumn<uint>("version");

    QTest::newRow("older peer") << 1u << 1u;
    QTest::newRow("same") << 2u << 2u;
    QTest::newRow("newer peer") << 7u << 2u;
    QTest::newRow("zero") << 0u << 0u;
    QTest::newRow("top bit set") << 0x80000000u << 2u;
}

void TestCommProtocol::versionKeepsTheSmaller()
{
    QFETCH(uint, peer);
    QFETCH(uint, version);

    Rig rig;
    QCOMPARE(rig.protocol.getProtocolVersion(), 2u);
    QCOMPARE(rig.protocol.negotiateProtocolVersion(peer), version);
    QCOMPARE(rig.protocol.getProtocolVersion(), version);
    // A later device negotiates afresh.
    QCOMPARE(rig.protocol.negotiateProtocolVersion(2), 2u);
}

void TestCommProtocol::enumToStringNames_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");

    QTest::newRow("0") << 0 << "eResultOK";
    QTest::newRow("1") << 1 << "eResultTimeout";
    QTest::newRow("9") << 9 << "eResultGetSetCmdInvalidTypeRecvd";
    QTest::newRow("11") << 11 << "eResultDisconnected";
    QTest::newRow("12") << 12 << "eResultUnknownError";
    QTest::newRow("13") << 13 << "Missing enum in switch for value + 13 in ";
    QTest::newRow("-1") << -1 << "Missing enum in switch for value + -1 in ";
}

void TestCommProtocol::enumToStringNames()
{
    QFETCH(int, value);
    QFETCH(QString, name);

    const QString text = enumToString(eResult_t(value));
    if (!name.startsWith("Missing")) {
        QCOMPARE(text, name);
        return;
    }
    QVERIFY2(text.startsWith(name), qPrintable(text));
    QVERIFY2(
        QRegularExpression("/CCommProtocol\\.h, line:\\d+, function: enumToString$").match(text).hasMatch(),
        qPrintable(text));
}

void TestCommProtocol::tablesAreFixed()
{
    QCOMPARE(P::pktDesc.size(), size_t(20));
    QCOMPARE(P::cmdResponsePairs.size(), size_t(12));
    QVERIFY(P::validatePktDescriptors());
    QCOMPARE(P::maxVariablePayloadLen(P::ePktPSNM), 16384u);
    QCOMPARE(P::binaryPayloadLen(P::ePktPIDC), 12u);
    QCOMPARE(P::minPayloadLen(P::ePktPGNM), 1u);
    QCOMPARE(P::maxPayloadLen(P::ePktPSST), 16388u);
    QVERIFY(!P::isValidPktType(P::ePktNVLD));
    QVERIFY(!P::isValidPktType(pktType("ABCD")));
    QCOMPARE(P::maxPayloadLen(pktType("ABCD")), 0u);

    // Lookups of types that are not in the tables add nothing.
    Rig rig;
    rig.serial.queue(frame("HIYA", be32(1)));
    QByteArray value;
    QCOMPARE(rig.receive("ABCD", value), eResultUnknownResponse);
    QCOMPARE(P::pktDesc.size(), size_t(20));
    QCOMPARE(P::cmdResponsePairs.size(), size_t(12));
}

void TestCommProtocol::descriptorCheckTexts_data()
{
    QTest::addColumn<uint>("binary");
    QTest::addColumn<uint>("min");
    QTest::addColumn<uint>("max");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("valid") << 4u << 4u << 16u << QByteArray();
    QTest::newRow("binary not a multiple of 4")
        << 6u << 8u << 8u
        << QByteArray("*** CCommProtocol: The binary payload length in the pktDesc for HIYA is 6. Must be a "
                      "multiple "
                      "of 4.\n");
    QTest::newRow("binary above min")
        << 8u << 4u << 16u
        << QByteArray("*** CCommProtocol: Bad payload length(s) in the pktDesc for HIYA\n"
                      "    binaryPayloadLen is greater than minPayloadLen\n"
                      "    { binary = 8, min = 4, max = 16 }\n");
    QTest::newRow("max below min") << 0u << 8u << 4u
                                   << QByteArray(
                                          "*** CCommProtocol: Bad payload length(s) in the pktDesc for HIYA\n"
                                          "    maxPayloadLen is less than minPayloadLen\n"
                                          "    { binary = 0, min = 8, max = 4 }\n");
    QTest::newRow("binary above both")
        << 8u << 4u << 4u
        << QByteArray("*** CCommProtocol: Bad payload length(s) in the pktDesc for HIYA\n"
                      "    binaryPayloadLen is greater than minPayloadLen\n"
                      "    binaryPayloadLen is greater than maxPayloadLen\n"
                      "    { binary = 8, min = 4, max = 4 }\n");
}

void TestCommProtocol::descriptorCheckTexts()
{
    QFETCH(uint, binary);
    QFETCH(uint, min);
    QFETCH(uint, max);
    QFETCH(QByteArray, text);

    P::PktDescMap table;
    table.emplace(P::ePktHIYA, std::make_unique<P::pktDesc_t>(binary, min, max));
    // A valid descriptor after the bad one is never reached.
    table.emplace(P::ePktIAMA, std::make_unique<P::pktDesc_t>(0, 1, 16384));
    StderrCapture err;
    QCOMPARE(P::validatePktDescriptors(table), text.isEmpty());
    QCOMPARE(err.take(), text);
}

void TestCommProtocol::rawReadsAndWrites()
{
    Rig rig;
    rig.serial.queue("abcdef");
    uint8_t buffer[4] = {};
    QCOMPARE(rig.protocol.readBytes(buffer, 4), 4);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer), 4), QByteArray("abcd"));
    QCOMPARE(rig.protocol.readBytes(buffer, -1), 0);
    QVERIFY(rig.protocol.writeBytes(reinterpret_cast<const uint8_t*>("xyz"), 3));
    QCOMPARE(rig.serial.written(), QByteArray("xyz"));
}

void TestCommProtocol::wallClock()
{
    Rig rig;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = rig.protocol.getCurrentTimeMs();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(now >= before - 1 && now <= after + 1);
}

QTEST_GUILESS_MAIN(TestCommProtocol)
#include "tst_commprotocol.moc"

// The simulated device on its pseudo-terminal: the frame codec against the example frames, every
// command type, the answer statuses, every model's identity, and each fault on demand.
#include "FrameReader.h"
#include "PtyClient.h"
#include "SimulatedDevice.h"
#include "product_id.h"

#include <QTest>

using devsim::Bytes;
using devsim::FaultKind;
using devsim::FrameCodec;

// Registers Bytes with Qt's meta-type system, which QTest needs before Bytes can be a data column
// read back with QFETCH.
Q_DECLARE_METATYPE(devsim::Bytes)

namespace {

// Turns hex text into Bytes, so the tests can spell out exact wire images and payloads.
Bytes hex(const char* text)
{
    const QByteArray raw = QByteArray::fromHex(text);
    return Bytes(raw.begin(), raw.end());
}

// Reads the text value of a PIDC answer: it skips the three leading words (parameter id, status,
// value type) and stops at the first NUL. If there is no NUL, find gives npos and substr keeps the
// rest.
std::string pidcText(const devsim::Frame& frame)
{
    std::string text(frame.payload.begin() + 12, frame.payload.end());
    return text.substr(0, text.find('\0'));
}

// Gives every device built from it the same fixed serial, so identity answers stay the same from
// run to run.
devsim::DeviceOptions optionsFor(const char* model)
{
    devsim::DeviceOptions options;
    options.model = devsim::ModelTable::find(model);
    options.identity.serial = "SN12345";
    return options;
}

} // namespace

class TestProtocol : public QObject
{
    Q_OBJECT

private slots:
    void exampleFrames_data();
    void exampleFrames();
    void readerSkipsStrayBytes();
    void readerReportsBadFrames_data();
    void readerReportsBadFrames();
    void everyCommand_data();
    void everyCommand();
    void statuses_data();
    void statuses();
    void refusesDamagedRequests_data();
    void refusesDamagedRequests();
    void models_data();
    void models();
    void protocolVersionOne();
    void faults_data();
    void faults();
    void faultForOneParameter();
    void silence();
    void throttledLine();
    void hangUpMidFrame();
    void comesBackOnNewTerminal();
};

// The expected wire images show the layout: four type characters, a length word and the payload
// when there is one, then four check bytes. HURU and YUHU have no payload, so they are only eight
// bytes: type and check.
void TestProtocol::exampleFrames_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<Bytes>("payload");
    QTest::addColumn<Bytes>("wire");
    QTest::newRow("HURU") << QByteArray("HURU") << Bytes{} << hex("485552555f022966");
    QTest::newRow("YUHU") << QByteArray("YUHU") << Bytes{} << hex("595548554d5e392e");
    QTest::newRow("PGID 0x108") << QByteArray("PGID") << hex("00000108")
                                << hex("504749440000000400000108bb4cf1dd");
}

// Checks both directions: encode must give the exact bytes, and the reader must turn those bytes
// back into the same type and payload.
void TestProtocol::exampleFrames()
{
    QFETCH(QByteArray, type);
    QFETCH(Bytes, payload);
    QFETCH(Bytes, wire);
    QCOMPARE(FrameCodec::encode(type.toStdString(), payload), wire);

    devsim::FrameReader reader(true);
    reader.push(wire.data(), wire.size());
    devsim::FrameReader::Item item;
    QVERIFY(reader.next(item));
    QCOMPARE(int(item.result), int(devsim::FrameReader::Result::Frame));
    QCOMPARE(item.frame.type, type.toStdString());
    QCOMPARE(item.frame.payload, payload);
}

void TestProtocol::readerSkipsStrayBytes()
{
    // Garbage, then the first two characters of the frame's own type, then the frame.
    Bytes wire = hex("00ff1348");
    const Bytes frame = FrameCodec::encode("HIYA", PtyClient::word(2));
    wire.push_back('H');
    wire.push_back('I');
    wire.insert(wire.end(), frame.begin(), frame.end());
    devsim::FrameReader reader(false);
    reader.push(wire.data(), wire.size());
    devsim::FrameReader::Item item;
    QVERIFY(reader.next(item));
    QCOMPARE(int(item.result), int(devsim::FrameReader::Result::Frame));
    QCOMPARE(item.frame.type, std::string("HIYA"));
    QCOMPARE(FrameCodec::word(item.frame.payload, 0), 2u);
    // The stray bytes and the partial "HI" produce no item of their own, so the frame is the only
    // thing the reader reports.
    QVERIFY(!reader.next(item));
}

// The truncated rows are only a type and a declared length, with no payload or check bytes. The
// reader must give a verdict from that header alone. HIYA carries one word, so a length of 5 is
// over it and 3 is under it.
void TestProtocol::readerReportsBadFrames_data()
{
    QTest::addColumn<Bytes>("wire");
    QTest::addColumn<int>("result");
    Bytes badCrc = FrameCodec::encode("HIYA", PtyClient::word(1));
    badCrc.back() ^= 1;
    QTest::newRow("bad CRC") << badCrc << int(devsim::FrameReader::Result::BadCrc);
    QTest::newRow("length 5") << hex("4849594100000005") << int(devsim::FrameReader::Result::TooLong);
    QTest::newRow("length 3") << hex("4849594100000003") << int(devsim::FrameReader::Result::TooShort);
}

void TestProtocol::readerReportsBadFrames()
{
    QFETCH(Bytes, wire);
    QFETCH(int, result);
    devsim::FrameReader reader(false);
    reader.push(wire.data(), wire.size());
    devsim::FrameReader::Item item;
    QVERIFY(reader.next(item));
    QCOMPARE(int(item.result), result);
}

// Each answer's payload starts with the parameter id word and a status word. PIDC then adds a
// value-type word (0 for the integers here, 1 for the texts) before the value. P32C and PSTC go
// straight to the value. The by-name commands PGNM and PSNM answer with id 0.
void TestProtocol::everyCommand_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<Bytes>("payload");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<Bytes>("answerPayload");
    const Bytes name = PtyClient::concat(
        PtyClient::word(0x108), PtyClient::concat(hex("0000000000000001"), PtyClient::text("PELMORA")));
    QTest::newRow("HWDY") << QByteArray("HWDY") << PtyClient::word(2) << QByteArray("HIYA")
                          << PtyClient::word(2);
    QTest::newRow("YUHU") << QByteArray("YUHU") << Bytes{} << QByteArray("2U2!") << Bytes{};
    QTest::newRow("HURU") << QByteArray("HURU") << Bytes{} << QByteArray("IAMA")
                          << PtyClient::text("PELMORA", false);
    QTest::newRow("PGID text") << QByteArray("PGID") << PtyClient::word(0x108) << QByteArray("PIDC") << name;
    QTest::newRow("PSID text") << QByteArray("PSID")
                               << PtyClient::concat(PtyClient::word(0x108), PtyClient::text("Studio A"))
                               << QByteArray("PIDC")
                               << PtyClient::concat(hex("000001080000000000000001"),
                                                    PtyClient::text("Studio A"));
    QTest::newRow("PSID integer") << QByteArray("PSID") << hex("0000020e00000001") << QByteArray("PIDC")
                                  << hex("0000020e000000000000000000000001");
    QTest::newRow("PGNM integer") << QByteArray("PGNM") << PtyClient::text("eParamID_PCB_Revision")
                                  << QByteArray("PIDC") << hex("00000000000000000000000000000003");
    QTest::newRow("PSNM integer") << QByteArray("PSNM")
                                  << PtyClient::concat(PtyClient::text("eParamID_Authentication"),
                                                       PtyClient::word(1))
                                  << QByteArray("PIDC") << hex("00000000000000000000000000000001");
    QTest::newRow("PSNM text") << QByteArray("PSNM")
                               << PtyClient::concat(PtyClient::text("eParamID_SystemPassword"),
                                                    PtyClient::text("abcdefgh"))
                               << QByteArray("PIDC")
                               << PtyClient::concat(hex("000000000000000000000001"),
                                                    PtyClient::text("abcdefgh"));
    QTest::newRow("PG32") << QByteArray("PG32") << PtyClient::word(0x20e) << QByteArray("P32C")
                          << hex("0000020e0000000000000000");
    QTest::newRow("PS32") << QByteArray("PS32") << hex("0000020600000003") << QByteArray("P32C")
                          << hex("000002060000000000000003");
    QTest::newRow("PGST") << QByteArray("PGST") << PtyClient::word(0x204) << QByteArray("PSTC")
                          << PtyClient::concat(hex("0000020400000000"), PtyClient::text("1.0.2", false));
    QTest::newRow("PSST") << QByteArray("PSST")
                          << PtyClient::concat(PtyClient::word(0x20d), PtyClient::text("/tmp/x.orvs", false))
                          << QByteArray("PSTC")
                          << PtyClient::concat(hex("0000020d00000000"),
                                               PtyClient::text("/tmp/x.orvs", false));
    QTest::newRow("EDTM") << QByteArray("EDTM") << PtyClient::word(0) << QByteArray("DTMI")
                          << PtyClient::word(0);
}

// Each row gets a fresh device, so earlier rows cannot leave values behind. commands() must end
// with the type that was just sent.
void TestProtocol::everyCommand()
{
    QFETCH(QByteArray, command);
    QFETCH(Bytes, payload);
    QFETCH(QByteArray, answer);
    QFETCH(Bytes, answerPayload);
    devsim::SimulatedDevice device(optionsFor("PELMORA"));
    QVERIFY(device.start());
    PtyClient client(device.slavePath());
    QVERIFY(client.isOpen());
    auto frame = client.request(command.toStdString(), payload);
    QVERIFY(frame);
    QCOMPARE(frame->type, answer.toStdString());
    QCOMPARE(frame->payload, answerPayload);
    QCOMPARE(device.commands().back(), command.toStdString());
}

// The status word sits at offset 4. Status 1 means the id or name is unknown (0xDEADBEEF, an empty
// name, 0x7777). Status 2 means a text value met an integer parameter, or the reverse.
void TestProtocol::statuses_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<Bytes>("payload");
    QTest::addColumn<int>("statusOffset");
    QTest::addColumn<uint>("status");
    QTest::newRow("PGID missing") << QByteArray("PGID") << PtyClient::word(0xDEADBEEF) << 4 << 1u;
    QTest::newRow("PGNM missing") << QByteArray("PGNM") << PtyClient::text("") << 4 << 1u;
    QTest::newRow("PSID text to integer")
        << QByteArray("PSID") << PtyClient::concat(PtyClient::word(0x20e), PtyClient::text("enabled")) << 4
        << 2u;
    QTest::newRow("PSID integer to text") << QByteArray("PSID") << hex("0000010800000001") << 4 << 2u;
    QTest::newRow("PSNM text to integer")
        << QByteArray("PSNM")
        << PtyClient::concat(PtyClient::text("eParamID_Authentication"), PtyClient::text("on")) << 4 << 2u;
    QTest::newRow("PG32 of text") << QByteArray("PG32") << PtyClient::word(0x108) << 4 << 2u;
    QTest::newRow("PGST of integer") << QByteArray("PGST") << PtyClient::word(0x20e) << 4 << 2u;
    QTest::newRow("PGST missing") << QByteArray("PGST") << PtyClient::word(0x7777) << 4 << 1u;
}

void TestProtocol::statuses()
{
    QFETCH(QByteArray, command);
    QFETCH(Bytes, payload);
    QFETCH(int, statusOffset);
    QFETCH(uint, status);
    devsim::SimulatedDevice device(optionsFor("PELMORA"));
    QVERIFY(device.start());
    PtyClient client(device.slavePath());
    auto frame = client.request(command.toStdString(), payload);
    QVERIFY(frame);
    QCOMPARE(FrameCodec::word(frame->payload, size_t(statusOffset)), status);
    // Answers to by-name commands echo id 0; answers to numbered commands echo the id from the
    // request's first word.
    const bool byName = command == "PGNM" || command == "PSNM";
    QCOMPARE(FrameCodec::word(frame->payload, 0), byName ? 0u : FrameCodec::word(payload, 0));
    // A refused set is still logged as a write, marked not accepted.
    if (command.startsWith("PS")) {
        QVERIFY(!device.writes().empty());
        QVERIFY(!device.writes().back().accepted);
    }
}

// Flipping the top bit of the last byte spoils the check bytes. PGID carries one word, so a
// declared length of 5 counts as too long and 2 as too short. Each case has its own
// eight-character NACK tag.
void TestProtocol::refusesDamagedRequests_data()
{
    QTest::addColumn<Bytes>("wire");
    QTest::addColumn<QByteArray>("tag");
    Bytes badCrc = FrameCodec::encode("PGID", PtyClient::word(0x108));
    badCrc.back() ^= 0x80;
    QTest::newRow("bad CRC") << badCrc << QByteArray("INVLDCRC");
    QTest::newRow("too long") << hex("5047494400000005") << QByteArray("PYLLLONG");
    QTest::newRow("too short") << hex("5047494400000002") << QByteArray("PYLLSHRT");
}

// The raw bytes go out as they are, without request's framing. The NACK payload must begin with
// the eight-byte tag.
void TestProtocol::refusesDamagedRequests()
{
    QFETCH(Bytes, wire);
    QFETCH(QByteArray, tag);
    devsim::SimulatedDevice device(optionsFor("PELMORA"));
    QVERIFY(device.start());
    PtyClient client(device.slavePath());
    client.send(wire);
    auto frame = client.receive();
    QVERIFY(frame);
    QCOMPARE(frame->type, std::string("NACK"));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(frame->payload.data()), 8), tag);
}

// Each catalogue model gets one row, named and looked up by its board id as "0x" plus eight
// zero-padded hex digits (board id 0x10 gives "0x00000010"). A last row checks that "Unknown" also
// resolves to an entry.
void TestProtocol::models_data()
{
    QTest::addColumn<QString>("model");
    for (const devsim::ModelInfo& model : devsim::ModelTable::models()) {
        QTest::newRow(qPrintable(QStringLiteral("0x%1").arg(model.boardId, 8, 16, QLatin1Char('0'))))
            << QStringLiteral("0x%1").arg(model.boardId, 8, 16, QLatin1Char('0'));
    }
    QTest::newRow("unknown product") << QStringLiteral("Unknown");
}

// Builds a device for each row and checks that its identity, parameter style and optional features
// match its catalogue entry.
void TestProtocol::models()
{
    QFETCH(QString, model);
    const devsim::ModelInfo* info = devsim::ModelTable::find(model.toStdString());
    QVERIFY(info);
    // The text the device reports leads the catalogue back to the same board.
    QCOMPARE(CProductID::GetBoardIDFromProductID(info->productId), info->boardId);
    devsim::SimulatedDevice device(optionsFor(model.toStdString().c_str()));
    QVERIFY(device.start());
    PtyClient client(device.slavePath());

    auto iama = client.request("HURU");
    QVERIFY(iama);
    QCOMPARE(std::string(iama->payload.begin(), iama->payload.end()), info->productId);

    // The name lives under a number in one style and under a name in the other.
    auto byNumber = client.request("PGID", PtyClient::word(0x108));
    auto byName = client.request("PGNM", PtyClient::text("eParamID_SysName"));
    QVERIFY(byNumber && byName);
    // On enetd models the name answers by number (status 0) and not by name (status 1); on the
    // other models it is the reverse.
    QCOMPARE(FrameCodec::word(byNumber->payload, 4), info->enetd ? 0u : 1u);
    QCOMPARE(FrameCodec::word(byName->payload, 4), info->enetd ? 1u : 0u);
    QCOMPARE(pidcText(info->enetd ? *byNumber : *byName), info->modelName);

    auto version = info->enetd ? client.request("PGID", PtyClient::word(0x201))
                               : client.request("PGNM", PtyClient::text("eParamID_SWVersion"));
    QVERIFY(version);
    QCOMPARE(FrameCodec::word(version->payload, 4), 0u);

    // Interfaces 0 to 2 are asked for their MAC. Only those up to mediaInterfaces exist: with
    // mediaInterfaces 1, interfaces 0 and 1 answer status 0 and interface 2 answers status 1.
    for (int netIf = 0; netIf <= 2; ++netIf) {
        const devsim::InterfaceParams& p = devsim::ParamDefaults::interfaceParams(netIf);
        auto mac = client.request("PGNM", PtyClient::text(p.mac));
        QVERIFY(mac);
        QCOMPARE(FrameCodec::word(mac->payload, 4), netIf <= info->mediaInterfaces ? 0u : 1u);
    }
    // This parameter exists only on recorder models.
    auto record = client.request("PGID", PtyClient::word(0x7D011E0A));
    QVERIFY(record);
    QCOMPARE(FrameCodec::word(record->payload, 4), info->recorder ? 0u : 1u);
}

// The client asks for version 2, which everyCommand shows echoed back. Here the device answers
// with its configured version 1 instead.
void TestProtocol::protocolVersionOne()
{
    devsim::DeviceOptions options = optionsFor("PELMORA");
    options.protocolVersion = 1;
    devsim::SimulatedDevice device(options);
    QVERIFY(device.start());
    PtyClient client(device.slavePath());
    auto hiya = client.request("HWDY", PtyClient::word(2));
    QVERIFY(hiya);
    QCOMPARE(FrameCodec::word(hiya->payload, 0), 1u);
}

// "WHATEVER" checks that any tag is sent back as given. The garbage contains a 0x01 byte and
// pieces of frame types that the client must skip. BadCrc has no expected type, because its answer
// should reach the caller as no frame at all.
void TestProtocol::faults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QByteArray>("expectType");
    for (const char* tag : {"TIMEDOUT", "PYLLLONG", "PYLLSHRT", "INVLDCRC", "UNSUPCMD", "WHATEVER"}) {
        QTest::newRow(tag) << int(FaultKind::Refuse) << QByteArray(tag) << QByteArray("NACK");
    }
    QTest::newRow("garbage before") << int(FaultKind::Garbage) << QByteArray("\x01PI\xffHI")
                                    << QByteArray("PIDC");
    QTest::newRow("delay") << int(FaultKind::Delay) << QByteArray() << QByteArray("PIDC");
    QTest::newRow("slow") << int(FaultKind::Slow) << QByteArray() << QByteArray("PIDC");
    QTest::newRow("wrong echo") << int(FaultKind::WrongEchoId) << QByteArray() << QByteArray("PIDC");
    QTest::newRow("wrong value type") << int(FaultKind::WrongValueType) << QByteArray() << QByteArray("PIDC");
    QTest::newRow("bad CRC") << int(FaultKind::BadCrc) << QByteArray() << QByteArray();
}

// The fault applies to one PGID. The same column fills both tag and bytes, since Refuse uses the
// tag and Garbage uses the bytes. The 5 ms matters only to Delay and Slow.
void TestProtocol::faults()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, tag);
    QFETCH(QByteArray, expectType);
    devsim::SimulatedDevice device(optionsFor("PELMORA"));
    QVERIFY(device.start());
    PtyClient client(device.slavePath());
    devsim::Fault fault{FaultKind(kind), "PGID", 1};
    fault.tag = tag.toStdString();
    fault.bytes.assign(tag.begin(), tag.end());
    fault.ms = 5;
    device.addFault(fault);

    auto frame = client.request("PGID", PtyClient::word(0x108));
    // request gives no frame when the answer's check bytes are wrong.
    if (expectType.isEmpty()) {
        QVERIFY(!frame);
    } else {
        QVERIFY(frame);
        QCOMPARE(frame->type, expectType.toStdString());
    }
    switch (FaultKind(kind)) {
    case FaultKind::Refuse:
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(frame->payload.data()), 8), tag);
        break;
    case FaultKind::WrongEchoId:
        // The id word at offset 0 must differ from the 0x108 that was asked for.
        QVERIFY(FrameCodec::word(frame->payload, 0) != 0x108u);
        break;
    case FaultKind::WrongValueType:
        // The value-type word at offset 8 must be something other than 0 or 1.
        QVERIFY(FrameCodec::word(frame->payload, 8) > 1u);
        break;
    default:
        break;
    }
    // The fault was for one answer only.
    auto next = client.request("PGID", PtyClient::word(0x108));
    QVERIFY(next);
    QCOMPARE(next->type, std::string("PIDC"));
    QCOMPARE(pidcText(*next), std::string("PELMORA"));
}

// A fault that names a parameter lets the requests of other parameters pass, and one with a skip
// lets that many of its own pass first.
void TestProtocol::faultForOneParameter()
{
    devsim::SimulatedDevice device(optionsFor("PELMORA"));
    QVERIFY(device.start());
    PtyClient client(device.slavePath());
    device.addFault({FaultKind::Refuse, "PGID", 1, "UNSUPCMD", {}, 0, 0, 0x108, 1});
    device.addFault({FaultKind::Refuse, "PGNM", 1, "UNSUPCMD", {}, 0, 0, 0, 0, "eParamID_PCB_Revision"});
    const auto typeOf = [&client](const char* command, const devsim::Bytes& payload) {
        auto frame = client.request(command, payload);
        return frame ? frame->type : std::string();
    };
    // Trace for the numbered fault, which has a skip of 1: the first 0x108 passes as the skipped
    // one; 0x109 is another parameter and is not counted; the second 0x108 is refused; the third
    // passes because its one refusal is used up. The named fault, with no skip, refuses the first
    // eParamID_PCB_Revision only.
    QCOMPARE(typeOf("PGID", PtyClient::word(0x108)), std::string("PIDC"));
    QCOMPARE(typeOf("PGID", PtyClient::word(0x109)), std::string("PIDC"));
    QCOMPARE(typeOf("PGID", PtyClient::word(0x108)), std::string("NACK"));
    QCOMPARE(typeOf("PGID", PtyClient::word(0x108)), std::string("PIDC"));
    QCOMPARE(typeOf("PGNM", PtyClient::text("eParamID_Other")), std::string("PIDC"));
    QCOMPARE(typeOf("PGNM", PtyClient::text("eParamID_PCB_Revision")), std::string("NACK"));
    QCOMPARE(typeOf("PGNM", PtyClient::text("eParamID_PCB_Revision")), std::string("PIDC"));
}

void TestProtocol::silence()
{
    devsim::SimulatedDevice device(optionsFor("DRUMEL"));
    QVERIFY(device.start());
    PtyClient client(device.slavePath());
    // A count of -1 keeps the fault in force until clearFaults.
    device.addFault({FaultKind::Silence, "", -1});
    QVERIFY(!client.request("YUHU"));
    device.clearFaults();
    QVERIFY(client.request("YUHU"));
    // The device still logs a command it leaves unanswered, so both YUHU appear.
    QCOMPARE(device.commands(), (std::vector<std::string>{"YUHU", "YUHU"}));
}

// A 4000-character name makes the answer long enough that it crosses the throttled line in many
// pieces, and the client must put it back together whole.
void TestProtocol::throttledLine()
{
    devsim::SimulatedDevice device(optionsFor("PELMORA"));
    device.setThrottled(true);
    const std::string longName(4000, 'n');
    // The value is set before start, so the very first answer already carries it.
    device.setValue(0x108, longName);
    QVERIFY(device.start());
    PtyClient client(device.slavePath());
    auto frame = client.request("PGID", PtyClient::word(0x108));
    QVERIFY(frame);
    QCOMPARE(pidcText(*frame), longName);
}

void TestProtocol::hangUpMidFrame()
{
    devsim::SimulatedDevice device(optionsFor("DRUMEL"));
    QVERIFY(device.start());
    PtyClient client(device.slavePath());
    device.addFault({FaultKind::HangUpMidFrame, "HURU", 1});
    // Sends only the command, with no payload.
    client.send("HURU");
    bool hungUp = false;
    const Bytes partial = client.readRaw(3000, &hungUp);
    QVERIFY(hungUp);
    QVERIFY(!partial.empty());
    // The device cut the line partway through its IAMA answer: some bytes arrived, but fewer than
    // the full frame, and the device no longer has a terminal.
    QVERIFY(partial.size() < FrameCodec::encode("IAMA", PtyClient::text("DRUMEL", false)).size());
    QVERIFY(device.slavePath().empty());
}

// The first client is scoped so that it is gone once the hang-up is seen. comeBack must give a
// slavePath() that a new client can open and talk to.
void TestProtocol::comesBackOnNewTerminal()
{
    devsim::SimulatedDevice device(optionsFor("DRUMEL"));
    QVERIFY(device.start());
    {
        PtyClient client(device.slavePath());
        QVERIFY(client.request("YUHU"));
        device.hangUp();
        bool hungUp = false;
        client.readRaw(2000, &hungUp);
        QVERIFY(hungUp);
    }
    QVERIFY(device.comeBack());
    PtyClient again(device.slavePath());
    QVERIFY(again.request("YUHU"));
}

// Runs the slots without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"

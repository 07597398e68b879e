// Generic parameter access by number and by name against the simulated device: the frames that go
// out, the length limit of by-name writes, which failures are reported, the dotted-address read,
// and what bad answers leave behind (a result code, never a value).
#include "DebugLineCapture.h"
#include "SimulatedEngine.h"

#include <QRegularExpression>
#include <QtTest>
#include <zlib.h>

using devsim::Fault;
using devsim::FaultKind;

namespace {

// Big-endian four bytes, most significant first: 0x0000020e becomes 00 00 02 0e.
QByteArray word(uint32_t value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = char(value >> (24 - 8 * i));
    }
    return bytes;
}

// Builds an expected frame: the four-character type, the payload length as a big-endian word, the
// payload, and then a zlib CRC-32 over all of those, also big-endian. An 8-byte PSID payload gives
// "PSID" 00000008, the payload and four CRC bytes.
QByteArray frame(const char* type, const QByteArray& payload)
{
    QByteArray bytes = QByteArray(type) + word(uint32_t(payload.size())) + payload;
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    return bytes + word(uint32_t(crc));
}

// Reads the big-endian length word at bytes 4 to 7 of a sent frame. Shorter input gives a partial
// value, and an empty buffer gives 0.
uint32_t lengthField(const QByteArray& sent)
{
    uint32_t length = 0;
    for (int i = 4; i < 8 && i < sent.size(); ++i) {
        length = length << 8 | uint8_t(sent[i]);
    }
    return length;
}

// Selects which getter badAnswers calls. IntByID, StringByID and StringParam use the parameter
// parsed as hex, while IntByName and StringByName pass the name as it is.
enum class Access
{
    IntByID,
    IntByName,
    StringByID,
    StringByName,
    StringParam,
};

} // namespace

// Registering these types lets them serve as QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(Access)
Q_DECLARE_METATYPE(FaultKind)
Q_DECLARE_METATYPE(std::optional<devsim::Fault>)

class tst_engine_params : public QObject
{
    Q_OBJECT

private slots:
    void intWriteByNumberFrame();
    void moduleNameIsCutAtNul_data();
    void moduleNameIsCutAtNul();
    void byNameWriteLengthLimit_data();
    void byNameWriteLengthLimit();
    void failureLines_data();
    void failureLines();
    void dottedAddressRead();
    void dottedAddressWrite_data();
    void dottedAddressWrite();
    void badAnswers_data();
    void badAnswers();
    void linkAnswersCount_data();
    void linkAnswersCount();
};

void tst_engine_params::intWriteByNumberFrame()
{
    SimulatedEngine sim("PELMORA");
    QVERIFY(sim.startConnected());
    sim.mark();

    QCOMPARE(sim.engine().SetIntParamByID(0x20e, 1), eResultOK);

    // The payload is the parameter ID 0x20e followed by the value 1, each as one big-endian word,
    // in a single PSID frame.
    QCOMPARE(sim.transport().Sent(), frame("PSID", QByteArray::fromHex("0000020e00000001")));
    const std::vector<devsim::WriteRecord> writes = sim.writesSinceMark();
    QCOMPARE(writes.size(), size_t(1));
    QCOMPARE(writes[0].command, std::string("PSID"));
    QVERIFY(writes[0].key == devsim::ParamKey(0x20eu));
    QCOMPARE(writes[0].value.toInt(), 1U);
    QVERIFY(writes[0].accepted);
}

void tst_engine_params::moduleNameIsCutAtNul_data()
{
    // The payload length counts the 4-byte parameter word plus the text bytes. Parameter 0x108 is
    // cut at the first NUL, while 0x20D is sent with all seven characters and a closing NUL.
    QTest::addColumn<quint32>("paramID");
    QTest::addColumn<quint32>("payloadLength");
    QTest::newRow("module name") << 0x108U << 4U + 4U;       // "abc" and its NUL
    QTest::newRow("verification path") << 0x20DU << 4U + 8U; // "abc", NUL, "def" and a NUL
}

void tst_engine_params::moduleNameIsCutAtNul()
{
    QFETCH(quint32, paramID);
    QFETCH(quint32, payloadLength);
    SimulatedEngine sim("PELMORA");
    QVERIFY(sim.startConnected());
    sim.mark();

    // The explicit length of 7 keeps the embedded NUL inside the QString.
    QCOMPARE(sim.engine().SetStringParamByID(paramID, QString::fromUtf8("abc\0def", 7)), eResultOK);

    QCOMPARE(lengthField(sim.transport().Sent()), payloadLength);
    // For both parameters the device ends up holding only "abc".
    QCOMPARE(sim.device().value(paramID)->toText(), std::string("abc"));
}

void tst_engine_params::byNameWriteLengthLimit_data()
{
    QTest::addColumn<int>("valueLength");
    QTest::addColumn<bool>("sent");
    // A 10000-byte name: with both NULs the payload is 16384 bytes at most.
    QTest::newRow("payload of 16384 bytes") << 6382 << true;
    QTest::newRow("payload of 16385 bytes") << 6383 << false;
}

void tst_engine_params::byNameWriteLengthLimit()
{
    QFETCH(int, valueLength);
    QFETCH(bool, sent);
    SimulatedEngine sim("VESKAR 1616");
    QVERIFY(sim.startConnected());
    const QString name(10000, QLatin1Char('n'));
    const QString value(valueLength, QLatin1Char('v'));
    // The long name exists on the device beforehand, so the allowed row can write it and read it
    // back.
    sim.device().setValue(name.toStdString(), "");
    sim.mark();
    DebugLineCapture debug;

    // The preset text shows that the echoed value is written only when the write goes through.
    QString echoed = QStringLiteral("untouched");
    const eResult_t result = sim.engine().SetStringParamByName(name, value, echoed);

    if (sent) {
        QCOMPARE(result, eResultOK);
        QCOMPARE(sim.device().value(name.toStdString())->toText(), value.toStdString());
        QCOMPARE(echoed, value);
    } else {
        // An oversized write is rejected before anything is sent. No command reaches the device
        // and no debug line is logged.
        QCOMPARE(result, eResultPayloadTooLong);
        QVERIFY(sim.transport().Sent().isEmpty());
        QVERIFY(sim.commandsSinceMark().empty());
        QCOMPARE(echoed, QStringLiteral("untouched"));
        QVERIFY(debug.lines().isEmpty());
    }
}

void tst_engine_params::failureLines_data()
{
    QTest::addColumn<quint32>("paramID");
    QTest::addColumn<bool>("reported");
    // A time-out on the first two flags is not reported at all, while 0x98 and 0x10D each log one
    // failure line.
    QTest::newRow("media UPnP flag") << 0x3DU << false;
    QTest::newRow("second media UPnP flag") << 0x97U << false;
    QTest::newRow("second media link speed") << 0x98U << true;
    QTest::newRow("control UPnP flag") << 0x10DU << true;
}

void tst_engine_params::failureLines()
{
    QFETCH(quint32, paramID);
    QFETCH(bool, reported);
    SimulatedEngine sim("TALVEK-10G2-SDI");
    QVERIFY(sim.startConnected());
    // The first PGID is refused with the TIMEDOUT tag, which the engine returns as eResultTimeout.
    sim.device().addFault({FaultKind::Refuse, "PGID", 1, "TIMEDOUT"});
    DebugLineCapture debug;

    uint32_t value = 4242;
    QCOMPARE(sim.engine().GetIntParamByID(paramID, value), eResultTimeout);

    // The output is left untouched when the read fails.
    QCOMPARE(value, 4242U);
    // The ID is printed as 0x and eight lowercase hex digits, so 0x3D appears as "0x0000003d". The
    // line ends with the source file and a line number.
    const QRegularExpression line(QStringLiteral("^Got error code 1 \"eResultTimeout\" for \"0x%1\" in "
                                                 "GetIntParamByID \\(\\) at \\S+CCmdEngine\\.cpp \\d+$")
                                      .arg(paramID, 8, 16, QLatin1Char('0')));
    QCOMPARE(debug.lines().filter(line).size(), reported ? 1 : 0);
    // The line matched above is the only "Got error code" line of any form.
    QCOMPARE(debug.linesWith({"Got error code"}).size(), reported ? 1 : 0);
}

void tst_engine_params::dottedAddressRead()
{
    SimulatedEngine sim("VESKAR 1616");
    QVERIFY(sim.startConnected());
    // The word 0xC0A80101 reads back with its top byte first, as 192.168.1.1.
    sim.device().setValue("eParamID_IPAddress_3", 0xC0A80101u);

    QString dotted;
    QCOMPARE(sim.engine().GetNetworkDottedIPParamByName(QStringLiteral("eParamID_IPAddress_3"), dotted),
             eResultOK);

    QCOMPARE(dotted, QStringLiteral("192.168.1.1"));
}

void tst_engine_params::dottedAddressWrite_data()
{
    QTest::addColumn<QString>("dotted");
    QTest::addColumn<quint32>("stored");
    QTest::newRow("address") << "10.20.30.40" << 0x0A141E28U;
    // A part above 255 or too few parts store 0, and the call still returns eResultOK.
    QTest::newRow("part above 255") << "10.20.30.400" << 0U;
    QTest::newRow("incomplete") << "10.20" << 0U;
}

void tst_engine_params::dottedAddressWrite()
{
    QFETCH(QString, dotted);
    QFETCH(quint32, stored);
    SimulatedEngine sim("VESKAR 1616");
    QVERIFY(sim.startConnected());

    QCOMPARE(sim.engine().SetNetworkDottedIPParamByName(QStringLiteral("eParamID_IPAddress_3"), dotted),
             eResultOK);

    QCOMPARE(sim.device().value("eParamID_IPAddress_3")->toInt(), stored);
}

void tst_engine_params::badAnswers_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QString>("param");
    // With withFault false, the fault, command and tag columns are ignored and the result comes
    // from the device's own values. Otherwise they form a fault on the first request of that
    // command.
    QTest::addColumn<bool>("withFault");
    QTest::addColumn<FaultKind>("fault");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("output");

    const QString untouched = QStringLiteral("untouched");
    // A text-valued parameter read as an integer gives eResultUnknownError and leaves the number
    // untouched.
    QTest::newRow("text where a number belongs, by number")
        << Access::IntByID << "0x201" << false << FaultKind::Silence << ""
        << "" << int(eResultUnknownError) << untouched;
    QTest::newRow("text where a number belongs, by name")
        << Access::IntByName << "eParamID_MACAddress" << false << FaultKind::Silence << ""
        << "" << int(eResultUnknownError) << untouched;
    QTest::newRow("missing parameter by number")
        << Access::IntByID << "0x12345" << false << FaultKind::Silence << ""
        << "" << int(eResultGetSetCmdNoSuchParamID) << untouched;
    QTest::newRow("missing parameter by name")
        << Access::StringByName << "eParamID_Nothing" << false << FaultKind::Silence << ""
        << "" << int(eResultGetSetCmdNoSuchParamID) << untouched;
    // A typed-string read of a numeric parameter gives eResultGetSetCmdWrongType.
    QTest::newRow("typed-string read of a number")
        << Access::StringParam << "0x206" << false << FaultKind::Silence << ""
        << "" << int(eResultGetSetCmdWrongType) << untouched;
    // The refusal tag picks the result: UNSUPCMD gives eResultUnsupportedCmd, and an unknown tag
    // gives eResultUnknownError.
    QTest::newRow("refusal") << Access::StringByID << "0x108" << true << FaultKind::Refuse << "PGID"
                             << "UNSUPCMD" << int(eResultUnsupportedCmd) << untouched;
    QTest::newRow("refusal with an unknown tag")
        << Access::IntByName << "eParamID_PCB_Revision" << true << FaultKind::Refuse << "PGNM"
        << "GOAWAY!!" << int(eResultUnknownError) << untouched;
    QTest::newRow("wrong echoed ID") << Access::IntByID << "0x206" << true << FaultKind::WrongEchoId << "PGID"
                                     << "" << int(eResultUnknownError) << untouched;
    QTest::newRow("wrong echoed ID in a typed-string answer")
        << Access::StringParam << "0x20F" << true << FaultKind::WrongEchoId << "PGST"
        << "" << int(eResultUnknownError) << untouched;
    QTest::newRow("wrong value type")
        << Access::StringByID << "0x204" << true << FaultKind::WrongValueType << "PGID"
        << "" << int(eResultGetSetCmdInvalidTypeRecvd) << untouched;
    QTest::newRow("bad CRC") << Access::StringByName << "eParamID_MACAddress" << true << FaultKind::BadCrc
                             << "PGNM"
                             << "" << int(eResultInvalidChecksum) << untouched;
    // Stray bytes ahead of the answer are passed over, and the read of 0x204 still returns its
    // value.
    QTest::newRow("garbage before the answer")
        << Access::StringByID << "0x204" << true << FaultKind::Garbage << "PGID"
        << "" << int(eResultOK) << "1.0.2";
}

void tst_engine_params::badAnswers()
{
    QFETCH(Access, access);
    QFETCH(QString, param);
    QFETCH(bool, withFault);
    QFETCH(FaultKind, fault);
    QFETCH(QString, command);
    QFETCH(QString, tag);
    QFETCH(int, result);
    QFETCH(QString, output);
    SimulatedEngine sim("PELMORA");
    QVERIFY(sim.startConnected());
    // 0x20F is given text, so the typed-string row has a value whose echoed ID can be wrong.
    sim.device().setValue(0x20Fu, "/var/upload/image.orvs");
    if (withFault) {
        Fault planned{fault, command.toStdString(), 1, tag.toStdString()};
        planned.bytes = {'P', 'I', 0x00, 'x', 'P', 'I'};
        sim.device().addFault(planned);
    }
    // Hex parsing fails on a name and gives 0, which the by-name getters never use.
    const uint32_t id = param.toUInt(nullptr, 16);

    CCmdEngine& engine = sim.engine();
    uint32_t number = 4242;
    QString text = QStringLiteral("untouched");
    eResult_t got = eResultOK;
    switch (access) {
    case Access::IntByID:
        got = engine.GetIntParamByID(id, number);
        break;
    case Access::IntByName:
        got = engine.GetIntParamByName(param, number);
        break;
    case Access::StringByID:
        got = engine.GetStringParamByID(id, text);
        break;
    case Access::StringByName:
        got = engine.GetStringParamByName(param, text);
        break;
    case Access::StringParam:
        got = engine.GetStringParam(id, text);
        break;
    }

    QCOMPARE(int(got), result);
    // No getter writes the integer output in any row, and the text output changes only on the one
    // successful row.
    QCOMPARE(number, 4242U);
    QCOMPARE(text, output);
}

// After a lost answer the device answers the link's own requests: its heartbeats (2U2! or a
// refusal) and the link's trial. Those prove the link, not a device that serves requests: only the
// answers to the engine's own requests count, and a device that answers nothing else counts none.
void tst_engine_params::linkAnswersCount_data()
{
    QTest::addColumn<std::optional<Fault>>("heartbeatFault"); // none: heartbeats answered
    QTest::addColumn<bool>("requestsAnswered");
    QTest::addColumn<int>("timedOut"); // reads that time out after the lost one
    // A count of -1 applies the fault to every matching request, not just the first.
    const Fault ignored{FaultKind::Silence, "YUHU", -1};
    const Fault refused{FaultKind::Refuse, "YUHU", -1, "INVLDCMD"};
    QTest::newRow("heartbeats ignored: the trial's answer") << std::optional(ignored) << true << 1;
    QTest::newRow("heartbeats refused with INVLDCMD: the refusal and the trial")
        << std::optional(refused) << true << 0;
    QTest::newRow("heartbeats answered, no request answered") << std::optional<Fault>() << false << 3;
    QTest::newRow("heartbeats refused, no request answered") << std::optional(refused) << false << 3;
}

void tst_engine_params::linkAnswersCount()
{
    QFETCH(std::optional<Fault>, heartbeatFault);
    QFETCH(bool, requestsAnswered);
    QFETCH(int, timedOut);
    SimulatedEngine sim("PELMORA");
    QVERIFY(sim.startConnected());
    if (heartbeatFault)
        sim.device().addFault(*heartbeatFault);
    if (requestsAnswered) {
        // Only the first PGID for 0x108 is lost, so later requests are answered again.
        Fault lost{FaultKind::Silence, "PGID", 1};
        lost.param = 0x108;
        sim.device().addFault(lost);
    } else {
        // All four read commands stay unanswered for good, so no request of the engine's ever gets
        // an answer.
        for (const char* command : {"PGID", "PGNM", "PG32", "PGST"})
            sim.device().addFault({FaultKind::Silence, command, -1});
    }

    CCmdEngine& engine = sim.engine();
    QString name;
    // The lost answer makes the read time out and leaves the link out of step.
    QCOMPARE(engine.GetStringParamByID(0x108, name), eResultTimeout);
    QVERIFY(!engine.LinkInStep());
    uint32_t revision = 0;
    // The count of answered requests must not move while the reads time out, even though the
    // link's own requests are answered.
    const quint64 before = engine.AnsweredRequests();
    for (int i = 0; i < timedOut; ++i) {
        QCOMPARE(engine.GetIntParamByName(QStringLiteral("eParamID_PCB_Revision"), revision), eResultTimeout);
    }
    QCOMPARE(engine.AnsweredRequests(), before);
    if (!requestsAnswered) {
        // The device received more than two commands per timed-out read, so link traffic went out
        // alongside the reads, yet none of it counted.
        QVERIFY(sim.device().commands().size() > size_t(2 * timedOut));
        return;
    }
    // The results are compared as enumToString text, so a failure shows the result's name.
    QCOMPARE(enumToString(engine.GetIntParamByName(QStringLiteral("eParamID_PCB_Revision"), revision)),
             enumToString(eResultOK));
    QVERIFY(engine.LinkInStep());
    // The single answered read adds exactly one to the count and brings the link back in step.
    QCOMPARE(engine.AnsweredRequests(), before + 1);
}

QTEST_GUILESS_MAIN(tst_engine_params)
#include "tst_engine_params.moc"

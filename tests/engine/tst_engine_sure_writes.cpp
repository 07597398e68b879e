// The program's own writes after a lost answer, against the simulated device: each is sent again,
// or read back and then sent again, until the device holds it, within a bound; a round that ends
// at a time-out is not ended by a write that was made sure of; a device that ignores a write gets
// it a bounded number of times.
#include "SimulatedEngine.h"

#include "CFactoryDefaults.h"
#include "DebugLineCapture.h"
#include "ParamDefaults.h"

#include <QtTest>

#include <algorithm>

using devsim::Fault;
using devsim::FaultKind;
using devsim::ParamKey;
using devsim::ParamValue;

namespace {

const char* const kEnetdModel = "TALVEK-10G2-SDI";
const char* const kNetworkdModel = "VESKAR 1616";

// Longer than the reader waits for an answer: the device carries the request out and its answer
// comes too late to be the request's.
constexpr int kLateAnswerMs = 2500;

// One write of the program's own, as a row runs it.
struct SureWrite
{
    const char* name;
    const char* model;
    std::function<eResult_t(CCmdEngine&)> write;
    // The request that carries it, and what the device holds once it took.
    const char* command;
    ParamKey key;
    ParamValue value;
    // Set before the write, so that the write changes something.
    std::optional<ParamValue> before;
    // Read back after a lost answer, and sent again only when the device does not hold it.
    bool readBack = false;
};

using Net = CCmdEngine;

QList<SureWrite> sureWrites()
{
    const devsim::InterfaceParams media = devsim::ParamDefaults::interfaceParams(1);
    const devsim::InterfaceParams control = devsim::ParamDefaults::interfaceParams(0);
    const std::string password = CFactoryDefaults::WebPassword().toStdString();
    return {
        {"enetd address", kEnetdModel,
         [](CCmdEngine& e) { return e.SetModuleIpAddress(Net::eNetIfMedia, "10.6.6.6"); }, "PSID",
         media.address, ParamValue("10.6.6.6"), std::nullopt},
        {"networkd address", kNetworkdModel,
         [](CCmdEngine& e) { return e.SetModuleIpAddress(Net::eNetIfControl, "10.6.6.6"); }, "PSNM",
         devsim::names::kStaticAddress, ParamValue(0x0A060606u), std::nullopt},
        {"mask", kEnetdModel,
         [](CCmdEngine& e) { return e.SetModuleSubnetMask(Net::eNetIfMedia, "255.255.0.0"); }, "PSID",
         media.mask, ParamValue("255.255.0.0"), std::nullopt},
        {"gateway", kEnetdModel,
         [](CCmdEngine& e) { return e.SetModuleGateway(Net::eNetIfMedia, "10.6.0.1"); }, "PSID",
         media.gateway, ParamValue("10.6.0.1"), std::nullopt},
        {"speed", kEnetdModel, [](CCmdEngine& e) { return e.SetModuleSpeed(Net::eNetIfMedia, "25G"); },
         "PSID", media.speedWrite, ParamValue("25G"), std::nullopt},
        {"address type", kEnetdModel, [](CCmdEngine& e) { return e.SetModuleIpState(Net::eNetIfMedia, 2); },
         "PSNM", media.addressMode, ParamValue(2u), ParamValue(1u), true},
        {"commit word", kEnetdModel,
         [](CCmdEngine& e) { return e.SetModuleIpChangeCommit(Net::eNetIfMedia, 7); }, "PSID", media.commit,
         ParamValue(7u), ParamValue(5u), true},
        {"networkd commit", kNetworkdModel,
         [](CCmdEngine& e) { return e.SetModuleIpChangeCommit(Net::eNetIfControl, 0); }, "PSNM",
         devsim::names::kNetworkCommand, ParamValue(2u), ParamValue(0u)},
        {"UPnP flag", kEnetdModel,
         [](CCmdEngine& e) { return e.SetModuleUPnPHostEnabled(Net::eNetIfControl, false); }, "PSID",
         control.upnp, ParamValue(0u), ParamValue(1u)},
        {"name", kEnetdModel,
         [](CCmdEngine& e) {
             QString echoed;
             return e.SetModuleName(QStringLiteral("Studio B"), echoed);
         },
         "PSID", devsim::ids::kName, ParamValue("Studio B"), std::nullopt},
        {"authentication", kEnetdModel, [](CCmdEngine& e) { return e.SetModuleAuthenticationEnabled(false); },
         "PSNM", devsim::names::kAuthentication, ParamValue(0u), ParamValue(1u)},
        {"password reset", kEnetdModel, [](CCmdEngine& e) { return e.ResetModulePassword(); }, "PSNM",
         devsim::names::kPassword, ParamValue(password), std::nullopt},
        {"factory reset", kEnetdModel, [](CCmdEngine& e) { return e.ColdHardFactoryReset(); }, "PSID",
         devsim::ids::kFactoryReset, ParamValue(2u), std::nullopt},
        {"upload claim", kEnetdModel, [](CCmdEngine& e) { return e.SetModuleUploadRequest(1); }, "PSID",
         devsim::ids::kUploadRequest, ParamValue(1u), std::nullopt, true},
        {"upload release", kEnetdModel, [](CCmdEngine& e) { return e.SetModuleUploadRequest(0); }, "PSID",
         devsim::ids::kUploadRequest, ParamValue(0u), ParamValue(1u), true},
        {"upload pending state", kEnetdModel, [](CCmdEngine& e) { return e.SetModuleFirmwareUpdateState(1); },
         "PSID", devsim::ids::kUpdateState, ParamValue(1u), std::nullopt},
        {"failed state", kEnetdModel, [](CCmdEngine& e) { return e.SetModuleFirmwareUpdateState(8); }, "PSID",
         devsim::ids::kUpdateState, ParamValue(8u), std::nullopt},
        {"transfer-done state", kEnetdModel, [](CCmdEngine& e) { return e.SetModuleFirmwareUpdateState(2); },
         "PSID", devsim::ids::kUpdateState, ParamValue(2u), std::nullopt},
        {"verifying state", kEnetdModel, [](CCmdEngine& e) { return e.SetModuleFirmwareUpdateState(3); },
         "PSID", devsim::ids::kUpdateState, ParamValue(3u), std::nullopt},
        {"committing state", kEnetdModel, [](CCmdEngine& e) { return e.SetModuleFirmwareUpdateState(5); },
         "PSID", devsim::ids::kUpdateState, ParamValue(5u), std::nullopt},
        {"committed state", kEnetdModel, [](CCmdEngine& e) { return e.SetModuleFirmwareUpdateState(6); },
         "PSID", devsim::ids::kUpdateState, ParamValue(6u), std::nullopt},
        {"rebooting state", kEnetdModel, [](CCmdEngine& e) { return e.SetModuleFirmwareUpdateState(7); },
         "PSID", devsim::ids::kUpdateState, ParamValue(7u), std::nullopt},
        {"verification request", kEnetdModel,
         [](CCmdEngine& e) { return e.VerifyUploadedFirmware(QStringLiteral("/var/upload/x.orvs")); }, "PSID",
         devsim::ids::kVerificationRequest, ParamValue("/var/upload/x.orvs"), std::nullopt},
    };
}

// Only this write's request: by number or by name, as the key says.
Fault onTheWrite(const SureWrite& w, FaultKind kind, int count)
{
    Fault fault{kind, w.command, count};
    if (w.key.isNumber()) {
        fault.param = w.key.number();
    } else {
        fault.name = w.key.name();
    }
    return fault;
}

std::vector<devsim::WriteRecord> takenWrites(const SimulatedEngine& sim, const ParamKey& key)
{
    std::vector<devsim::WriteRecord> taken;
    for (const devsim::WriteRecord& record : sim.writesSinceMark()) {
        if (record.key == key && record.accepted) {
            taken.push_back(record);
        }
    }
    return taken;
}

size_t countOf(const std::vector<std::string>& commands, const char* command)
{
    return size_t(std::count(commands.begin(), commands.end(), std::string(command)));
}

} // namespace

Q_DECLARE_METATYPE(FaultKind)

class tst_engine_sure_writes : public QObject
{
    Q_OBJECT

private slots:
    void lostAnswerCostsATry_data();
    void lostAnswerCostsATry();
    void roundGoesOnAfterAWriteMadeSureOf_data();
    void roundGoesOnAfterAWriteMadeSureOf();
    void unansweredWriteIsTriedBoundedTimes_data();
    void unansweredWriteIsTriedBoundedTimes();
    void lostReadOfAnActionIsAskedAgain_data();
    void lostReadOfAnActionIsAskedAgain();
    void silentDeviceEndsTheCallsTries_data();
    void silentDeviceEndsTheCallsTries();
    void unansweredReadOfAnActionIsAskedBoundedTimes();
};

// A request lost on its way (the device never carried it out), an answer that comes too late or
// damaged (the device did): either way the device ends up holding the write, once for a write read
// back before it is sent again, and the result is the device's answer.
void tst_engine_sure_writes::lostAnswerCostsATry_data()
{
    QTest::addColumn<int>("write");
    QTest::addColumn<FaultKind>("fault");
    // Writes the device took: a request lost is taken once; one whose answer is late or damaged
    // once more for a write sent again, once only for a write read back.
    QTest::addColumn<int>("taken");
    const QList<SureWrite> writes = sureWrites();
    for (int i = 0; i < writes.size(); ++i) {
        QTest::addRow("%s, request lost", writes[i].name) << i << FaultKind::Silence << 1;
        QTest::addRow("%s, answer late", writes[i].name)
            << i << FaultKind::Delay << (writes[i].readBack ? 1 : 2);
        QTest::addRow("%s, answer damaged", writes[i].name)
            << i << FaultKind::BadCrc << (writes[i].readBack ? 1 : 2);
    }
}

void tst_engine_sure_writes::lostAnswerCostsATry()
{
    QFETCH(int, write);
    QFETCH(FaultKind, fault);
    QFETCH(int, taken);
    const SureWrite w = sureWrites().at(write);
    SimulatedEngine sim(w.model);
    QVERIFY(sim.startConnected());
    if (w.before) {
        sim.device().setValue(w.key, *w.before);
    }
    Fault lost = onTheWrite(w, fault, 1);
    lost.ms = kLateAnswerMs;
    sim.device().addFault(lost);
    sim.mark();

    QCOMPARE(enumToString(w.write(sim.engine())), enumToString(eResultOK));

    QVERIFY(sim.device().waitUntilIdle(30000));
    const std::vector<devsim::WriteRecord> records = takenWrites(sim, w.key);
    QCOMPARE(int(records.size()), taken);
    for (const devsim::WriteRecord& record : records) {
        QVERIFY(record.value == w.value);
    }
    QVERIFY(sim.engine().LinkInStep());
}

// A round ends its requests at its first time-out. A write whose lost answer is made sure of is no
// such time-out: the requests after it go out. A round that ended before the write sends nothing of
// it.
void tst_engine_sure_writes::roundGoesOnAfterAWriteMadeSureOf_data()
{
    QTest::addColumn<bool>("writeLost");
    QTest::addColumn<bool>("roundGoesOn");
    QTest::newRow("the write's answer lost") << true << true;
    QTest::newRow("a read before the write lost") << false << false;
}

void tst_engine_sure_writes::roundGoesOnAfterAWriteMadeSureOf()
{
    QFETCH(bool, writeLost);
    QFETCH(bool, roundGoesOn);
    SimulatedEngine sim(kEnetdModel);
    QVERIFY(sim.startConnected());
    const devsim::InterfaceParams media = devsim::ParamDefaults::interfaceParams(1);
    if (writeLost) {
        sim.device().addFault({FaultKind::Silence, "PSID", 1, "", {}, 0, 0, media.address});
    } else {
        sim.device().addFault({FaultKind::Silence, "PGID", 1, "", {}, 0, 0, devsim::ids::kName});
    }
    CCmdEngine& engine = sim.engine();
    engine.EndRequestsAtFirstTimeout(true);
    sim.mark();

    QString name;
    QCOMPARE(engine.GetStringParamByID(devsim::ids::kName, name) == eResultOK, writeLost);
    const eResult_t address = engine.SetModuleIpAddress(CCmdEngine::eNetIfMedia, "10.6.6.6");
    const eResult_t mask = engine.SetModuleSubnetMask(CCmdEngine::eNetIfMedia, "255.255.0.0");
    engine.EndRequestsAtFirstTimeout(false);

    QCOMPARE(address == eResultOK, roundGoesOn);
    QCOMPARE(mask == eResultOK, roundGoesOn);
    QCOMPARE(engine.RequestsEndedByTimeout(), !roundGoesOn);
    QCOMPARE(takenWrites(sim, media.mask).size(), size_t(roundGoesOn ? 1 : 0));
    if (!roundGoesOn) {
        QCOMPARE(countOf(sim.commandsSinceMark(), "PSID"), size_t(0));
    }
}

// A device that never answers this write gets it kWriteTries times; one that answers nothing at all
// gets it once, then the link's probe of trials, and the write fails as not answered.
void tst_engine_sure_writes::unansweredWriteIsTriedBoundedTimes_data()
{
    QTest::addColumn<bool>("wholeDeviceSilent");
    QTest::addColumn<int>("sends");
    QTest::newRow("only the write unanswered") << false << CCmdEngine::kWriteTries;
    QTest::newRow("the device silent") << true << 1;
}

void tst_engine_sure_writes::unansweredWriteIsTriedBoundedTimes()
{
    QFETCH(bool, wholeDeviceSilent);
    QFETCH(int, sends);
    SimulatedEngine sim(kEnetdModel);
    QVERIFY(sim.startConnected());
    sim.device().addFault(
        wholeDeviceSilent
            ? Fault{FaultKind::Silence, "", -1}
            : Fault{FaultKind::Silence, "PSNM", -1, "", {}, 0, 0, 0, 0, devsim::names::kAuthentication});
    sim.mark();

    QCOMPARE(enumToString(sim.engine().SetModuleAuthenticationEnabled(true)), enumToString(eResultTimeout));

    const std::vector<std::string> commands = sim.commandsSinceMark();
    QCOMPARE(int(countOf(commands, "PSNM")), sends);
    if (wholeDeviceSilent) {
        QCOMPARE(commands.size(), size_t(1 + CCmdEngine::kSilenceProbeTrials));
        QCOMPARE(int(countOf(commands, "YUHU")), 0);
    }
}

// One read of the engine's, with the fault that loses its first answer.
struct LostRead
{
    const char* name;
    Fault lost;
    std::function<eResult_t(CCmdEngine&)> read;
};

QList<LostRead> lostReads()
{
    return {
        {"upload request",
         {FaultKind::Silence, "PGID", 1, "", {}, 0, 0, devsim::ids::kUploadRequest},
         [](CCmdEngine& e) {
             unsigned int request = 9;
             const eResult_t result = e.GetModuleUploadRequest(request);
             return result == eResultOK && request != 0 ? eResultUnknownError : result;
         }},
        {"name",
         {FaultKind::Silence, "PGID", 1, "", {}, 0, 0, devsim::ids::kName},
         [](CCmdEngine& e) {
             QString name;
             const eResult_t result = e.GetStringParamByID(devsim::ids::kName, name);
             return result == eResultOK && name.isEmpty() ? eResultUnknownError : result;
         }},
        {"authentication flag",
         {FaultKind::Silence, "PGNM", 1, "", {}, 0, 0, 0, 0, devsim::names::kAuthentication},
         [](CCmdEngine& e) {
             bool enabled = false;
             return e.GetModuleAuthenticationEnabled(enabled);
         }},
        {"upload location",
         {FaultKind::Silence, "PGST", 1},
         [](CCmdEngine& e) {
             QString location;
             const eResult_t result = e.GetModuleUploadPath(location);
             return result == eResultOK && location.isEmpty() ? eResultUnknownError : result;
         }},
    };
}

// A read of a user's action whose answer is lost is asked again once the link is back in step: the
// read gets the device's value and the round's later requests go out. A read outside such an action,
// or in a poll that the action runs while it waits, still ends the round at its lost answer.
void tst_engine_sure_writes::lostReadOfAnActionIsAskedAgain_data()
{
    QTest::addColumn<int>("read");
    QTest::addColumn<bool>("action");
    QTest::addColumn<bool>("pollInside");
    const QList<LostRead> reads = lostReads();
    for (int i = 0; i < reads.size(); ++i) {
        QTest::addRow("%s, a user's action", reads[i].name) << i << true << false;
        QTest::addRow("%s, a poll inside a user's action", reads[i].name) << i << true << true;
        QTest::addRow("%s, no user's action", reads[i].name) << i << false << false;
    }
}

void tst_engine_sure_writes::lostReadOfAnActionIsAskedAgain()
{
    QFETCH(int, read);
    QFETCH(bool, action);
    QFETCH(bool, pollInside);
    const LostRead r = lostReads().at(read);
    SimulatedEngine sim(kEnetdModel);
    QVERIFY(sim.startConnected());
    sim.device().setValue(devsim::ids::kUploadRequest, ParamValue(0u));
    sim.device().setValue(devsim::ids::kUploadLocation, ParamValue("/upload"));
    sim.device().addFault(r.lost);
    CCmdEngine& engine = sim.engine();
    engine.EndRequestsAtFirstTimeout(true);
    sim.mark();

    eResult_t result = eResultUnknownError;
    eResult_t later = eResultUnknownError;
    {
        std::optional<CCmdEngine::LostReadsAskedAgain> askedAgain;
        if (action) {
            askedAgain.emplace();
        }
        {
            std::optional<CCmdEngine::LostReadsAskedAgain> poll;
            if (pollInside) {
                poll.emplace(false);
            }
            result = r.read(engine);
        }
        later = engine.SetModuleUploadRequest(1);
    }
    engine.EndRequestsAtFirstTimeout(false);

    const bool askedAgainAndAnswered = action && !pollInside;
    QCOMPARE(enumToString(result), enumToString(askedAgainAndAnswered ? eResultOK : eResultTimeout));
    QCOMPARE(later == eResultOK, askedAgainAndAnswered);
    QCOMPARE(engine.RequestsEndedByTimeout(), !askedAgainAndAnswered);
    QCOMPARE(takenWrites(sim, devsim::ids::kUploadRequest).size(), size_t(askedAgainAndAnswered ? 1 : 0));
}

// What a call costs when answers stop, told by the header hunts that ended with nothing (each one
// about 2 s, whatever the machine's speed): a device that answers nothing since the call began is
// given up after the first try's hunt and one more, the probe's trials sent back to back; one that
// loses a few answers in a row and then answers goes on with no more hunts than the lost request's.
void tst_engine_sure_writes::silentDeviceEndsTheCallsTries_data()
{
    QTest::addColumn<bool>("read");
    // Answers lost in a row from the call's request on; -1: every one from then on.
    QTest::addColumn<int>("lost");
    // The link out of step when the call begins: a read before it timed out.
    QTest::addColumn<bool>("outOfStep");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("hunts");
    QTest::newRow("write, device silent") << false << -1 << false << false << 2;
    QTest::newRow("write, device silent, link out of step") << false << -1 << true << false << 2;
    QTest::newRow("read of an action, device silent") << true << -1 << false << false << 2;
    QTest::newRow("write, three answers lost in a row") << false << 3 << false << true << 1;
    QTest::newRow("read of an action, three answers lost in a row") << true << 3 << false << true << 1;
}

void tst_engine_sure_writes::silentDeviceEndsTheCallsTries()
{
    QFETCH(bool, read);
    QFETCH(int, lost);
    QFETCH(bool, outOfStep);
    QFETCH(bool, answered);
    QFETCH(int, hunts);
    SimulatedEngine sim(kEnetdModel);
    QVERIFY(sim.startConnected());
    sim.device().setValue(devsim::ids::kUploadRequest, ParamValue(0u));
    CCmdEngine& engine = sim.engine();
    if (outOfStep) {
        sim.device().addFault({FaultKind::Silence, "PGID", 1, "", {}, 0, 0, devsim::ids::kName});
        QString name;
        QCOMPARE(enumToString(engine.GetStringParamByID(devsim::ids::kName, name)),
                 enumToString(eResultTimeout));
        QVERIFY(!engine.LinkInStep());
    }
    sim.device().addFault({FaultKind::Silence, "", lost});
    sim.mark();
    DebugLineCapture debug;

    eResult_t result = eResultUnknownError;
    if (read) {
        const CCmdEngine::LostReadsAskedAgain askedAgain;
        unsigned int request = 9;
        result = engine.GetModuleUploadRequest(request);
    } else {
        result = engine.SetModuleUploadRequest(1);
    }

    const eResult_t expected = answered ? eResultOK : eResultTimeout;
    QCOMPARE(enumToString(result), enumToString(expected));
    const QStringList huntsEnded = debug.linesWith({QStringLiteral("Failed to find header")});
    QVERIFY2(huntsEnded.size() <= hunts, qPrintable(huntsEnded.join(QLatin1Char('\n'))));
    // The probe is trials, read by their own answers: a heartbeat goes out only as the first try's
    // resync on a link out of step.
    QCOMPARE(int(countOf(sim.commandsSinceMark(), "YUHU")), outOfStep ? 1 : 0);
}

// A read of an action that the device never answers, while it answers the link, is asked as often
// as a write is sent.
void tst_engine_sure_writes::unansweredReadOfAnActionIsAskedBoundedTimes()
{
    SimulatedEngine sim(kEnetdModel);
    QVERIFY(sim.startConnected());
    sim.device().addFault({FaultKind::Silence, "PGID", -1, "", {}, 0, 0, devsim::ids::kUploadRequest});
    sim.mark();

    DebugLineCapture debug;
    unsigned int request = 9;
    {
        const CCmdEngine::LostReadsAskedAgain askedAgain;
        QCOMPARE(enumToString(sim.engine().GetModuleUploadRequest(request)), enumToString(eResultTimeout));
    }

    QCOMPARE(debug.linesWith({QStringLiteral("it is sent again")}).size(), CCmdEngine::kWriteTries - 1);
    QVERIFY(debug.linesWith({QStringLiteral("answered nothing since")}).isEmpty());
}

QTEST_GUILESS_MAIN(tst_engine_sure_writes)
#include "tst_engine_sure_writes.moc"

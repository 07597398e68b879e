// What the device does over time, on a clock the test moves: the DHCP negotiation in both
// parameter styles, a static configuration taking effect on commit, the factory reset, and the
// firmware-update state machine from the upload claim to the reboot.
#include "DeviceCore.h"
#include "PtyClient.h"

#include <QTest>

using devsim::Bytes;
using devsim::DeviceCore;
using devsim::Frame;
using devsim::FrameCodec;
using devsim::ParamValue;
namespace ids = devsim::ids;
namespace names = devsim::names;

namespace {

// Builds a PSID frame whose payload is the parameter id word followed by the value word, the form
// these tests use to write a parameter by id.
Frame setInt(uint32_t id, uint32_t value)
{
    return {"PSID", PtyClient::concat(PtyClient::word(id), PtyClient::word(value))};
}

// The same PSID frame with the value as text, which carries a trailing NUL by default.
Frame setText(uint32_t id, const std::string& value)
{
    return {"PSID", PtyClient::concat(PtyClient::word(id), PtyClient::text(value))};
}

// A PSNM frame naming the parameter instead: the name text with its NUL, then the value word.
Frame setNamed(const std::string& name, uint32_t value)
{
    return {"PSNM", PtyClient::concat(PtyClient::text(name), PtyClient::word(value))};
}

// Shortens every delay the tests rely on so clock advances stay small: DHCP resolves 1000 ms after
// it starts, the upload location appears after 200, verification ends after 300 and a commit takes
// 1000.
devsim::DeviceOptions optionsFor(const char* model)
{
    devsim::DeviceOptions options;
    options.model = devsim::ModelTable::find(model);
    options.dhcp.delayMs = 1000;
    options.update.uploadLocationDelayMs = 200;
    options.update.verifyDelayMs = 300;
    options.update.commitDurationMs = 1000;
    return options;
}

// A complete 100-byte upload whose header name matches the path the verification test later
// requests.
devsim::ReceivedFile image()
{
    devsim::ReceivedFile file;
    file.headerName = "/home/user/fw.orvs";
    file.content = Bytes(100, 0x5a);
    file.complete = true;
    return file;
}

} // namespace

class TestBehaviour : public QObject
{
    Q_OBJECT

private slots:
    void dhcp_data();
    void dhcp();
    void nfsRootNeverNegotiates();
    void staticConfigurationOnCommit();
    void networkdCommit();
    void factoryReset();
    void uploadClaim_data();
    void uploadClaim();
    void verification_data();
    void verification();
    void commitProgressAndReboot_data();
    void commitProgressAndReboot();
};

// Eight rows: for each outcome, one enetd row per interface 0 to 2 and one networkd row on
// interface 0.
void TestBehaviour::dhcp_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("netIf");
    QTest::addColumn<bool>("succeeds");
    for (bool ok : {true, false}) {
        const char* outcome = ok ? "bound" : "failed";
        for (int netIf = 0; netIf <= 2; ++netIf) {
            QTest::addRow("enetd interface %d %s", netIf, outcome) << "TALVEK-10G2-HDMI" << netIf << ok;
        }
        QTest::addRow("networkd %s", outcome) << "DUVRAN2" << 0 << ok;
    }
}

void TestBehaviour::dhcp()
{
    QFETCH(QString, model);
    QFETCH(int, netIf);
    QFETCH(bool, succeeds);
    devsim::ManualClock clock;
    devsim::DeviceOptions options = optionsFor(model.toStdString().c_str());
    options.dhcp.succeeds = succeeds;
    DeviceCore device(options, clock);
    const devsim::InterfaceParams& p = devsim::ParamDefaults::interfaceParams(netIf);
    const bool enetd = device.model().enetd;
    // Ticks before each read so the device catches up with the manual clock; enetd models report
    // DHCP as a text state per interface, networkd ones as one numeric network state.
    auto state = [&] {
        device.tick();
        return enetd ? ParamValue(device.store().textValue(p.dhcpState))
                     : ParamValue(device.store().intValue(names::kNetworkState));
    };

    // Before the address mode is set to 1 nothing negotiates, so the state reads disabled, or 5 on
    // networkd.
    QCOMPARE(state(), enetd ? ParamValue("disabled") : ParamValue(5u));
    auto reply = device.handle(setNamed(p.addressMode, 1));
    // The write is expected to answer with 0 in the word at byte offset 4 of the answer payload.
    QCOMPARE(FrameCodec::word(reply.answer->payload, 4), 0u);
    QCOMPARE(state(), enetd ? ParamValue("discover") : ParamValue(1u));
    // 600 ms into the 1000 ms delay enetd has moved from discover to request, while networkd still
    // reports 1.
    clock.advance(600);
    QCOMPARE(state(), enetd ? ParamValue("request") : ParamValue(1u));
    // At 600 + 400 = 1000 ms the configured delay has passed, so the negotiation ends in either
    // outcome.
    clock.advance(400);
    if (succeeds) {
        QCOMPARE(state(), enetd ? ParamValue("bound") : ParamValue(3u));
        const std::string lease =
            enetd ? device.store().textValue(p.addressInUse)
                  : devsim::ParamDefaults::intToDotted(device.store().intValue(names::kDhcpAddress));
        // A bound lease must differ from the interface's default address; networkd stores it as an
        // integer, converted to dotted text to compare.
        QVERIFY(lease != devsim::ParamDefaults::defaultAddress(netIf));
    } else {
        QCOMPARE(state(), enetd ? ParamValue("disabled") : ParamValue(5u));
    }
}

void TestBehaviour::nfsRootNeverNegotiates()
{
    devsim::ManualClock clock;
    devsim::DeviceOptions options = optionsFor("PELMORA");
    options.dhcp.nfsRoot = true;
    options.identity.firmwareVersion = "nfs-3.1.0";
    DeviceCore device(options, clock);
    const devsim::InterfaceParams& p = devsim::ParamDefaults::interfaceParams(0);
    device.handle(setNamed(p.addressMode, 1));
    // 5000 ms is well past the 1000 ms delay, so any negotiation that had started would have
    // finished.
    clock.advance(5000);
    device.tick();
    QCOMPARE(device.store().textValue(p.dhcpState), std::string("none"));
    QCOMPARE(device.store().textValue(ids::kFirmwareVersion), std::string("nfs-3.1.0"));
}

void TestBehaviour::staticConfigurationOnCommit()
{
    devsim::ManualClock clock;
    DeviceCore device(optionsFor("TALVEK-10G-HDMI"), clock);
    const devsim::InterfaceParams& p = devsim::ParamDefaults::interfaceParams(1);
    // Address, mask and gateway are staged on interface 1 and the mode set to 2; none of this
    // reaches the in-use values before a commit.
    device.handle(setText(p.address, "10.9.9.9"));
    device.handle(setText(p.mask, "255.255.0.0"));
    device.handle(setText(p.gateway, "10.9.0.1"));
    device.handle(setNamed(p.addressMode, 2));
    QCOMPARE(device.store().textValue(p.addressInUse), devsim::ParamDefaults::defaultAddress(1));

    // The commit parameter is written as its current value plus 2, after which all three staged
    // values are in use together.
    device.handle(setInt(p.commit, device.store().intValue(p.commit) + 2));
    QCOMPARE(device.store().textValue(p.addressInUse), std::string("10.9.9.9"));
    QCOMPARE(device.store().textValue(p.maskInUse), std::string("255.255.0.0"));
    QCOMPARE(device.store().textValue(p.gatewayInUse), std::string("10.9.0.1"));
    // The control interface was not touched.
    QCOMPARE(device.store().textValue(devsim::ParamDefaults::interfaceParams(0).addressInUse),
             devsim::ParamDefaults::defaultAddress(0));
    // The commit must be the last write the device recorded.
    QCOMPARE(device.writes().back().key, devsim::ParamKey(p.commit));
}

void TestBehaviour::networkdCommit()
{
    devsim::ManualClock clock;
    DeviceCore device(optionsFor("VESKAR CP"), clock);
    device.handle(setNamed(names::kStaticAddress, devsim::ParamDefaults::dottedToInt("192.168.7.7")));
    // Writing 2 to the network command commits the staged static address: one commit is counted
    // and the state reads 5.
    device.handle(setNamed(names::kNetworkCommand, 2));
    QCOMPARE(device.commits(), 1);
    QCOMPARE(device.store().intValue(names::kStaticAddress),
             devsim::ParamDefaults::dottedToInt("192.168.7.7"));
    QCOMPARE(device.store().intValue(names::kNetworkState), 5u);
}

void TestBehaviour::factoryReset()
{
    devsim::ManualClock clock;
    DeviceCore device(optionsFor("PELMORA"), clock);
    device.handle(setText(ids::kName, "Renamed"));
    // Both the name and the authentication setting are changed so the reset can be seen restoring
    // each.
    device.handle(setNamed(names::kAuthentication, 1));
    QCOMPARE(device.store().textValue(ids::kName), std::string("Renamed"));
    // Writing 2 to the factory-reset parameter brings the name back to the model's name and
    // authentication back to 0.
    device.handle(setInt(ids::kFactoryReset, 2));
    QCOMPARE(device.store().textValue(ids::kName), std::string("PELMORA"));
    QCOMPARE(device.store().intValue(names::kAuthentication), 0u);
}

// Each row gives the request value before and after the test writes 1: granted goes 0 to 1,
// refused stays 0, and a claim held by another system reads 1 from the start and stays 1.
void TestBehaviour::uploadClaim_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("claimedByOther");
    QTest::addColumn<uint>("requestBefore");
    QTest::addColumn<uint>("requestAfter");
    QTest::newRow("granted") << true << false << 0u << 1u;
    QTest::newRow("not granted") << false << false << 0u << 0u;
    QTest::newRow("held by another system") << true << true << 1u << 1u;
}

void TestBehaviour::uploadClaim()
{
    QFETCH(bool, available);
    QFETCH(bool, claimedByOther);
    QFETCH(uint, requestBefore);
    QFETCH(uint, requestAfter);
    devsim::ManualClock clock;
    devsim::DeviceOptions options = optionsFor("TALVEK-1G-SDI");
    options.update.uploadAvailable = available;
    options.update.claimedByOther = claimedByOther;
    DeviceCore device(options, clock);
    QCOMPARE(device.store().intValue(ids::kUploadRequest), requestBefore);
    device.handle(setInt(ids::kUploadRequest, 1));
    QCOMPARE(device.store().intValue(ids::kUploadRequest), requestAfter);

    // Reads the location with PGST by id and takes the answer payload from byte 8 onward as text.
    auto location = [&] {
        auto reply = device.handle({"PGST", PtyClient::word(ids::kUploadLocation)});
        return std::string(reply.answer->payload.begin() + 8, reply.answer->payload.end());
    };
    QCOMPARE(location(), std::string());
    // 200 ms is the configured location delay; after it the location appears only when this
    // system's claim was granted.
    clock.advance(200);
    QCOMPARE(location(), available && !claimedByOther ? options.update.uploadLocation : std::string());

    // Writing 0 releases the claim: the request reads 0 and the location is empty in every row,
    // including the claim held elsewhere.
    device.handle(setInt(ids::kUploadRequest, 0));
    QCOMPARE(device.store().intValue(ids::kUploadRequest), 0u);
    QCOMPARE(location(), std::string());
}

void TestBehaviour::verification_data()
{
    QTest::addColumn<uint>("configured");
    QTest::addColumn<bool>("stays");
    QTest::addColumn<bool>("haveImage");
    QTest::addColumn<uint>("result");
    // Configured results 0 to 6 are reported as they are; a device that stays verifying, or one
    // that received no image, keeps reporting 1 although 0 is configured.
    for (uint r = 0; r <= 6; ++r) {
        QTest::addRow("result %u", r) << r << false << true << r;
    }
    QTest::newRow("stays verifying") << 0u << true << true << 1u;
    QTest::newRow("nothing uploaded") << 0u << false << false << 1u;
}

void TestBehaviour::verification()
{
    QFETCH(uint, configured);
    QFETCH(bool, stays);
    QFETCH(bool, haveImage);
    QFETCH(uint, result);
    devsim::ManualClock clock;
    devsim::DeviceOptions options = optionsFor("DEMRAK-1G-HDMI");
    options.update.verificationResult = configured;
    options.update.staysVerifying = stays;
    DeviceCore device(options, clock);
    device.handle(setInt(ids::kUploadRequest, 1));
    // EDTM with word 0 is expected to answer DTMI and ask the caller to start a Kermit transfer;
    // the image is then handed over as if that transfer had finished.
    auto handOver = device.handle({"EDTM", PtyClient::word(0)});
    QCOMPARE(handOver.answer->type, std::string("DTMI"));
    QCOMPARE(int(handOver.action), int(DeviceCore::Action::StartKermit));
    if (haveImage) {
        device.fileReceived(image());
    }
    device.handle(setText(ids::kVerificationRequest, "/home/user/fw.orvs"));
    // 1 is reported while verification runs, from the request onward.
    QCOMPARE(device.store().intValue(ids::kVerificationResult), 1u);
    // 299 ms is 1 ms short of the 300 ms verification delay, so the result must not appear yet;
    // the next 1 ms reaches it exactly.
    clock.advance(299);
    device.tick();
    QCOMPARE(device.store().intValue(ids::kVerificationResult), 1u);
    clock.advance(1);
    device.tick();
    QCOMPARE(device.store().intValue(ids::kVerificationResult), result);
    // The requested path stays readable after the result is set.
    QCOMPARE(device.store().textValue(ids::kVerificationRequest), std::string("/home/user/fw.orvs"));
}

void TestBehaviour::commitProgressAndReboot_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<uint>("finalState");
    QTest::addColumn<QString>("versionAfter");
    // enetd rows end in state 3 or 4 and networkd rows in 3 or 2; only the committed rows change
    // the running version after the reboot.
    QTest::newRow("enetd committed") << "DRUMEL" << 3u << "3.2.0.1";
    QTest::newRow("enetd failed") << "DRUMEL" << 4u << "3.1.0.12";
    QTest::newRow("networkd committed") << "Sornel" << 3u << "3.2.0.1";
    QTest::newRow("networkd failed") << "Sornel" << 2u << "3.1.0.12";
}

void TestBehaviour::commitProgressAndReboot()
{
    QFETCH(QString, model);
    QFETCH(uint, finalState);
    QFETCH(QString, versionAfter);
    devsim::ManualClock clock;
    devsim::DeviceOptions options = optionsFor(model.toStdString().c_str());
    options.update.commitFinalState = finalState;
    DeviceCore device(options, clock);
    QCOMPARE(device.firmwareVersion(), std::string("3.1.0.12"));
    device.fileReceived(image());
    device.handle(setText(ids::kVerificationRequest, "/x.orvs"));
    // 300 ms completes the verification before the commit is requested.
    clock.advance(300);
    device.handle(setInt(ids::kCommitRequest, 1));
    QCOMPARE(device.store().intValue(ids::kCommitState), 1u);
    QCOMPARE(device.store().intValue(ids::kCommitProgress), 0u);
    // Progress follows time over the 1000 ms commit: 500 ms in it reads 50, and at the end it
    // reads 100 with the configured final state.
    clock.advance(500);
    device.tick();
    QCOMPARE(device.store().intValue(ids::kCommitState), 1u);
    QCOMPARE(device.store().intValue(ids::kCommitProgress), 50u);
    clock.advance(500);
    device.tick();
    QCOMPARE(device.store().intValue(ids::kCommitState), finalState);
    QCOMPARE(device.store().intValue(ids::kCommitProgress), 100u);

    // Writing 1 to the reboot parameter asks the caller to reboot; rebooted() carries it out,
    // after which commit state and upload request both read 0.
    auto reboot = device.handle(setInt(ids::kReboot, 1));
    QCOMPARE(int(reboot.action), int(DeviceCore::Action::Reboot));
    device.rebooted();
    QCOMPARE(QString::fromStdString(device.firmwareVersion()), versionAfter);
    QCOMPARE(device.store().intValue(ids::kCommitState), 0u);
    QCOMPARE(device.store().intValue(ids::kUploadRequest), 0u);
}

QTEST_GUILESS_MAIN(TestBehaviour)
#include "tst_behaviour.moc"

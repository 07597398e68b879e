// The network operations of one interface, in both device styles, for every interface selector:
// which parameter each operation reaches and what value the device receives or gives back.
#include "DebugLineCapture.h"
#include "SimulatedEngine.h"

#include <QtTest>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

using devsim::ParamKey;
using devsim::ParamValue;
using NetIf = CCmdEngine::eNetIf_t;

namespace {

// Enetd devices address network parameters by numeric ids and hold addresses as text. Networkd
// devices address them by names and hold addresses as 32-bit numbers.
enum class Style
{
    Enetd,
    Networkd,
};

// Each style is tested through one model, so modelOf is the only place a style becomes a device.
const char* modelOf(Style style)
{
    // Both have all three interfaces' worth of parameters defined by the tests that need them.
    return style == Style::Enetd ? "TALVEK-10G2-SDI" : "VESKAR 1616";
}

using NetIfIDs = std::array<uint32_t, 3>;
using NetIfNames = std::array<const char*, 3>;

// Each array holds one numeric id per selector 0 to 2, used by enetd landings through id().
constexpr NetIfIDs kAddress = {0x102, 0x2B, 0x85};
constexpr NetIfIDs kAddressInUse = {0x105, 0x2F, 0x89};
constexpr NetIfIDs kMask = {0x103, 0x2C, 0x86};
constexpr NetIfIDs kMaskInUse = {0x106, 0x30, 0x8A};
constexpr NetIfIDs kGateway = {0x104, 0x2D, 0x87};
constexpr NetIfIDs kGatewayInUse = {0x107, 0x2E, 0x88};
constexpr NetIfIDs kUPnP = {0x10D, 0x3D, 0x97};
constexpr NetIfIDs kCommit = {0x10B, 0x33, 0x8D};
// The first entry is the same value id() returns for selectors 3 and above.
constexpr NetIfIDs kSpeed = {0xDEADBEEF, 0x3E, 0x98};
constexpr NetIfNames kIpConfig = {"eParamID_IPConfig", "eParamID_MediaIPConfig", "eParamID_Media2IPConfig"};
constexpr NetIfNames kMac = {"eParamID_MACAddress", "eParamID_MediaMACAddress", "eParamID_Media2MACAddress"};
constexpr NetIfNames kLinkUp = {"eParamID_NetworkConnected", "eParamID_MediaNetworkConnected",
                                "eParamID_Media2NetworkConnected"};
constexpr NetIfNames kSpeedActual = {"", "eParamID_MediaSpeed_Actual", "eParamID_Media2Speed_Actual"};

// Selectors 0 to 2 index the table. Selector 3, which unsupportedSelectorIsNoted treats as
// unsupported, maps to 0xDEADBEEF, so its landing still has a key to seed and compare.
ParamKey id(const NetIfIDs& ids, int netIf)
{
    return netIf < 3 ? ids[size_t(netIf)] : 0xDEADBEEF;
}

// Selectors 0 to 2 index the names; any higher selector gets a key made from an empty name.
ParamKey name(const NetIfNames& names, int netIf)
{
    return std::string(netIf < 3 ? names[size_t(netIf)] : "");
}

// Where an operation lands on a device, for one style and interface.
struct Landing
{
    std::optional<ParamKey> key; // none: nothing is sent
    ParamValue held;             // what the device holds there beforehand
    // When set, the call is a write expected to send exactly this value; when unset, it is a read.
    std::optional<ParamValue> written;
    QString output; // reads: the output as text
    // The result the call must return; only nothingSent landings use anything but eResultOK.
    eResult_t result = eResultOK;
    // Extra parameters seeded before the call. activeRead uses this for the address mode that
    // networkd in-use reads depend on.
    std::vector<std::pair<ParamKey, ParamValue>> alsoHeld;
};

// The key gets the held value first, and the call must make one accepted write of the written
// value.
Landing write(ParamKey key, ParamValue held, ParamValue written)
{
    return {std::move(key), std::move(held), std::move(written), {}, eResultOK, {}};
}

// The call must read the key and give output as text, with no write.
Landing read(ParamKey key, ParamValue held, QString output)
{
    return {std::move(key), std::move(held), std::nullopt, std::move(output), eResultOK, {}};
}

// The call must send no command. The default "untouched" equals the test's starting output, so the
// out-string must also be left alone.
Landing nothingSent(eResult_t result, QString output = QStringLiteral("untouched"))
{
    return {std::nullopt, {}, std::nullopt, std::move(output), result, {}};
}

QString text(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// run makes the same call for both styles; land says, per style and selector, where that call must
// end up.
struct NetOp
{
    const char* name;
    std::function<eResult_t(const CCmdEngine&, NetIf, QString&)> run;
    std::function<Landing(Style, int)> land;
};

// An in-use or configured address read: enetd by number, networkd by name as a dotted quad.
NetOp addressRead(const char* opName, bool active, const NetIfIDs& configured, const NetIfIDs& inUse,
                  const char* configuredName, const char* inUseName,
                  eResult_t (CCmdEngine::*get)(NetIf, QString&, bool) const)
{
    return {opName,
            [get, active](const CCmdEngine& e, NetIf n, QString& out) { return (e.*get)(n, out, active); },
            [=](Style s, int n) {
                if (s == Style::Enetd) {
                    return read(id(active ? inUse : configured, n), "10.9.8.7", "10.9.8.7");
                }
                return read(std::string(active ? inUseName : configuredName), 0x0A090807u, "10.9.8.7");
            }};
}

// A value-in-use read: enetd by number, networkd by the interface's address mode (DHCP here).
NetOp activeRead(const char* opName, const NetIfIDs& inUse, const char* inUseName,
                 eResult_t (CCmdEngine::*get)(NetIf, QString&) const)
{
    // Enetd reads the in-use id directly. Networkd also seeds the interface's address mode as 1,
    // which networkdValueInUseFollowsAddressMode shows selects the _2 parameter.
    return {opName, [get](const CCmdEngine& e, NetIf n, QString& out) { return (e.*get)(n, out); },
            [=](Style s, int n) {
                if (s == Style::Enetd) {
                    return read(id(inUse, n), "10.9.8.7", "10.9.8.7");
                }
                Landing landing = read(std::string(inUseName), 0x0A090807u, "10.9.8.7");
                landing.alsoHeld = {{name(kIpConfig, n), 1u}};
                return landing;
            }};
}

NetOp addressWrite(const char* opName, const QString& value, const NetIfIDs& ids, const char* networkdName,
                   uint32_t networkdValue, eResult_t (CCmdEngine::*set)(NetIf, const QString&) const)
{
    return {opName, [set, value](const CCmdEngine& e, NetIf n, QString&) { return (e.*set)(n, value); },
            [=](Style s, int n) {
                if (s == Style::Enetd) {
                    return write(id(ids, n), "0.0.0.0", value.toStdString());
                }
                return write(std::string(networkdName), 0u, networkdValue);
            }};
}

const std::vector<NetOp>& netOps()
{
    // Each entry is run for both styles and all four selectors by
    // operationReachesItsParameter_data.
    static const std::vector<NetOp> ops = {
        addressWrite("SetModuleIpAddress", "10.1.2.3", kAddress, "eParamID_IPAddress_3", 0x0A010203,
                     &CCmdEngine::SetModuleIpAddress),
        addressWrite("SetModuleSubnetMask", "255.255.0.0", kMask, "eParamID_SubnetMask_3", 0xFFFF0000,
                     &CCmdEngine::SetModuleSubnetMask),
        addressWrite("SetModuleGateway", "10.1.0.1", kGateway, "eParamID_DefaultGateway_3", 0x0A010001,
                     &CCmdEngine::SetModuleGateway),
        {"SetModuleSpeed", [](const CCmdEngine& e, NetIf n, QString&) { return e.SetModuleSpeed(n, "25G"); },
         [](Style s, int n) {
             // On networkd SetModuleSpeed must send nothing and return eResultUnknownError.
             return s == Style::Enetd ? write(id(kSpeed, n), "10G", "25G") : nothingSent(eResultUnknownError);
         }},
        {"SetModuleIpState", [](const CCmdEngine& e, NetIf n, QString&) { return e.SetModuleIpState(n, 2); },
         [](Style, int n) { return write(name(kIpConfig, n), 1u, 2u); }},
        {"SetModuleUPnPHostEnabled",
         [](const CCmdEngine& e, NetIf n, QString&) { return e.SetModuleUPnPHostEnabled(n, false); },
         [](Style, int n) { return write(id(kUPnP, n), 1u, 0u); }},
        {"SetModuleIpChangeCommit",
         [](const CCmdEngine& e, NetIf n, QString&) { return e.SetModuleIpChangeCommit(n, 5); },
         [](Style s, int n) {
             // Enetd writes the given 5 to the interface's own commit id. Networkd writes 2 to the
             // single eParamID_NetworkCommand for every selector, whatever value is passed.
             return s == Style::Enetd ? write(id(kCommit, n), 0u, 5u)
                                      : write(std::string("eParamID_NetworkCommand"), 0u, 2u);
         }},
        addressRead("GetModuleIpAddress configured", false, kAddress, kAddressInUse, "eParamID_IPAddress_3",
                    "eParamID_IPAddress_2", &CCmdEngine::GetModuleIpAddress),
        addressRead("GetModuleIpAddress in use", true, kAddress, kAddressInUse, "eParamID_IPAddress_3",
                    "eParamID_IPAddress_2", &CCmdEngine::GetModuleIpAddress),
        activeRead("GetModuleIpAddressActive", kAddressInUse, "eParamID_IPAddress_2",
                   &CCmdEngine::GetModuleIpAddressActive),
        addressRead("GetModuleSubnetMask configured", false, kMask, kMaskInUse, "eParamID_SubnetMask_3",
                    "eParamID_SubnetMask_2", &CCmdEngine::GetModuleSubnetMask),
        addressRead("GetModuleSubnetMask in use", true, kMask, kMaskInUse, "eParamID_SubnetMask_3",
                    "eParamID_SubnetMask_2", &CCmdEngine::GetModuleSubnetMask),
        activeRead("GetModuleSubnetMaskActive", kMaskInUse, "eParamID_SubnetMask_2",
                   &CCmdEngine::GetModuleSubnetMaskActive),
        addressRead("GetModuleGateway configured", false, kGateway, kGatewayInUse,
                    "eParamID_DefaultGateway_3", "eParamID_DefaultGateway_2", &CCmdEngine::GetModuleGateway),
        addressRead("GetModuleGateway in use", true, kGateway, kGatewayInUse, "eParamID_DefaultGateway_3",
                    "eParamID_DefaultGateway_2", &CCmdEngine::GetModuleGateway),
        activeRead("GetModuleGatewayActive", kGatewayInUse, "eParamID_DefaultGateway_2",
                   &CCmdEngine::GetModuleGatewayActive),
        {"GetModuleIpState",
         [](const CCmdEngine& e, NetIf n, QString& out) {
             // mode starts at 0 while the device holds 2, so the expected "2" can only come from
             // the read.
             unsigned int mode = 0;
             const eResult_t r = e.GetModuleIpState(n, mode);
             out = QString::number(mode);
             return r;
         },
         [](Style, int n) { return read(name(kIpConfig, n), 2u, "2"); }},
        {"GetModuleMacAddress",
         [](const CCmdEngine& e, NetIf n, QString& out) { return e.GetModuleMacAddress(n, out); },
         [](Style, int n) { return read(name(kMac, n), "00:0a:95:9d:68:16", "00:0a:95:9d:68:16"); }},
        {"GetModuleSpeed",
         [](const CCmdEngine& e, NetIf n, QString& out) { return e.GetModuleSpeed(n, out); },
         [](Style, int n) { return read(name(kSpeedActual, n), "10G", "10G"); }},
        {"GetModuleNetworkConnected",
         [](const CCmdEngine& e, NetIf n, QString& out) {
             bool connected = false;
             const eResult_t r = e.GetModuleNetworkConnected(n, connected);
             out = text(connected);
             return r;
         },
         [](Style, int n) { return read(name(kLinkUp, n), 2u, "true"); }},
        {"GetModuleUPnPHostEnabled",
         [](const CCmdEngine& e, NetIf n, QString& out) {
             bool enabled = false;
             const eResult_t r = e.GetModuleUPnPHostEnabled(n, enabled);
             out = text(enabled);
             return r;
         },
         [](Style, int n) { return read(id(kUPnP, n), 1u, "true"); }},
        {"GetModuleIpChangeCommit",
         [](const CCmdEngine& e, NetIf n, QString& out) {
             // On networkd the landing is nothingSent(eResultOK), so the call must return OK
             // without a request and leave the 4242 in place, reported as "untouched".
             unsigned int value = 4242;
             const eResult_t r = e.GetModuleIpChangeCommit(n, value);
             out = value == 4242 ? QStringLiteral("untouched") : QString::number(value);
             return r;
         },
         [](Style s, int n) {
             return s == Style::Enetd ? read(id(kCommit, n), 5u, "5") : nothingSent(eResultOK);
         }},
    };
    return ops;
}

// Maps a key to the expected request: PSID or PGID for numeric keys, PSNM or PGNM for named ones,
// the first of each pair for writes.
std::string requestFor(const ParamKey& key, bool writes)
{
    if (key.isNumber()) {
        return writes ? "PSID" : "PGID";
    }
    return writes ? "PSNM" : "PGNM";
}

} // namespace

// Registers Style so it can be a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(Style)

class tst_engine_network : public QObject
{
    Q_OBJECT

private slots:
    void operationReachesItsParameter_data();
    void operationReachesItsParameter();
    void networkdValueInUseFollowsAddressMode_data();
    void networkdValueInUseFollowsAddressMode();
    void flagIsFalseWhenReadFails_data();
    void flagIsFalseWhenReadFails();
    void unsupportedSelectorIsNoted_data();
    void unsupportedSelectorIsNoted();
};

// 2 styles times 4 selectors times 22 operations gives 176 rows. Selector 3 is included, so each
// operation's handling of an out-of-range selector is checked too.
void tst_engine_network::operationReachesItsParameter_data()
{
    QTest::addColumn<Style>("style");
    QTest::addColumn<int>("netIf");
    QTest::addColumn<int>("op");
    for (const Style style : {Style::Enetd, Style::Networkd}) {
        for (int netIf = 0; netIf <= 3; ++netIf) {
            for (size_t op = 0; op < netOps().size(); ++op) {
                QTest::addRow("%s, interface %d, %s", style == Style::Enetd ? "enetd" : "networkd", netIf,
                              netOps()[op].name)
                    << style << netIf << int(op);
            }
        }
    }
}

void tst_engine_network::operationReachesItsParameter()
{
    QFETCH(Style, style);
    QFETCH(int, netIf);
    QFETCH(int, op);
    const NetOp& operation = netOps()[size_t(op)];
    const Landing landing = operation.land(style, netIf);
    SimulatedEngine sim(modelOf(style));
    QVERIFY(sim.startConnected());
    // Only landings that send something have a key to seed; nothingSent rows start from the
    // model's own values.
    if (landing.key) {
        sim.device().setValue(*landing.key, landing.held);
    }
    for (const auto& [key, value] : landing.alsoHeld) {
        sim.device().setValue(key, value);
    }
    sim.mark();

    // Preset to match nothingSent's default output, so those rows can prove the call left it
    // alone.
    QString output = QStringLiteral("untouched");
    const eResult_t result = operation.run(sim.engine(), NetIf(netIf), output);

    QCOMPARE(result, landing.result);
    const std::vector<devsim::WriteRecord> writes = sim.writesSinceMark();
    const std::vector<std::string> commands = sim.commandsSinceMark();
    // Three outcomes: nothing sent at all; one accepted write with the right request, key and
    // value; or a read whose last request targets the key and gives the expected text.
    if (!landing.key) {
        QVERIFY(commands.empty());
        QCOMPARE(output, landing.output);
    } else if (landing.written) {
        QCOMPARE(writes.size(), size_t(1));
        QCOMPARE(writes[0].command, requestFor(*landing.key, true));
        QCOMPARE(writes[0].key.text(), landing.key->text());
        QVERIFY(writes[0].value == *landing.written);
        QVERIFY(writes[0].accepted);
    } else {
        QVERIFY(writes.empty());
        // A read may send more than one command, as the networkd in-use reads with their seeded
        // address mode can, so only the last one is matched to the key.
        QVERIFY(!commands.empty());
        QCOMPARE(commands.back(), requestFor(*landing.key, false));
        QCOMPARE(output, landing.output);
    }
}

void tst_engine_network::networkdValueInUseFollowsAddressMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<int>("setting");
    const char* const inUse[] = {"eParamID_IPAddress_2", "eParamID_SubnetMask_2",
                                 "eParamID_DefaultGateway_2"};
    const char* const configured[] = {"eParamID_IPAddress_3", "eParamID_SubnetMask_3",
                                      "eParamID_DefaultGateway_3"};
    for (int setting = 0; setting < 3; ++setting) {
        // Mode 1 must take the value from the _2 parameter; modes 2 and 0 must take it from the _3
        // parameter.
        QTest::addRow("DHCP, %s", inUse[setting]) << 1 << inUse[setting] << setting;
        QTest::addRow("static, %s", configured[setting]) << 2 << configured[setting] << setting;
        QTest::addRow("mode 0, %s", configured[setting]) << 0 << configured[setting] << setting;
    }
}

void tst_engine_network::networkdValueInUseFollowsAddressMode()
{
    QFETCH(int, mode);
    QFETCH(QString, parameter);
    QFETCH(int, setting);
    SimulatedEngine sim("VESKAR 1616");
    QVERIFY(sim.startConnected());
    sim.device().setValue("eParamID_MediaIPConfig", uint32_t(mode));
    sim.device().setValue(parameter.toStdString(), 0xAC100001u);

    QString value;
    const CCmdEngine& engine = sim.engine();
    const eResult_t result = setting == 0   ? engine.GetModuleIpAddressActive(CCmdEngine::eNetIfMedia, value)
                             : setting == 1 ? engine.GetModuleSubnetMaskActive(CCmdEngine::eNetIfMedia, value)
                                            : engine.GetModuleGatewayActive(CCmdEngine::eNetIfMedia, value);

    QCOMPARE(result, eResultOK);
    QCOMPARE(value, QStringLiteral("172.16.0.1"));
}

void tst_engine_network::flagIsFalseWhenReadFails_data()
{
    QTest::addColumn<Style>("style");
    QTest::addColumn<bool>("upnp");
    QTest::newRow("enetd link") << Style::Enetd << false;
    QTest::newRow("enetd UPnP") << Style::Enetd << true;
    QTest::newRow("networkd link") << Style::Networkd << false;
    QTest::newRow("networkd UPnP") << Style::Networkd << true;
}

void tst_engine_network::flagIsFalseWhenReadFails()
{
    QFETCH(Style, style);
    QFETCH(bool, upnp);
    SimulatedEngine sim(modelOf(style));
    QVERIFY(sim.startConnected());
    // 0x10D is kUPnP's entry for selector 0, the control interface both calls use below.
    sim.device().removeValue(upnp ? ParamKey(0x10Du) : ParamKey("eParamID_NetworkConnected"));

    bool flag = true;
    const eResult_t result = upnp ? sim.engine().GetModuleUPnPHostEnabled(CCmdEngine::eNetIfControl, flag)
                                  : sim.engine().GetModuleNetworkConnected(CCmdEngine::eNetIfControl, flag);

    QCOMPARE(result, eResultGetSetCmdNoSuchParamID);
    // Like GetModuleAuthenticationEnabled, both network flags must turn false on a failed read,
    // even though they start true.
    QVERIFY(!flag);
}

void tst_engine_network::unsupportedSelectorIsNoted_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("noted");
    // Rows with noted false must log no "Unsupported" line; rows with noted true must log exactly
    // one.
    QTest::newRow("address write") << "SetModuleIpAddress" << false;
    QTest::newRow("address in use") << "GetModuleIpAddressActive" << true;
    QTest::newRow("mask write") << "SetModuleSubnetMask" << true;
    QTest::newRow("mask read") << "GetModuleSubnetMask" << true;
    QTest::newRow("mask in use") << "GetModuleSubnetMaskActive" << true;
    QTest::newRow("gateway in use") << "GetModuleGatewayActive" << false;
}

void tst_engine_network::unsupportedSelectorIsNoted()
{
    QFETCH(QString, operation);
    QFETCH(bool, noted);
    SimulatedEngine sim(modelOf(Style::Enetd));
    QVERIFY(sim.startConnected());
    // Selector 3 is one past the three interfaces that id() and name() index.
    const NetIf selector = NetIf(3);
    const CCmdEngine& engine = sim.engine();
    DebugLineCapture debug;

    QString value;
    if (operation == "SetModuleIpAddress") {
        engine.SetModuleIpAddress(selector, "10.0.0.1");
    } else if (operation == "GetModuleIpAddressActive") {
        engine.GetModuleIpAddressActive(selector, value);
    } else if (operation == "SetModuleSubnetMask") {
        engine.SetModuleSubnetMask(selector, "255.0.0.0");
    } else if (operation == "GetModuleSubnetMask") {
        engine.GetModuleSubnetMask(selector, value, false);
    } else if (operation == "GetModuleSubnetMaskActive") {
        engine.GetModuleSubnetMaskActive(selector, value);
    } else {
        engine.GetModuleGatewayActive(selector, value);
    }

    QCOMPARE(debug.linesWith({"Unsupported netIf 3 in " + operation}).size(), noted ? 1 : 0);
    // Whether or not the selector was noted, the device's last command must be PSID after a Set
    // operation and PGID after the others.
    QCOMPARE(sim.device().commands().back(), std::string(operation.startsWith("Set") ? "PSID" : "PGID"));
}

QTEST_GUILESS_MAIN(tst_engine_network)
#include "tst_engine_network.moc"

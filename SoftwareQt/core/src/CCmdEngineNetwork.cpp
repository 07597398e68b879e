// Command engine: the network settings of one interface. Devices come in two styles: enetd devices
// keep each setting in a numbered parameter per interface; networkd devices keep address, mask,
// gateway, commit and DHCP state in named parameters that exist once per device. Which style a
// device speaks is decided afresh, from the connected board, for every operation.
//
// Every write here is made sure of after a lost answer (CCmdEngine::kWriteTries). Addresses, masks,
// gateways, the speed, the UPnP flag and the networkd commit command are sent again: the same value
// twice, or the same configuration committed twice, leaves the device as once. The address type and
// the enetd commit word are read back first: a second switch to DHCP would restart the device's
// negotiation, and a commit word found written tells a commit that took, which is not made twice.
#include "CCmdEngine.h"

#include "CDottedQuad.h"

#include <QDebug>
#include <array>
#include <iterator>

namespace {

// paramIDFor returns this for an interface outside the tables, and kLinkSpeedParamIDs holds it
// where an interface has no parameter; an enetd device is then asked for this number as it is.
constexpr uint32_t kNoSuchNetIfParamID = 0xDEADBEEF;
// The column count of every per-interface table; isKnownNetIf accepts interface values 0 to 2, the
// column indexes.
constexpr size_t kNetIfCount = 3;

using NetIfParamIDs = std::array<uint32_t, kNetIfCount>;
using NetIfParamNames = std::array<const char*, kNetIfCount>;

// enetd parameter numbers, one row per setting, one column per interface.
enum eEnetdRow_t
{
    // Each enumerator indexes kEnetdParamIDs, so this order must match the order of its rows.
    eRowAddress,
    eRowAddressInUse,
    eRowSubnetMask,
    eRowSubnetMaskInUse,
    eRowGateway,
    eRowGatewayInUse,
    eRowUPnPHostEnabled,
    eRowCommitWord,
};

// Read through enetdParamID, row first, then the interface column: eRowGateway on interface 1
// gives 0x2D.
constexpr NetIfParamIDs kEnetdParamIDs[] = {
    {0x102, 0x2B, 0x85}, // address
    {0x105, 0x2F, 0x89}, // address in use
    {0x103, 0x2C, 0x86}, // subnet mask
    {0x106, 0x30, 0x8A}, // subnet mask in use
    {0x104, 0x2D, 0x87}, // gateway
    {0x107, 0x2E, 0x88}, // gateway in use
    {0x10D, 0x3D, 0x97}, // UPnP host enabled
    {0x10B, 0x33, 0x8D}, // address-change commit word
};
// The control interface has no speed parameter.
constexpr NetIfParamIDs kLinkSpeedParamIDs = {kNoSuchNetIfParamID, 0x3E, 0x98};

// Named parameters that exist once per interface, in both styles.
constexpr NetIfParamNames kIpConfigNames = {"eParamID_IPConfig", "eParamID_MediaIPConfig",
                                            "eParamID_Media2IPConfig"};
constexpr NetIfParamNames kMacAddressNames = {"eParamID_MACAddress", "eParamID_MediaMACAddress",
                                              "eParamID_Media2MACAddress"};
constexpr NetIfParamNames kNetworkConnectedNames = {
    "eParamID_NetworkConnected", "eParamID_MediaNetworkConnected", "eParamID_Media2NetworkConnected"};
// Column 0 holds no name, as kLinkSpeedParamIDs has no number for the control interface.
constexpr NetIfParamNames kSpeedActualNames = {"", "eParamID_MediaSpeed_Actual",
                                               "eParamID_Media2Speed_Actual"};
constexpr NetIfParamNames kDHCPStateNames = {"eParamID_DHCPState", "eParamID_MediaDHCPState",
                                             "eParamID_Media2DHCPState"};

// enetd row and networkd names (configured, in use under DHCP) of each address setting.
struct AddressSettingParams
{
    eEnetdRow_t configuredRow;
    eEnetdRow_t inUseRow;
    const char* configuredName;
    const char* inUseName;
};

// Indexed by eAddressSetting_t, so the rows follow that enum: address, subnet mask, gateway. The
// networkd names do not depend on the interface, so the networkd branches below read and write the
// same address parameters for every netIf.
constexpr AddressSettingParams kAddressSettings[] = {
    {eRowAddress, eRowAddressInUse, "eParamID_IPAddress_3", "eParamID_IPAddress_2"},
    {eRowSubnetMask, eRowSubnetMaskInUse, "eParamID_SubnetMask_3", "eParamID_SubnetMask_2"},
    {eRowGateway, eRowGatewayInUse, "eParamID_DefaultGateway_3", "eParamID_DefaultGateway_2"},
};

constexpr auto kNetworkCommandName = "eParamID_NetworkCommand";
constexpr auto kNetworkStateName = "eParamID_NetworkState";
// Sent to eParamID_NetworkCommand on networkd devices; CommitNetworkConfiguration starts from it
// and replaces it on enetd devices.
constexpr uint32_t kNetworkCommandCommit = 2;
// The enetd commit word is written back increased by this much.
constexpr uint32_t kEnetdCommitIncrement = 2;
// IP modes as GetModuleIpState reports them; on networkd devices mode 1 (DHCP) selects the in-use
// names, any other mode the configured ones.
constexpr unsigned int kIpStateDHCP = 1;
constexpr unsigned int kIpStateStatic = 2;

bool isKnownNetIf(CCmdEngine::eNetIf_t netIf)
{
    // The cast to unsigned turns a negative interface value into a large number, so it fails the
    // test too.
    return static_cast<uint32_t>(netIf) < kNetIfCount;
}

uint32_t paramIDFor(const NetIfParamIDs& ids, CCmdEngine::eNetIf_t netIf)
{
    // An out-of-range interface gets the sentinel instead of indexing past the array.
    return isKnownNetIf(netIf) ? ids[static_cast<size_t>(netIf)] : kNoSuchNetIfParamID;
}

uint32_t enetdParamID(eEnetdRow_t row, CCmdEngine::eNetIf_t netIf)
{
    return paramIDFor(kEnetdParamIDs[row], netIf);
}

QString paramNameFor(const NetIfParamNames& names, CCmdEngine::eNetIf_t netIf)
{
    // An out-of-range interface gets a null QString, which the callers pass on unchanged.
    return isKnownNetIf(netIf) ? QString::fromLatin1(names[static_cast<size_t>(netIf)]) : QString();
}

// Some operations say so before they ask an enetd device for number 0xDEADBEEF; note is their name.
void noteUnsupportedNetIf(CCmdEngine::eNetIf_t netIf, const char* operation)
{
    // Silent for a null operation name, which SetModuleIpAddress, SetModuleGateway,
    // GetModuleIpAddress and GetModuleGateway pass, and for every known interface.
    if (operation != nullptr && !isKnownNetIf(netIf)) {
        qDebug() << "Unsupported netIf" << static_cast<int>(netIf) << "in" << operation;
    }
}

// What an enetd device reports as its DHCP state, lower-cased.
struct EnetdDHCPState
{
    const char* text;
    bool running;
    bool bound;
    // "none": the device may be running from an NFS root, where DHCP cannot be configured.
    bool mayBeNFSRoot;
};

// GetEnetdDHCPState compares these texts with the lower-cased device text; a text not listed
// leaves running and bound as they were.
constexpr EnetdDHCPState kEnetdDHCPStates[] = {
    {"request", true, false, false}, {"discover", true, false, false}, {"disabled", false, false, false},
    {"bound", false, true, false},   {"none", false, false, true},
};

// networkd NetworkState codes. Codes 0 to 7 decode; the unlisted ones among them are dubious.
struct NetworkdState
{
    uint32_t code;
    bool running;
    bool bound;
};

// GetNetworkdState sets both flags from the matching row: 3 gives running false and bound true.
constexpr NetworkdState kNetworkdStates[] = {{1, true, false}, {3, false, true}, {5, false, false}};
// Unlisted codes up to this one are logged as dubious and clear both flags; higher codes are
// logged as unknown and clear only running.
constexpr uint32_t kHighestNetworkdState = 7;

} // namespace

bool CCmdEngine::UsesEnetD() const
{
    // Asked again on every call, so each operation follows the board currently connected.
    return _productFeatures.usesEnetD(_boardID);
}

// enetd: one string read by number, from the in-use row when active is set and from the configured
// row otherwise, after an optional note about an unsupported interface. networkd: the matching
// name read as a dotted address, whatever netIf is.
eResult_t CCmdEngine::GetAddressSetting(eAddressSetting_t setting, eNetIf_t netIf, QString& value,
                                        bool active, const char* unsupportedNetIfNote) const
{
    const AddressSettingParams& params = kAddressSettings[setting];
    if (UsesEnetD()) {
        noteUnsupportedNetIf(netIf, unsupportedNetIfNote);
        return GetStringParamByID(enetdParamID(active ? params.inUseRow : params.configuredRow, netIf),
                                  value);
    }
    return GetNetworkDottedIPParamByName(
        QString::fromLatin1(active ? params.inUseName : params.configuredName), value);
}

// Unlike GetAddressSetting, the caller does not choose: enetd always reads the in-use row, while
// networkd first reads the interface's IP mode and takes the in-use name only under DHCP. Mode 1
// on networkd reads eParamID_SubnetMask_2 for the mask.
eResult_t CCmdEngine::GetAddressSettingActive(eAddressSetting_t setting, eNetIf_t netIf, QString& value,
                                              const char* operation) const
{
    const AddressSettingParams& params = kAddressSettings[setting];
    if (UsesEnetD()) {
        return GetStringParamByID(enetdParamID(params.inUseRow, netIf), value);
    }
    unsigned int mode = 0;
    const eResult_t result = GetModuleIpState(netIf, mode);
    if (result != eResultOK) {
        // A failed mode read is logged under the caller's operation name and returned without
        // reading the address setting.
        LogFailedCall(result, "GetModuleIpState()", operation);
        return result;
    }
    const char* name = mode == kIpStateDHCP ? params.inUseName : params.configuredName;
    return GetNetworkDottedIPParamByName(QString::fromLatin1(name), value);
}

// Like GetAddressSettingActive, but the caller supplies the IP mode, so no mode is read; enetd
// ignores ipState and reads the in-use row.
eResult_t CCmdEngine::GetAddressSettingInState(eAddressSetting_t setting, eNetIf_t netIf,
                                               unsigned int ipState, QString& value) const
{
    const AddressSettingParams& params = kAddressSettings[setting];
    if (UsesEnetD()) {
        return GetStringParamByID(enetdParamID(params.inUseRow, netIf), value);
    }
    const char* name = ipState == kIpStateDHCP ? params.inUseName : params.configuredName;
    return GetNetworkDottedIPParamByName(QString::fromLatin1(name), value);
}

eResult_t CCmdEngine::GetModuleIpAddressInState(eNetIf_t netIf, unsigned int ipState, QString& address) const
{
    return GetAddressSettingInState(eAddressSettingAddress, netIf, ipState, address);
}

eResult_t CCmdEngine::GetModuleSubnetMaskInState(eNetIf_t netIf, unsigned int ipState, QString& mask) const
{
    return GetAddressSettingInState(eAddressSettingSubnetMask, netIf, ipState, mask);
}

eResult_t CCmdEngine::GetModuleGatewayInState(eNetIf_t netIf, unsigned int ipState, QString& gateway) const
{
    return GetAddressSettingInState(eAddressSettingGateway, netIf, ipState, gateway);
}

// enetd writes the text by number into the configured row; networkd converts the dotted quad with
// CDottedQuad::ToU32 and writes the integer to the configured name. Both writes go through
// MadeSure, which may send them again.
eResult_t CCmdEngine::SetAddressSetting(eAddressSetting_t setting, eNetIf_t netIf, const QString& value,
                                        const char* unsupportedNetIfNote) const
{
    const AddressSettingParams& params = kAddressSettings[setting];
    if (UsesEnetD()) {
        noteUnsupportedNetIf(netIf, unsupportedNetIfNote);
        const uint32_t paramID = enetdParamID(params.configuredRow, netIf);
        return MadeSure([this, paramID, &value] { return SetStringParamByID(paramID, value); });
    }
    const QString name = QString::fromLatin1(params.configuredName);
    // Converted once, outside the lambda, so every attempt sends the same integer.
    const uint32_t address = CDottedQuad::ToU32(value);
    return MadeSure([this, &name, address] { return SetIntParamByName(name, address); });
}

eResult_t CCmdEngine::SetModuleIpAddress(eNetIf_t netIf, const QString& address) const
{
    return SetAddressSetting(eAddressSettingAddress, netIf, address, nullptr);
}

eResult_t CCmdEngine::GetModuleIpAddress(eNetIf_t netIf, QString& address, bool active) const
{
    return GetAddressSetting(eAddressSettingAddress, netIf, address, active, nullptr);
}

eResult_t CCmdEngine::GetModuleIpAddressActive(eNetIf_t netIf, QString& address) const
{
    if (UsesEnetD()) {
        // enetd devices get the note here because GetAddressSettingActive never notes.
        noteUnsupportedNetIf(netIf, "GetModuleIpAddressActive");
    }
    return GetAddressSettingActive(eAddressSettingAddress, netIf, address, "GetModuleIpAddressActive");
}

eResult_t CCmdEngine::SetModuleSubnetMask(eNetIf_t netIf, const QString& mask) const
{
    return SetAddressSetting(eAddressSettingSubnetMask, netIf, mask, "SetModuleSubnetMask");
}

eResult_t CCmdEngine::GetModuleSubnetMask(eNetIf_t netIf, QString& mask, bool active) const
{
    return GetAddressSetting(eAddressSettingSubnetMask, netIf, mask, active, "GetModuleSubnetMask");
}

eResult_t CCmdEngine::GetModuleSubnetMaskActive(eNetIf_t netIf, QString& mask) const
{
    if (UsesEnetD()) {
        noteUnsupportedNetIf(netIf, "GetModuleSubnetMaskActive");
    }
    return GetAddressSettingActive(eAddressSettingSubnetMask, netIf, mask, "GetModuleSubnetMaskActive");
}

eResult_t CCmdEngine::SetModuleGateway(eNetIf_t netIf, const QString& gateway) const
{
    return SetAddressSetting(eAddressSettingGateway, netIf, gateway, nullptr);
}

eResult_t CCmdEngine::GetModuleGateway(eNetIf_t netIf, QString& gateway, bool active) const
{
    return GetAddressSetting(eAddressSettingGateway, netIf, gateway, active, nullptr);
}

eResult_t CCmdEngine::GetModuleGatewayActive(eNetIf_t netIf, QString& gateway) const
{
    return GetAddressSettingActive(eAddressSettingGateway, netIf, gateway, "GetModuleGatewayActive");
}

eResult_t CCmdEngine::GetModuleIpState(eNetIf_t netIf, unsigned int& mode) const
{
    // The mode is a named parameter per interface in both styles.
    return GetIntParamByName(paramNameFor(kIpConfigNames, netIf), mode);
}

eResult_t CCmdEngine::SetModuleIpState(eNetIf_t netIf, unsigned int mode) const
{
    return SetIntParamByNameReadBack(paramNameFor(kIpConfigNames, netIf), mode);
}

eResult_t CCmdEngine::GetModuleMacAddress(eNetIf_t netIf, QString& mac) const
{
    return GetStringParamByName(paramNameFor(kMacAddressNames, netIf), mac);
}

eResult_t CCmdEngine::GetModuleSpeed(eNetIf_t netIf, QString& speed) const
{
    return GetStringParamByName(paramNameFor(kSpeedActualNames, netIf), speed);
}

eResult_t CCmdEngine::SetModuleSpeed(eNetIf_t netIf, const QString& speed) const
{
    // Only enetd devices have a speed parameter; on networkd this fails with eResultUnknownError
    // before anything is sent, so SetModuleNetworkConfiguration with a nonempty speed fails there.
    if (!UsesEnetD()) {
        return eResultUnknownError;
    }
    // The control interface and unknown interfaces get the sentinel number.
    const uint32_t paramID = paramIDFor(kLinkSpeedParamIDs, netIf);
    return MadeSure([this, paramID, &speed] { return SetStringParamByID(paramID, speed); });
}

eResult_t CCmdEngine::GetModuleNetworkConnected(eNetIf_t netIf, bool& connected) const
{
    const QString name = paramNameFor(kNetworkConnectedNames, netIf);
    uint32_t value = 0;
    const eResult_t result = GetIntParamByName(name, value);
    if (result != eResultOK) {
        LogFailure(result, name, "GetModuleNetworkConnected");
    }
    // connected is false whenever the read fails; the failure is still logged and returned.
    connected = result == eResultOK && value != 0;
    return result;
}

eResult_t CCmdEngine::SetModuleUPnPHostEnabled(eNetIf_t netIf, bool enabled) const
{
    // Always the enetd number, whichever style the device speaks.
    const uint32_t paramID = enetdParamID(eRowUPnPHostEnabled, netIf);
    return MadeSure([this, paramID, enabled] { return SetIntParamByID(paramID, enabled ? 1 : 0); });
}

eResult_t CCmdEngine::GetModuleUPnPHostEnabled(eNetIf_t netIf, bool& enabled) const
{
    uint32_t value = 0;
    const eResult_t result = GetIntParamByID(enetdParamID(eRowUPnPHostEnabled, netIf), value);
    // enabled is false whenever the read fails.
    enabled = result == eResultOK && value != 0;
    return result;
}

eResult_t CCmdEngine::SetModuleIpChangeCommit(eNetIf_t netIf, unsigned int value) const
{
    if (UsesEnetD()) {
        // enetd writes value into the interface's commit word and reads it back.
        return SetIntParamByIDReadBack(enetdParamID(eRowCommitWord, netIf), value);
    }
    static const QString name = QString::fromLatin1(kNetworkCommandName);
    // networkd ignores netIf and value and sends the fixed commit command.
    return MadeSure([this] { return SetIntParamByName(name, kNetworkCommandCommit); });
}

eResult_t CCmdEngine::GetModuleIpChangeCommit(eNetIf_t netIf, unsigned int& value) const
{
    if (!UsesEnetD()) {
        // networkd has no commit word: success is returned and value is left untouched, so callers
        // must initialise it.
        return eResultOK;
    }
    return GetIntParamByID(enetdParamID(eRowCommitWord, netIf), value);
}

eResult_t CCmdEngine::GetModuleDHCPNegotiationRunning(eNetIf_t netIf, bool& running, bool& bound,
                                                      bool& nfsRoot) const
{
    // Cleared first because only the enetd "none" state can set it.
    nfsRoot = false;
    if (UsesEnetD()) {
        return GetEnetdDHCPState(netIf, running, bound, nfsRoot);
    }
    return GetNetworkdState(running, bound);
}

// Reads the interface's DHCP state text; running and bound come from the row equal to it after
// lower-casing, so "Bound" counts as bound.
eResult_t CCmdEngine::GetEnetdDHCPState(eNetIf_t netIf, bool& running, bool& bound, bool& nfsRoot) const
{
    const QString name = paramNameFor(kDHCPStateNames, netIf);
    QString text;
    const eResult_t result = GetStringParamByName(name, text);
    if (result != eResultOK) {
        LogFailure(result, name, "GetModuleDHCPNegotiationRunning");
        return result;
    }
    const QString state = text.toLower();
    for (const EnetdDHCPState& known : kEnetdDHCPStates) {
        if (state == QLatin1String(known.text)) {
            running = known.running;
            bound = known.bound;
            if (known.mayBeNFSRoot) {
                qDebug() << "** Warning: got enetd DHCPState" << state << "in"
                         << "GetModuleDHCPNegotiationRunning";
                // nfsRoot keeps its false value when the version read fails or the version is not
                // an NFS one.
                CheckForNFSRoot(nfsRoot);
            }
            return eResultOK;
        }
    }
    // An unknown text still returns success, with running and bound unchanged.
    qDebug() << "Unknown enetd DHCPState" << state << "received in"
             << "GetModuleDHCPNegotiationRunning";
    return eResultOK;
}

// Sets nfsRoot only when the firmware version begins with NFS in any case; it never clears it.
void CCmdEngine::CheckForNFSRoot(bool& nfsRoot) const
{
    QString version;
    if (GetModuleCurrentFirmwareVersion(version) != eResultOK) {
        return;
    }
    if (version.startsWith(QLatin1String("NFS"), Qt::CaseInsensitive)) {
        nfsRoot = true;
        qDebug() << "** Are you trying to configure DHCP on a device with an NFS-mounted rootfs?";
    }
}

// networkd keeps one state per device, so no interface is passed.
eResult_t CCmdEngine::GetNetworkdState(bool& running, bool& bound) const
{
    static const QString name = QString::fromLatin1(kNetworkStateName);
    uint32_t code = 0;
    const eResult_t result = GetIntParamByName(name, code);
    if (result != eResultOK) {
        LogFailure(result, name, "GetModuleDHCPNegotiationRunning");
        return result;
    }
    for (const NetworkdState& known : kNetworkdStates) {
        if (code == known.code) {
            running = known.running;
            bound = known.bound;
            return eResultOK;
        }
    }
    running = false;
    if (code > kHighestNetworkdState) {
        qDebug() << "Unknown value for networkd NetworkState" << code << "received in"
                 << "GetModuleDHCPNegotiationRunning";
        return eResultOK;
    }
    bound = false;
    qDebug() << "Received sketchy value for networkd NetworkState" << code << "in"
             << "GetModuleDHCPNegotiationRunning";
    return eResultOK;
}

// Steps run in order: address, mask, speed when nonempty, gateway, static mode, then commit. The
// first failing step ends the rest, so this function commits only a configuration whose every
// write succeeded. Each failure is logged by name except the static-mode switch, which prints only
// the general message.
eResult_t CCmdEngine::SetModuleNetworkConfiguration(eNetIf_t netIf, QString address, QString mask,
                                                    QString gateway, QString speed) const
{
    const char* const operation = "SetModuleNetworkConfiguration";
    eResult_t result = SetModuleIpAddress(netIf, address);
    if (result != eResultOK) {
        LogFailedCall(result, "SetModuleIpAddress()", operation);
        return result;
    }
    result = SetModuleSubnetMask(netIf, mask);
    if (result != eResultOK) {
        LogFailedCall(result, "SetModuleSubnetMask()", operation);
        return result;
    }
    if (!speed.isEmpty()) {
        result = SetModuleSpeed(netIf, speed);
        if (result != eResultOK) {
            LogFailedCall(result, "SetModuleSpeed()", operation);
            return result;
        }
    }
    result = SetModuleGateway(netIf, gateway);
    // Remembered so the log names the gateway only when that write is the one that failed.
    const bool gatewayFailed = result != eResultOK;
    if (!gatewayFailed) {
        result = SetModuleIpState(netIf, kIpStateStatic);
    }
    if (result != eResultOK) {
        qDebug("Network configuration failed");
        if (gatewayFailed) {
            LogFailedCall(result, "SetModuleGateway()", operation);
        }
        return result;
    }
    return CommitNetworkConfiguration(netIf);
}

// Logs under the operation name of SetModuleNetworkConfiguration. enetd reads the commit word and
// writes it back increased by kEnetdCommitIncrement; networkd sends kNetworkCommandCommit.
eResult_t CCmdEngine::CommitNetworkConfiguration(eNetIf_t netIf) const
{
    const char* const operation = "SetModuleNetworkConfiguration";
    unsigned int commitValue = kNetworkCommandCommit;
    if (UsesEnetD()) {
        unsigned int commitWord = 0;
        // Part of the write: a lost answer asks again rather than leaving the configuration uncommitted.
        const eResult_t readResult =
            MadeSure([this, netIf, &commitWord] { return GetModuleIpChangeCommit(netIf, commitWord); });
        if (readResult != eResultOK) {
            // Writing a guessed commit word could commit whatever the device holds half-configured.
            LogFailedCall(readResult, "GetModuleIpChangeCommit()", operation);
            return readResult;
        }
        // Example: a commit word of 4 is written back as 6.
        commitValue = commitWord + kEnetdCommitIncrement;
    }
    const eResult_t result = SetModuleIpChangeCommit(netIf, commitValue);
    if (result != eResultOK) {
        LogFailedCall(result, "SetModuleIpChangeCommit()", operation);
    }
    return result;
}

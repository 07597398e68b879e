// The parameters a model holds after a factory reset, and where each network setting lives.
#pragma once

#include "ModelTable.h"
#include "ParamStore.h"

namespace devsim {

// What makes one simulated unit itself; the rest of its parameters follow from the model.
struct Identity
{
    std::string serial = "ORVSIM00001";
    std::string name; // empty: the model name
    std::string firmwareVersion = "3.1.0.12";
    std::string safebootVersion = "1.0.2";
    std::string bootloaderVersion = "2019.04.1";
    enum class FormattedSerial
    {
        Present,
        Missing,
        Zero
    } formattedSerial = FormattedSerial::Present;
    uint32_t pcbRevision = 3;
    uint32_t safebootMode = 0;
    uint32_t authentication = 0;
    std::string password = "changeme";
    uint32_t addressMode = 2; // 1 DHCP, 2 static, for every interface
};

// Numbers of the per-interface parameters of the numbered style, and the names of the named
// per-interface parameters used by both styles.
struct InterfaceParams
{
    uint32_t address, addressInUse, mask, maskInUse, gateway, gatewayInUse, upnp, commit, speedWrite;
    const char* addressMode;
    const char* mac;
    const char* linkUp;
    const char* speedActual;
    const char* dhcpState;
};

namespace names {
inline constexpr const char* kSysName = "eParamID_SysName";
inline constexpr const char* kFormattedSerial = "eParamID_FormattedSerialNumber";
inline constexpr const char* kSwVersion = "eParamID_SWVersion";
inline constexpr const char* kAuthentication = "eParamID_Authentication";
inline constexpr const char* kPassword = "eParamID_SystemPassword";
inline constexpr const char* kSafebootMode = "eParamID_SafebootMode";
inline constexpr const char* kPcbRevision = "eParamID_PCB_Revision";
inline constexpr const char* kStaticAddress = "eParamID_IPAddress_3";
inline constexpr const char* kDhcpAddress = "eParamID_IPAddress_2";
inline constexpr const char* kStaticMask = "eParamID_SubnetMask_3";
inline constexpr const char* kDhcpMask = "eParamID_SubnetMask_2";
inline constexpr const char* kStaticGateway = "eParamID_DefaultGateway_3";
inline constexpr const char* kDhcpGateway = "eParamID_DefaultGateway_2";
inline constexpr const char* kNetworkCommand = "eParamID_NetworkCommand";
inline constexpr const char* kNetworkState = "eParamID_NetworkState";
} // namespace names

namespace ids {
inline constexpr uint32_t kName = 0x108;
inline constexpr uint32_t kFirmwareVersion = 0x201;
inline constexpr uint32_t kSafebootVersion = 0x204;
inline constexpr uint32_t kBootloaderVersion = 0x205;
inline constexpr uint32_t kUpdateState = 0x206;
inline constexpr uint32_t kVerificationResult = 0x208;
inline constexpr uint32_t kCommitRequest = 0x209;
inline constexpr uint32_t kCommitState = 0x20A;
inline constexpr uint32_t kCommitProgress = 0x20B;
inline constexpr uint32_t kReboot = 0x20C;
inline constexpr uint32_t kVerificationRequest = 0x20D;
inline constexpr uint32_t kUploadRequest = 0x20E;
inline constexpr uint32_t kUploadLocation = 0x20F;
inline constexpr uint32_t kSerialNumber = 0x2000002;
inline constexpr uint32_t kFactoryReset = 0x63010000;
inline constexpr uint32_t kRecordState = 0x7D011E0A;
inline constexpr uint32_t kStreamState = 0x7D011F0A;
} // namespace ids

// networkd DHCP state codes.
enum NetworkState : uint32_t
{
    kNetworkRunning = 1,
    kNetworkBound = 3,
    kNetworkFailed = 5
};

class ParamDefaults
{
public:
    static const InterfaceParams& interfaceParams(int netIf);
    static void fill(ParamStore& store, const ModelInfo& model, const Identity& identity);
    static std::string macAddress(const Identity& identity, int netIf);
    static std::string defaultAddress(int netIf);
    // A dotted quad as a number, first octet most significant; 0 when it is not one.
    static uint32_t dottedToInt(const std::string& text);
    static std::string intToDotted(uint32_t value);
};

} // namespace devsim

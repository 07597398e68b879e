/*
 * Fills a ParamStore with the state a model has after a factory reset: identity, update and, per
 * interface, network parameters. fill is the entry point; it clears the store and defines every
 * parameter afresh, choosing the numbered per-interface style or the device-wide named style by
 * the model's enetd flag. Because ParamStore::set never creates a parameter or changes its type,
 * the keys and value types defined here are all a client can later write. The address helpers turn
 * dotted quads into numbers and back for the named style.
 */
#include "ParamDefaults.h"

#include <cstdio>
#include <functional>

namespace devsim {

namespace {

// Indexed by interface number: 0 the control interface, 1 and 2 the media interfaces. Interface 0
// has no speed parameters, so its speedWrite and speedActual entries are never defined.
const InterfaceParams kInterfaces[] = {
    {0x102, 0x105, 0x103, 0x106, 0x104, 0x107, 0x10D, 0x10B, 0xDEADBEEF, "eParamID_IPConfig",
     "eParamID_MACAddress", "eParamID_NetworkConnected", "", "eParamID_DHCPState"},
    {0x2B, 0x2F, 0x2C, 0x30, 0x2D, 0x2E, 0x3D, 0x33, 0x3E, "eParamID_MediaIPConfig",
     "eParamID_MediaMACAddress", "eParamID_MediaNetworkConnected", "eParamID_MediaSpeed_Actual",
     "eParamID_MediaDHCPState"},
    {0x85, 0x89, 0x86, 0x8A, 0x87, 0x88, 0x97, 0x8D, 0x98, "eParamID_Media2IPConfig",
     "eParamID_Media2MACAddress", "eParamID_Media2NetworkConnected", "eParamID_Media2Speed_Actual",
     "eParamID_Media2DHCPState"},
};

const char* const kMask = "255.255.255.0";

std::string gatewayOf(const std::string& address)
{
    return address.substr(0, address.rfind('.')) + ".1";
}

// Numbered style only: the configured and in-use copies start equal, and the commit trigger starts
// at 0.
void fillNumberedInterface(ParamStore& store, const ModelInfo& model, const Identity& identity, int netIf)
{
    const InterfaceParams& p = ParamDefaults::interfaceParams(netIf);
    const std::string address = ParamDefaults::defaultAddress(netIf);
    store.define(p.address, address);
    store.define(p.addressInUse, address);
    store.define(p.mask, kMask);
    store.define(p.maskInUse, kMask);
    store.define(p.gateway, gatewayOf(address));
    store.define(p.gatewayInUse, gatewayOf(address));
    store.define(p.commit, 0u);
    if (netIf > 0) {
        // Only media interfaces get a writable speed; board 0x11033300 starts at "25G", every
        // other board at "10G".
        store.define(p.speedWrite, model.boardId == 0x11033300 ? "25G" : "10G");
    }
    // Address mode 1 (DHCP) shows as bound, any other mode as disabled.
    store.define(p.dhcpState, identity.addressMode == 1 ? "bound" : "disabled");
}

void fillDeviceWideNetwork(ParamStore& store, const Identity& identity)
{
    const uint32_t address = ParamDefaults::dottedToInt(ParamDefaults::defaultAddress(0));
    const uint32_t mask = ParamDefaults::dottedToInt(kMask);
    const uint32_t gateway = ParamDefaults::dottedToInt(gatewayOf(ParamDefaults::defaultAddress(0)));
    // The static and DHCP copies start with the same values.
    for (const char* name : {names::kStaticAddress, names::kDhcpAddress}) {
        store.define(name, address);
    }
    for (const char* name : {names::kStaticMask, names::kDhcpMask}) {
        store.define(name, mask);
    }
    for (const char* name : {names::kStaticGateway, names::kDhcpGateway}) {
        store.define(name, gateway);
    }
    store.define(names::kNetworkCommand, 0u);
    // kNetworkBound when the device uses DHCP, otherwise kNetworkFailed.
    store.define(names::kNetworkState, identity.addressMode == 1 ? kNetworkBound : kNetworkFailed);
}

void fillIdentity(ParamStore& store, const ModelInfo& model, const Identity& identity)
{
    // An empty identity name falls back to the model name.
    const std::string name = identity.name.empty() ? model.modelName : identity.name;
    store.define(model.enetd ? ParamKey(ids::kName) : ParamKey(names::kSysName), name);
    if (model.enetd) {
        store.define(ids::kFirmwareVersion, identity.firmwareVersion);
    } else {
        store.define(names::kSwVersion, ParamDefaults::dottedToInt(identity.firmwareVersion));
    }
    store.define(ids::kSafebootVersion, identity.safebootVersion);
    store.define(ids::kBootloaderVersion, identity.bootloaderVersion);
    store.define(ids::kSerialNumber, identity.serial);
    switch (identity.formattedSerial) {
    case Identity::FormattedSerial::Present:
        store.define(names::kFormattedSerial, identity.serial);
        break;
    case Identity::FormattedSerial::Zero:
        store.define(names::kFormattedSerial, "0");
        break;
    // Missing leaves the parameter undefined, so get returns nothing and set answers NoSuchParam.
    case Identity::FormattedSerial::Missing:
        break;
    }
    store.define(names::kSafebootMode, identity.safebootMode);
    store.define(names::kPcbRevision, identity.pcbRevision);
    store.define(names::kAuthentication, identity.authentication);
    store.define(names::kPassword, identity.password);
}

void fillUpdate(ParamStore& store)
{
    // Every update and reset trigger starts as the integer 0; the two below are text, so a client
    // must write text to them.
    for (uint32_t id : {ids::kUpdateState, ids::kVerificationResult, ids::kCommitRequest, ids::kCommitState,
                        ids::kCommitProgress, ids::kReboot, ids::kUploadRequest, ids::kFactoryReset}) {
        store.define(id, 0u);
    }
    store.define(ids::kVerificationRequest, "");
    store.define(ids::kUploadLocation, "");
}

} // namespace

// netIf must be 0, 1 or 2, the indexes of kInterfaces.
const InterfaceParams& ParamDefaults::interfaceParams(int netIf)
{
    return kInterfaces[netIf];
}

// Same index range as interfaceParams; each interface starts on its own subnet.
std::string ParamDefaults::defaultAddress(int netIf)
{
    static const char* const addresses[] = {"192.168.0.2", "10.0.1.2", "10.0.2.2"};
    return addresses[netIf];
}

// Derived from a hash of the serial, so one identity always gets the same addresses within a
// build; the bytes depend on the library's std::hash.
std::string ParamDefaults::macAddress(const Identity& identity, int netIf)
{
    const size_t h = std::hash<std::string>{}(identity.serial);
    char buffer[32];
    // The low two bits of the last byte carry the interface number: with hash bits 16 to 23 at
    // 0xAB, interface 2 gets 0xA8 | 2 = 0xAA.
    std::snprintf(buffer, sizeof buffer, "00:0c:17:%02x:%02x:%02x", unsigned(h & 0xff),
                  unsigned((h >> 8) & 0xff), unsigned(((h >> 16) & 0xfc) | netIf));
    return buffer;
}

uint32_t ParamDefaults::dottedToInt(const std::string& text)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 ||
        c > 255 || d > 255) {
        return 0;
    }
    return a << 24 | b << 16 | c << 8 | d;
}

std::string ParamDefaults::intToDotted(uint32_t value)
{
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", value >> 24, (value >> 16) & 0xff,
                  (value >> 8) & 0xff, value & 0xff);
    return buffer;
}

void ParamDefaults::fill(ParamStore& store, const ModelInfo& model, const Identity& identity)
{
    // Clearing first drops whatever a previous model or identity defined, so the result does not
    // depend on what the store held.
    store.clear();
    fillIdentity(store, model, identity);
    fillUpdate(store);
    // Only the named style has device-wide network values; the numbered style keeps them per
    // interface below.
    if (!model.enetd) {
        fillDeviceWideNetwork(store, identity);
    }
    // Interface 0 is always filled; mediaInterfaces adds 0 to 2 more, so a model with 2 gets
    // three.
    for (int netIf = 0; netIf <= model.mediaInterfaces; ++netIf) {
        const InterfaceParams& p = interfaceParams(netIf);
        if (model.enetd) {
            fillNumberedInterface(store, model, identity, netIf);
        }
        // Defined in both styles: UPnP by number, the rest by name.
        store.define(p.upnp, 1u);
        store.define(p.addressMode, identity.addressMode);
        store.define(p.mac, macAddress(identity, netIf));
        store.define(p.linkUp, 1u);
        // Board 0x11033300 reports 25G on its media interfaces, every other board 10G; the control
        // interface has no speed.
        if (netIf > 0) {
            store.define(p.speedActual, model.boardId == 0x11033300 ? "25G" : "10G");
        }
    }
    if (model.recorder) {
        store.define(ids::kRecordState, 1u);
        store.define(ids::kStreamState, 1u);
    }
}

} // namespace devsim

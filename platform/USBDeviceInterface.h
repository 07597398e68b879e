// The user-side interface of a USB device service: a plug-in created for the service hands out the
// device interface, which answers the device's location ID (bus number in the top byte, then one
// nibble per port from the root hub).
#pragma once

#include "CFTypes.h"
#include "IOTypes.h"

inline constexpr const char* kIOUSBDeviceUserClientTypeID = "IOUSBDeviceUserClientType";
inline constexpr const char* kIOCFPlugInInterfaceID = "IOCFPlugInInterface";
inline constexpr const char* kIOUSBDeviceInterfaceID = "IOUSBDeviceInterface";

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80000004);

class IOUSBDeviceInterface final : public CFObject
{
public:
    explicit IOUSBDeviceInterface(io_service_t device);
    ~IOUSBDeviceInterface() override;
    IOReturn GetLocationID(uint32_t* locationId) const;

private:
    io_service_t mDevice;
};

class IOCFPlugInInterface final : public CFObject
{
public:
    explicit IOCFPlugInInterface(io_service_t device);
    ~IOCFPlugInInterface() override;
    // On S_OK *interface is a new IOUSBDeviceInterface, released with CFRelease.
    HRESULT QueryInterface(const char* interfaceId, IOUSBDeviceInterface** interface) const;

private:
    io_service_t mDevice;
};

// kIOReturnUnsupported unless service is a USB device and the types are the ones above.
kern_return_t IOCreatePlugInInterfaceForService(io_service_t service, const char* pluginType,
                                                const char* interfaceType, IOCFPlugInInterface** plugin,
                                                int32_t* score);

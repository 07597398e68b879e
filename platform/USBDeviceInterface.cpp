/*
 * Lets a caller reach the USB device interface of a registry service in two steps.
 * IOCreatePlugInInterfaceForService checks that the service is a USB device service and that the
 * type strings are the expected ones, then makes a plug-in. The plug-in's QueryInterface then
 * makes a device interface on the same service, which reads the service's locationID property.
 * Each of the two objects retains the service in its constructor and releases it in its
 * destructor.
 */
#include "USBDeviceInterface.h"

#include "IORegistry.h"

#include <cstring>

namespace {

CFDictionaryRef UsbDeviceMatching()
{
    // The matching dictionary is built on the first call and kept for the rest of the run. It is
    // only read by Matches.
    static CFDictionaryRef matching = IOServiceMatching("IOUSBHostDevice");
    return matching;
}

} // namespace

IOUSBDeviceInterface::IOUSBDeviceInterface(io_service_t device)
    : mDevice(device)
{
    // The interface holds its own reference, so the service stays valid after the caller releases
    // its handle.
    IOObjectRetain(mDevice);
}

IOUSBDeviceInterface::~IOUSBDeviceInterface()
{
    IOObjectRelease(mDevice);
}

IOReturn IOUSBDeviceInterface::GetLocationID(uint32_t* locationId) const
{
    // A missing property, or one that is not a number, leaves value null and is reported as
    // kIOReturnNoDevice. So is a null out pointer.
    CFNumberRef value = CFCastNumber(IORegistryEntryCreateCFProperty(mDevice, "locationID", 0));
    if (!value || !locationId) {
        CFRelease(value);
        return kIOReturnNoDevice;
    }
    *locationId = static_cast<uint32_t>(value->Value());
    CFRelease(value);
    return kIOReturnSuccess;
}

IOCFPlugInInterface::IOCFPlugInInterface(io_service_t device)
    : mDevice(device)
{
    IOObjectRetain(mDevice);
}

IOCFPlugInInterface::~IOCFPlugInInterface()
{
    IOObjectRelease(mDevice);
}

HRESULT IOCFPlugInInterface::QueryInterface(const char* interfaceId, IOUSBDeviceInterface** interface) const
{
    if (!interfaceId || !interface || std::strcmp(interfaceId, kIOUSBDeviceInterfaceID) != 0) {
        return E_NOINTERFACE;
    }
    *interface = new IOUSBDeviceInterface(mDevice);
    return S_OK;
}

kern_return_t IOCreatePlugInInterfaceForService(io_service_t service, const char* pluginType,
                                                const char* interfaceType, IOCFPlugInInterface** plugin,
                                                int32_t* score)
{
    // Anything that is not a service, such as an iterator, fails the cast and is refused like a
    // wrong type string.
    auto* device = dynamic_cast<IOService*>(service);
    if (!device || !plugin || !pluginType || !interfaceType ||
        std::strcmp(pluginType, kIOUSBDeviceUserClientTypeID) != 0 ||
        std::strcmp(interfaceType, kIOCFPlugInInterfaceID) != 0 || !device->Matches(UsbDeviceMatching())) {
        return kIOReturnUnsupported;
    }
    *plugin = new IOCFPlugInInterface(service);
    if (score) {
        *score = 0;
    }
    return kIOReturnSuccess;
}

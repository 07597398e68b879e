/*
 * Finds the device family on USB and announces arrivals. CreateMatchingDictionary picks the
 * registry class by the host version, which is read once, and matches vendor and product.
 * DeviceAdded walks the newly matched services and hands each to Arrive, which records the
 * device's name, interface and location and registers a general-interest notification on
 * m_notifyPort. Only when Arrive returns true does the client get kORVDeviceInitialOpen.
 */
#include "LumetNotifier.h"

#include "HostSystem.h"

#include <QDebug>

#include <cstdio>

namespace {

constexpr int32_t kFamilyVendorId = 0x1F6A;
constexpr int32_t kFamilyProductId = 0x15AB;

struct HostVersion
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    bool yosemiteOrLower = true;
};

// The host's answer to the product-version question, parsed as major.minor.patch; 0.0.0 when there
// is none or it does not parse.
HostVersion ReadHostVersion()
{
    HostVersion version;
    std::string line;
    // All three numbers must parse: "12.6" fills only two, so the version becomes 0.0.0.
    if (!HostProductVersion(&line) || std::sscanf(line.substr(0, 255).c_str(), " %d.%d.%d", &version.major,
                                                  &version.minor, &version.patch) != 3) {
        // Discards a partial parse, so no half-read version survives.
        version = HostVersion{};
    }
    // An unparsed 0.0.0 counts as Yosemite or lower; 10.10.5 gives true, while 10.11.0 and 11.2.1
    // give false.
    version.yosemiteOrLower = version.major < 10 || (version.major == 10 && version.minor < 11);
    return version;
}

// Read once per process, on the thread that first asks.
const HostVersion& CurrentHostVersion()
{
    static const HostVersion version = ReadHostVersion();
    return version;
}

void SetNumber(CFMutableDictionaryRef dictionary, const char* key, int32_t value)
{
    CFNumberRef number = CFNumberCreate(value);
    CFDictionarySetValue(dictionary, key, number);
    CFRelease(number);
}

} // namespace

LumetNotifier::~LumetNotifier()
{
    CFRelease(mDeviceInterface);
    CFRelease(mDeviceName);
}

CFMutableDictionaryRef LumetNotifier::CreateMatchingDictionary()
{
    const HostVersion& version = CurrentHostVersion();
    qDebug().noquote() << "Running on" << QString::fromStdString(HostSystemName());
    qDebug().noquote() << QString::asprintf("Running on Mac OS X Yosemite or lower: %s",
                                            version.yosemiteOrLower ? "true" : "false");
    CFMutableDictionaryRef matching =
        IOServiceMatching(version.yosemiteOrLower ? "IOUSBDevice" : "IOUSBHostDevice");
    SetNumber(matching, "idVendor", kFamilyVendorId);
    SetNumber(matching, "idProduct", kFamilyProductId);
    return matching;
}

void LumetNotifier::DeviceAdded(io_iterator_t iterator)
{
    while (io_service_t service = IOIteratorNext(iterator)) {
        if (Arrive(service)) {
            NotifyClient(kORVDeviceInitialOpen);
        }
        // Each service taken from the iterator is released after its turn, whether or not it
        // arrived.
        IOObjectRelease(service);
    }
}

bool LumetNotifier::Arrive(io_service_t service)
{
    io_name_t name = "";
    if (IORegistryEntryGetName(service, name) != KERN_SUCCESS) {
        // A name that cannot be read becomes empty, so mDeviceName is still replaced.
        name[0] = '\0';
    }
    CFRelease(mDeviceName);
    mDeviceName = CFStringCreateWithCString(name, kCFStringEncodingASCII);

    IOCFPlugInInterface* plugin = nullptr;
    int32_t score = 0;
    if (const kern_return_t error = IOCreatePlugInInterfaceForService(
            service, kIOUSBDeviceUserClientTypeID, kIOCFPlugInInterfaceID, &plugin, &score);
        error != kIOReturnSuccess || !plugin) {
        std::printf("IOCreatePlugInInterfaceForService returned 0x%08x.\n", static_cast<uint32_t>(error));
        return false;
    }
    // Cleared before the query, so a failed QueryInterface leaves null rather than a pointer
    // already released.
    CFRelease(mDeviceInterface);
    mDeviceInterface = nullptr;
    const HRESULT result = plugin->QueryInterface(kIOUSBDeviceInterfaceID, &mDeviceInterface);
    // The plugin is released whatever the query returned.
    CFRelease(plugin);
    if (result != S_OK || !mDeviceInterface) {
        std::printf("QueryInterface returned %d.\n", static_cast<int>(result));
        return false;
    }
    uint32_t location = 0;
    if (const IOReturn error = mDeviceInterface->GetLocationID(&location); error != kIOReturnSuccess) {
        std::printf("GetLocationID returned 0x%08x.\n", static_cast<uint32_t>(error));
        return false;
    }
    // Set only on success; a failure leaves the previous location beside the new interface.
    mLocationID = location;

    io_object_t notification = nullptr;
    if (const kern_return_t error = IOServiceAddInterestNotification(
            m_notifyPort, service, kIOGeneralInterest, DeviceChangedCallback, this, &notification);
        error == KERN_SUCCESS) {
        deviceMatchList.push_back(notification);
    } else {
        std::printf("IOServiceAddInterestNotification returned 0x%08x.\n", static_cast<uint32_t>(error));
    }
    return true;
}

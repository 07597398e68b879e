/*
 * Maps registry services onto udev devices. An IOService wraps one device reference and answers
 * property lookups, class tests and matching dictionaries from udev properties and sysfs
 * attributes. IOServiceCopyMatching scans devices, narrowed to a subsystem when the provider class
 * is a known one, and keeps the ones that match. Iterators hold counted references to services and
 * hand a new reference to each reader. Parent lookups create new services that the caller
 * releases.
 */
#include "IORegistry.h"

#include <libudev.h>

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

struct ServiceClass
{
    const char* name;
    const char* subsystem;
    const char* devtype; // null: any
    bool needsNode;
};

// Both USB device class names map to the same udev devtype, as do both interface names. A tty
// counts only when it has a device node.
constexpr std::array kServiceClasses = {
    ServiceClass{"IOUSBDevice", "usb", "usb_device", false},
    ServiceClass{"IOUSBHostDevice", "usb", "usb_device", false},
    ServiceClass{"IOUSBInterface", "usb", "usb_interface", false},
    ServiceClass{"IOUSBHostInterface", "usb", "usb_interface", false},
    ServiceClass{"IOSerialBSDClient", "tty", nullptr, true},
};

const ServiceClass* FindServiceClass(std::string_view name)
{
    for (const ServiceClass& serviceClass : kServiceClasses) {
        if (name == serviceClass.name) {
            return &serviceClass;
        }
    }
    return nullptr;
}

// Registry keys whose values are numbers written in hexadecimal in sysfs.
constexpr std::array kHexAttributes = {"idVendor", "idProduct", "bcdDevice"};

bool IsHexAttribute(const std::string& key)
{
    for (const char* name : kHexAttributes) {
        if (key == name) {
            return true;
        }
    }
    return false;
}

std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}

CFTypeRef NewText(const std::string& text)
{
    return CFStringCreateWithCString(text.c_str(), kCFStringEncodingUTF8);
}

// Parses the sysfs text as hexadecimal, so "0403\n" gives 1027. Absent or empty text, or anything
// after the digits other than a newline, gives null.
CFTypeRef HexAttribute(udev_device* device, const char* name)
{
    const char* text = udev_device_get_sysattr_value(device, name);
    if (!text || !*text) {
        return nullptr;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 16);
    return end && (*end == '\0' || *end == '\n') ? CFNumberCreate(value) : nullptr;
}

// Bus number in the top byte, then one nibble per port of the path from the root hub. The kernel
// name of a USB device ("1-3.2") says both where the busnum and devpath attributes are missing.
CFTypeRef LocationId(udev_device* device)
{
    // Only whole USB devices have a location; interfaces and ttys give null.
    if (Text(udev_device_get_devtype(device)) != "usb_device") {
        return nullptr;
    }
    const std::string name = Text(udev_device_get_sysname(device));
    const size_t dash = name.find('-');
    const char* bus = udev_device_get_sysattr_value(device, "busnum");
    const char* path = udev_device_get_sysattr_value(device, "devpath");
    // The attributes win, and the kernel name fills in for them: "1-3.2" gives bus "1" and path
    // "3.2".
    const std::string busText = bus ? bus : name.substr(0, dash);
    const std::string pathText = path ? path : (dash == std::string::npos ? "" : name.substr(dash + 1));
    if (busText.empty() || pathText.empty()) {
        return nullptr;
    }
    // The bus keeps its low 8 bits in bits 24–31. For bus 1 and path 3.2: 0x01000000 | 3<<20 |
    // 2<<16 = 0x01320000.
    uint32_t location = (static_cast<uint32_t>(std::strtoul(busText.c_str(), nullptr, 10)) & 0xFF) << 24;
    int shift = 20;
    // At most six ports fit, at shifts 20 down to 0, and later ones are dropped. A port number
    // above 15 keeps only its low four bits.
    for (const char* part = pathText.c_str(); *part && shift >= 0; shift -= 4) {
        char* end = nullptr;
        location |= (static_cast<uint32_t>(std::strtoul(part, &end, 10)) & 0xF) << shift;
        // strtoul stops at the dot; stepping past it reaches the next port number.
        part = *end == '.' ? end + 1 : end;
    }
    return CFNumberCreate(location);
}

// Two values are equal only when both are numbers with the same value or both are texts with the
// same bytes. A missing property (null) never matches.
bool SameValue(CFTypeRef a, CFTypeRef b)
{
    if (CFNumberRef x = CFCastNumber(a), y = CFCastNumber(b); x && y) {
        return x->Value() == y->Value();
    }
    if (CFStringRef x = CFCastString(a), y = CFCastString(b); x && y) {
        return x->Text() == y->Text();
    }
    return false;
}

struct UdevDeleter
{
    // One deleter serves both libudev handle kinds, chosen by overload.
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_enumerate* enumerate) const { udev_enumerate_unref(enumerate); }
};

} // namespace

// Takes over the caller's device reference, which the destructor drops; the sysfs path is copied
// once here.
IOService::IOService(udev_device* device)
    : mDevice(device)
    , mSysPath(Text(udev_device_get_syspath(device)))
{}

IOService::~IOService()
{
    udev_device_unref(mDevice);
}

std::string IOService::Name() const
{
    const char* product = udev_device_get_sysattr_value(mDevice, "product");
    // The product attribute names the service when it is set and non-empty; otherwise the kernel
    // name is used.
    return product && *product ? std::string(product) : Text(udev_device_get_sysname(mDevice));
}

CFTypeRef IOService::CreateProperty(const std::string& key) const
{
    const char* node = udev_device_get_devnode(mDevice);
    const bool isTty = Text(udev_device_get_subsystem(mDevice)) == "tty";
    // The callout and dial-in names both give the same device node.
    if (key == "IOCalloutDevice" || key == "IODialinDevice") {
        return isTty && node ? NewText(node) : nullptr;
    }
    if (key == "IOSerialBSDClientType") {
        return isTty && node ? NewText("IOSerialStream") : nullptr;
    }
    if (key == "locationID") {
        return LocationId(mDevice);
    }
    if (key == "USB Serial Number") {
        const char* serial = udev_device_get_sysattr_value(mDevice, "serial");
        return serial ? NewText(serial) : nullptr;
    }
    // Hex attributes come back as numbers, so a dictionary asking for idVendor must hold a
    // CFNumber to match.
    if (IsHexAttribute(key)) {
        return HexAttribute(mDevice, key.c_str());
    }
    // Any other key is looked up first as a udev property, then as the sysfs attribute of that
    // name, and returned as text.
    if (const char* value = udev_device_get_property_value(mDevice, key.c_str())) {
        return NewText(value);
    }
    if (const char* value = udev_device_get_sysattr_value(mDevice, key.c_str())) {
        return NewText(value);
    }
    return nullptr;
}

bool IOService::IsOfClass(const std::string& providerClass) const
{
    const ServiceClass* serviceClass = FindServiceClass(providerClass);
    // A class name not in the table is compared with the name of the bound driver.
    if (!serviceClass) {
        return Text(udev_device_get_driver(mDevice)) == providerClass;
    }
    return Text(udev_device_get_subsystem(mDevice)) == serviceClass->subsystem &&
           (!serviceClass->devtype || Text(udev_device_get_devtype(mDevice)) == serviceClass->devtype) &&
           (!serviceClass->needsNode || udev_device_get_devnode(mDevice));
}

bool IOService::Matches(CFDictionaryRef matching) const
{
    if (!matching) {
        return false;
    }
    // Every key must match: IOProviderClass through the class test, any other key by comparing the
    // property created from the device. An empty dictionary matches every service.
    for (const auto& [key, wanted] : matching->Values()) {
        if (key == "IOProviderClass") {
            const CFStringRef providerClass = CFCastString(wanted);
            if (!providerClass || !IsOfClass(providerClass->Text())) {
                return false;
            }
            continue;
        }
        CFTypeRef value = CreateProperty(key);
        const bool same = SameValue(value, wanted);
        CFRelease(value);
        if (!same) {
            return false;
        }
    }
    return true;
}

IOService* IOService::CreateParent() const
{
    udev_device* parent = udev_device_get_parent(mDevice);
    // get_parent returns a borrowed pointer, so it is referenced before the new service takes
    // ownership.
    return parent ? new IOService(udev_device_ref(parent)) : nullptr;
}

IOIterator::~IOIterator()
{
    for (io_service_t service : mServices) {
        IOObjectRelease(service);
    }
}

void IOIterator::Append(io_service_t service)
{
    // A yield-once iterator drops the services already read before appending, so it holds only
    // unread entries and mNext starts again at 0.
    if (mYieldsOnce && mNext > 0) {
        for (size_t i = 0; i < mNext; ++i) {
            IOObjectRelease(mServices[i]);
        }
        mServices.erase(mServices.begin(), mServices.begin() + static_cast<std::ptrdiff_t>(mNext));
        mNext = 0;
    }
    // The iterator takes its own reference; the caller keeps theirs.
    IOObjectRetain(service);
    mServices.push_back(service);
}

io_service_t IOIterator::Next()
{
    if (mNext >= mServices.size()) {
        return nullptr;
    }
    // The caller receives its own reference and must release it.
    io_service_t service = mServices[mNext++];
    IOObjectRetain(service);
    return service;
}

void IOIterator::Reset()
{
    // Only an iterator that is not yield-once starts over from its first service.
    if (!mYieldsOnce) {
        mNext = 0;
    }
}

kern_return_t IOObjectRetain(io_object_t object)
{
    if (!object) {
        return kIOReturnBadArgument;
    }
    object->Retain();
    return KERN_SUCCESS;
}

kern_return_t IOObjectRelease(io_object_t object)
{
    if (!object) {
        return kIOReturnBadArgument;
    }
    object->Release();
    return KERN_SUCCESS;
}

io_object_t IOIteratorNext(io_iterator_t iterator)
{
    auto* services = dynamic_cast<IOIterator*>(iterator);
    // Null, or an object that is not an iterator, gives null.
    return services ? services->Next() : nullptr;
}

void IOIteratorReset(io_iterator_t iterator)
{
    if (auto* services = dynamic_cast<IOIterator*>(iterator)) {
        services->Reset();
    }
}

kern_return_t IOMasterPort(mach_port_t /*bootstrapPort*/, mach_port_t* masterPort)
{
    if (!masterPort) {
        return kIOReturnBadArgument;
    }
    *masterPort = 1;
    return KERN_SUCCESS;
}

CFMutableDictionaryRef IOServiceMatching(const char* className)
{
    if (!className) {
        return nullptr;
    }
    CFMutableDictionaryRef matching = CFDictionaryCreateMutable();
    CFStringRef name = CFStringCreateWithCString(className, kCFStringEncodingUTF8);
    CFDictionarySetValue(matching, "IOProviderClass", name);
    // The dictionary now holds the name, so the creator's reference is dropped.
    CFRelease(name);
    return matching;
}

std::vector<io_service_t> IOServiceCopyMatching(CFDictionaryRef matching)
{
    std::vector<io_service_t> services;
    std::unique_ptr<udev, UdevDeleter> context(udev_new());
    if (!context || !matching) {
        return services;
    }
    std::unique_ptr<udev_enumerate, UdevDeleter> enumerate(udev_enumerate_new(context.get()));
    const CFStringRef providerClass = CFCastString(CFDictionaryGetValue(matching, "IOProviderClass"));
    // Without a known class, every device is scanned and left for Matches to test.
    if (const ServiceClass* serviceClass =
            providerClass ? FindServiceClass(providerClass->Text()) : nullptr) {
        udev_enumerate_add_match_subsystem(enumerate.get(), serviceClass->subsystem);
    }
    udev_enumerate_scan_devices(enumerate.get());
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get()))
    {
        udev_device* device = udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry));
        if (!device) {
            continue;
        }
        auto* service = new IOService(device);
        if (service->Matches(matching)) {
            // The returned list owns this new reference; the caller releases each service.
            services.push_back(service);
        } else {
            IOObjectRelease(service);
        }
    }
    return services;
}

kern_return_t IOServiceGetMatchingServices(mach_port_t /*masterPort*/, CFDictionaryRef matching,
                                           io_iterator_t* iterator)
{
    if (!matching || !iterator) {
        // The matching reference is consumed on every path.
        CFRelease(matching);
        return kIOReturnBadArgument;
    }
    auto* services = new IOIterator;
    for (io_service_t service : IOServiceCopyMatching(matching)) {
        services->Append(service);
        // Append took its own reference, so the scan's reference is dropped.
        IOObjectRelease(service);
    }
    CFRelease(matching);
    *iterator = services;
    return KERN_SUCCESS;
}

CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, const char* key,
                                          IOOptionBits /*options*/)
{
    auto* service = dynamic_cast<IOService*>(entry);
    return service && key ? service->CreateProperty(key) : nullptr;
}

CFTypeRef IORegistryEntrySearchCFProperty(io_registry_entry_t entry, const char* /*plane*/, const char* key,
                                          IOOptionBits options)
{
    auto* service = dynamic_cast<IOService*>(entry);
    if (!service || !key) {
        return nullptr;
    }
    if (CFTypeRef value = service->CreateProperty(key)) {
        return value;
    }
    // Parents are searched only when both the recursive and the parents bits are given; otherwise
    // only the entry's own property counts.
    const IOOptionBits upwards = kIORegistryIterateRecursively | kIORegistryIterateParents;
    if ((options & upwards) != upwards) {
        return nullptr;
    }
    for (IOService* parent = service->CreateParent(); parent;) {
        CFTypeRef value = parent->CreateProperty(key);
        // The next parent is taken before this one is released, and none is needed once the value
        // is found.
        IOService* next = value ? nullptr : parent->CreateParent();
        IOObjectRelease(parent);
        if (value) {
            return value;
        }
        parent = next;
    }
    return nullptr;
}

kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name)
{
    auto* service = dynamic_cast<IOService*>(entry);
    if (!service || !name) {
        return kIOReturnBadArgument;
    }
    const std::string text = service->Name();
    // The name is truncated to fit, leaving room for the terminating NUL.
    const size_t length = std::min(text.size(), sizeof(io_name_t) - 1);
    std::memcpy(name, text.data(), length);
    name[length] = '\0';
    return KERN_SUCCESS;
}

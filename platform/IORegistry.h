// The device registry: services (one per udev device), their parents and properties, matching
// dictionaries and iterators. A service's registry entry lives as long as a reference to it.
//
// Provider classes are looked up in a small table (USB devices, USB interfaces, serial ports);
// any other class name matches devices bound to the kernel driver of that name.
#pragma once

#include "CFTypes.h"
#include "IOTypes.h"

#include <string>
#include <vector>

struct udev_device;

class IOObject : public CFObject
{};

class IOService final : public IOObject
{
public:
    // Takes over one reference to device.
    explicit IOService(udev_device* device);
    ~IOService() override;

    udev_device* Device() const { return mDevice; }
    const std::string& SysPath() const { return mSysPath; }
    // The registry name: the device's product text, else its kernel name.
    std::string Name() const;
    // A new reference to the value of key, or null when the service has no such property.
    CFTypeRef CreateProperty(const std::string& key) const;
    // Whether the service is of the dictionary's provider class and has every other value in it.
    bool Matches(CFDictionaryRef matching) const;
    // A new reference to the parent service, or null at the top.
    IOService* CreateParent() const;

private:
    bool IsOfClass(const std::string& providerClass) const;

    udev_device* mDevice;
    std::string mSysPath;
};

// Services handed out one by one. A notification's iterator only ever yields what arrived since it
// was last drained, so resetting it does not bring back services already taken.
class IOIterator : public IOObject
{
public:
    explicit IOIterator(bool yieldsOnce = false)
        : mYieldsOnce(yieldsOnce)
    {}
    ~IOIterator() override;

    // Keeps a reference to service.
    void Append(io_service_t service);
    // A new reference to the next service, or null at the end.
    io_service_t Next();
    void Reset();

private:
    std::vector<io_service_t> mServices;
    size_t mNext = 0;
    bool mYieldsOnce;
};

kern_return_t IOObjectRetain(io_object_t object);
kern_return_t IOObjectRelease(io_object_t object);

io_object_t IOIteratorNext(io_iterator_t iterator);
void IOIteratorReset(io_iterator_t iterator);

// The registry has one main port, which is always there.
kern_return_t IOMasterPort(mach_port_t bootstrapPort, mach_port_t* masterPort);

// A new dictionary matching the provider class name.
CFMutableDictionaryRef IOServiceMatching(const char* className);
// Consumes one reference to matching. The iterator yields the matching services in the registry's
// order.
kern_return_t IOServiceGetMatchingServices(mach_port_t masterPort, CFDictionaryRef matching,
                                           io_iterator_t* iterator);
// Every service present now that matches the dictionary.
std::vector<io_service_t> IOServiceCopyMatching(CFDictionaryRef matching);

CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, const char* key, IOOptionBits options);
// Looks for key on entry and, with kIORegistryIterateRecursively | kIORegistryIterateParents, on
// its ancestors.
CFTypeRef IORegistryEntrySearchCFProperty(io_registry_entry_t entry, const char* plane, const char* key,
                                          IOOptionBits options);
kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name);

/*
 * Installs the driver-class watch: one notification port, then a matched and a terminated
 * notification, each built from a fresh dictionary that matches the driver class. Both iterators
 * are walked once without client calls and then land in deviceMatchList, which Uninstall releases.
 */
#include "FerunNotifier.h"

namespace {

constexpr int32_t kSeverityError = 3;
constexpr int32_t kSeverityInfo = 6;
constexpr int32_t kSeverityDebug = 7;

CFStringRef DriverClass()
{
    // Created once on first use and kept for the rest of the process.
    static CFStringRef driverClass = CFStringCreateWithCString("com_orv_iokit_kdx4", kCFStringEncodingASCII);
    return driverClass;
}

} // namespace

FerunNotifier::~FerunNotifier() = default;

bool FerunNotifier::ArmClassNotification(const char* type, IOServiceMatchingCallback callback,
                                         const char* failure, io_iterator_t* iterator)
{
    // CreateMatchingDictionary is virtual, so an override decides the dictionary; each call builds
    // a new one.
    const kern_return_t error = IOServiceAddMatchingNotification(
        m_notifyPort, type, CreateMatchingDictionary(DriverClass()), callback, this, iterator);
    if (error != KERN_SUCCESS) {
        // failure is appended after the kernel error text and names which notification could not
        // be armed.
        Report(kSeverityError, __LINE__, "Install", KernelErrorText(error) + failure);
        return false;
    }
    return true;
}

bool FerunNotifier::Install(CFMutableDictionaryRef /*dictionary*/)
{
    Report(kSeverityDebug, __LINE__, "Install",
           ListSizes("On entry: deviceInterestList.size=", ", deviceMatchList.size="));
    if (!OpenNotificationPort()) {
        return false;
    }

    io_iterator_t added = nullptr;
    io_iterator_t removed = nullptr;
    if (!ArmClassNotification(kIOMatchedNotification, DeviceAddedCallback,
                              " -- IOServiceAddMatchingNotification for 'kIOMatchedNotification' failed",
                              &added)) {
        return false;
    }
    if (!ArmClassNotification(kIOTerminatedNotification, DeviceRemovedCallback,
                              " -- IOServiceAddMatchingNotification for 'kIOTerminatedNotification' failed",
                              &removed)) {
        // The matched iterator is already live but never reached deviceMatchList, so it is
        // released here.
        IOObjectRelease(added);
        return false;
    }
    // Added devices get interest notifications and terminated ones are drained; neither walk
    // reaches the client.
    ScanWhileInstalling([this, added, removed] {
        DeviceAdded(added);
        DeviceRemoved(removed);
    });
    deviceMatchList.push_back(added);
    deviceMatchList.push_back(removed);

    Report(kSeverityInfo, __LINE__, "Install",
           ListSizes("On exit: callback installed, deviceInterestList.size=", ", deviceMatchList.size="));
    // True only when some device of the driver class was present and armed during the scan.
    return !deviceInterestList.empty();
}

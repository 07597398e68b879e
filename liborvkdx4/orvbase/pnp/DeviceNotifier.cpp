/*
 * Install opens a notification port on the calling thread's run loop and arms a matched
 * notification with this object as refcon. It then scans the devices already present and gives
 * each one a general-interest notification. Later, the static callbacks cast the refcon back and
 * enter DeviceAdded, DeviceRemoved or DeviceChanged. Each of these reports the event and passes a
 * message code to the client through NotifyClient. Match iterators and interest notifications are
 * kept in two lists, which Uninstall releases together with the port and the dictionary; the
 * destructor runs Uninstall.
 */
#include "DeviceNotifier.h"

#include "ORVDebug.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace {

constexpr int32_t ORV_DebugUnit_PnP = 35;
constexpr int32_t kSeverityError = 3;
constexpr int32_t kSeverityInfo = 6;
constexpr int32_t kSeverityDebug = 7;
constexpr const char* kReportFile = "liborvkdx4/orvbase/pnp/devicenotifier";

// Names for MessageTypeToStr, searched in order; a code that is not listed here is printed in
// hexadecimal instead.
constexpr std::array<std::pair<natural_t, const char*>, 18> kMessageNames = {{
    {kIOMessageServiceIsTerminated, "kIOMessageServiceIsTerminated"},
    {kIOMessageServiceIsSuspended, "kIOMessageServiceIsSuspended"},
    {kIOMessageServiceIsResumed, "kIOMessageServiceIsResumed"},
    {kIOMessageServiceIsRequestingClose, "kIOMessageServiceIsRequestingClose"},
    {kIOMessageServiceIsAttemptingOpen, "kIOMessageServiceIsAttemptingOpen"},
    {kIOMessageServiceWasClosed, "kIOMessageServiceWasClosed"},
    {kIOMessageServiceBusyStateChange, "kIOMessageServiceBusyStateChange"},
    {kIOMessageCanDevicePowerOff, "kIOMessageCanDevicePowerOff"},
    {kIOMessageDeviceWillPowerOff, "kIOMessageDeviceWillPowerOff"},
    {kIOMessageDeviceWillNotPowerOff, "kIOMessageDeviceWillNotPowerOff"},
    {kIOMessageDeviceHasPoweredOn, "kIOMessageDeviceHasPoweredOn"},
    {kIOMessageCanSystemPowerOff, "kIOMessageCanSystemPowerOff"},
    {kIOMessageSystemWillPowerOff, "kIOMessageSystemWillPowerOff"},
    {kIOMessageSystemWillNotPowerOff, "kIOMessageSystemWillNotPowerOff"},
    {kIOMessageCanSystemSleep, "kIOMessageCanSystemSleep"},
    {kIOMessageSystemWillSleep, "kIOMessageSystemWillSleep"},
    {kIOMessageSystemWillNotSleep, "kIOMessageSystemWillNotSleep"},
    {kIOMessageSystemHasPoweredOn, "kIOMessageSystemHasPoweredOn"},
}};

// Releases every object and then empties the list, so a second Uninstall finds nothing left to
// release.
void ReleaseAll(std::vector<io_object_t>& objects)
{
    for (io_object_t object : objects) {
        IOObjectRelease(object);
    }
    objects.clear();
}

// Keeps the objects that are still live, in their order, and releases and removes only the retired
// ones.
void ReleaseRetired(std::vector<io_object_t>& objects)
{
    std::erase_if(objects, [](io_object_t object) {
        if (!IONotificationIsRetired(object)) {
            return false;
        }
        IOObjectRelease(object);
        return true;
    });
}

} // namespace

DeviceNotifier::DeviceNotifier(DeviceClientCallback callback, void* refcon)
    : m_refcon(refcon)
    , m_callback(callback)
{}

DeviceNotifier::~DeviceNotifier()
{
    // Virtual calls made in a destructor do not reach subclasses, so this runs
    // DeviceNotifier::Uninstall and never an override.
    Uninstall();
    m_refcon = nullptr;
    m_callback = nullptr;
    m_masterPort = MACH_PORT_NULL;
}

std::string DeviceNotifier::InstanceText(const void* address)
{
    char text[32];
    // The 32-byte buffer holds "Ins-", 16 digits and the NUL; for example, address 0x7f00 prints
    // as Ins-0000000000007f00.
    std::snprintf(text, sizeof text, "Ins-%016" PRIxPTR, reinterpret_cast<uintptr_t>(address));
    return text;
}

std::string DeviceNotifier::KernelErrorText(kern_return_t error)
{
    char text[32];
    std::snprintf(text, sizeof text, "kernErr=0x%08x(", static_cast<uint32_t>(error));
    // The code is printed before its name: error 0x10 gives kernErr=0x00000010( followed by
    // IOReturnName's text and a closing parenthesis.
    return text + std::string(IOReturnName(error)) + ")";
}

std::string DeviceNotifier::MessageTypeToStr(natural_t message)
{
    // Linear search over the 18 listed codes; the first match wins.
    for (const auto& [code, name] : kMessageNames) {
        if (code == message) {
            return name;
        }
    }
    char text[32];
    // Unlisted codes print with at least four hex digits: 0x2a gives msgType=0x002a, and 0x12345
    // gives msgType=0x12345.
    std::snprintf(text, sizeof text, "msgType=0x%04x", message);
    return text;
}

void DeviceNotifier::Report(int32_t severity, int32_t line, const char* operation,
                            const std::string& message) const
{
    // Every line starts with this notifier's InstanceText, so lines from several notifiers can be
    // told apart.
    ORVDebug::Report(ORV_DebugUnit_PnP, severity, kReportFile, line,
                     InstanceText(this) + ": " + operation + ": " + message);
}

std::string DeviceNotifier::ListSizes(const char* interestLabel, const char* matchLabel) const
{
    // Labels are joined to the counts exactly as given, e.g. "...size=" with 2 and ",
    // deviceMatchList.size=" with 1 read ...size=2, deviceMatchList.size=1.
    return interestLabel + std::to_string(deviceInterestList.size()) + matchLabel +
           std::to_string(deviceMatchList.size());
}

void DeviceNotifier::NotifyClient(unsigned long message)
{
    // mInstalling is true only inside ScanWhileInstalling, so the client hears nothing about the
    // scan of devices that are already present.
    if (m_callback && !mInstalling) {
        m_callback(message, m_refcon);
    }
}

bool DeviceNotifier::OpenNotificationPort()
{
    // The master port must exist before the notification port is created from it; either failure
    // is reported under Install.
    if (const kern_return_t error = IOMasterPort(MACH_PORT_NULL, &m_masterPort); error != KERN_SUCCESS) {
        Report(kSeverityError, __LINE__, "Install", KernelErrorText(error) + " -- IOMasterPort failed");
        return false;
    }
    m_notifyPort = IONotificationPortCreate(m_masterPort);
    if (!m_notifyPort) {
        Report(kSeverityError, __LINE__, "Install", "IONotificationPortCreate failed");
        return false;
    }
    // Notifications are delivered on this thread's run loop in its default mode. Uninstall removes
    // the source from the run loop of whichever thread calls it, so it needs to run on the
    // installing thread.
    CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(m_notifyPort),
                       kCFRunLoopDefaultMode);
    return true;
}

bool DeviceNotifier::Install(CFMutableDictionaryRef dictionary)
{
    Report(kSeverityDebug, __LINE__, "Install",
           ListSizes("On entry: deviceInterestList.size=", ", deviceMatchList.size="));
    // A supplied dictionary is retained and kept. Without one, the virtual
    // CreateMatchingDictionary() builds it; in this class that returns null, so Install stops at
    // the next check.
    m_matchingDictionary =
        dictionary ? static_cast<CFMutableDictionaryRef>(CFRetain(dictionary)) : CreateMatchingDictionary();
    if (!m_matchingDictionary) {
        Report(kSeverityError, __LINE__, "Install", "NULL matchingDictionary");
        return false;
    }
    if (!OpenNotificationPort()) {
        return false;
    }

    CFRetain(m_matchingDictionary);
    io_iterator_t iterator = nullptr;
    if (const kern_return_t error = IOServiceAddMatchingNotification(
            m_notifyPort, kIOMatchedNotification, m_matchingDictionary, DeviceAddedCallback, this, &iterator);
        error != KERN_SUCCESS) {
        Report(kSeverityError, __LINE__, "Install",
               KernelErrorText(error) + " -- IOServiceAddMatchingNotification failed");
        return false;
    }
    // DeviceAdded walks the iterator at once to arm the devices already present, and
    // ScanWhileInstalling keeps the client from hearing about them.
    ScanWhileInstalling([this, iterator] { DeviceAdded(iterator); });
    // The iterator is stored only after the scan, so Uninstall releases it with the rest.
    deviceMatchList.push_back(iterator);

    Report(kSeverityInfo, __LINE__, "Install",
           ListSizes("On exit: callback installed, deviceInterestList.size=", ", deviceMatchList.size="));
    // True when the interest list is non-empty, e.g. once the scan has armed at least one present
    // device. False when nothing matched, even though the notification is installed.
    return !deviceInterestList.empty();
}

void DeviceNotifier::Uninstall()
{
    Report(kSeverityDebug, __LINE__, "Uninstall",
           ListSizes("On entry: m_deviceInterestList.size()=", ", m_deviceMatchList.size()="));
    // Match iterators go first, then interest notifications, and only after that the port they
    // were registered on.
    ReleaseAll(deviceMatchList);
    ReleaseAll(deviceInterestList);
    if (m_notifyPort) {
        CFRunLoopRemoveSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(m_notifyPort),
                              kCFRunLoopDefaultMode);
        IONotificationPortDestroy(m_notifyPort);
        m_notifyPort = nullptr;
    }
    CFRelease(m_matchingDictionary);
    m_matchingDictionary = nullptr;
    Report(
        kSeverityInfo, __LINE__, "Uninstall",
        ListSizes("On exit: callback removed, m_deviceInterestList.size()=", ", m_deviceMatchList.size()="));
}

void DeviceNotifier::SetCallback(DeviceClientCallback callback, void* refcon)
{
    m_callback = callback;
    m_refcon = refcon;
}

CFMutableDictionaryRef DeviceNotifier::CreateMatchingDictionary()
{
    // Returns no dictionary, so Install without an argument fails with "NULL matchingDictionary"
    // unless a subclass overrides this.
    return nullptr;
}

CFMutableDictionaryRef DeviceNotifier::CreateMatchingDictionary(CFStringRef providerClass)
{
    // Builds a one-key dictionary that matches services whose IOProviderClass is providerClass.
    CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable();
    CFDictionarySetValue(dictionary, "IOProviderClass", providerClass);
    return dictionary;
}

void DeviceNotifier::DeviceAdded(io_iterator_t iterator)
{
    // The iterator is reset first so the walk starts at the beginning, even if it was read before.
    IOIteratorReset(iterator);
    bool seen = false;
    while (io_service_t service = IOIteratorNext(iterator)) {
        seen = true;
        // Each service gets its general-interest notification before the reference from
        // IOIteratorNext is released.
        AddGeneralInterest(service);
        IOObjectRelease(service);
    }
    Report(kSeverityInfo, __LINE__, "DeviceAdded",
           "Device added, calling DeviceClientCallback " + InstanceText(reinterpret_cast<void*>(m_callback)));
    // Only a walk that yielded at least one service calls the client with kORVDeviceInitialOpen,
    // and it does so once per walk, not once per device. The report line above is written either
    // way.
    if (seen) {
        NotifyClient(kORVDeviceInitialOpen);
    }
}

void DeviceNotifier::DeviceRemoved(io_iterator_t iterator)
{
    // Removed services are only drained and released here; interest notifications are dropped in
    // DeviceChanged on termination.
    IOIteratorReset(iterator);
    bool seen = false;
    while (io_service_t service = IOIteratorNext(iterator)) {
        seen = true;
        IOObjectRelease(service);
    }
    Report(kSeverityInfo, __LINE__, "DeviceRemoved",
           "Device removed, calling DeviceClientCallback " +
               InstanceText(reinterpret_cast<void*>(m_callback)));
    // The client hears kORVDeviceRemoved once per non-empty drain, not once per device.
    if (seen) {
        NotifyClient(kORVDeviceRemoved);
    }
}

void DeviceNotifier::DeviceChanged(io_service_t /*service*/, natural_t messageType, void* /*messageArgument*/)
{
    // On termination, retired notifications are swept from both lists first. The message code is
    // then passed to the client unchanged, e.g. as kIOMessageServiceIsTerminated.
    if (messageType == kIOMessageServiceIsTerminated) {
        DropRetiredInterest();
    }
    Report(kSeverityInfo, __LINE__, "DeviceChanged",
           MessageTypeToStr(messageType) + ", calling DeviceClientCallback " +
               InstanceText(reinterpret_cast<void*>(m_callback)));
    NotifyClient(messageType);
}

// Subclasses may file their general-interest objects in either list.
void DeviceNotifier::DropRetiredInterest()
{
    ReleaseRetired(deviceInterestList);
    ReleaseRetired(deviceMatchList);
}

void DeviceNotifier::AddGeneralInterest(io_object_t service)
{
    io_object_t notification = nullptr;
    const kern_return_t error = IOServiceAddInterestNotification(m_notifyPort, service, kIOGeneralInterest,
                                                                 DeviceChangedCallback, this, &notification);
    // On failure the service is only reported and gets no change notifications. On success the
    // notification joins deviceInterestList, which Install's return value and DropRetiredInterest
    // depend on.
    if (error != KERN_SUCCESS) {
        Report(kSeverityError, __LINE__, "AddGeneralInterest",
               KernelErrorText(error) + " -- IOServiceAddInterestNotification failed");
        return;
    }
    deviceInterestList.push_back(notification);
}

void DeviceNotifier::DeviceAddedCallback(void* refcon, io_iterator_t iterator)
{
    // refcon is the notifier that registered the callback (this, in Install and
    // AddGeneralInterest), so the cast holds only while that object lives.
    static_cast<DeviceNotifier*>(refcon)->DeviceAdded(iterator);
}

void DeviceNotifier::DeviceRemovedCallback(void* refcon, io_iterator_t iterator)
{
    static_cast<DeviceNotifier*>(refcon)->DeviceRemoved(iterator);
}

void DeviceNotifier::DeviceChangedCallback(void* refcon, io_service_t service, natural_t messageType,
                                           void* messageArgument)
{
    static_cast<DeviceNotifier*>(refcon)->DeviceChanged(service, messageType, messageArgument);
}

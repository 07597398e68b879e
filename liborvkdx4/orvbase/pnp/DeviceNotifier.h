// Tells a client when devices matching a registry dictionary appear and when something happens to
// them later. Install arms a matched notification on the run loop of the calling thread and a
// general-interest notification for each matched device; both end in one plain client callback
// with a message code and the client's context. Subclasses choose the dictionary and may take
// over arrivals. Every step is reported under the plug-and-play unit.
#pragma once

#include "CFTypes.h"
#include "IONotificationPort.h"
#include "IORegistry.h"
#include "IOTypes.h"

#include <string>
#include <vector>

using DeviceClientCallback = void (*)(unsigned long message, void* refcon);

// Matching devices arrived.
constexpr unsigned long kORVDeviceInitialOpen = 0xAA1;
// Terminated devices were drained.
constexpr unsigned long kORVDeviceRemoved = 0xAA2;

class DeviceNotifier
{
public:
    DeviceNotifier(DeviceClientCallback callback, void* refcon);
    virtual ~DeviceNotifier();
    DeviceNotifier(const DeviceNotifier&) = delete;
    DeviceNotifier& operator=(const DeviceNotifier&) = delete;

    // Without a dictionary, takes CreateMatchingDictionary(). The devices present while it runs are
    // armed for their removal but reach the client as no arrival: whoever installs scans for them.
    // A USB device present without its serial port yet is left to arrive when its tty appears.
    virtual bool Install(CFMutableDictionaryRef dictionary = nullptr);
    virtual void Uninstall();
    virtual void SetCallback(DeviceClientCallback callback, void* refcon);
    virtual CFMutableDictionaryRef CreateMatchingDictionary();
    virtual CFMutableDictionaryRef CreateMatchingDictionary(CFStringRef providerClass);
    virtual void DeviceAdded(io_iterator_t iterator);
    virtual void DeviceRemoved(io_iterator_t iterator);
    virtual void DeviceChanged(io_service_t service, natural_t messageType, void* messageArgument);
    virtual void AddGeneralInterest(io_object_t service);

    // Handed to the registry with the notifier as refcon.
    static void DeviceAddedCallback(void* refcon, io_iterator_t iterator);
    static void DeviceRemovedCallback(void* refcon, io_iterator_t iterator);
    static void DeviceChangedCallback(void* refcon, io_service_t service, natural_t messageType,
                                      void* messageArgument);

    static std::string MessageTypeToStr(natural_t message);
    // "Ins-" and the address as 16 lower-case hexadecimal digits.
    static std::string InstanceText(const void* address);
    // "kernErr=0x" and the code as 8 lower-case hexadecimal digits, then its name in parentheses.
    static std::string KernelErrorText(kern_return_t error);

protected:
    // Calls the client, if any; not while Install runs.
    void NotifyClient(unsigned long message);
    // Releases the general-interest notifications that delivered their service's termination.
    void DropRetiredInterest();
    // One report line: this notifier, the operation, the message.
    void Report(int32_t severity, int32_t line, const char* operation, const std::string& message) const;
    std::string ListSizes(const char* interestLabel, const char* matchLabel) const;
    // Creates the notification port and adds its source to the current run loop; reports a failure.
    bool OpenNotificationPort();
    // Runs the first scan of an installing notifier without calling its client.
    template <typename Scan> void ScanWhileInstalling(Scan scan)
    {
        mInstalling = true;
        scan();
        mInstalling = false;
    }

    void* m_refcon;
    DeviceClientCallback m_callback;
    mach_port_t m_masterPort = MACH_PORT_NULL;
    IONotificationPortRef m_notifyPort = nullptr;
    CFMutableDictionaryRef m_matchingDictionary = nullptr;
    std::vector<io_object_t> deviceMatchList;
    std::vector<io_object_t> deviceInterestList;

private:
    bool mInstalling = false;
};

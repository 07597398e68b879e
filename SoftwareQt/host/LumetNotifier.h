// USB hot-plug notifier of the device family (vendor 0x1F6A, product 0x15AB): one arrival message
// per device, and a general-interest notification per device so that its removal reaches the
// client as kIOMessageServiceIsTerminated.
#pragma once

#include "DeviceNotifier.h"
#include "USBDeviceInterface.h"

class LumetNotifier : public DeviceNotifier
{
public:
    using DeviceNotifier::DeviceNotifier;
    ~LumetNotifier() override;

    using DeviceNotifier::CreateMatchingDictionary;
    CFMutableDictionaryRef CreateMatchingDictionary() override;
    void DeviceAdded(io_iterator_t iterator) override;

private:
    // Returns false when the device gets no arrival message.
    bool Arrive(io_service_t service);

    // Of the latest device to arrive; nothing reads them.
    IOUSBDeviceInterface* mDeviceInterface = nullptr;
    CFStringRef mDeviceName = nullptr;
    uint32_t mLocationID = 0;
};

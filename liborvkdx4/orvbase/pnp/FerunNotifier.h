// Watches the maker's device-driver class: arrivals and removals of devices bound to it. Nothing
// in the program creates one.
#pragma once

#include "DeviceNotifier.h"

class FerunNotifier : public DeviceNotifier
{
public:
    using DeviceNotifier::DeviceNotifier;
    ~FerunNotifier() override;

    // Ignores dictionary: the driver class decides.
    bool Install(CFMutableDictionaryRef dictionary = nullptr) override;

private:
    bool ArmClassNotification(const char* type, IOServiceMatchingCallback callback, const char* failure,
                              io_iterator_t* iterator);
};

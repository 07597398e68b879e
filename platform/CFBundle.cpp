/*
 * Builds the main bundle once, on first use, as a function-local static. Its information
 * dictionary holds the build's application version as a UTF-8 string under
 * CFBundleShortVersionString and lives as long as the program.
 */
#include "CFBundle.h"

#ifndef ORV_APP_VERSION
#error "ORV_APP_VERSION must name the application version"
#endif

class CFBundle
{
public:
    CFBundle()
        : mInfo(CFDictionaryCreateMutable())
    {
        CFStringRef version = CFStringCreateWithCString(ORV_APP_VERSION, kCFStringEncodingUTF8);
        CFDictionarySetValue(mInfo, "CFBundleShortVersionString", version);
        // The dictionary took its own reference when the value was set, so only the creator's
        // reference is dropped here.
        CFRelease(version);
    }
    CFDictionaryRef Info() const { return mInfo; }

private:
    CFMutableDictionaryRef mInfo;
};

CFBundleRef CFBundleGetMainBundle()
{
    static CFBundle mainBundle;
    return &mainBundle;
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle)
{
    return bundle ? bundle->Info() : nullptr;
}

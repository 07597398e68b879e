// Reference-counted values (texts, numbers, dictionaries) as the registry layer hands them out:
// a creator owns one reference and gives it back with CFRelease.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class CFObject
{
public:
    CFObject() = default;
    CFObject(const CFObject&) = delete;
    CFObject& operator=(const CFObject&) = delete;

    void Retain() { mReferences.fetch_add(1, std::memory_order_relaxed); }
    void Release();

protected:
    virtual ~CFObject() = default;

private:
    std::atomic<int> mReferences{1};
};

using CFTypeRef = CFObject*;

CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);

enum CFStringEncoding : uint32_t
{
    kCFStringEncodingWindowsLatin1 = 0x0500,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
};

// Text, held as UTF-8.
class CFString final : public CFObject
{
public:
    explicit CFString(std::string text)
        : mText(std::move(text))
    {}
    const std::string& Text() const { return mText; }

private:
    std::string mText;
};

using CFStringRef = CFString*;

// Null when text is null or not valid in the encoding.
CFStringRef CFStringCreateWithCString(const char* text, CFStringEncoding encoding);
// Converts into buffer with a terminating NUL; false (buffer not to be read) when the text does not
// fit or has a character the encoding lacks.
bool CFStringGetCString(CFStringRef text, char* buffer, size_t bufferSize, CFStringEncoding encoding);

class CFNumber final : public CFObject
{
public:
    explicit CFNumber(int64_t value)
        : mValue(value)
    {}
    int64_t Value() const { return mValue; }

private:
    int64_t mValue;
};

using CFNumberRef = CFNumber*;

CFNumberRef CFNumberCreate(int64_t value);
// False when the value does not fit an int32_t.
bool CFNumberGetValue(CFNumberRef number, int32_t* value);

// A dictionary of named values; it holds one reference to each value.
class CFDictionary final : public CFObject
{
public:
    ~CFDictionary() override;
    void SetValue(const std::string& key, CFTypeRef value);
    CFTypeRef GetValue(const std::string& key) const;
    const std::map<std::string, CFTypeRef>& Values() const { return mValues; }

private:
    std::map<std::string, CFTypeRef> mValues;
};

using CFDictionaryRef = CFDictionary*;
using CFMutableDictionaryRef = CFDictionary*;

CFMutableDictionaryRef CFDictionaryCreateMutable();
void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const char* key, CFTypeRef value);
CFTypeRef CFDictionaryGetValue(CFDictionaryRef dictionary, const char* key);

// Typed views of a value; null when the value is of another kind.
inline CFStringRef CFCastString(CFTypeRef value)
{
    return dynamic_cast<CFStringRef>(value);
}
inline CFNumberRef CFCastNumber(CFTypeRef value)
{
    return dynamic_cast<CFNumberRef>(value);
}
inline CFDictionaryRef CFCastDictionary(CFTypeRef value)
{
    return dynamic_cast<CFDictionaryRef>(value);
}

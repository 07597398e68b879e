/*
 * Implements reference counting and the text, number and dictionary values. An object starts with
 * one reference and deletes itself when the last one is released, and a dictionary holds one
 * reference to each stored value. Texts are kept as UTF-8 and converted on the way in and out.
 */
#include "CFTypes.h"

#include <QString>

#include <cstring>

void CFObject::Release()
{
    // fetch_sub returns the count from before the decrement, so 1 means this was the last
    // reference. acq_rel makes writes from other threads visible before the delete.
    if (mReferences.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

CFTypeRef CFRetain(CFTypeRef object)
{
    if (object) {
        object->Retain();
    }
    return object;
}

void CFRelease(CFTypeRef object)
{
    if (object) {
        object->Release();
    }
}

namespace {

bool IsAscii(const std::string& text)
{
    for (unsigned char c : text) {
        if (c > 0x7F) {
            return false;
        }
    }
    return true;
}

// Bytes of text in the encoding, or false when a character has no code there.
bool Encode(const std::string& text, CFStringEncoding encoding, std::string* out)
{
    switch (encoding) {
    case kCFStringEncodingUTF8:
        *out = text;
        return true;
    case kCFStringEncodingASCII:
        *out = text;
        return IsAscii(text);
    case kCFStringEncodingWindowsLatin1: {
        // Latin-1 output decodes the UTF-8 and refuses any character above U+00FF, which Latin-1
        // has no code for: "é" (U+00E9) becomes one byte, while "€" fails.
        const QString unicode = QString::fromUtf8(text.data(), qsizetype(text.size()));
        for (QChar c : unicode) {
            if (c.unicode() > 0xFF) {
                return false;
            }
        }
        const QByteArray latin1 = unicode.toLatin1();
        *out = std::string(latin1.constData(), size_t(latin1.size()));
        return true;
    }
    }
    // Any other encoding value has no conversion and fails.
    return false;
}

} // namespace

CFStringRef CFStringCreateWithCString(const char* text, CFStringEncoding encoding)
{
    if (!text) {
        return nullptr;
    }
    std::string bytes(text);
    // Latin-1 input is widened to UTF-8. Each byte becomes the code point of the same value, so
    // byte 0xE9 is stored as the two UTF-8 bytes of U+00E9.
    if (encoding == kCFStringEncodingWindowsLatin1) {
        bytes = QString::fromLatin1(text).toStdString();
    } else if (encoding == kCFStringEncodingASCII && !IsAscii(bytes)) {
        return nullptr;
    }
    return new CFString(std::move(bytes));
}

bool CFStringGetCString(CFStringRef text, char* buffer, size_t bufferSize, CFStringEncoding encoding)
{
    std::string bytes;
    // The buffer needs room for the bytes plus the NUL, so 5 bytes of text need a bufferSize of at
    // least 6.
    if (!text || !buffer || !Encode(text->Text(), encoding, &bytes) || bytes.size() + 1 > bufferSize) {
        return false;
    }
    std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
    return true;
}

CFNumberRef CFNumberCreate(int64_t value)
{
    return new CFNumber(value);
}

bool CFNumberGetValue(CFNumberRef number, int32_t* value)
{
    // The range is checked before narrowing, so 3000000000 is refused rather than wrapped.
    if (!number || number->Value() < INT32_MIN || number->Value() > INT32_MAX) {
        return false;
    }
    *value = static_cast<int32_t>(number->Value());
    return true;
}

CFDictionary::~CFDictionary()
{
    for (auto& [key, value] : mValues) {
        CFRelease(value);
    }
}

void CFDictionary::SetValue(const std::string& key, CFTypeRef value)
{
    // The new value is retained before the map is touched. Setting a key to the value it already
    // holds therefore never drops that value's count to zero in between.
    CFRetain(value);
    auto [it, inserted] = mValues.emplace(key, value);
    if (!inserted) {
        // The key is already present: the old value's reference is given back and the new value
        // takes its place.
        CFRelease(it->second);
        it->second = value;
    }
}

CFTypeRef CFDictionary::GetValue(const std::string& key) const
{
    const auto it = mValues.find(key);
    return it == mValues.end() ? nullptr : it->second;
}

CFMutableDictionaryRef CFDictionaryCreateMutable()
{
    return new CFDictionary;
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const char* key, CFTypeRef value)
{
    // Null keys and null values are ignored, so this call never stores a null value.
    if (dictionary && key && value) {
        dictionary->SetValue(key, value);
    }
}

CFTypeRef CFDictionaryGetValue(CFDictionaryRef dictionary, const char* key)
{
    return dictionary && key ? dictionary->GetValue(key) : nullptr;
}

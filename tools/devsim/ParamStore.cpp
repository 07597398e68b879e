/*
 * Reads and writes the parameter map: reads fall back to a default for a missing or differently
 * typed parameter, and writes refuse to create a parameter or change its type.
 */
#include "ParamStore.h"

#include <cstdio>

namespace devsim {

std::string ParamKey::text() const
{
    if (!isNumber()) {
        return name();
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08x", number());
    return buffer;
}

// Returns a copy, which stays valid after the store changes.
std::optional<ParamValue> ParamStore::get(const ParamKey& key) const
{
    auto it = mValues.find(key);
    if (it == mValues.end()) {
        return std::nullopt;
    }
    return it->second;
}

uint32_t ParamStore::intValue(const ParamKey& key, uint32_t fallback) const
{
    auto value = get(key);
    // A text parameter reads as fallback, the same as a missing one.
    return value && value->isInt() ? value->toInt() : fallback;
}

std::string ParamStore::textValue(const ParamKey& key) const
{
    auto value = get(key);
    return value ? value->toText() : std::string();
}

ParamStore::Status ParamStore::set(const ParamKey& key, const ParamValue& value)
{
    auto it = mValues.find(key);
    // Only define creates parameters; set never adds one.
    if (it == mValues.end()) {
        return Status::NoSuchParam;
    }
    if (it->second.isInt() != value.isInt()) {
        return Status::WrongType;
    }
    it->second = value;
    return Status::Ok;
}

} // namespace devsim

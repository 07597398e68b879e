// The device's typed parameters: each is an integer or a text, reached by number or by name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace devsim {

// A parameter's address: a number (by-number access) or a name (by-name access).
struct ParamKey
{
    std::variant<uint32_t, std::string> key;

    ParamKey(uint32_t id)
        : key(id)
    {}
    ParamKey(std::string name)
        : key(std::move(name))
    {}
    ParamKey(const char* name)
        : key(std::string(name))
    {}

    bool isNumber() const { return std::holds_alternative<uint32_t>(key); }
    uint32_t number() const { return std::get<uint32_t>(key); }
    const std::string& name() const { return std::get<std::string>(key); }
    // "0x0000020e" or the name, for logs and records.
    std::string text() const;
    auto operator<=>(const ParamKey&) const = default;
};

struct ParamValue
{
    std::variant<uint32_t, std::string> value;

    ParamValue(uint32_t v = 0)
        : value(v)
    {}
    ParamValue(std::string v)
        : value(std::move(v))
    {}
    ParamValue(const char* v)
        : value(std::string(v))
    {}

    bool isInt() const { return std::holds_alternative<uint32_t>(value); }
    uint32_t toInt() const { return isInt() ? std::get<uint32_t>(value) : 0; }
    std::string toText() const { return isInt() ? std::string() : std::get<std::string>(value); }
    bool operator==(const ParamValue&) const = default;
};

class ParamStore
{
public:
    enum class Status : uint32_t
    {
        Ok = 0,
        NoSuchParam = 1,
        WrongType = 2
    };

    void define(const ParamKey& key, const ParamValue& value) { mValues[key] = value; }
    void remove(const ParamKey& key) { mValues.erase(key); }
    bool has(const ParamKey& key) const { return mValues.count(key) != 0; }
    void clear() { mValues.clear(); }

    std::optional<ParamValue> get(const ParamKey& key) const;
    uint32_t intValue(const ParamKey& key, uint32_t fallback = 0) const;
    std::string textValue(const ParamKey& key) const;

    // Stores the value when the parameter exists and has the same type.
    Status set(const ParamKey& key, const ParamValue& value);

private:
    std::map<ParamKey, ParamValue> mValues;
};

} // namespace devsim

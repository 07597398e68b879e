// The framed packet format the device speaks: a four-character type, a big-endian length when
// the type carries a payload, the payload, and a CRC-32 over type, length field and payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devsim {

using Bytes = std::vector<uint8_t>;

struct PacketType
{
    const char* name;
    uint32_t minPayload;
    uint32_t maxPayload;
    bool fromHost;
};

struct Frame
{
    std::string type;
    Bytes payload;
};

class FrameCodec
{
public:
    static const std::vector<PacketType>& types();
    static const PacketType* find(const std::string& type);

    // The answer a device gives to a command type; empty for a type that is not a command.
    static std::string answerTypeFor(const std::string& commandType);

    static Bytes encode(const std::string& type, const Bytes& payload);
    // A frame whose CRC is wrong in its last byte, for fault injection.
    static Bytes encodeWithBadCrc(const std::string& type, const Bytes& payload);
    static uint32_t frameCrc(const std::string& type, const Bytes& payload);

    static void putWord(Bytes& out, uint32_t value);
    static uint32_t word(const Bytes& in, size_t offset);
    static void putText(Bytes& out, const std::string& text, bool withNul);
};

} // namespace devsim

/*
 * Encodes frames and holds the table of known packet types with their payload bounds and
 * direction. encode lays out type, optional length, payload and CRC through frameCrc, which
 * FrameReader also uses to check the frames that arrive.
 */
#include "FrameCodec.h"

#include <zlib.h>

namespace devsim {

const std::vector<PacketType>& FrameCodec::types()
{
    // A type whose minimum payload is 0 is sent without a length field, and the reader relies on
    // that minimum to know whether a length follows.
    static const std::vector<PacketType> table = {
        {"NACK", 8, 8, false},      {"HWDY", 4, 4, true},      {"HIYA", 4, 4, false},
        {"YUHU", 0, 0, true},       {"2U2!", 0, 0, false},     {"PG32", 4, 4, true},
        {"P32C", 12, 12, false},    {"PS32", 8, 8, true},      {"PGST", 4, 4, true},
        {"PSTC", 8, 16392, false},  {"PSST", 4, 16388, true},  {"PGID", 4, 4, true},
        {"PIDC", 12, 16396, false}, {"PSID", 4, 16388, true},  {"PGNM", 1, 16384, true},
        {"PSNM", 1, 16384, true},   {"EDTM", 4, 4, true},      {"DTMI", 4, 4, false},
        {"HURU", 0, 0, true},       {"IAMA", 1, 16384, false},
    };
    return table;
}

const PacketType* FrameCodec::find(const std::string& type)
{
    for (const PacketType& t : types()) {
        if (type == t.name) {
            return &t;
        }
    }
    return nullptr;
}

std::string FrameCodec::answerTypeFor(const std::string& commandType)
{
    // Several commands share one answer type; for example, PG32 and PS32 both get P32C.
    static const std::vector<std::pair<std::string, std::string>> pairs = {
        {"HWDY", "HIYA"}, {"YUHU", "2U2!"}, {"PG32", "P32C"}, {"PS32", "P32C"},
        {"PGST", "PSTC"}, {"PSST", "PSTC"}, {"PGID", "PIDC"}, {"PSID", "PIDC"},
        {"PGNM", "PIDC"}, {"PSNM", "PIDC"}, {"EDTM", "DTMI"}, {"HURU", "IAMA"},
    };
    for (const auto& [command, answer] : pairs) {
        if (command == commandType) {
            return answer;
        }
    }
    return {};
}

void FrameCodec::putWord(Bytes& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 24));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

uint32_t FrameCodec::word(const Bytes& in, size_t offset)
{
    if (offset + 4 > in.size()) {
        // Too few bytes read as 0, the same as a real zero word.
        return 0;
    }
    return uint32_t(in[offset]) << 24 | uint32_t(in[offset + 1]) << 16 | uint32_t(in[offset + 2]) << 8 |
           uint32_t(in[offset + 3]);
}

void FrameCodec::putText(Bytes& out, const std::string& text, bool withNul)
{
    out.insert(out.end(), text.begin(), text.end());
    if (withNul) {
        out.push_back(0);
    }
}

uint32_t FrameCodec::frameCrc(const std::string& type, const Bytes& payload)
{
    // The length field always takes part in the CRC, as four zero bytes when it is not sent.
    Bytes header(type.begin(), type.end());
    // Names are padded with spaces, or cut, to four characters, exactly as encode writes them.
    header.resize(4, ' ');
    // For "YUHU" with no payload, the CRC runs over "YUHU" and four zero bytes.
    putWord(header, uint32_t(payload.size()));
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, header.data(), uInt(header.size()));
    if (!payload.empty()) {
        crc = crc32(crc, payload.data(), uInt(payload.size()));
    }
    return uint32_t(crc);
}

Bytes FrameCodec::encode(const std::string& type, const Bytes& payload)
{
    Bytes out(type.begin(), type.end());
    out.resize(4, ' ');
    if (!payload.empty()) {
        // A PGID frame with a 4-byte payload takes 16 bytes; an empty payload leaves 8 bytes, type
        // and CRC only.
        putWord(out, uint32_t(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
    }
    putWord(out, frameCrc(type, payload));
    return out;
}

Bytes FrameCodec::encodeWithBadCrc(const std::string& type, const Bytes& payload)
{
    Bytes out = encode(type, payload);
    // XOR with a nonzero value always changes the byte, so the frame can never carry its right
    // CRC.
    out.back() ^= 0x5a;
    return out;
}

} // namespace devsim

#pragma once
// Packet framing of the Kermit protocol: character encodings, block checks, building a packet
// around an encoded data field and taking a received packet apart.

#include "KermitEngine.h"

namespace orvkermit {

inline unsigned char toChar(int value)
{
    return static_cast<unsigned char>(value + 32);
}
inline int unChar(unsigned char c)
{
    return c - 32;
}
inline unsigned char ctl(unsigned char c)
{
    return static_cast<unsigned char>(c ^ 64);
}

// Where a packet's data field starts in a send slot: room for the longest header.
constexpr int kDataOffset = 7;
constexpr int kNormalMax = 94;      // LEN field of a normal packet
constexpr int kLongHeaderExtra = 3; // LENX1, LENX2, HCHECK

int checkLength(int checkType);
unsigned short crc16(const unsigned char* bytes, int count);
void blockCheck(int checkType, const unsigned char* bytes, int count, unsigned char* out);

// Data capacity of one packet when the receiver takes packets of up to packetMax.
int dataCapacity(const KermitLinkParameters& link);

// Frames the data field already at slot.bytes + kDataOffset (dataLength bytes).
void buildPacket(KermitSendSlot& slot, int seq, unsigned char type, int dataLength, int checkType,
                 unsigned char startOfPacket, unsigned char endOfLine);

struct ReceivedPacket
{
    int seq;
    unsigned char type;
    const unsigned char* data;
    int length;
};

// bytes: what followed the start-of-packet character, without the end-of-line character.
bool parsePacket(const unsigned char* bytes, int count, int checkType, ReceivedPacket& out);

} // namespace orvkermit

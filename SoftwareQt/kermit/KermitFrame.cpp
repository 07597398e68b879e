/*
 * Builds and checks Kermit packets. blockCheck computes the type 1, 2 or 3 check, buildPacket
 * writes the header and trailer around a data field already encoded in a send slot, and
 * parsePacket validates a received packet with the same checks and points into its data.
 * dataCapacity tells the encoder how many data characters one packet can carry.
 */
#include "KermitFrame.h"

namespace orvkermit {

int checkLength(int checkType)
{
    // Any check type outside 1 to 3 is treated as the one-character check.
    return checkType >= 1 && checkType <= 3 ? checkType : 1;
}

unsigned short crc16(const unsigned char* bytes, int count)
{
    unsigned int crc = 0;
    for (int i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    return static_cast<unsigned short>(crc);
}

static unsigned int sum(const unsigned char* bytes, int count)
{
    unsigned int s = 0;
    for (int i = 0; i < count; ++i)
        s += bytes[i];
    return s;
}

void blockCheck(int checkType, const unsigned char* bytes, int count, unsigned char* out)
{
    switch (checkLength(checkType)) {
    case 3: {
        const unsigned int crc = crc16(bytes, count);
        // The 16 bits go out as 4, 6 and 6 bits, each made printable.
        out[0] = toChar((crc >> 12) & 0x0f);
        out[1] = toChar((crc >> 6) & 0x3f);
        out[2] = toChar(crc & 0x3f);
        break;
    }
    case 2: {
        const unsigned int s = sum(bytes, count) & 07777;
        out[0] = toChar((s >> 6) & 0x3f);
        out[1] = toChar(s & 0x3f);
        break;
    }
    default: {
        const unsigned int s = sum(bytes, count);
        // Bits 6 and 7 of the sum fold into the low six: a sum of 453 gives 453 + 3 = 456, and 456
        // & 63 = 8, sent as '('.
        out[0] = toChar((s + ((s >> 6) & 3)) & 0x3f);
        break;
    }
    }
}

int dataCapacity(const KermitLinkParameters& link)
{
    // Overhead is SEQ, TYPE and the check, plus LENX1, LENX2 and HCHECK for long packets; for
    // example, sendPacketMax 90 with check type 1 leaves 87.
    const int overhead = 2 + checkLength(link.checkType) + (link.longPackets ? kLongHeaderExtra : 0);
    int capacity = link.sendPacketMax - overhead;
    if (capacity > kKermitMaxPacket - overhead)
        capacity = kKermitMaxPacket - overhead;
    return capacity;
}

void buildPacket(KermitSendSlot& slot, int seq, unsigned char type, int dataLength, int checkType,
                 unsigned char startOfPacket, unsigned char endOfLine)
{
    const int checkLen = checkLength(checkType);
    const bool isLong = dataLength + 2 + checkLen > kNormalMax;
    unsigned char* data = slot.bytes + kDataOffset;
    unsigned char* p;
    if (isLong) {
        // The header is written back from the fixed data offset. The long form fills all seven
        // bytes before the data, so start is 0; the normal form fills the last four, so start is
        // 3. The extended length counts data and check, so 1003 goes as 10 and 53.
        p = data - 7;
        const int extended = dataLength + checkLen;
        p[1] = toChar(0);
        p[2] = toChar(seq);
        p[3] = type;
        p[4] = toChar(extended / 95);
        p[5] = toChar(extended % 95);
        unsigned char header;
        blockCheck(1, p + 1, 5, &header);
        p[6] = header;
    } else {
        p = data - 4;
        p[1] = toChar(dataLength + 2 + checkLen);
        p[2] = toChar(seq);
        p[3] = type;
    }
    p[0] = startOfPacket;
    unsigned char* end = data + dataLength;
    // The check covers LEN through the last data character, including the header check of a long
    // packet.
    blockCheck(checkType, p + 1, static_cast<int>(end - (p + 1)), end);
    end += checkLen;
    *end++ = endOfLine;
    slot.start = static_cast<int>(p - slot.bytes);
    slot.length = static_cast<int>(end - p);
    slot.seq = seq;
    slot.type = type;
    slot.retries = 0;
    slot.acknowledged = false;
}

static bool printable(unsigned char c)
{
    return c >= 32 && c <= 126;
}

bool parsePacket(const unsigned char* bytes, int count, int checkType, ReceivedPacket& out)
{
    if (count < 3 || !printable(bytes[0]) || !printable(bytes[1]) || !printable(bytes[2]))
        return false;
    const int checkLen = checkLength(checkType);
    const int len = unChar(bytes[0]);
    int headerEnd;
    int dataLength;
    if (len == 0) {
        // The extended header must be complete and its HCHECK must match before LENX1 and LENX2
        // are trusted.
        if (count < 6)
            return false;
        unsigned char header;
        blockCheck(1, bytes, 5, &header);
        if (header != bytes[5])
            return false;
        const int extended = unChar(bytes[3]) * 95 + unChar(bytes[4]);
        headerEnd = 6;
        dataLength = extended - checkLen;
    } else if (len >= 2 + checkLen) {
        headerEnd = 3;
        dataLength = len - 2 - checkLen;
    } else {
        return false;
    }
    if (dataLength < 0 || headerEnd + dataLength + checkLen > count)
        return false;
    unsigned char expected[3];
    blockCheck(checkType, bytes, headerEnd + dataLength, expected);
    for (int i = 0; i < checkLen; ++i) {
        if (expected[i] != bytes[headerEnd + dataLength + i])
            return false;
    }
    out.seq = unChar(bytes[1]) & 63;
    out.type = bytes[2];
    // data points into bytes, so it is valid only as long as that buffer is.
    out.data = bytes + headerEnd;
    out.length = dataLength;
    return true;
}

} // namespace orvkermit

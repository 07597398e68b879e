/*
 * Turns file or memory bytes into the characters of a Kermit data field. buildPrefixTable fills
 * k.prefixTable from the agreed link, and encodeOne uses that table and the link's prefixes to
 * encode a single byte. encodeRun puts a repeat count in front of that encoding when it saves
 * characters. fillFromFile pulls bytes through k.readFile in runs, keeping a one-byte lookahead
 * and an unfinished run in k between calls, so a run cut off at one field's end carries on in the
 * next.
 */
#include "KermitEncoder.h"

#include "KermitFrame.h"

namespace orvkermit {

void buildPrefixTable(KermitControl& k)
{
    const unsigned char always[] = {0,
                                    1,
                                    3,
                                    10,
                                    13,
                                    0x11,
                                    0x13,
                                    static_cast<unsigned char>(k.startOfPacket & 0x7f),
                                    static_cast<unsigned char>(k.link.endOfLine & 0x7f)};
    for (int b = 0; b < 256; ++b) {
        const int low = b & 0x7f;
        // With prefixAllControls, C0 controls, DEL and their 8-bit twins get the prefix; the fixed
        // list below is matched on the low seven bits in the same way.
        k.prefixTable[b] = k.prefixAllControls && (low < 32 || low == 127);
        for (unsigned char c : always) {
            if (low == c)
                k.prefixTable[b] = true;
        }
    }
}

static int encodeOne(const KermitControl& k, unsigned char byte, unsigned char* out)
{
    int n = 0;
    if (k.link.binPrefix && (byte & 0x80)) {
        out[n++] = k.link.binPrefix;
        byte &= 0x7f;
    }
    const unsigned char low = byte & 0x7f;
    if (k.prefixTable[byte]) {
        out[n++] = k.link.ctlPrefix;
        out[n++] = ctl(byte);
    } else if (low == k.link.ctlPrefix || (k.link.binPrefix && low == k.link.binPrefix) ||
               (k.link.repeatPrefix && low == k.link.repeatPrefix)) {
        out[n++] = k.link.ctlPrefix;
        out[n++] = byte;
    } else {
        out[n++] = byte;
    }
    return n;
}

int encodeRun(const KermitControl& k, unsigned char byte, int count, unsigned char* out)
{
    unsigned char one[3];
    const int size = encodeOne(k, byte, one);
    int n = 0;
    // A repeat costs two characters plus one copy, so it is used only when shorter: for a
    // one-character byte, a count of 4 gives 3 characters instead of 4, while a count of 3 stays
    // as three bare copies.
    if (k.link.repeatPrefix && count * size > 2 + size) {
        out[n++] = k.link.repeatPrefix;
        out[n++] = toChar(count);
        count = 1;
    }
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < size; ++j)
            out[n++] = one[j];
    }
    return n;
}

int encodeBytes(const KermitControl& k, const unsigned char* bytes, int count, unsigned char* out,
                int capacity)
{
    int used = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char unit[kMaxUnit];
        const int size = encodeRun(k, bytes[i], 1, unit);
        if (used + size > capacity)
            return -1;
        for (int j = 0; j < size; ++j)
            out[used++] = unit[j];
    }
    return used;
}

static int nextFileByte(KermitControl& k)
{
    if (k.lookahead != kNoLookahead) {
        const int b = k.lookahead;
        k.lookahead = kNoLookahead;
        return b;
    }
    const int b = k.readFile(&k);
    k.firstByte = 0;
    return b;
}

// Reads the next run of equal bytes into pendingByte/pendingCount; false at the end of the file.
static bool readRun(KermitControl& k)
{
    const int b = nextFileByte(k);
    if (b < 0)
        return false;
    k.pendingByte = b;
    k.pendingCount = 1;
    if (!k.link.repeatPrefix)
        return true;
    // Runs stop at kMaxRepeat so the count fits one character (toChar(94) is '~'). The byte that
    // ends the run, or -1 at the end of the file, waits in lookahead.
    while (k.pendingCount < kMaxRepeat) {
        const int c = nextFileByte(k);
        if (c != b) {
            k.lookahead = c;
            break;
        }
        ++k.pendingCount;
    }
    return true;
}

int fillFromFile(KermitControl& k, unsigned char* out, int capacity)
{
    int used = 0;
    while (!k.endOfFile) {
        if (k.pendingCount == 0 && !readRun(k)) {
            k.endOfFile = true;
            break;
        }
        unsigned char unit[kMaxUnit];
        int count = k.pendingCount;
        int size = encodeRun(k, static_cast<unsigned char>(k.pendingByte), count, unit);
        if (used + size > capacity && used == 0) {
            // A receiver with very short packets: the run goes out one byte at a time.
            count = 1;
            size = encodeRun(k, static_cast<unsigned char>(k.pendingByte), count, unit);
        }
        // A run that does not fit stays in pendingByte/pendingCount for the next field; a run
        // split into single bytes removes only one from pendingCount each time.
        if (used + size > capacity)
            break;
        for (int j = 0; j < size; ++j)
            out[used++] = unit[j];
        k.bytesSent += count;
        k.pendingCount -= count;
    }
    return used;
}

} // namespace orvkermit

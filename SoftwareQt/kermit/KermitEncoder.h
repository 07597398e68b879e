#pragma once
// The data field encoding of a Kermit sender: control prefixing, 8th-bit prefixing and repeat
// counts, from bytes in memory or straight from the file callbacks into a packet.

#include "KermitEngine.h"

namespace orvkermit {

constexpr int kMaxUnit = 9; // room for one run's encoding; the longest is five characters
constexpr int kMaxRepeat = 94;
constexpr int kNoLookahead = -2; // k.lookahead holds no byte (-1 there is the end of the file)

// Which control bytes get the control prefix. Besides the ones the caller wants, these always do,
// with their 8-bit twins: the packet framing characters (start of packet, CR, LF, the receiver's
// end of line), Ctrl-C (three in a row abort a receiver in remote mode), NUL (a receiver taking
// sliding windows loses data around a bare NUL once a packet is lost or damaged) and XON and
// XOFF (a terminal with software flow control swallows them). The other control characters go
// bare: receivers must accept them, and prefixing them is most of a binary transfer's overhead.
void buildPrefixTable(KermitControl& k);

// A run of count copies of byte; returns the characters written to out (at most kMaxUnit).
int encodeRun(const KermitControl& k, unsigned char byte, int count, unsigned char* out);

// Encodes count bytes; -1 when they do not fit in capacity.
int encodeBytes(const KermitControl& k, const unsigned char* bytes, int count, unsigned char* out,
                int capacity);

// Fills a data field of up to capacity characters from the file; sets k.endOfFile when the file
// is used up and counts the file bytes taken in k.bytesSent. Returns the field's length.
int fillFromFile(KermitControl& k, unsigned char* out, int capacity);

} // namespace orvkermit

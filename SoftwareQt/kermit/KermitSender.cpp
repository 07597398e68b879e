// The sender's state machine: kermit(), the receive slots and the default error simulation.

#include "KermitEncoder.h"
#include "KermitEngine.h"
#include "KermitFrame.h"
#include "KermitSendInit.h"

#include <cstdio>
#include <cstring>

using namespace orvkermit;

namespace {

constexpr int kDefaultTimeout = 5;
constexpr int kDefaultRetryLimit = 10;
constexpr unsigned char kSoh = 1;
constexpr unsigned char kCr = 13;

bool active(const KermitControl& k)
{
    return k.state >= eKermitSendInit && k.state <= eKermitSendEot;
}

KermitSendSlot& slotAt(KermitControl& k, int index)
{
    return k.window[(k.windowFirst + index) % kKermitSendSlots];
}

int findFirstOutstanding(const KermitControl& k)
{
    for (int i = 0; i < k.windowCount; ++i) {
        if (!k.window[(k.windowFirst + i) % kKermitSendSlots].acknowledged)
            return i;
    }
    return -1;
}

void copyText(unsigned char* to, int size, const char* text)
{
    std::snprintf(reinterpret_cast<char*>(to), size, "%s", text ? text : "");
}

void report(const KermitControl& k, KermitResponse* r)
{
    if (!r)
        return;
    r->status = k.result;
    r->state = k.state;
    r->fileSize = k.fileSize;
    r->bytesSent = k.bytesSent;
}

int finish(KermitControl& k, KermitResponse* r, int result)
{
    k.result = result;
    report(k, r);
    return result;
}

void closeInput(KermitControl& k, unsigned char status)
{
    if (k.fileOpen && k.closeFile)
        k.closeFile(&k, status, eKermitFileRead);
    k.fileOpen = false;
}

bool transmit(KermitControl& k, KermitSendSlot& slot)
{
    for (int i = 0; i < k.link.padCount; ++i) {
        if (k.writeData(&k, &k.link.padChar, 1) < 0)
            return false;
    }
    unsigned char* packet = slot.bytes + slot.start;
    if (xerror() && slot.length > 3) {
        // A damaged copy goes out; the kept packet stays intact for the retransmission.
        const int at = slot.length / 2;
        const unsigned char kept = packet[at];
        packet[at] = static_cast<unsigned char>(kept ^ 0x10);
        const int rc = k.writeData(&k, packet, slot.length);
        packet[at] = kept;
        return rc >= 0;
    }
    return k.writeData(&k, packet, slot.length) >= 0;
}

// Queues a packet whose data field the caller has encoded into the next free slot.
KermitSendSlot& nextSlot(KermitControl& k)
{
    return slotAt(k, k.windowCount);
}

bool sendQueued(KermitControl& k, unsigned char type, int dataLength, int checkType)
{
    KermitSendSlot& slot = nextSlot(k);
    buildPacket(slot, k.nextSeq, type, dataLength, checkType, k.startOfPacket, k.link.endOfLine);
    k.nextSeq = (k.nextSeq + 1) % 64;
    ++k.windowCount;
    return transmit(k, slot);
}

// Queues one error packet under seq, in the given block check, and sends it.
void sendError(KermitControl& k, const char* why, int seq, int checkType)
{
    KermitSendSlot& slot = nextSlot(k);
    KermitLinkParameters link = k.link;
    link.checkType = checkType;
    const int n =
        encodeBytes(k, reinterpret_cast<const unsigned char*>(why), static_cast<int>(std::strlen(why)),
                    slot.bytes + kDataOffset, dataCapacity(link));
    buildPacket(slot, seq, 'E', n < 0 ? 0 : n, checkType, k.startOfPacket, k.link.endOfLine);
    ++k.windowCount;
    transmit(k, slot);
}

// The receiver expects the oldest packet we have not seen acknowledged, or, when acknowledgements
// are still on their way, any later one up to the one after the last sent. It takes an error
// packet only under the number it expects (another it takes for a repeat, or asks again for the
// one it expects), and only in the block check it expects, so the error goes under each of those
// numbers, oldest first. Until the Send-Init is acknowledged we cannot know whether the receiver
// took it: then it waits either for the Send-Init in the default check, or for the file header
// in the check it agreed, ours or (when it wanted another) the default; the error goes in each.
void tellError(KermitControl& k, const char* why)
{
    const int firstOutstanding = findFirstOutstanding(k);
    const bool agreementUnknown = k.state == eKermitSendInit && firstOutstanding >= 0;
    int first = firstOutstanding >= 0 ? slotAt(k, firstOutstanding).seq : k.nextSeq;
    if ((k.nextSeq - first + 64) % 64 > kKermitMaxWindow)
        first = (k.nextSeq - kKermitMaxWindow + 64) % 64;
    const int count = (k.nextSeq - first + 64) % 64 + 1;
    const int requested = requestedCheckType(k);
    k.windowCount = 0;
    for (int i = 0; i < count; ++i) {
        const int seq = (first + i) % 64;
        const bool afterSendInit = agreementUnknown && seq == k.nextSeq;
        if (afterSendInit && requested != k.link.checkType)
            sendError(k, why, seq, requested);
        sendError(k, why, seq, k.link.checkType);
    }
    k.nextSeq = (first + count) % 64;
    k.errorPackets = k.windowCount;
    k.windowCount = 0;
}

int fail(KermitControl& k, KermitResponse* r, const char* why, bool tellReceiver)
{
    closeInput(k, 'D');
    if (r && why)
        copyText(r->message, kKermitMessageSize, why);
    if (tellReceiver)
        tellError(k, why);
    k.state = eKermitAborted;
    return finish(k, r, eKermitFailed);
}

int sendControl(KermitControl& k, KermitResponse* r, unsigned char type, const unsigned char* data,
                int length)
{
    KermitSendSlot& slot = nextSlot(k);
    if (length > 0)
        std::memcpy(slot.bytes + kDataOffset, data, length);
    if (!sendQueued(k, type, length, k.link.checkType))
        return fail(k, r, "Write error", false);
    return finish(k, r, eKermitRunning);
}

bool openNextFile(KermitControl& k, KermitResponse* r)
{
    const unsigned char* name = k.fileList ? k.fileList[k.fileIndex] : nullptr;
    if (!name || !name[0])
        return false;
    if (r)
        copyText(r->fileName, kKermitNameSize, reinterpret_cast<const char*>(name));
    k.fileDate[0] = 0;
    k.fileType = k.binary ? 1 : 0;
    long size =
        k.fileInfo ? k.fileInfo(&k, name, k.fileDate, kKermitDateSize, &k.fileType, k.transferMode) : -1;
    if (size < 0 || k.openFile(&k, name, eKermitFileRead) < 0)
        return false;
    if (k.transferMode)
        k.fileType = k.binary ? 1 : 0;
    k.fileSize = size;
    k.bytesSent = 0;
    k.fileOpen = true;
    k.endOfFile = false;
    k.lookahead = kNoLookahead;
    k.pendingCount = 0;
    return true;
}

int sendFileHeader(KermitControl& k, KermitResponse* r)
{
    const unsigned char* name = k.fileList[k.fileIndex];
    KermitSendSlot& slot = nextSlot(k);
    const int n = encodeBytes(k, name, static_cast<int>(std::strlen(reinterpret_cast<const char*>(name))),
                              slot.bytes + kDataOffset, dataCapacity(k.link));
    if (n < 0)
        return fail(k, r, "File name too long", true);
    k.state = eKermitSendFile;
    if (!sendQueued(k, 'F', n, k.link.checkType))
        return fail(k, r, "Write error", false);
    return finish(k, r, eKermitRunning);
}

int appendAttribute(unsigned char* out, unsigned char tag, const char* value)
{
    const int length = static_cast<int>(std::strlen(value));
    out[0] = tag;
    out[1] = toChar(length);
    std::memcpy(out + 2, value, length);
    return length + 2;
}

int sendAttributes(KermitControl& k, KermitResponse* r)
{
    unsigned char data[128];
    char text[32];
    int n = appendAttribute(data, '"', k.fileType ? "B8" : "AMJ");
    std::snprintf(text, sizeof text, "%ld", (k.fileSize + 1023) / 1024);
    n += appendAttribute(data + n, '!', text);
    std::snprintf(text, sizeof text, "%ld", k.fileSize);
    n += appendAttribute(data + n, '1', text);
    if (k.fileDate[0])
        n += appendAttribute(data + n, '#', reinterpret_cast<const char*>(k.fileDate));
    k.state = eKermitSendAttributes;
    return sendControl(k, r, 'A', data, n);
}

int sendEof(KermitControl& k, KermitResponse* r)
{
    closeInput(k, 'Z');
    k.state = eKermitSendEof;
    return sendControl(k, r, 'Z', nullptr, 0);
}

bool readyToSend(const KermitControl& k)
{
    return k.state == eKermitSendData && !k.endOfFile && k.windowCount < k.link.window;
}

// Adds one data packet to the window while it has room (the caller asks again for the next);
// once the file is used up and every data packet is acknowledged, the end of file follows.
int fillWindow(KermitControl& k, KermitResponse* r)
{
    if (readyToSend(k)) {
        KermitSendSlot& slot = nextSlot(k);
        const int n = fillFromFile(k, slot.bytes + kDataOffset, dataCapacity(k.link));
        if (n > 0 && !sendQueued(k, 'D', n, k.link.checkType))
            return fail(k, r, "Write error", false);
    }
    if (k.endOfFile && k.windowCount == 0)
        return sendEof(k, r);
    return finish(k, r, eKermitRunning);
}

int startData(KermitControl& k, KermitResponse* r)
{
    k.state = eKermitSendData;
    return fillWindow(k, r);
}

int afterFileHeader(KermitControl& k, KermitResponse* r)
{
    return k.link.attributes ? sendAttributes(k, r) : startData(k, r);
}

int afterEof(KermitControl& k, KermitResponse* r)
{
    ++k.fileIndex;
    if (openNextFile(k, r))
        return sendFileHeader(k, r);
    k.state = eKermitSendEot;
    return sendControl(k, r, 'B', nullptr, 0);
}

int afterSendInit(KermitControl& k, KermitResponse* r, const unsigned char* data, int length)
{
    negotiate(k, data, length);
    buildPrefixTable(k);
    return sendFileHeader(k, r);
}

// Drops the acknowledged packets at the front of the window.
void slide(KermitControl& k)
{
    while (k.windowCount > 0 && slotAt(k, 0).acknowledged) {
        k.windowFirst = (k.windowFirst + 1) % kKermitSendSlots;
        --k.windowCount;
        k.idleEvents = 0;
    }
}

int findOutstanding(KermitControl& k, int seq)
{
    for (int i = 0; i < k.windowCount; ++i) {
        if (slotAt(k, i).seq == seq && !slotAt(k, i).acknowledged)
            return i;
    }
    return -1;
}

// The end of file was acknowledged, so the receiver holds the file whole; only the end of
// transmission went unanswered. No error packet follows it: the receiver may have ended already,
// and one still waiting could take an error for a reason to drop what it took.
int endUnconfirmed(KermitControl& k, KermitResponse* r)
{
    closeInput(k, 'Z');
    if (r)
        copyText(r->message, kKermitMessageSize, "End of transmission not acknowledged");
    k.state = eKermitEndUnconfirmed;
    return finish(k, r, eKermitDoneEndUnconfirmed);
}

int resend(KermitControl& k, KermitResponse* r, int index)
{
    KermitSendSlot& slot = slotAt(k, index);
    if (++slot.retries >= k.retryLimit && k.state == eKermitSendEot)
        return endUnconfirmed(k, r);
    if (slot.retries >= k.retryLimit)
        return fail(k, r, "Too many retries", true);
    if (!transmit(k, slot))
        return fail(k, r, "Write error", false);
    return finish(k, r, eKermitRunning);
}

int onAcknowledged(KermitControl& k, KermitResponse* r, const unsigned char* data, int length)
{
    switch (k.state) {
    case eKermitSendInit:
        return afterSendInit(k, r, data, length);
    case eKermitSendFile:
        return afterFileHeader(k, r);
    case eKermitSendAttributes:
        if (length > 0 && data[0] == 'N')
            return fail(k, r, "File refused by receiver", true);
        return startData(k, r);
    case eKermitSendData:
        if (length > 0 && (data[0] == 'X' || data[0] == 'Z'))
            return fail(k, r, "Transfer cancelled by receiver", true);
        return fillWindow(k, r);
    case eKermitSendEof:
        return afterEof(k, r);
    case eKermitSendEot:
        closeInput(k, 'Z');
        k.state = eKermitComplete;
        return finish(k, r, eKermitDone);
    default:
        return finish(k, r, eKermitFailed);
    }
}

int onAck(KermitControl& k, KermitResponse* r, const ReceivedPacket& p)
{
    const int index = findOutstanding(k, p.seq);
    if (index < 0)
        return finish(k, r, eKermitRunning);
    slotAt(k, index).acknowledged = true;
    slide(k);
    if (k.windowCount > 0 && k.state != eKermitSendData)
        return finish(k, r, eKermitRunning);
    return onAcknowledged(k, r, p.data, p.length);
}

// A NAK for the packet after the last one sent. Stop and wait (a window of one), the receiver
// asks for the next packet only once it has taken the one before, so the NAK acknowledges it, as
// the protocol allows; not the Send-Init, whose acknowledgement carries the receiver's settings.
// With sliding windows the NAK says only that the receiver waits: it asks so when its wait for
// more is over, but also while an earlier packet is still missing (after a damaged packet it asks
// for the next number it has not asked for yet, sent or not). So there nothing is taken as
// acknowledged that the receiver has not acknowledged, and every packet unacknowledged goes
// again: a receiver that has one acknowledges it again, and one whose acknowledgement was lost
// would otherwise hold the window for a time-out each. Taken as an acknowledgement, such a NAK
// would count an end of file or end of transmission that never arrived as taken.
int onNakForNext(KermitControl& k, KermitResponse* r)
{
    if (k.link.window == 1 && k.state != eKermitSendInit) {
        for (int i = 0; i < k.windowCount; ++i)
            slotAt(k, i).acknowledged = true;
        slide(k);
        return onAcknowledged(k, r, nullptr, 0);
    }
    for (int i = 0; i < k.windowCount; ++i) {
        if (slotAt(k, i).acknowledged)
            continue;
        const int result = resend(k, r, i);
        if (result != eKermitRunning)
            return result;
    }
    return finish(k, r, eKermitRunning);
}

int onNak(KermitControl& k, KermitResponse* r, const ReceivedPacket& p)
{
    const int index = findOutstanding(k, p.seq);
    if (index >= 0)
        return resend(k, r, index);
    if (k.windowCount > 0 && p.seq == k.nextSeq)
        return onNakForNext(k, r);
    return finish(k, r, eKermitRunning);
}

// A packet we could not use, or none at all.
int onNothingUseful(KermitControl& k, KermitResponse* r, bool timedOut)
{
    if (k.windowCount == 0)
        return fail(k, r, "Protocol error", true);
    if (timedOut || k.link.window == 1 || k.state != eKermitSendData)
        return resend(k, r, 0);
    // With several packets in flight a damaged acknowledgement is not worth a retransmission
    // of its own: the next one, or the time-out, tells what is missing.
    if (++k.idleEvents > k.retryLimit * k.link.window)
        return fail(k, r, "Too many retries", true);
    return finish(k, r, eKermitRunning);
}

// The Send-Init's acknowledgement comes in the default block check; once it is taken (which a
// cancel's wait may do) the agreed check holds.
int receiveCheckType(const KermitControl& k)
{
    return k.state == eKermitSendInit && findFirstOutstanding(k) >= 0 ? 1 : k.link.checkType;
}

int handlePacket(KermitControl& k, KermitResponse* r, const unsigned char* bytes, int length)
{
    const int checkType = receiveCheckType(k);
    ReceivedPacket p{};
    bool ok = parsePacket(bytes, length, checkType, p);
    if (!ok && checkType != 1 && parsePacket(bytes, length, 1, p) && p.type == 'E')
        ok = true;
    if (!ok)
        return onNothingUseful(k, r, false);
    switch (p.type) {
    case 'Y':
        return onAck(k, r, p);
    case 'N':
        return onNak(k, r, p);
    case 'E': {
        char text[kKermitMessageSize];
        const int n = p.length < kKermitMessageSize - 1 ? p.length : kKermitMessageSize - 1;
        std::memcpy(text, p.data, n);
        text[n] = 0;
        return fail(k, r, text, false);
    }
    default:
        return onNothingUseful(k, r, false);
    }
}

// While a cancel waits: acknowledgements mark their packets, a NAK has its packet sent again, an
// error packet ends the transfer; no new packet goes out and nothing else counts. The Send-Init's
// acknowledgement still puts the settings it agrees in force: the receiver now expects them, the
// error packet's block check included.
int settlePacket(KermitControl& k, KermitResponse* r, const unsigned char* bytes, int length)
{
    ReceivedPacket p{};
    const int checkType = receiveCheckType(k);
    if (!parsePacket(bytes, length, checkType, p) && !(checkType != 1 && parsePacket(bytes, length, 1, p)))
        return finish(k, r, eKermitRunning);
    const int index = findOutstanding(k, p.seq);
    switch (p.type) {
    case 'Y':
        if (index >= 0) {
            if (slotAt(k, index).type == 'S') {
                negotiate(k, p.data, p.length);
                buildPrefixTable(k);
            }
            slotAt(k, index).acknowledged = true;
            slide(k);
        }
        return finish(k, r, eKermitRunning);
    case 'N':
        return index >= 0 ? resend(k, r, index) : finish(k, r, eKermitRunning);
    case 'E':
        return handlePacket(k, r, bytes, length);
    default:
        return finish(k, r, eKermitRunning);
    }
}

int initialise(KermitControl& k, KermitResponse* r)
{
    if (!k.readPacket || !k.writeData || !k.openFile || !k.readFile)
        return finish(k, r, eKermitFailed);
    k.startOfPacket = kSoh;
    k.endOfLine = kCr;
    k.maxReceiveLength = kKermitReceiveSlotSize - 8;
    k.timeoutSeconds = kDefaultTimeout;
    k.retryLimit = kDefaultRetryLimit;
    k.windowSize = kKermitMaxWindow;
    k.state = eKermitIdle;
    k.link = defaultLinkParameters();
    k.nextSeq = 0;
    k.windowFirst = 0;
    k.windowCount = 0;
    k.idleEvents = 0;
    k.errorPackets = 0;
    k.fileIndex = 0;
    k.fileOpen = false;
    for (KermitReceiveSlot& slot : k.receiveSlots)
        slot.inUse = false;
    buildPrefixTable(k);
    return finish(k, r, eKermitRunning);
}

int startSend(KermitControl& k, KermitResponse* r)
{
    if (k.state != eKermitIdle)
        return finish(k, r, eKermitFailed);
    k.state = eKermitSendInit;
    if (!openNextFile(k, r))
        return fail(k, r, "Cannot open file", true);
    unsigned char data[32];
    const int n = buildSendInit(k, data);
    KermitSendSlot& slot = nextSlot(k);
    std::memcpy(slot.bytes + kDataOffset, data, n);
    if (!sendQueued(k, 'S', n, 1))
        return fail(k, r, "Write error", false);
    return finish(k, r, eKermitRunning);
}

int settle(KermitControl& k, short slot, int length, KermitResponse* r)
{
    if (slot < 0 || slot >= kKermitReceiveSlots)
        return finish(k, r, active(k) ? eKermitRunning : eKermitFailed);
    int result = active(k) ? eKermitRunning : eKermitFailed;
    if (active(k) && length > 0)
        result = settlePacket(k, r, k.receiveSlots[slot].bytes,
                              length > kKermitReceiveSlotSize ? kKermitReceiveSlotSize : length);
    freerslot(&k, slot);
    return result == eKermitRunning ? result : finish(k, r, result);
}

// A cancel already told the receiver: its error packets go once more.
int resendError(KermitControl& k, KermitResponse* r)
{
    for (int i = 0; i < k.errorPackets; ++i)
        transmit(k, slotAt(k, i));
    return finish(k, r, eKermitFailed);
}

// What a call after the end answers: how it ended.
int ended(KermitControl& k, KermitResponse* r)
{
    if (k.state == eKermitComplete)
        return finish(k, r, eKermitDone);
    return finish(k, r, k.state == eKermitEndUnconfirmed ? eKermitDoneEndUnconfirmed : eKermitFailed);
}

int run(KermitControl& k, short slot, int length, KermitResponse* r)
{
    if (!active(k))
        return ended(k, r);
    if (slot < 0 || slot >= kKermitReceiveSlots || length <= 0) {
        if (slot >= 0 && slot < kKermitReceiveSlots)
            freerslot(&k, slot);
        return onNothingUseful(k, r, true);
    }
    if (length > kKermitReceiveSlotSize)
        length = kKermitReceiveSlotSize;
    const int result = handlePacket(k, r, k.receiveSlots[slot].bytes, length);
    freerslot(&k, slot);
    return result;
}

} // namespace

int kermit(short action, KermitControl* k, short slot, int length, const char* message, KermitResponse* r)
{
    if (!k)
        return eKermitFailed;
    switch (action) {
    case eKermitInit:
        return initialise(*k, r);
    case eKermitSend:
        return startSend(*k, r);
    case eKermitRun:
        return run(*k, slot, length, r);
    case eKermitContinue:
        if (!active(*k))
            return ended(*k, r);
        return readyToSend(*k) ? fillWindow(*k, r) : finish(*k, r, eKermitRunning);
    case eKermitSettle:
        return settle(*k, slot, length, r);
    case eKermitError:
        if (!active(*k))
            return k->state == eKermitAborted ? resendError(*k, r) : finish(*k, r, eKermitFailed);
        return fail(*k, r, message && message[0] ? message : "Cancelled", true);
    default:
        return eKermitFailed;
    }
}

bool kermitReadyToSend(const KermitControl* k)
{
    return k && readyToSend(*k);
}

int kermitOutstanding(const KermitControl* k)
{
    if (!k || !active(*k))
        return 0;
    int count = 0;
    for (int i = 0; i < k->windowCount; ++i)
        count += k->window[(k->windowFirst + i) % kKermitSendSlots].acknowledged ? 0 : 1;
    return count;
}

unsigned char* getrslot(KermitControl* k, short* slot)
{
    for (short i = 0; i < kKermitReceiveSlots; ++i) {
        if (!k->receiveSlots[i].inUse) {
            k->receiveSlots[i].inUse = true;
            if (slot)
                *slot = i;
            return k->receiveSlots[i].bytes;
        }
    }
    return nullptr;
}

int freerslot(KermitControl* k, short slot)
{
    if (slot < 0 || slot >= kKermitReceiveSlots)
        return -1;
    k->receiveSlots[slot].inUse = false;
    return 0;
}

__attribute__((weak)) int xerror()
{
    return 0;
}

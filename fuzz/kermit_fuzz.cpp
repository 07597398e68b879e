// Feeds arbitrary receiver packets to the Kermit sender engine.
//
// Input: byte 0 sets the size of the file being sent (byte * 97), the rest is what the receiver
// says, one packet per CR-terminated piece as the packet reader hands them over (an empty piece
// is a read that timed out). As the caller does, the continue action runs before each piece while
// the engine is ready to send. A piece whose first byte is 0x80 goes to the cancel's wait (the
// settle action) instead of the run action; one whose first byte is 0x81 cancels first (the error
// action), then goes to the run action. Every step must end in a known result, the transfer may
// only be done once the receiver has taken the end of file and the end of transmission (it
// acknowledged them, or, stop and wait, asked for the packet after them), done with the end
// unconfirmed only once it has taken the end of file and the end of transmission went out, the
// cancel's wait sends no packet that was not sent before (only the error packet of a transfer it
// gives up), and nothing runs after a cancel.
#include "KermitEngine.h"
#include "KermitFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct Sent
{
    bool eof = false;
    bool eot = false;
    long fileSize = 0;
    long position = 0;
    bool settling = false;
    std::string bySeq[64]; // the last packet sent with each sequence number
    int eofSeq = -1;       // the numbers the end of file and the end of transmission went under
    int eotSeq = -1;
    bool eofTaken = false; // the receiver said it has them
    bool eotTaken = false;
};

Sent& sent(KermitControl* k)
{
    return *static_cast<Sent*>(k->context);
}

int noRead(KermitControl*, unsigned char*, int)
{
    return 0;
}
int recordWrite(KermitControl* k, const unsigned char* bytes, int count)
{
    Sent& s = sent(k);
    if (count > 3 && bytes[0] == 1) {
        s.eof |= bytes[3] == 'Z';
        s.eot |= bytes[3] == 'B';
        if (bytes[3] == 'Z')
            s.eofSeq = (bytes[2] - 32) & 63;
        if (bytes[3] == 'B')
            s.eotSeq = (bytes[2] - 32) & 63;
        const std::string packet(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
        std::string& last = s.bySeq[(bytes[2] - 32) & 63];
        if (s.settling && bytes[3] != 'E' && packet != last)
            abort();
        last = packet;
    }
    return 0;
}
int openAny(KermitControl*, const unsigned char*, int)
{
    return 0;
}
long sizeOf(KermitControl* k, const unsigned char*, unsigned char* date, int, short*, short)
{
    std::strcpy(reinterpret_cast<char*>(date), "20260101 00:00:00");
    return sent(k).fileSize;
}
int nextByte(KermitControl* k)
{
    Sent& s = sent(k);
    return s.position < s.fileSize ? static_cast<int>((s.position++ * 131) & 0xff) : -1;
}
int closeAny(KermitControl*, unsigned char, int)
{
    return 0;
}

// Notes whether the receiver's packet, as the engine will read it, says it took the end of file or
// the end of transmission.
void noteTaken(KermitControl* k, const unsigned char* bytes, int length)
{
    Sent& s = sent(k);
    orvkermit::ReceivedPacket p{};
    if (!orvkermit::parsePacket(bytes, length, k->link.checkType, p))
        return;
    const bool stopAndWait = k->link.window == 1;
    auto takes = [&p, stopAndWait](int seq) {
        return seq >= 0 &&
               ((p.type == 'Y' && p.seq == seq) || (stopAndWait && p.type == 'N' && p.seq == (seq + 1) % 64));
    };
    s.eofTaken |= takes(s.eofSeq);
    s.eotTaken |= takes(s.eotSeq);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static auto k = std::make_unique<KermitControl>();
    static auto r = std::make_unique<KermitResponse>();
    std::memset(k.get(), 0, sizeof *k);
    std::memset(r.get(), 0, sizeof *r);
    unsigned char name[] = "/tmp/image.orvs";
    unsigned char* files[2] = {name, nullptr};
    Sent s;
    s.fileSize = long(data[0]) * 97;

    k->remoteMode = 1;
    k->transferMode = 1;
    k->binary = 1;
    k->blockCheckType = 3;
    k->fileList = files;
    k->readPacket = noRead;
    k->writeData = recordWrite;
    k->openFile = openAny;
    k->fileInfo = sizeOf;
    k->readFile = nextByte;
    k->closeFile = closeAny;
    k->context = &s;

    int status = kermit(eKermitInit, k.get(), 0, 0, "", r.get());
    if (status == eKermitRunning)
        status = kermit(eKermitSend, k.get(), 0, 0, "", r.get());
    size_t at = 1;
    bool cancelled = false;
    while (status == eKermitRunning && at < size) {
        for (int i = 0; i < kKermitMaxWindow && status == eKermitRunning && kermitReadyToSend(k.get()); ++i)
            status = kermit(eKermitContinue, k.get(), 0, 0, "", r.get());
        if (status != eKermitRunning)
            break;
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + at, '\r', size - at));
        size_t length = (end ? size_t(end - data) : size) - at;
        const size_t next = at + length + 1;
        short action = eKermitRun;
        if (length > 0 && (data[at] == 0x80 || data[at] == 0x81)) {
            if (data[at] == 0x80) {
                action = eKermitSettle;
            } else {
                cancelled = true;
                if (kermit(eKermitError, k.get(), 0, 0, "User Quit", r.get()) != eKermitFailed)
                    abort();
            }
            ++at;
            --length;
        }
        short slot = -1;
        unsigned char* buffer = getrslot(k.get(), &slot);
        if (!buffer)
            abort();
        const int stored = int(length < size_t(k->maxReceiveLength) ? length : size_t(k->maxReceiveLength));
        std::memcpy(buffer, data + at, size_t(stored));
        buffer[stored] = 0;
        s.settling = action == eKermitSettle;
        if (action == eKermitRun)
            noteTaken(k.get(), buffer, stored);
        status = kermit(action, k.get(), slot, stored, "", r.get());
        s.settling = false;
        if (cancelled && (status != eKermitFailed || kermitOutstanding(k.get()) != 0))
            abort();
        at = next;
    }
    if (status != eKermitRunning && status != eKermitDone && status != eKermitDoneEndUnconfirmed &&
        status != eKermitFailed)
        abort();
    if (status == eKermitDone && (!s.eof || !s.eot || !s.eofTaken || !s.eotTaken))
        abort();
    if (status == eKermitDoneEndUnconfirmed && (!s.eof || !s.eot || !s.eofTaken))
        abort();
    if (r->bytesSent > s.fileSize)
        abort();
    return 0;
}

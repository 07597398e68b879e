/*
 * Receives files over Kermit with a state machine that goes from waiting for Send-Init, to waiting
 * for a file header, to inside a file, and then to done or failed. feed cuts the line into
 * packets. Each packet passes through arrived, where the planned data faults strike, then process,
 * which checks length and block check, then accept, which compares its sequence number with
 * mExpected and the window to take it, hold it or answer it again. dispatch acts on packets taken
 * in order, and withoutDroppedAcks removes the acknowledgements the faults lose.
 */
#include "KermitReceiver.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace devsim {

namespace {

constexpr char kSoh = 1;
constexpr size_t kMaxPacket = 10000;
constexpr int kLongPacketCapability = 2;
constexpr int kWindowCapability = 4;
constexpr int kAttributeCapability = 8;
constexpr int kMaxWindow = 31;
// Index of the capability field in the Send-Init data, after the nine single-character fields.
constexpr size_t kCapabilityField = 9;

char tochar(int x)
{
    return char(x + 32);
}

int unchar(char c)
{
    // Masked to a byte, so a control character below space maps high: 31 gives 255, which process
    // then rejects as a sequence number.
    return (static_cast<unsigned char>(c) - 32) & 0xff;
}

bool isPrefixChar(char c)
{
    return (c >= 33 && c <= 62) || (c >= 96 && c <= 126);
}

std::string blockCheck(const std::string& text, int type)
{
    if (type == 3) {
        const uint16_t crc =
            KermitReceiver::crc16(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        // The 16-bit CRC is split 4 + 6 + 6 bits into three printable characters.
        return {tochar((crc >> 12) & 0x0f), tochar((crc >> 6) & 0x3f), tochar(crc & 0x3f)};
    }
    unsigned sum = 0;
    for (char c : text) {
        sum += static_cast<unsigned char>(c);
    }
    if (type == 2) {
        sum &= 0xfff;
        return {tochar((sum >> 6) & 0x3f), tochar(sum & 0x3f)};
    }
    // Type 1 folds the top two bits of the low byte back in. For "# N", the header of an empty NAK
    // for packet 0, the sum is 35 + 32 + 78 = 145; adding 2 gives 147, and 147 & 63 = 19 encodes
    // as '3'.
    return {tochar((sum + ((sum & 0xc0) >> 6)) & 0x3f)};
}

} // namespace

uint16_t KermitReceiver::crc16(const uint8_t* data, size_t size)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
        }
    }
    return crc;
}

KermitReceiver::KermitReceiver(std::string storeDir, std::vector<Fault> lineFaults)
    : mStoreDir(std::move(storeDir))
    , mLineFaults(std::move(lineFaults))
{}

Bytes KermitReceiver::packet(int seq, char type, const std::string& data, int checkType) const
{
    const int checkLen = checkType == 3 ? 3 : checkType;
    std::string body;
    // LEN counts sequence, type, data and check, but neither itself nor SOH; the check covers LEN
    // through the data.
    body.push_back(tochar(int(data.size()) + 2 + checkLen));
    body.push_back(tochar(seq));
    body.push_back(type);
    body += data;
    body += blockCheck(body, checkType);
    body.insert(body.begin(), kSoh);
    body.push_back(char(mEol));
    return Bytes(body.begin(), body.end());
}

Bytes KermitReceiver::feed(const uint8_t* data, size_t size)
{
    Bytes out;
    for (size_t i = 0; i < size && !done() && !failed(); ++i) {
        const char c = char(data[i]);
        // Three Ctrl-C characters in a row abandon the transfer; any other byte starts the count
        // again.
        mCtrlC = c == 3 ? mCtrlC + 1 : 0;
        if (mCtrlC == 3) {
            abandon();
            mState = State::Failed;
            break;
        }
        if (c == kSoh) {
            mBuffer.clear();
            mInPacket = true;
        } else if (!mInPacket) {
            continue;
        } else if (c == '\r' || c == '\n') {
            mInPacket = false;
            Bytes answer = arrived(mBuffer);
            out.insert(out.end(), answer.begin(), answer.end());
        } else if (mBuffer.size() < kMaxPacket) {
            mBuffer.push_back(c);
        } else {
            // An overlong packet is dropped, and the bytes after it are ignored until the next
            // SOH.
            mInPacket = false;
        }
    }
    return out;
}

Bytes KermitReceiver::timeout()
{
    if (done() || failed()) {
        return {};
    }
    if (mNakAhead) {
        mNaked[size_t(mExpected)] = true;
    }
    return packet(mExpected, 'N', "", mState == State::WaitInit ? 1 : mCheckType);
}

bool KermitReceiver::planned(FaultKind kind, int count) const
{
    return std::any_of(mLineFaults.begin(), mLineFaults.end(),
                       [kind, count](const Fault& f) { return f.kind == kind && f.packets == count; });
}

bool KermitReceiver::acksLostOf(char type) const
{
    return std::any_of(mLineFaults.begin(), mLineFaults.end(), [type](const Fault& f) {
        return f.kind == FaultKind::DropKermitAcksOf && f.tag == std::string(1, type);
    });
}

// A packet as the line delivers it, with the planned faults.
Bytes KermitReceiver::arrived(std::string raw)
{
    // raw starts at LEN, so index 2 is the type. Every data packet counts here, retransmissions
    // and damaged ones included.
    if (raw.size() >= 3 && raw[2] == 'D') {
        ++mDataArrived;
        if (planned(FaultKind::DropKermitData, mDataArrived)) {
            return {};
        }
        if (planned(FaultKind::DamageKermitData, mDataArrived)) {
            raw[raw.size() / 2] ^= 0x10;
        }
    }
    return withoutDroppedAcks(process(raw));
}

// An answer holds one or more packets, each from its start-of-packet character.
Bytes KermitReceiver::withoutDroppedAcks(const Bytes& answer)
{
    Bytes kept;
    size_t start = 0;
    while (start < answer.size()) {
        size_t end = start + 1;
        while (end < answer.size() && answer[end] != kSoh) {
            ++end;
        }
        // An answer packet starts SOH, LEN, SEQ, TYPE, so its type sits at start + 3 and its
        // number at start + 2.
        const bool ack = end - start > 3 && answer[start + 3] == 'Y';
        // An acknowledgement names the packet it answers by its number only.
        const bool ofLostType = ack && acksLostOf(mTakenType[size_t(unchar(char(answer[start + 2])) % 64)]);
        // Only acknowledgements raise mAcksSent, and each one does, even one already lost to its
        // type; answers sent again from mReplies count anew.
        if (!ack || (!planned(FaultKind::DropKermitAck, ++mAcksSent) && !ofLostType)) {
            kept.insert(kept.end(), answer.begin() + long(start), answer.begin() + long(end));
        }
        start = end;
    }
    return kept;
}

Bytes KermitReceiver::process(const std::string& raw)
{
    if (raw.size() < 3) {
        return {};
    }
    const int seq = unchar(raw[1]);
    const char type = raw[2];
    // The Send-Init and its acknowledgement always carry the single-character check.
    const int checkType = (type == 'S' || mState == State::WaitInit) ? 1 : mCheckType;
    const size_t checkLen = checkType == 3 ? 3 : size_t(checkType);
    size_t dataStart = 3;
    size_t dataLen = 0;
    // A LEN of 0 marks a long packet: LENX1, LENX2 and a type 1 check over the first five
    // characters follow.
    if (unchar(raw[0]) == 0) {
        if (raw.size() < 6 || blockCheck(raw.substr(0, 5), 1)[0] != raw[5]) {
            return damaged(checkType);
        }
        // total counts data and check together: LENX1 '!' (1) and LENX2 '%' (5) give 1 * 95 + 5 =
        // 100, which is 97 data characters under check type 3.
        const size_t total = size_t(unchar(raw[3])) * 95 + size_t(unchar(raw[4]));
        dataStart = 6;
        if (total < checkLen || raw.size() < dataStart + total) {
            return damaged(checkType);
        }
        dataLen = total - checkLen;
    } else {
        const size_t len = size_t(unchar(raw[0]));
        if (len < 2 + checkLen || raw.size() < len + 1) {
            return damaged(checkType);
        }
        dataLen = len - 2 - checkLen;
    }
    const std::string checked = raw.substr(0, dataStart + dataLen);
    // The check covers LEN through the data; any characters after the check are ignored.
    if (blockCheck(checked, checkType) != raw.substr(dataStart + dataLen, checkLen)) {
        return damaged(checkType);
    }
    // Tested after the check, so a good packet with a number out of range is answered like damage.
    if (seq >= 64) {
        return damaged(checkType);
    }
    return accept(seq, type, raw.substr(dataStart, dataLen));
}

// A packet too damaged to tell which it was. Without windows it is the one awaited. With windows
// it may be any packet in flight: the first missing one is asked for once, and the sender's timer
// covers the rest. (Never the one after the newest packet held: a NAK for the packet after the
// last one sent tells a sender that all before it arrived.)
Bytes KermitReceiver::damaged(int checkType)
{
    if (mNakAhead && mWindow > 1) {
        int ask = mExpected;
        // Walks at most one window from mExpected, past numbers already asked for or held. With
        // mExpected 5, a window of 4, 5 asked for and 6 held, it asks for 7.
        for (int i = 0; i < mWindow && (mNaked[size_t(ask)] || mHeld.count(ask) != 0); ++i) {
            ask = (ask + 1) % 64;
        }
        mNaked[size_t(ask)] = true;
        return packet(ask, 'N', "", checkType);
    }
    // With windows, a number is asked for once until it arrives; without, every damaged packet
    // asks again.
    if (mWindow > 1 && mNaked[size_t(mExpected)]) {
        return {};
    }
    mNaked[size_t(mExpected)] = true;
    return packet(mExpected, 'N', "", checkType);
}

Bytes KermitReceiver::accept(int seq, char type, const std::string& data)
{
    // Distances are taken modulo 64. With mExpected 62 and seq 1, ahead is 3, so a data packet is
    // held under a window of 4.
    const int ahead = (seq - mExpected + 64) % 64;
    const int behind = (mExpected - seq + 64) % 64;
    if (ahead == 0) {
        return takeInOrder(seq, type, data);
    }
    if (ahead < mWindow && type == 'D' && mState == State::InFile) {
        return hold(seq, data);
    }
    // Taken already, and the sender missed the answer: answered again, not kept twice.
    if (behind <= mWindow && !mReplies[size_t(seq)].empty()) {
        return mReplies[size_t(seq)];
    }
    return nak(mExpected);
}

Bytes KermitReceiver::takeInOrder(int seq, char type, const std::string& data)
{
    ++mPackets;
    const Bytes answer = dispatch(seq, type, data);
    advance();
    // The gap is filled: what was held after it goes into the file, acknowledged already.
    for (auto held = mHeld.find(mExpected); held != mHeld.end() && mState == State::InFile;
         held = mHeld.find(mExpected)) {
        ++mPackets;
        // Their answers are dropped, because each was acknowledged when it was held.
        dispatch(held->first, 'D', held->second);
        mHeld.erase(held);
        advance();
    }
    return answer;
}

// A data packet after a gap: acknowledged and kept; each packet of the gap not asked for yet is.
Bytes KermitReceiver::hold(int seq, const std::string& data)
{
    Bytes answer = packet(seq, 'Y', "", mCheckType);
    // A held number that arrives again is only acknowledged again, with no new requests.
    if (mHeld.emplace(seq, data).second) {
        // With mExpected 5, seq 8 and nothing held or asked for, the answer is the ACK for 8
        // followed by NAKs for 5, 6 and 7.
        for (int missing = mExpected; missing != seq; missing = (missing + 1) % 64) {
            if (mHeld.count(missing) == 0 && !mNaked[size_t(missing)]) {
                const Bytes ask = nak(missing);
                answer.insert(answer.end(), ask.begin(), ask.end());
            }
        }
    }
    return answer;
}

Bytes KermitReceiver::nak(int seq)
{
    mNaked[size_t(seq)] = true;
    return packet(seq, 'N', "", mCheckType);
}

void KermitReceiver::advance()
{
    // Cleared so that the number can be asked for again when it comes round, 64 packets later.
    mNaked[size_t(mExpected)] = false;
    mExpected = (mExpected + 1) % 64;
}

Bytes KermitReceiver::reply(int seq, char type, const std::string& data)
{
    mReplies[size_t(seq)] = packet(seq, type, data, mCheckType);
    return mReplies[size_t(seq)];
}

Bytes KermitReceiver::dispatch(int seq, char type, const std::string& data)
{
    // Recorded so that withoutDroppedAcks can tell which type an acknowledgement answers.
    mTakenType[size_t(seq)] = type;
    switch (type) {
    case 'S':
        return acceptInit(seq, data);
    case 'F':
        if (mState != State::WaitFile) {
            break;
        }
        openFile(data);
        return reply(seq, 'Y', "");
    case 'A':
        if (mState != State::InFile) {
            break;
        }
        readAttributes(data);
        return reply(seq, 'Y', "");
    case 'D':
        if (mState != State::InFile) {
            break;
        }
        decodeData(data, mCurrent.content);
        return reply(seq, 'Y', "");
    case 'Z':
        if (mState != State::InFile) {
            break;
        }
        // A 'Z' whose data is "D" closes the file as incomplete.
        closeFile(data != "D");
        return reply(seq, 'Y', "");
    case 'B':
        if (mState != State::WaitFile) {
            break;
        }
        mState = State::Done;
        return reply(seq, 'Y', "");
    case 'E':
        // Stored before abandon, so a file in progress is kept with the sender's message.
        mCurrent.senderError = data;
        abandon();
        mState = State::Failed;
        return {};
    default:
        break;
    }
    // Any packet the current state does not allow fails the transfer with an error packet.
    abandon();
    mState = State::Failed;
    return packet(seq, 'E', "Unexpected packet", mCheckType);
}

// The window the sender's Send-Init offers (after the capability bytes, each but the last with
// its lowest bit set), at most ours; 1 when it offers none.
int KermitReceiver::offeredWindow(const std::string& data)
{
    size_t next = kCapabilityField;
    if (next >= data.size() || (unchar(data[next]) & kWindowCapability) == 0) {
        return 1;
    }
    // A capability byte with its lowest bit set is followed by another; the byte after the last
    // one is WINDO.
    while (next < data.size() && (unchar(data[next]) & 1) != 0) {
        ++next;
    }
    ++next;
    return next < data.size() ? std::clamp(unchar(data[next]), 1, kMaxWindow) : 1;
}

Bytes KermitReceiver::acceptInit(int seq, const std::string& data)
{
    if (mState != State::WaitInit) {
        abandon();
        mState = State::Failed;
        return packet(seq, 'E', "Unexpected packet", mCheckType);
    }
    auto field = [&data](size_t i, char fallback) { return i < data.size() ? data[i] : fallback; };
    if (field(4, ' ') != ' ') {
        // EOL arrives as a printable character: '-' gives 13, a carriage return.
        mEol = unchar(field(4, ' ')) != 0 ? unchar(field(4, ' ')) : '\r';
    }
    mQctl = field(5, ' ') != ' ' ? field(5, '#') : '#';
    const char senderQbin = field(6, 'N');
    // 'Y' and 'N' fall outside the prefix characters, so either one leaves 8th-bit prefixing off.
    mQbin = isPrefixChar(senderQbin) ? senderQbin : 0;
    const char senderCheck = field(7, '1');
    const int check = (senderCheck >= '1' && senderCheck <= '3') ? senderCheck - '0' : 1;
    const char senderRept = field(8, ' ');
    // A repeat prefix is used only if it clashes with neither of the other two prefixes.
    mRept = isPrefixChar(senderRept) && senderRept != mQctl && senderRept != mQbin ? senderRept : 0;
    mWindow = offeredWindow(data);

    std::string ours;
    ours.push_back(tochar(94));               // MAXL
    ours.push_back(tochar(10));               // TIME
    ours.push_back(tochar(0));                // NPAD
    ours.push_back('@');                      // PADC: NUL
    ours.push_back(tochar('\r'));             // EOL
    ours.push_back('#');                      // QCTL
    ours.push_back(mQbin != 0 ? 'Y' : 'N');   // QBIN
    ours.push_back(char('0' + check));        // CHKT
    ours.push_back(mRept != 0 ? mRept : ' '); // REPT
    // 2 | 4 | 8 is 14, encoded as '.'; its lowest bit is clear, so WINDO follows at once.
    ours.push_back(tochar(kLongPacketCapability | kWindowCapability | kAttributeCapability));
    ours.push_back(tochar(mWindow));   // WINDO
    // 9024 = 94 * 95 + 94, the long packet size offered.
    ours.push_back(tochar(9024 / 95)); // MAXLX1
    ours.push_back(tochar(9024 % 95)); // MAXLX2
    // The acknowledgement of Send-Init goes out with check type 1; the negotiated type applies
    // from the next packet on.
    mCheckType = 1;
    Bytes answer = reply(seq, 'Y', ours);
    mCheckType = check;
    mState = State::WaitFile;
    return answer;
}

void KermitReceiver::openFile(const std::string& encodedName)
{
    Bytes name;
    decodeData(encodedName, name);
    mCurrent = ReceivedFile{};
    mCurrent.headerName.assign(name.begin(), name.end());
    ++mFileCount;
    if (!mStoreDir.empty()) {
        // The sender's name is kept only in headerName, and files are stored as received-1.bin,
        // received-2.bin and so on. With no folder, the content stays in memory only.
        mCurrent.storedPath = mStoreDir + "/received-" + std::to_string(mFileCount) + ".bin";
    }
    mState = State::InFile;
}

void KermitReceiver::readAttributes(const std::string& data)
{
    size_t i = 0;
    while (i + 1 < data.size()) {
        const char tag = data[i];
        const size_t len = size_t(unchar(data[i + 1]));
        // substr stops at the end of the data when the length runs past it.
        const std::string value = data.substr(i + 2, len);
        if (tag == '1') {
            mCurrent.declaredSize = std::atoll(value.c_str());
        }
        i += 2 + len;
    }
}

void KermitReceiver::decodeData(const std::string& data, Bytes& out) const
{
    for (size_t i = 0; i < data.size(); ++i) {
        int repeat = 1;
        // Prefixes are read in the order repeat, 8th bit, control. With REPT '~', "~(A" gives
        // eight 'A's, since unchar('(') is 8.
        if (mRept != 0 && data[i] == mRept && i + 2 < data.size()) {
            repeat = unchar(data[i + 1]);
            i += 2;
        }
        uint8_t high = 0;
        if (mQbin != 0 && data[i] == mQbin && i + 1 < data.size()) {
            high = 0x80;
            ++i;
        }
        uint8_t c = static_cast<unsigned char>(data[i]);
        if (data[i] == mQctl && i + 1 < data.size()) {
            c = static_cast<unsigned char>(data[++i]);
            const uint8_t low = c & 0x7f;
            // Quoted characters in this range are control characters sent shifted, so "#M" gives
            // 0x0d; others, such as "##", stand for themselves.
            if (low >= 0x3f && low <= 0x5f) {
                c ^= 0x40;
            }
        }
        out.insert(out.end(), size_t(repeat), uint8_t(c | high));
    }
}

void KermitReceiver::closeFile(bool complete)
{
    mCurrent.complete = complete;
    if (!mCurrent.storedPath.empty()) {
        // Written whole when the file closes, replacing any earlier file of that name.
        std::ofstream file(mCurrent.storedPath, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(mCurrent.content.data()),
                   std::streamsize(mCurrent.content.size()));
    }
    mFiles.push_back(std::move(mCurrent));
    mCurrent = ReceivedFile{};
    mState = State::WaitFile;
}

void KermitReceiver::abandon()
{
    if (mState == State::InFile) {
        closeFile(false);
    }
}

} // namespace devsim

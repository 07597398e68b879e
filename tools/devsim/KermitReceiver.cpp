#include "KermitReceiver.h"

#include <cstdio>
#include <fstream>

namespace devsim {

namespace {

constexpr char kSoh = 1;
constexpr size_t kMaxPacket = 10000;
constexpr int kLongPacketCapability = 2;
constexpr int kAttributeCapability = 8;

char tochar(int x)
{
    return char(x + 32);
}

int unchar(char c)
{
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

KermitReceiver::KermitReceiver(std::string storeDir)
    : mStoreDir(std::move(storeDir))
{}

Bytes KermitReceiver::packet(int seq, char type, const std::string& data, int checkType) const
{
    const int checkLen = checkType == 3 ? 3 : checkType;
    std::string body;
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
            Bytes answer = process(mBuffer);
            out.insert(out.end(), answer.begin(), answer.end());
        } else if (mBuffer.size() < kMaxPacket) {
            mBuffer.push_back(c);
        } else {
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
    return packet(mExpected, 'N', "", mState == State::WaitInit ? 1 : mCheckType);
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
    if (unchar(raw[0]) == 0) {
        if (raw.size() < 6 || blockCheck(raw.substr(0, 5), 1)[0] != raw[5]) {
            return packet(mExpected, 'N', "", checkType);
        }
        const size_t total = size_t(unchar(raw[3])) * 95 + size_t(unchar(raw[4]));
        dataStart = 6;
        if (total < checkLen || raw.size() < dataStart + total) {
            return packet(mExpected, 'N', "", checkType);
        }
        dataLen = total - checkLen;
    } else {
        const size_t len = size_t(unchar(raw[0]));
        if (len < 2 + checkLen || raw.size() < len + 1) {
            return packet(mExpected, 'N', "", checkType);
        }
        dataLen = len - 2 - checkLen;
    }
    const std::string checked = raw.substr(0, dataStart + dataLen);
    if (blockCheck(checked, checkType) != raw.substr(dataStart + dataLen, checkLen)) {
        return packet(mExpected, 'N', "", checkType);
    }
    if (seq == ((mExpected + 63) % 64) && !mLastReply.empty()) {
        return mLastReply;
    }
    if (seq != mExpected) {
        return packet(mExpected, 'N', "", checkType);
    }
    ++mPackets;
    return dispatch(seq, type, raw.substr(dataStart, dataLen));
}

Bytes KermitReceiver::reply(int seq, char type, const std::string& data)
{
    mLastReply = packet(seq, type, data, mCheckType);
    mExpected = (seq + 1) % 64;
    return mLastReply;
}

Bytes KermitReceiver::dispatch(int seq, char type, const std::string& data)
{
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
        closeFile(data != "D");
        return reply(seq, 'Y', "");
    case 'B':
        if (mState != State::WaitFile) {
            break;
        }
        mState = State::Done;
        return reply(seq, 'Y', "");
    case 'E':
        abandon();
        mState = State::Failed;
        return {};
    default:
        break;
    }
    abandon();
    mState = State::Failed;
    return packet(seq, 'E', "Unexpected packet", mCheckType);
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
        mEol = unchar(field(4, ' ')) != 0 ? unchar(field(4, ' ')) : '\r';
    }
    mQctl = field(5, ' ') != ' ' ? field(5, '#') : '#';
    const char senderQbin = field(6, 'N');
    mQbin = isPrefixChar(senderQbin) ? senderQbin : 0;
    const char senderCheck = field(7, '1');
    const int check = (senderCheck >= '1' && senderCheck <= '3') ? senderCheck - '0' : 1;
    const char senderRept = field(8, ' ');
    mRept = isPrefixChar(senderRept) && senderRept != mQctl && senderRept != mQbin ? senderRept : 0;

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
    ours.push_back(tochar(kLongPacketCapability | kAttributeCapability));
    ours.push_back(tochar(1));         // WINDO
    ours.push_back(tochar(9024 / 95)); // MAXLX1
    ours.push_back(tochar(9024 % 95)); // MAXLX2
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

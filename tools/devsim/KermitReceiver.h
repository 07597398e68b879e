// The device's Kermit receiver: takes the line after the EDTM/DTMI hand-over and receives files.
// It reads a packet from SOH to CR or LF, answers the sender's Send-Init with its own parameters
// (long packets, block check 1 to 3, control, 8th-bit and repeat prefixes as the sender asks,
// attribute packets, no sliding windows), acknowledges each packet and keeps each file under a
// fixed name in its own folder, whatever path the file-header packet names.
#pragma once

#include "DeviceCore.h"

#include <string>
#include <vector>

namespace devsim {

class KermitReceiver
{
public:
    explicit KermitReceiver(std::string storeDir);

    // Bytes from the line; returns what to send back.
    Bytes feed(const uint8_t* data, size_t size);
    // Nothing arrived for a while: ask again for the packet awaited.
    Bytes timeout();

    bool done() const { return mState == State::Done; }
    bool failed() const { return mState == State::Failed; }
    int packets() const { return mPackets; }
    const std::vector<ReceivedFile>& files() const { return mFiles; }
    // A transfer that ended without its end-of-file packet leaves its partial file here.
    void abandon();

    static uint16_t crc16(const uint8_t* data, size_t size);

private:
    enum class State
    {
        WaitInit,
        WaitFile,
        InFile,
        Done,
        Failed
    };
    Bytes packet(int seq, char type, const std::string& data, int checkType) const;
    Bytes process(const std::string& raw);
    Bytes dispatch(int seq, char type, const std::string& data);
    Bytes acceptInit(int seq, const std::string& data);
    void openFile(const std::string& name);
    void readAttributes(const std::string& data);
    void decodeData(const std::string& data, Bytes& out) const;
    void closeFile(bool complete);
    Bytes reply(int seq, char type, const std::string& data);

    std::string mStoreDir;
    State mState = State::WaitInit;
    std::string mBuffer;
    bool mInPacket = false;
    int mCtrlC = 0;
    int mExpected = 0;
    int mCheckType = 1;
    int mEol = '\r';
    char mQctl = '#';
    char mQbin = 0;
    char mRept = 0;
    Bytes mLastReply;
    int mPackets = 0;
    int mFileCount = 0;
    std::vector<ReceivedFile> mFiles;
    ReceivedFile mCurrent;
};

} // namespace devsim

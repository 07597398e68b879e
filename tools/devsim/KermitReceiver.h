// The device's Kermit receiver: takes the line after the EDTM/DTMI hand-over and receives files.
// It reads a packet from SOH to CR or LF, answers the sender's Send-Init with its own parameters
// (long packets, block check 1 to 3, control, 8th-bit and repeat prefixes as the sender asks,
// attribute packets, sliding windows of up to 31 packets), acknowledges each packet and keeps each
// file under a fixed name in its own folder, whatever path the file-header packet names. Data
// packets that arrive after a gap in the window are held until the gap is filled. The line faults
// given drop or damage the n-th data packet that arrives, drop the n-th acknowledgement, or drop
// every acknowledgement of the packets of one type.
// In its NAK-ahead mode it asks for packets as C-Kermit does with sliding windows: after a damaged
// packet it asks for the next number it has not asked for yet, past the last packet it holds,
// and so for packets the sender has not sent.
#pragma once

#include "DeviceCore.h"
#include "FaultPlan.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace devsim {

class KermitReceiver
{
public:
    explicit KermitReceiver(std::string storeDir, std::vector<Fault> lineFaults = {});

    void setNakAhead(bool nakAhead) { mNakAhead = nakAhead; }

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
    Bytes arrived(std::string raw);
    Bytes process(const std::string& raw);
    Bytes damaged(int checkType);
    Bytes accept(int seq, char type, const std::string& data);
    Bytes takeInOrder(int seq, char type, const std::string& data);
    Bytes hold(int seq, const std::string& data);
    Bytes nak(int seq);
    Bytes withoutDroppedAcks(const Bytes& answer);
    void advance();
    static int offeredWindow(const std::string& data);
    bool planned(FaultKind kind, int count) const;
    bool acksLostOf(char type) const;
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
    int mExpected = 0; // the lowest sequence number not yet taken
    int mWindow = 1;
    bool mNakAhead = false;
    int mCheckType = 1;
    int mEol = '\r';
    char mQctl = '#';
    char mQbin = 0;
    char mRept = 0;
    std::array<Bytes, 64> mReplies;    // the answer to each sequence number taken
    std::array<bool, 64> mNaked{};     // asked for again and not arrived yet
    std::array<char, 64> mTakenType{}; // the type of the packet last taken under each number
    std::map<int, std::string> mHeld;  // data packets after a gap, by sequence number
    std::vector<Fault> mLineFaults;
    int mDataArrived = 0;
    int mAcksSent = 0;
    int mPackets = 0;
    int mFileCount = 0;
    std::vector<ReceivedFile> mFiles;
    ReceivedFile mCurrent;
};

} // namespace devsim

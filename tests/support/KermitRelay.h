#pragma once
// A relay between a Kermit sender and a receiver, on a thread of its own. It can play a serial
// line (a byte rate and a turn-around delay, with a line driver's small buffer) and can do harm
// to chosen packets: damage a byte, drop the packet, stall the line, or swallow everything in
// one direction once the sender has sent a packet of a given type, or hold a packet back.

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class KermitRelay
{
public:
    enum Direction
    {
        eToReceiver = 0,
        eToSender = 1,
    };
    enum class Fault
    {
        Corrupt,
        Drop,
        Stall,     // holds both directions for stallMs (forever when negative)
        Blackhole, // from the packet on, nothing more goes in that direction
        Cut,       // the line to the sender goes dead, as when a device vanishes
        Delay,     // the packet, and what follows it in that direction, is held for stallMs
    };
    struct Rule
    {
        Direction direction;
        int packet; // 0-based count of packets in that direction; -1: see afterType
        Fault fault;
        int stallMs = 0;
        unsigned char afterType = 0; // with packet -1: the first packet of this type the sender sends
    };

    KermitRelay(int senderFd, int receiverFd);
    ~KermitRelay();

    void addRule(const Rule& rule) { mRules.push_back(rule); }
    void setLine(int bytesPerSecond, int turnaroundMs);
    void start();
    void stop();
    long bytesForwarded(Direction d) const { return mForwarded[d]; }
    // Packets a rule has done harm to so far.
    int faultsDone() const { return mFaultsDone; }
    // Microseconds from the sender's first byte to the last byte delivered to it.
    long long busyUs() const { return (mLastToSenderNs - mFirstFromSenderNs) / 1000; }

private:
    struct Lane
    {
        int from;
        int to;
        std::deque<std::pair<unsigned char, long long>> queue; // byte and when it may leave (ns)
        std::string packet;
        bool inPacket = false;
        int packets = 0;
        long long lastDue = 0;
        bool closed = false;
        bool blackhole = false;
        bool cut = false;
    };

    void run();
    void receive(Direction d, long long now);
    void transmit(Direction d, long long now);
    void onPacket(Direction d, long long now);
    void enqueue(Direction d, const std::string& bytes, long long now);
    const Rule* ruleFor(Direction d, int index, unsigned char type) const;

    Lane mLanes[2];
    std::vector<Rule> mRules;
    int mRate = 0;
    int mTurnaroundMs = 0;
    long long mStalledUntil = 0;
    std::atomic<long long> mFirstFromSenderNs{0};
    std::atomic<long long> mLastToSenderNs{0};
    std::atomic<bool> mStop{false};
    std::atomic<int> mFaultsDone{0};
    std::atomic<long> mForwarded[2]{};
    std::thread mThread;
};

#pragma once
// A relay between a Kermit sender and a receiver, on a thread of its own. It can play a serial
// line (a byte rate and a turn-around delay, with a line driver's small buffer) and can do harm
// to chosen packets: damage a byte, drop the packet, cut it short, stall the line, or swallow
// everything in one direction once the sender has sent a packet of a given type, or hold a packet
// back. Several rules play in one run, each on its own packet; random faults may come on top,
// drawn from a seed so that a run can be repeated.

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
        Blackhole, // from the packet on, nothing more goes in that direction (a line to the
                   // sender that swallows stays up when the receiver ends)
        Cut,       // the line to the sender goes dead, as when a device vanishes
        Delay,     // the packet, and what follows it in that direction, is held for stallMs
        Truncate,  // the packet loses its second half, end-of-line included
    };
    struct Rule
    {
        Direction direction;
        int packet; // 0-based count of packets in that direction; -1: see afterType
        Fault fault;
        int stallMs = 0;
        // With packet -1: the rule takes the sender's packet of this type (the first, or the one
        // `occurrence` counts from 0); Blackhole then swallows `direction`, other faults harm
        // that packet.
        unsigned char afterType = 0;
        int occurrence = 0;
    };
    // Chances, in percent, that a packet in either direction is lost, damaged or cut short. What
    // befalls a packet follows from the seed, its direction, number and type and how often that
    // packet went before, not from the order the two directions interleave in: a run repeats.
    struct RandomFaults
    {
        unsigned seed = 1;
        double lostPercent = 0;
        double damagedPercent = 0;
        double truncatedPercent = 0;
    };

    KermitRelay(int senderFd, int receiverFd);
    ~KermitRelay();

    void addRule(const Rule& rule) { mRules.push_back(rule); }
    void setRandomFaults(const RandomFaults& faults) { mRandom = faults; }
    void setLine(int bytesPerSecond, int turnaroundMs);
    void start();
    void stop();
    long bytesForwarded(Direction d) const { return mForwarded[d]; }
    // Packets a rule has done harm to so far.
    int faultsDone() const { return mFaultsDone; }
    // Microseconds from the sender's first byte to the last byte delivered to it.
    long long busyUs() const { return (mLastToSenderNs - mFirstFromSenderNs) / 1000; }
    // The last packets that went through, each with its direction, number, type and the harm done
    // to it, oldest first: for the message of a failing test, once the relay has stopped.
    std::string history() const;

private:
    struct Lane
    {
        int from;
        int to;
        std::deque<std::pair<unsigned char, long long>> queue; // byte and when it may leave (ns)
        std::string packet;
        bool inPacket = false;
        int packets = 0;
        int ofType[256] = {};
        int sends[64][128] = {}; // by number and type: how often that packet went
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
    const Rule* ruleFor(Direction d, int index, unsigned char type, int ofType) const;
    bool randomFault(Direction d, const std::string& packet, Fault& fault);
    void note(Direction d, const std::string& packet, const char* harm);

    Lane mLanes[2];
    std::vector<Rule> mRules;
    RandomFaults mRandom;
    mutable std::mutex mHistoryMutex;
    std::deque<std::string> mHistory;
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

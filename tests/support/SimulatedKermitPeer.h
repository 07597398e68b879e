#pragma once
// The simulated device's Kermit receiver on a line of its own, served by a thread: what the line
// brings is fed to it, its answers go back, and a line silent for a while makes it ask again, as a
// real receiver's timer does. Once it has ended its end of the line closes, as a program's would.

#include "KermitReceiver.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class SimulatedKermitPeer
{
public:
    // `nakAhead`: the receiver asks for packets as C-Kermit does with sliding windows.
    SimulatedKermitPeer(const std::string& storeDir, bool nakAhead, int silenceMs);
    ~SimulatedKermitPeer();
    SimulatedKermitPeer(const SimulatedKermitPeer&) = delete;
    SimulatedKermitPeer& operator=(const SimulatedKermitPeer&) = delete;

    bool start();
    // The line end for the sender or a relay.
    int lineFd() const { return mLine[0]; }
    // Waits up to timeoutMs for the receiver to end: 0 once it took the end of the transmission,
    // 1 once it failed, -1 while it still receives.
    int waitForExit(int timeoutMs);
    // The first file it took whole; empty when none.
    devsim::Bytes received() const;

private:
    void run();

    devsim::KermitReceiver mReceiver;
    int mSilenceMs;
    int mLine[2] = {-1, -1};
    mutable std::mutex mMutex;
    std::condition_variable mEnded;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

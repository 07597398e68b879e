// The platform part of ORVThread, over POSIX threads.
//
// What the running thread touches (its function, the terminate and exited flags, the exit mutex and
// condition) lives in a run state that the thread holds a reference to, so it stays valid even when
// the object gives up waiting for a thread that will not end.
#pragma once

#include "ORVLock.h"
#include "ORVThread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <pthread.h>

class ORVThreadImpl
{
public:
    // How long Stop (kWaitForever) waits, and how long the destructor then waits for a cancelled
    // thread, before giving up on it.
    static constexpr uint32_t kUnlimitedStopWaitMs = 5000;
    static constexpr uint32_t kCancelWaitMs = 1000;

    explicit ORVThreadImpl(ORVThread* owner);
    virtual ~ORVThreadImpl();

    ORVThreadImpl(const ORVThreadImpl&) = delete;
    ORVThreadImpl& operator=(const ORVThreadImpl&) = delete;

    ORVStatus Start();
    ORVStatus Stop(uint32_t timeoutMs);
    ORVStatus Kill(uint32_t exitCode);
    bool Active();
    bool IsCurrentThread();
    ORVStatus SetPriority(ORVThreadPriority priority);
    ORVStatus GetPriority(ORVThreadPriority* priority);
    ORVStatus SetRealTime(ORVThreadRealTimePolicy policy, int priority);
    bool Terminate();
    ORVStatus Attach(ORVThreadFunction function, void* context);
    ORVStatus SetThreadName(const char* name);
    static uint64_t GetThreadId();

    // The thread's entry; its argument is a heap-allocated reference to the run state.
    static void* ThreadProcStatic(void* run);

    struct RunState;

private:
    bool hasThread() const { return mHasHandle.load(); }
    bool threadExited() const;
    ORVStatus join();
    ORVStatus applyPriority();
    void abandonThread();

    ORVThread* mOwner;
    pthread_t mHandle{};
    std::atomic<bool> mHasHandle{false};
    ORVThreadPriority mPriority = ORV_THREAD_PRIORITY_NORMAL;
    ORVThreadFunction mFunction = nullptr;
    void* mContext = nullptr;
    ORVLock mLock;
    std::shared_ptr<RunState> mRun;
};

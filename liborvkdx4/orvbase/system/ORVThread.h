// A worker thread object. The thread runs either an attached function or the object's ThreadRun,
// whose default calls ThreadInit, then ThreadLoop until it returns false or Stop asks the thread to
// end, then ThreadFlush. The object can be started again after its thread has ended.
//
// A derived class that overrides the thread's steps stops its thread in its own destructor: by the
// time this base destructor runs, the derived part the thread calls into is gone.
//
// The destructor asks the thread to end, waits a bounded while, cancels it and waits again; a
// thread still running then is detached and left to end on its own, with only the flags it needs to
// end (a later cancellation point still ends it). Such an abandoned worker must not touch its owner
// (Terminate included) nor anything the owner held: they are gone.
#pragma once

#include "ORVStatus.h"

#include <cstdint>

class ORVThread;
class ORVThreadImpl;

enum ORVThreadPriority : int32_t
{
    ORV_THREAD_PRIORITY_LOW = 1,
    ORV_THREAD_PRIORITY_NORMAL = 2,
    ORV_THREAD_PRIORITY_HIGH = 3,
    ORV_THREAD_PRIORITY_TIME_CRITICAL = 4,
    ORV_THREAD_PRIORITY_ABOVE_NORMAL = 5,
};

// The policy argument of SetRealTime, which this platform does not support.
enum ORVThreadRealTimePolicy : int32_t
{
    ORV_THREAD_REALTIME_POLICY_NONE = 0,
    ORV_THREAD_REALTIME_POLICY_FIFO = 1,
    ORV_THREAD_REALTIME_POLICY_ROUND_ROBIN = 2,
};

using ORVThreadFunction = void (*)(ORVThread* owner, void* context);

class ORVThread
{
public:
    static constexpr uint32_t kWaitForever = 0xFFFFFFFF;

    ORVThread();
    virtual ~ORVThread();

    ORVThread(const ORVThread&) = delete;
    ORVThread& operator=(const ORVThread&) = delete;

    virtual ORVStatus Start();
    // Asks the thread to end and waits up to timeoutMs for it. kWaitForever waits a bounded while
    // too, so a thread that never looks at Terminate cannot hang the caller.
    virtual ORVStatus Stop(uint32_t timeoutMs = kWaitForever);
    // Cancels the thread at its next cancellation point; exitCode is not used.
    virtual ORVStatus Kill(uint32_t exitCode = 0);
    virtual bool Active();
    virtual bool IsCurrentThread();
    virtual ORVStatus SetPriority(ORVThreadPriority priority);
    virtual ORVStatus GetPriority(ORVThreadPriority* priority);
    virtual ORVStatus SetRealTime(ORVThreadRealTimePolicy policy, int priority);
    virtual ORVStatus ThreadRun();
    virtual ORVStatus ThreadInit();
    virtual bool ThreadLoop();
    virtual ORVStatus ThreadFlush();
    // True once Stop has asked the thread to end.
    virtual bool Terminate();
    virtual ORVStatus Attach(ORVThreadFunction function, void* context);
    // Names the calling thread.
    virtual ORVStatus SetThreadName(const char* name);

    static uint64_t GetThreadId();

private:
    ORVThreadImpl* mImpl;
};

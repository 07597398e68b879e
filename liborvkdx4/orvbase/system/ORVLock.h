// A named recursive lock that can be waited for with a time limit.
#pragma once

#include "ORVStatus.h"

#include <cstdint>
#include <mutex>
#include <string>

class ORVLock
{
public:
    static constexpr uint32_t kWaitForever = 0xFFFFFFFF;

    explicit ORVLock(const char* name = nullptr);
    // A copy gets a mutex of its own; only the name is copied.
    ORVLock(const ORVLock& other);
    virtual ~ORVLock();

    // kWaitForever waits without limit; any other value gives up with ORV_STATUS_TIMEOUT when the
    // monotonic clock passes now + timeoutMs. The owning thread may lock again; each Lock needs its
    // Unlock.
    virtual ORVStatus Lock(uint32_t timeoutMs = kWaitForever);
    virtual ORVStatus Unlock();
    virtual bool HasMutex();
    // Does nothing: each lock keeps its own mutex.
    virtual ORVLock& operator=(const ORVLock& other);

private:
    std::recursive_timed_mutex* mMutex = nullptr;
    std::string mName;
};

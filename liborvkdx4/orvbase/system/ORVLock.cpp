/*
 * Owns a heap-allocated recursive timed mutex from construction to destruction; the name is stored
 * and copied along with the lock.
 */
#include "ORVLock.h"

#include <chrono>

ORVLock::ORVLock(const char* name)
    : mMutex(new std::recursive_timed_mutex)
{
    if (name != nullptr)
        mName = name;
}

ORVLock::ORVLock(const ORVLock& other)
    : mMutex(new std::recursive_timed_mutex)
    , mName(other.mName)
{}

ORVLock::~ORVLock()
{
    delete mMutex;
    mMutex = nullptr;
}

ORVStatus ORVLock::Lock(uint32_t timeoutMs)
{
    if (timeoutMs == kWaitForever) {
        mMutex->lock();
        return ORV_STATUS_SUCCESS;
    }
    // The deadline runs on the steady clock, so wall-clock changes neither shorten nor stretch the
    // wait. A timeout of 0 tries once without waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return mMutex->try_lock_until(deadline) ? ORV_STATUS_SUCCESS : ORV_STATUS_TIMEOUT;
}

ORVStatus ORVLock::Unlock()
{
    mMutex->unlock();
    return ORV_STATUS_SUCCESS;
}

bool ORVLock::HasMutex()
{
    // False only after the destructor has cleared the pointer.
    return mMutex != nullptr;
}

ORVLock& ORVLock::operator=(const ORVLock&)
{
    return *this;
}

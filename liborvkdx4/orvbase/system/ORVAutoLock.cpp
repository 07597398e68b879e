/*
 * Locks in the constructor with no time limit, ignoring the returned status, and unlocks in the
 * destructor.
 */
#include "ORVAutoLock.h"

#include "ORVLock.h"

ORVAutoLock::ORVAutoLock(ORVLock* lock)
    : mLock(lock)
{
    if (mLock != nullptr)
        mLock->Lock(ORVLock::kWaitForever);
}

ORVAutoLock::~ORVAutoLock()
{
    if (mLock != nullptr)
        mLock->Unlock();
}

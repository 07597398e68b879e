/*
 * Bounds a scope's requests with a watcher thread that sets the engine's stop at the deadline
 * unless the destructor ends the scope first.
 */
#include "LinkDeadline.h"

#include "CCmdEngine.h"

#include <chrono>

LinkDeadline::LinkDeadline(CCmdEngine& engine, const QDeadlineTimer& deadline)
    : mEngine(engine)
{
    // A forever deadline starts no thread, so the destructor has nothing to join or lift.
    if (deadline.isForever()) {
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline.remainingTime());
    mWatch = std::thread([this, until] {
        std::unique_lock lock(mMutex);
        // The wait returns false only when the time ran out before the scope ended.
        if (!mEnded.wait_until(lock, until, [this] { return mScopeEnded; })) {
            mEngine.SetStopRequested(true);
            mStopped = true;
        }
    });
}

LinkDeadline::~LinkDeadline()
{
    {
        std::lock_guard lock(mMutex);
        mScopeEnded = true;
    }
    mEnded.notify_all();
    if (mWatch.joinable()) {
        mWatch.join();
    }
    // Read after the join, so only a stop this watcher set is lifted.
    if (mStopped) {
        mEngine.SetStopRequested(false);
    }
}

#include "ReadBackOff.h"

#include <algorithm>

ReadBackOff::ReadBackOff()
{
    mClock.start();
}

bool ReadBackOff::Due(int key) const
{
    const auto it = mPauses.constFind(key);
    if (it == mPauses.constEnd()) {
        return true;
    }
    const int doublings = std::min(it->timeOuts - 1, 16);
    const qint64 pause = std::min(kFirstPauseMs << doublings, kLongestPauseMs);
    if (mClock.elapsed() - it->askedAtMs < pause) {
        return false;
    }
    // A time-out that alone holds more than the share is let through once a window.
    const qint64 held = RepeatsHeldWithinWindow();
    return held == 0 || held + it->lastCostMs < kBlockedMs;
}

void ReadBackOff::TimedOut(int key, qint64 costMs)
{
    const qint64 now = mClock.elapsed();
    const bool repeat = mPauses.contains(key);
    Pause& pause = mPauses[key];
    ++pause.timeOuts;
    pause.askedAtMs = now;
    pause.lastCostMs = costMs;
    if (repeat) {
        mHeld.removeIf([since = now - kWindowMs](const Held& h) { return h.atMs < since; });
        mHeld.append({now, costMs});
    }
}

void ReadBackOff::Answered(int key)
{
    mPauses.remove(key);
}

void ReadBackOff::Clear()
{
    mPauses.clear();
    mHeld.clear();
}

qint64 ReadBackOff::RepeatsHeldWithinWindow() const
{
    const qint64 since = mClock.elapsed() - kWindowMs;
    qint64 held = 0;
    for (const Held& h : mHeld) {
        if (h.atMs >= since) {
            held += h.costMs;
        }
    }
    return held;
}

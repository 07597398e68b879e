#include "ReadBackOff.h"

#include <algorithm>

ReadBackOff::ReadBackOff(Clock clock)
    : mClock(std::move(clock))
{}

qint64 ReadBackOff::PauseOf(const Pause& pause)
{
    const int doublings = std::clamp(pause.timeOuts - 1, 0, 16);
    return std::min(kFirstPauseMs << doublings, kLongestPauseMs);
}

bool ReadBackOff::PauseOver(int key) const
{
    const auto it = mPauses.constFind(key);
    return it != mPauses.constEnd() && mClock() - it->askedAtMs >= PauseOf(*it);
}

bool ReadBackOff::LostOneAnswer(int key, const Pause& pause) const
{
    return pause.timeOuts == 1 && mAnswered.contains(key);
}

bool ReadBackOff::Due(int key)
{
    const auto it = mPauses.find(key);
    if (it == mPauses.end()) {
        return true;
    }
    const qint64 now = mClock();
    if (now - it->askedAtMs < PauseOf(*it)) {
        return false;
    }
    it->wantedAtMs = now;
    if (LostOneAnswer(key, *it)) {
        return true;
    }
    if (now < mRepeatsFromMs || LongestWaiting(now) != key) {
        return false;
    }
    // A time-out that alone holds more than the share is let through once a window.
    const qint64 held = HeldWithinWindow(now);
    return held == 0 || held + it->lastCostMs < kBlockedMs;
}

int ReadBackOff::LongestWaiting(qint64 now) const
{
    int longest = -1;
    qint64 earliestEnd = 0;
    for (auto it = mPauses.constBegin(); it != mPauses.constEnd(); ++it) {
        const qint64 end = it->askedAtMs + PauseOf(*it);
        const bool waiting = end <= now && it->wantedAtMs >= 0 && now - it->wantedAtMs <= kStillWantedMs &&
                             !LostOneAnswer(it.key(), *it);
        // Ties go to the smaller key, so the order does not hang on the hash's.
        if (waiting && (longest < 0 || end < earliestEnd || (end == earliestEnd && it.key() < longest))) {
            longest = it.key();
            earliestEnd = end;
        }
    }
    return longest;
}

void ReadBackOff::TimedOut(int key, qint64 costMs)
{
    const qint64 now = mClock();
    Pause& pause = mPauses[key];
    ++pause.timeOuts;
    pause.askedAtMs = now;
    pause.lastCostMs = costMs;
    pause.wantedAtMs = -1;
    // Time-outs that no pause could have spared (a read's first, the repeat of a lost answer) are
    // held as any other's: the repeats get what they leave of the share.
    mHeld.removeIf([since = now - kWindowMs](const Held& h) { return h.atMs < since; });
    mHeld.append({now, costMs});
    // The share is spent evenly over the window, not at its start: after a time-out the thread is
    // free for ten times as long before a repeat.
    mRepeatsFromMs = std::max(mRepeatsFromMs, now + costMs * (kWindowMs / kBlockedMs));
}

void ReadBackOff::Answered(int key)
{
    mPauses.remove(key);
    mAnswered.insert(key);
}

void ReadBackOff::Clear()
{
    mPauses.clear();
    mAnswered.clear();
    mHeld.clear();
    mRepeatsFromMs = 0;
}

bool ReadBackOff::AnyValueLate() const
{
    for (auto it = mPauses.constBegin(); it != mPauses.constEnd(); ++it) {
        if (mAnswered.contains(it.key())) {
            return true;
        }
    }
    return false;
}

qint64 ReadBackOff::HeldWithinWindow(qint64 now) const
{
    const qint64 since = now - kWindowMs;
    qint64 held = 0;
    for (const Held& h : mHeld) {
        if (h.atMs >= since) {
            held += h.costMs;
        }
    }
    return held;
}

/*
 * Keeps a pause record per read key, which Due reads and TimedOut and Answered (through Ask)
 * update; the times of losses and answers within the last window give the loss rate that lets asks
 * through freely, while the held time-outs and mRepeatsFromMs meter the share. Clear resets all of
 * it for a new connection.
 */
#include "ReadBackOff.h"

#include <algorithm>
#include <cmath>
#include <utility>

ReadBackOff::ReadBackOff(Clock clock)
    : mClock(std::move(clock))
{}

qint64 ReadBackOff::PauseOf(const Pause& pause)
{
    // One time-out gives 500 ms, two 1000, six 16000; seven would give 32000 and is held to 30000.
    // The clamp bounds the shift however many time-outs pile up.
    const int doublings = std::clamp(pause.timeOuts - 1, 0, 16);
    return std::min(kFirstPauseMs << doublings, kLongestPauseMs);
}

bool ReadBackOff::PauseOver(int key) const
{
    const auto it = mPauses.constFind(key);
    return it != mPauses.constEnd() && mClock() - it->askedAtMs >= PauseOf(*it);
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
    // LongestWaiting counts only reads asked for within kStillWantedMs of this time.
    it->wantedAtMs = now;
    const double lossRate = LossRate(now);
    // Kept so that a time-out following this ask spends none of the share.
    it->freeAsk = MayBeLosses(key, *it, lossRate);
    if (it->freeAsk) {
        return true;
    }
    const bool withinShare = HeldWithinWindow(now) < kBlockedMs;
    if (it->timeOuts == 1) {
        return withinShare;
    }
    return withinShare && now >= mRepeatsFromMs && LongestWaiting(now, lossRate) == key;
}

bool ReadBackOff::MayBeLosses(int key, const Pause& pause, double lossRate) const
{
    if (pause.timeOuts == 1 && mAnswered.contains(key)) {
        return true;
    }
    // At a loss rate of 0.2, two time-outs in a row give 0.04 and four give 0.0016, both free;
    // five give 0.00032 and go to the share. A rate of 0 never frees a read.
    return std::pow(lossRate, pause.timeOuts) >= kChanceOfLossesInARow;
}

double ReadBackOff::LossRate(qint64 now)
{
    ForgetBefore(now - kWindowMs);
    if (mLosses.isEmpty()) {
        return 0.0;
    }
    return double(mLosses.size()) / double(mLosses.size() + mAnswers.size());
}

void ReadBackOff::ForgetBefore(qint64 since)
{
    for (QList<qint64>* times : {&mLosses, &mAnswers}) {
        // Times are appended in clock order, so the old ones are all at the front.
        while (!times->isEmpty() && times->first() < since) {
            times->removeFirst();
        }
    }
}

int ReadBackOff::LongestWaiting(qint64 now, double lossRate) const
{
    int longest = -1;
    qint64 earliestEnd = 0;
    for (auto it = mPauses.constBegin(); it != mPauses.constEnd(); ++it) {
        const qint64 end = it->askedAtMs + PauseOf(*it);
        const bool waiting = end <= now && it->wantedAtMs >= 0 && now - it->wantedAtMs <= kStillWantedMs &&
                             it->timeOuts > 1 && !MayBeLosses(it.key(), *it, lossRate);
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
    mLastTimeOutMs = now;
    Pause& pause = mPauses[key];
    ++pause.timeOuts;
    pause.askedAtMs = now;
    pause.lastCostMs = costMs;
    pause.wantedAtMs = -1;
    // Only reads the device has answered count toward the loss rate; a read never answered counts
    // toward neither list.
    if (mAnswered.contains(key)) {
        ForgetBefore(now - kWindowMs);
        mLosses.append(now);
    }
    // A read's first time-out, which no pause could have spared, and the losses let through freely
    // spend none of the share: it is for the repeats of reads that may never answer.
    if (pause.timeOuts == 1 || std::exchange(pause.freeAsk, false)) {
        return;
    }
    mHeld.removeIf([since = now - kWindowMs](const Held& h) { return h.atMs < since; });
    // Due compares the sum of these with kBlockedMs (6000 ms): four 1500 ms time-outs within the
    // minute fill the share, and only free asks get through until they age out.
    mHeld.append({now, costMs});
    // The share is spent evenly over the window, not at its start: after a repeat's time-out the
    // thread is free for ten times as long before the next repeat.
    mRepeatsFromMs = std::max(mRepeatsFromMs, now + costMs * (kWindowMs / kBlockedMs));
}

void ReadBackOff::Answered(int key)
{
    const qint64 now = mClock();
    mPauses.remove(key);
    mAnswered.insert(key);
    mAnsweredAt.insert(key, now);
    ForgetBefore(now - kWindowMs);
    mAnswers.append(now);
}

void ReadBackOff::Clear()
{
    mPauses.clear();
    mAnswered.clear();
    mHeld.clear();
    mRepeatsFromMs = 0;
    mLosses.clear();
    mAnswers.clear();
    mAnsweredAt.clear();
    mLastTimeOutMs = -1;
    // Kept-fresh keys go too, so the caller marks them again in the new connection.
    mKeptFresh.clear();
}

bool ReadBackOff::AnyValueLate() const
{
    for (auto it = mPauses.constBegin(); it != mPauses.constEnd(); ++it) {
        if (mAnswered.contains(it.key())) {
            return true;
        }
    }
    const qint64 now = mClock();
    for (const int key : mKeptFresh) {
        const auto at = mAnsweredAt.constFind(key);
        // Answered at 10000 with a time-out at 15000: late from 18001 on. With no time-out since
        // the answer it is never late by this rule.
        if (at != mAnsweredAt.constEnd() && now - *at > kLateAfterMs && mLastTimeOutMs > *at) {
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
        // mHeld is pruned only in TimedOut, so older entries may still be in it.
        if (h.atMs >= since) {
            held += h.costMs;
        }
    }
    return held;
}

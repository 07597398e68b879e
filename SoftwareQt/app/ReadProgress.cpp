/*
 * Holds the refresh as a mask of reads and a cursor over their numbers, the poll as a step cursor
 * with a changed flag and an ordered list of owed steps, and the phase as a count of rounds lost
 * right behind the resync; the caller moves each along tick by tick.
 */
#include "ReadProgress.h"

#include <QtGlobal>

#include <utility>

ReadProgress::ReadProgress(int panelReads)
    : mPanelReads(qBound(0, panelReads, 31))
    , mRefreshReads(AllPanelReads())
{}

void ReadProgress::StartRefresh()
{
    mRefreshStep = 0;
    mRefreshReads = AllPanelReads();
    mRefreshRetry = false;
    mRetryAnswered = false;
    mRefreshPending = true;
}

void ReadProgress::StartRetry(unsigned int reads)
{
    mRefreshStep = 0;
    mRefreshReads = reads & AllPanelReads();
    mRefreshRetry = true;
    mRetryAnswered = false;
    mRefreshPending = true;
}

int ReadProgress::NextPanelRead(const std::function<bool(int read)>& needed)
{
    if (!mRefreshPending) {
        return kNoRead;
    }
    for (; mRefreshStep < mPanelReads; ++mRefreshStep) {
        // A read not needed is passed over for good; the one returned holds the cursor until
        // PassPanelRead.
        if ((mRefreshReads & (1U << mRefreshStep)) != 0 && needed(mRefreshStep)) {
            return mRefreshStep;
        }
    }
    return kNoRead;
}

void ReadProgress::PassPanelRead(bool answered)
{
    if (mRefreshStep < mPanelReads) {
        ++mRefreshStep;
    }
    mRetryAnswered = mRetryAnswered || answered;
}

bool ReadProgress::FinishRefresh()
{
    // A second call finds nothing pending and returns false.
    const bool wasPending = std::exchange(mRefreshPending, false);
    return wasPending && (!mRefreshRetry || mRetryAnswered);
}

void ReadProgress::PassPollStep(bool changed)
{
    ++mPollStep;
    mPollChanged = mPollChanged || changed;
}

bool ReadProgress::EndPollPass()
{
    mPollStep = 0;
    return std::exchange(mPollChanged, false);
}

void ReadProgress::DropPollPass()
{
    mPollStep = 0;
    mPollChanged = false;
    mOwedPollSteps.clear();
    mLostBehindResync = 0;
    mPhaseShifted = false;
}

void ReadProgress::OwePollStep(int step)
{
    // A step lost again keeps its first place in the order.
    if (!mOwedPollSteps.contains(step)) {
        mOwedPollSteps.append(step);
    }
}

void ReadProgress::PayPollStep(int step, bool changed)
{
    mOwedPollSteps.removeOne(step);
    mPollChanged = mPollChanged || changed;
}

void ReadProgress::NoteRoundBehindResync(bool resyncAnswered, bool shifted, bool shiftLost, bool firstLost)
{
    if (!resyncAnswered || (shiftLost && firstLost)) {
        mLostBehindResync = 0;
        mPhaseShifted = false;
        return;
    }
    if (shiftLost) {
        return;
    }
    // The request went out right after an answered heartbeat: the resync's, or the shift's own.
    mLostBehindResync = firstLost ? (shifted ? 1 : mLostBehindResync + 1) : 0;
    // Two unshifted rounds losing their first request give 1, then 2 and the shift; a shifted
    // round whose heartbeat was answered then gives 1 or 0, and the shift ends.
    mPhaseShifted = !shifted && mLostBehindResync >= 2;
}

void ReadProgress::DropReads()
{
    DropPollPass();
    mRefreshPending = false;
}

void ReadProgress::ForgetConnection()
{
    mGiven.clear();
    mNameAwaited = false;
}

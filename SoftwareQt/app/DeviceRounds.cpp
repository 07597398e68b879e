#include "DeviceRounds.h"

#include "CCmdEngine.h"

#include <utility>

void DeviceRounds::Begin(CCmdEngine& engine)
{
    if (mDepth++ == 0) {
        mClock.start();
        mExcused = false;
        mAnsweredAtBegin = engine.AnsweredRequests();
        engine.EndRequestsAtFirstTimeout(true);
    }
}

DeviceRounds::Outcome DeviceRounds::End(CCmdEngine& engine)
{
    if (mDepth == 0 || --mDepth > 0) {
        return Outcome::Nested;
    }
    mClock.invalidate();
    engine.EndRequestsAtFirstTimeout(false);
    const bool answered = engine.AnsweredRequests() != mAnsweredAtBegin;
    if (!engine.RequestsEndedByTimeout()) {
        mTimedOutRounds = 0;
        const bool lostBefore = answered && mSilentRoundUnexplained;
        mSilentRoundUnexplained = mSilentRoundUnexplained && !answered;
        return lostBefore ? Outcome::AnsweredAfterLoss : Outcome::Answered;
    }
    // A device that answered anything in the round is there: what it lost is asked again.
    if (answered) {
        mTimedOutRounds = 0;
        mSilentRoundUnexplained = false;
        engine.ReopenAfterTimeout();
        return Outcome::LosingAnswers;
    }
    mSilentRoundUnexplained = true;
    if (std::exchange(mExcused, false)) {
        engine.ReopenAfterTimeout();
        return Outcome::TimedOut;
    }
    if (++mTimedOutRounds < kTimedOutRoundsToGiveUp) {
        engine.ReopenAfterTimeout();
        return Outcome::TimedOut;
    }
    mGivenUp = true;
    return Outcome::GivenUp;
}

bool DeviceRounds::MayRead(const CCmdEngine& engine) const
{
    return !BudgetSpent() && !engine.RequestsEndedByTimeout();
}

void DeviceRounds::NeverAnsweredReadTimedOut(int key, const CCmdEngine& engine)
{
    if (mDepth == 0) {
        return;
    }
    const quint64 since = mAnsweredAtTimeOut.value(key, mAnsweredAtForget);
    mExcused = mExcused || engine.AnsweredRequests() > since;
    mAnsweredAtTimeOut.insert(key, engine.AnsweredRequests());
}

void DeviceRounds::Forget(CCmdEngine* engine)
{
    mGivenUp = false;
    mExcused = false;
    mAnsweredAtTimeOut.clear();
    mAnsweredAtForget = engine ? engine->AnsweredRequests() : 0;
    mTimedOutRounds = 0;
    mSilentRoundUnexplained = false;
    if (engine) {
        engine->ReopenAfterTimeout();
    }
}

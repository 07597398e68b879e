#include "DeviceRounds.h"

#include "CCmdEngine.h"

void DeviceRounds::Begin(CCmdEngine& engine)
{
    if (mDepth++ == 0) {
        mClock.start();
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

void DeviceRounds::Forget(CCmdEngine* engine)
{
    mGivenUp = false;
    mTimedOutRounds = 0;
    mSilentRoundUnexplained = false;
    if (engine) {
        engine->ReopenAfterTimeout();
    }
}

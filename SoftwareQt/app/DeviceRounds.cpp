#include "DeviceRounds.h"

#include "CCmdEngine.h"

void DeviceRounds::Begin(CCmdEngine& engine)
{
    if (mDepth++ == 0) {
        mClock.start();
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
    if (!engine.RequestsEndedByTimeout()) {
        mTimedOutRounds = 0;
        return Outcome::Answered;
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

void DeviceRounds::Forget(CCmdEngine* engine)
{
    mGivenUp = false;
    mTimedOutRounds = 0;
    if (engine) {
        engine->ReopenAfterTimeout();
    }
}

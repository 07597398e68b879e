/*
 * Measures each outermost round of requests as the difference in the engine's running counters
 * (answered requests, link answers and lost requests) between Begin and End, and feeds that
 * difference to GiveUpRule. Begin and End nest by depth, and only the outermost pair arms and
 * disarms the engine's end at the first time-out. After a time-out, End reopens the engine unless
 * the device has just been given up on. In that case the link stays ended until Forget.
 */
#include "DeviceRounds.h"

#include "CCmdEngine.h"

#include <utility>

bool GiveUpRule::Note(const Round& round)
{
    // Any answered request clears both counts, so each count only measures a run with no answered
    // request in it.
    if (round.requestAnswered) {
        Reset();
        return false;
    }
    // An answered heartbeat or trial breaks a run of silent rounds but not a run of lost requests.
    if (round.linkAnswered) {
        mSilentRounds = 0;
    }
    // Rounds without a time-out, and excused rounds, leave both counts unchanged.
    if (!round.timedOut || round.excused) {
        return false;
    }
    mLostRequests += round.requestsLost;
    if (!round.linkAnswered) {
        ++mSilentRounds;
    }
    // Example: nine timed-out rounds in a row with no answer of any kind give 9 silent rounds.
    // Three timed-out rounds that each lose three requests, with only heartbeats answered, give 9
    // lost requests.
    return mSilentRounds >= kTimedOutRoundsToGiveUp || mLostRequests >= kLostRequestsToGiveUp;
}

void GiveUpRule::Reset()
{
    mSilentRounds = 0;
    mLostRequests = 0;
}

void DeviceRounds::Begin(CCmdEngine& engine)
{
    // Only the outermost Begin takes the snapshot; a nested Begin only deepens the count.
    if (mDepth++ == 0) {
        mClock.start();
        mExcused = false;
        mAnsweredAtBegin = engine.AnsweredRequests();
        mLinkAnswersAtBegin = engine.LinkAnswers();
        mLostAtBegin = engine.LostRequests();
        engine.EndRequestsAtFirstTimeout(true);
    }
}

DeviceRounds::Outcome DeviceRounds::End(CCmdEngine& engine)
{
    // An End without a matching Begin, at depth zero, is ignored.
    if (mDepth == 0 || --mDepth > 0) {
        return Outcome::Nested;
    }
    mClock.invalidate();
    engine.EndRequestsAtFirstTimeout(false);
    GiveUpRule::Round round;
    round.requestAnswered = engine.AnsweredRequests() != mAnsweredAtBegin;
    round.linkAnswered = engine.LinkAnswers() != mLinkAnswersAtBegin;
    round.timedOut = engine.RequestsEndedByTimeout();
    // The difference is taken in quint64 before the cast, so a round's loss counts from zero.
    round.requestsLost = int(engine.LostRequests() - mLostAtBegin);
    round.excused = std::exchange(mExcused, false);
    const bool giveUp = mRule.Note(round);
    if (!round.timedOut) {
        // AnsweredAfterLoss is reported once, because the same answered round clears the flag.
        const bool lostBefore = round.requestAnswered && mSilentRoundUnexplained;
        mSilentRoundUnexplained = mSilentRoundUnexplained && !round.requestAnswered;
        return lostBefore ? Outcome::AnsweredAfterLoss : Outcome::Answered;
    }
    // A device that answered anything in the round is there: what it lost is asked again.
    if (round.requestAnswered) {
        mSilentRoundUnexplained = false;
        engine.ReopenAfterTimeout();
        return Outcome::LosingAnswers;
    }
    mSilentRoundUnexplained = true;
    if (!round.linkAnswered) {
        // Only a round with no answer of any kind starts the quiet time that MayRead honours.
        mSinceSilentRound.start();
    }
    if (!giveUp) {
        engine.ReopenAfterTimeout();
        return Outcome::TimedOut;
    }
    mGivenUp = true;
    return Outcome::GivenUp;
}

bool DeviceRounds::MayRead(const CCmdEngine& engine) const
{
    // Example: a silent round 100 ms ago blocks reads for another 50 ms.
    const bool quiet = mSinceSilentRound.isValid() && mSinceSilentRound.elapsed() < kQuietAfterSilentRoundMs;
    return !quiet && !BudgetSpent() && !engine.RequestsEndedByTimeout();
}

void DeviceRounds::NeverAnsweredReadTimedOut(int key, const CCmdEngine& engine)
{
    if (mDepth == 0) {
        return;
    }
    // A key's first time-out compares against the count taken at Forget. Example: 10 answered at
    // Forget and 12 now excuses this round. Since 12 is then stored, the key's next time-out is
    // excused only if more answers come first.
    const quint64 since = mAnsweredAtTimeOut.value(key, mAnsweredAtForget);
    mExcused = mExcused || engine.AnsweredRequests() > since;
    mAnsweredAtTimeOut.insert(key, engine.AnsweredRequests());
}

void DeviceRounds::Forget(CCmdEngine* engine)
{
    mGivenUp = false;
    mExcused = false;
    mAnsweredAtTimeOut.clear();
    // Without an engine the baseline is zero, and no reopen is asked for.
    mAnsweredAtForget = engine ? engine->AnsweredRequests() : 0;
    mRule.Reset();
    mSilentRoundUnexplained = false;
    mSinceSilentRound.invalidate();
    if (engine) {
        engine->ReopenAfterTimeout();
    }
}

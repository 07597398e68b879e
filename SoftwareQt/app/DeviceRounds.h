// The user-interface thread's turns on the device link. A turn (a status tick, a panel refresh or
// a handler, with everything nested in it) is one round of requests:
// - it ends at its first timed-out request: every later request of the round fails at once without
//   reaching the device, so a silent device costs the thread one time-out per round;
// - it has a time budget: reads ask MayRead() between requests and leave the rest to the next
//   tick, so a slow device holds the thread for about kBudgetMs and one exchange at most;
// - after kTimedOutRoundsToGiveUp rounds in a row in which not one of its requests was answered
//   (a value or a refusal) the device is given up on: its link stays closed until Forget() (a scan
//   or the choice of a device). The link's own heartbeats and trial requests prove the link, not a
//   device that serves requests: a device that answers only those is given up as a silent one is.
//   A round that ended at a time-out after answers is a device losing answers, and it is polled on.
//   The count waits for the link's trial request: the round that lost the answer, the rounds whose
//   heartbeat resyncs failed, and the round of the trial. A device that answers the trial and the
//   request after it answered in that round and is polled on; a silent device receives the lost
//   request, one heartbeat and the trial, and costs the thread three time-outs.
// - A round that timed out on a read the device has not answered in this connection counts toward
//   the give-up only when the device answered no request since that read last timed out (for its
//   first time-out: since the connection began). A device that answers its other requests is not
//   given up for the reads it never answers, however many follow each other in the poll; one that
//   answers none is given up as a silent one, each such read excusing at most one round.
// Used on the user-interface thread only.
#pragma once

#include "CLinkResync.h"

#include <QElapsedTimer>
#include <QHash>

class CCmdEngine;

class DeviceRounds
{
public:
    static constexpr int kBudgetMs = 250;
    static constexpr int kTimedOutRoundsToGiveUp = 3;
    // The round that lost the answer (its first request, or the round would have had an answer),
    // the failed heartbeat resyncs, then the trial.
    static_assert(kTimedOutRoundsToGiveUp == 1 + CLinkResync::kFailedResyncsBeforeTrial + 1,
                  "a device is given up on only once the link's trial went unanswered");

    enum class Outcome
    {
        Nested,        // an inner round ended; the outer one goes on
        Answered,      // the device answered every request that was made
        TimedOut,      // a request timed out before any answer; the next round may ask again
        LosingAnswers, // a request timed out after others were answered; the next round asks again
        GivenUp,       // this round made the device given up on
        // Every request was answered, after rounds that timed out without an answer: those lost
        // their answers (on a device slower than the budget a round is one exchange).
        AnsweredAfterLoss,
    };

    // The outermost Begin starts the budget's clock and arms the engine's end at a time-out.
    void Begin(CCmdEngine& engine);
    Outcome End(CCmdEngine& engine);

    bool InRound() const { return mDepth > 0; }
    bool BudgetSpent() const { return mDepth > 0 && mClock.isValid() && mClock.elapsed() >= kBudgetMs; }
    // Between two reads: the budget is not spent and the round's requests did not end at a time-out.
    bool MayRead(const CCmdEngine& engine) const;
    bool GivenUp() const { return mGivenUp; }
    // The round's request that timed out was the read of this key (the read back-off's), which the
    // device has not answered in this connection.
    void NeverAnsweredReadTimedOut(int key, const CCmdEngine& engine);
    // The device is asked again from the next round on; a new connection starts from here.
    void Forget(CCmdEngine* engine);

private:
    int mDepth = 0;
    int mTimedOutRounds = 0;
    bool mGivenUp = false;
    // A round timed out without an answer, and no round has had an answer since.
    bool mSilentRoundUnexplained = false;
    quint64 mAnsweredAtBegin = 0;
    QElapsedTimer mClock;
    // The round timed out on a never-answered read after the device answered other requests.
    bool mExcused = false;
    // The answered-requests count when the connection began, and when each never-answered read
    // last timed out.
    quint64 mAnsweredAtForget = 0;
    QHash<int, quint64> mAnsweredAtTimeOut;
};

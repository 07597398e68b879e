// The user-interface thread's turns on the device link. A turn (a status tick, a panel refresh or
// a handler, with everything nested in it) is one round of requests:
// - it ends at its first request whose tries ended at a time-out: every later request of the round
//   fails at once without reaching the device. A poll read has one try: the poll's rounds end at
//   their first lost answer, and the read that lost it is asked first in a later round
//   (MainWindow::GetParameterValuesTolvi). A write of the program's own, or an action's read
//   (CCmdEngine::LostReadsAskedAgain), is tried again first, within the engine's bounds: on a
//   silent device such a request costs the round the time-outs of its tries (see CCmdEngine), a
//   poll read one;
// - it has a time budget: reads ask MayRead() between requests and leave the rest to the next
//   tick, so a slow device holds the thread for about kBudgetMs and one exchange at most;
// - after a round that timed out with no answer of any kind, MayRead() says no for
//   kQuietAfterSilentRoundMs: a round that follows at once (a refresh after an action that found
//   the device silent) leaves its reads to a later tick rather than spend another time-out before
//   the thread has handled its input;
// - the device is given up on only when it stops answering (GiveUpRule): its link then stays
//   closed until Forget() (a scan or the choice of a device). A round that ended at a time-out after
//   answers is a device losing answers, and it is polled on.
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

// When a device counts as no longer answering, from what each round of requests saw. A lost answer
// costs the user-interface thread one time-out (about 2 s, the hunt for an answer's header), so a
// device losing one answer in five is asked at most about 2.5 requests a second: some 90,000 in 10
// hours, each lost at random with a chance of 0.2. The device is given up on after
// - kTimedOutRoundsToGiveUp rounds in a row that ended at a time-out with no answer of any kind (a
//   request's, a heartbeat's or a trial's): a device that says nothing. Such a round is one time-out
//   and the interval after it, so a silent device is given up about 20 s after its last answer;
// - kLostRequestsToGiveUp requests in a row sent and not answered, with no request answered between
//   them, however many heartbeats and trials were: a device that answers only the link's own
//   requests, given up about 20 s after its last answer to a request too.
// A device losing one answer in five at random meets either only when 9 answers in a row are lost:
// about 90,000 x 0.2^9 = 0.05 times in 10 hours, once in some 200 hours of polling; one in ten
// (about 160,000 requests in 10 hours, 0.1^9 each) once in some 50,000 hours; a device losing every
// n-th answer (n > 1) never. A round that asked for
// nothing counts toward neither; an excused round (a read the device never answers, timed out after
// it answered others) neither.
class GiveUpRule
{
public:
    static constexpr int kTimedOutRoundsToGiveUp = 9;
    static constexpr int kLostRequestsToGiveUp = 9;

    // What one round saw of the device.
    struct Round
    {
        bool requestAnswered = false; // a request of the round was answered (a value or a refusal)
        bool linkAnswered = false;    // a heartbeat or trial of the round was answered
        bool timedOut = false;        // the round ended at a time-out
        int requestsLost = 0;         // requests sent in the round whose answer did not come
        bool excused = false;         // the time-out was a never-answered read's, after answers
    };

    // True when the device is to be given up on after this round.
    bool Note(const Round& round);
    void Reset();

    int SilentRounds() const { return mSilentRounds; }
    int LostRequests() const { return mLostRequests; }

private:
    int mSilentRounds = 0;
    int mLostRequests = 0;
};

class DeviceRounds
{
public:
    static constexpr int kBudgetMs = 250;
    static constexpr int kQuietAfterSilentRoundMs = 150;
    static constexpr int kTimedOutRoundsToGiveUp = GiveUpRule::kTimedOutRoundsToGiveUp;
    // A silent device gets the link's trial request before it is given up on.
    static_assert(kTimedOutRoundsToGiveUp > 1 + CLinkResync::kFailedResyncsBeforeTrial + 1,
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
    GiveUpRule mRule;
    bool mGivenUp = false;
    // A round timed out without an answer, and no round has had an answer since.
    bool mSilentRoundUnexplained = false;
    quint64 mAnsweredAtBegin = 0;
    quint64 mLinkAnswersAtBegin = 0;
    quint64 mLostAtBegin = 0;
    QElapsedTimer mClock;
    // Since the last round that timed out with no answer.
    QElapsedTimer mSinceSilentRound;
    // The round timed out on a never-answered read after the device answered other requests.
    bool mExcused = false;
    // The answered-requests count when the connection began, and when each never-answered read
    // last timed out.
    quint64 mAnsweredAtForget = 0;
    QHash<int, quint64> mAnsweredAtTimeOut;
};

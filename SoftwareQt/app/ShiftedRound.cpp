/*
 * Wraps one status round as a scoped object. The constructor records whether the link is out of
 * step, whether the phase is shifted, and the engine's answer, loss and reply counters. The
 * destructor clears the shift, compares those counters, and tells ReadProgress what the round met.
 */
#include "ShiftedRound.h"

#include "CCmdEngine.h"
#include "ReadProgress.h"

ShiftedRound::ShiftedRound(CCmdEngine& engine, ReadProgress& reads)
    : mEngine(engine)
    , mReads(reads)
    , mBehindResync(!engine.LinkInStep())
    , mShifted(mBehindResync && reads.PhaseShifted())
    , mLinkAnswers(engine.LinkAnswers())
    , mLost(engine.LostRequests())
    , mAnswered(engine.AnsweredRequests())
{
    // The extra heartbeat is asked for this round only; the destructor always sets it back to
    // false.
    mEngine.ShiftNextResync(mShifted);
}

ShiftedRound::~ShiftedRound()
{
    mEngine.ShiftNextResync(false);
    const bool resyncAnswered = mEngine.LinkAnswers() != mLinkAnswers;
    const bool firstAnswered = mEngine.AnsweredRequests() != mAnswered;
    // A loss is charged to the first request only when nothing was answered, so a round that lost
    // one reply and then got another notes no loss.
    const bool firstLost = !firstAnswered && mEngine.LostRequests() != mLost;
    // A round that sent nothing (no reads due, or a silent device's resync) tells nothing of the phase.
    if (!mBehindResync || (!resyncAnswered && !firstAnswered && !firstLost)) {
        return;
    }
    const CLinkResync::Shift met = mShifted ? mEngine.LastResyncShift() : CLinkResync::Shift::None;
    mReads.NoteRoundBehindResync(resyncAnswered, met != CLinkResync::Shift::None,
                                 met == CLinkResync::Shift::Lost, firstLost);
}

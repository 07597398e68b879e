// A status round that begins behind the link's resync (the last round ended at a lost answer):
// while the poll's phase is shifted (ReadProgress::PhaseShifted) the resync is asked for one
// heartbeat more, so the round's first request goes out one exchange later; at the end of the
// round what its first request met is noted for the next. On a device that loses every second
// answer the resync's heartbeat takes the answered exchange and the round's first request the lost
// one, round after round, unless the phase is shifted. The shift's heartbeat, lost, can only be
// answered late by a 2U2!, which a request's reader tells from its own answer by its type.
// Made for the outermost status round, on the user-interface thread.
#pragma once

#include <QtGlobal>

class CCmdEngine;
class ReadProgress;

class ShiftedRound
{
public:
    ShiftedRound(CCmdEngine& engine, ReadProgress& reads);
    ~ShiftedRound();
    ShiftedRound(const ShiftedRound&) = delete;
    ShiftedRound& operator=(const ShiftedRound&) = delete;

private:
    CCmdEngine& mEngine;
    ReadProgress& mReads;
    bool mBehindResync;
    bool mShifted;
    quint64 mLinkAnswers;
    quint64 mLost;
    quint64 mAnswered;
};

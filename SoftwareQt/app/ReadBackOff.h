// The reads of the user-interface thread's rounds that time out over and over. A device whose
// firmware never answers one parameter would otherwise cost the thread a whole time-out in every
// pass of the poll. A read that timed out is asked again after a pause that doubles with each
// time-out in a row (kFirstPauseMs up to kLongestPauseMs), and is back in every pass once it is
// answered.
// - A read that was answered in this connection and lost one answer is asked again once its first
//   pause is over, whatever else waits: an answer lost now and then costs its value about half a
//   second.
// - Any other read asked again after a time-out is a repeat. Repeats are let through only while
//   the time-outs of the last kWindowMs (a minute; every time-out, a read's first included) held the
//   thread less than kBlockedMs (a tenth of it), or none did, so reads that never answer hold the
//   event loop about a tenth of any minute at most. The share is spent evenly: after any time-out
//   the next repeat waits ten times the time it held the thread.
//   Reads whose pause is over share that allowance in turn: the one that has waited longest since
//   its pause ended goes first, so with a few such reads each is asked within about
//   kLongestPauseMs.
// - A read is named by a key of its caller's choosing, unique across callers. Its turn is kept
//   only while its caller keeps asking for it (within kStillWantedMs).
// The clock is the caller's (milliseconds, never going back), so a test can drive it. Used on the
// user-interface thread only.
#pragma once

#include "CCommProtocol.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <utility>

class ReadBackOff
{
public:
    using Clock = std::function<qint64()>;

    static constexpr qint64 kFirstPauseMs = 500;
    static constexpr qint64 kLongestPauseMs = 30000;
    static constexpr qint64 kWindowMs = 60000;
    static constexpr qint64 kBlockedMs = kWindowMs / 10;
    static constexpr qint64 kStillWantedMs = kLongestPauseMs;

    explicit ReadBackOff(Clock clock);

    // Whether the read may be asked now: it is not pausing; or its pause is over and it lost one
    // answer after answering; or its pause is over, no read has waited longer for its turn, and a
    // repeat of its time-out would keep the time held within the window's share. Notes that the
    // caller wants the read.
    bool Due(int key);
    // The read timed out after holding the thread costMs.
    void TimedOut(int key, qint64 costMs);
    // The read was answered (or refused): it is asked in every pass again.
    void Answered(int key);
    // A new connection: no read is pausing or known to answer.
    void Clear();

    // The read timed out and has not been answered since.
    bool Pausing(int key) const { return mPauses.contains(key); }
    // The read is pausing and its pause is over.
    bool PauseOver(int key) const;
    // The read was answered in this connection.
    bool AnsweredBefore(int key) const { return mAnswered.contains(key); }
    bool AnyAnswered() const { return !mAnswered.isEmpty(); }
    // Some read answered in this connection is pausing: the value it gave is late.
    bool AnyValueLate() const;

    // Makes the read (a callable returning eResult_t) and notes how it went: a time-out with the
    // time it held the thread, any other result but a vanished device as an answer.
    template <typename Read> eResult_t Ask(int key, Read&& read)
    {
        const qint64 start = mClock();
        const eResult_t result = std::forward<Read>(read)();
        if (result == eResultTimeout) {
            TimedOut(key, mClock() - start);
        } else if (result != eResultDisconnected) {
            Answered(key);
        }
        return result;
    }

private:
    struct Pause
    {
        int timeOuts = 0;
        qint64 askedAtMs = 0;
        qint64 lastCostMs = 0;
        qint64 wantedAtMs = -1;
    };
    struct Held
    {
        qint64 atMs = 0;
        qint64 costMs = 0;
    };
    static qint64 PauseOf(const Pause& pause);
    bool LostOneAnswer(int key, const Pause& pause) const;
    // Of the reads whose pause is over and that their callers still ask for, the one whose pause
    // ended first.
    int LongestWaiting(qint64 now) const;
    qint64 HeldWithinWindow(qint64 now) const;

    Clock mClock;
    QHash<int, Pause> mPauses;
    QSet<int> mAnswered;
    // The time-outs of the window.
    QList<Held> mHeld;
    // No repeat before this.
    qint64 mRepeatsFromMs = 0;
};

// The reads of the user-interface thread's rounds that time out over and over. A device whose
// firmware never answers one parameter would otherwise cost the thread a whole time-out in every
// pass of the poll. A read that timed out is asked again after a pause that doubles with each
// time-out in a row (kFirstPauseMs up to kLongestPauseMs), and is back in every pass once it is
// answered: an answer lost now and then costs its value half a second. A time-out of a read asked
// again is a repeat; over all reads, repeats are let through only while those of the last
// kWindowMs held the thread less than kBlockedMs (a tenth of the window), or none did, so the event
// loop is held by reads that never answer about a tenth of any minute at most, and a read that
// answers again is asked within about kWindowMs. A read is named by a key of its caller's choosing,
// unique across callers. Used on the user-interface thread only.
#pragma once

#include "CCommProtocol.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>

class ReadBackOff
{
public:
    static constexpr qint64 kFirstPauseMs = 500;
    static constexpr qint64 kLongestPauseMs = 30000;
    static constexpr qint64 kWindowMs = 30000;
    static constexpr qint64 kBlockedMs = kWindowMs / 10;

    ReadBackOff();

    // Whether the read may be asked now: it is not pausing, or its pause is over and a repeat of
    // its time-out would keep the time held within the window's share.
    bool Due(int key) const;
    // The read timed out after holding the thread costMs.
    void TimedOut(int key, qint64 costMs);
    // The read was answered (or refused): it is asked in every pass again.
    void Answered(int key);
    // A new connection: no read is pausing.
    void Clear();

    // Makes the read (a callable returning eResult_t) and notes how it went: a time-out with the
    // time it held the thread, any other result but a vanished device as an answer.
    template <typename Read> eResult_t Ask(int key, Read&& read)
    {
        QElapsedTimer held;
        held.start();
        const eResult_t result = read();
        if (result == eResultTimeout) {
            TimedOut(key, held.elapsed());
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
    };
    struct Held
    {
        qint64 atMs = 0;
        qint64 costMs = 0;
    };
    qint64 RepeatsHeldWithinWindow() const;

    QElapsedTimer mClock;
    QHash<int, Pause> mPauses;
    // The repeats' time-outs.
    QList<Held> mHeld;
};

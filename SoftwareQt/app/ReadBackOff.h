// The reads of the user-interface thread's rounds that time out over and over. A device whose
// firmware never answers one parameter would otherwise cost the thread a whole time-out in every
// pass of the poll. A read that timed out is asked again after a pause that doubles with each
// time-out in a row (kFirstPauseMs up to kLongestPauseMs), and is back in every pass once it is
// answered. Over all reads in their pause, the time their time-outs held the thread within the
// last kWindowMs stays below kBlockedMs: a read whose ask could reach it waits, so the event loop is
// held by reads that do not answer at most a tenth of any minute. A read is named by a key of its caller's
// choosing, unique across callers. Used on the user-interface thread only.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>

class ReadBackOff
{
public:
    static constexpr qint64 kFirstPauseMs = 500;
    static constexpr qint64 kLongestPauseMs = 30000;
    static constexpr qint64 kWindowMs = 60000;
    static constexpr qint64 kBlockedMs = 6000;

    ReadBackOff();

    // Whether the read may be asked now: it is not pausing, or its pause is over and its time-out
    // would keep the time held within the window's share.
    bool Due(int key) const;
    // The read timed out after holding the thread costMs.
    void TimedOut(int key, qint64 costMs);
    // The read was answered (or refused): it is asked in every pass again.
    void Answered(int key);
    // A new connection: no read is pausing.
    void Clear();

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
    qint64 HeldWithinWindow() const;

    QElapsedTimer mClock;
    QHash<int, Pause> mPauses;
    QList<Held> mHeld;
};

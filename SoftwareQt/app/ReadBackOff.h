// The reads of the user-interface thread's rounds that time out over and over. A device whose
// firmware never answers one parameter would otherwise cost the thread a whole time-out in every
// pass of the poll. A read that timed out is asked again after a pause that doubles with each
// time-out in a row (kFirstPauseMs up to kLongestPauseMs), and is back in every pass once it is
// answered. Once its pause is over it is asked:
// - freely, when its time-outs in a row may all be lost answers: a read the device answered in this
//   connection that lost one answer, or any read while the device loses the answers of reads it
//   answers so often (over the last kWindowMs) that its time-outs in a row have at least
//   kChanceOfLossesInARow of all being losses. An answer lost now and then costs its value about
//   half a second, and a device that loses one answer in five still gives every value within
//   seconds;
// - otherwise from the share, as a read that may never answer: the time-outs of such asks within
//   the last kWindowMs (a minute) hold the thread at most about kBlockedMs (a tenth of it). A read's
//   second ask is let through as soon as the share allows; later ones are repeats, spent evenly
//   (after a repeat's time-out the next one waits ten times the time it held the thread) and in
//   turn: the read that has waited longest since its pause ended goes first.
// Each read's first ask, and the free ones, are outside the share: no pause could have spared them.
// A value is late while its read, answered before in this connection, is pausing; and a value the
// caller keeps fresh (KeepFresh: the poll's, asked in every pass) is late once its read has gone
// unanswered for longer than kLateAfterMs while reads time out: a device losing answers may leave a
// read unasked for many seconds without its read ever pausing, since the poll's passes slow down
// with every time-out. A device merely slow to answer loses nothing, and its values are not late.
// A read is named by a key of its caller's choosing, unique across callers. Its turn is kept only
// while its caller keeps asking for it (within kStillWantedMs). The clock is the caller's
// (milliseconds, never going back), so a test can drive it. Used on the user-interface thread
// only.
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
    static constexpr double kChanceOfLossesInARow = 0.001;
    static constexpr qint64 kLateAfterMs = 8000;

    explicit ReadBackOff(Clock clock);

    // Whether the read may be asked now: it is not pausing, or its pause is over and it is asked
    // freely or from the share (above). Notes that the caller wants the read.
    bool Due(int key);
    // The read timed out after holding the thread costMs.
    void TimedOut(int key, qint64 costMs);
    // The read was answered (or refused): it is asked in every pass again.
    void Answered(int key);
    // A new connection: no read is pausing or known to answer.
    void Clear();
    // The caller asks for the read in every pass, for as long as the connection lasts.
    void KeepFresh(int key) { mKeptFresh.insert(key); }

    // The read is pausing and its pause is over.
    bool PauseOver(int key) const;
    // The read was answered in this connection.
    bool AnsweredBefore(int key) const { return mAnswered.contains(key); }
    bool AnyAnswered() const { return !mAnswered.isEmpty(); }
    // Some read answered in this connection is pausing, or one kept fresh has not been answered
    // within kLateAfterMs while reads timed out: the value it gave is late.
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
        // The ask let through is a lost answer's, outside the share.
        bool freeAsk = false;
    };
    struct Held
    {
        qint64 atMs = 0;
        qint64 costMs = 0;
    };
    static qint64 PauseOf(const Pause& pause);
    // Of the reads waiting for a repeat whose pause is over and that their callers still ask for,
    // the one whose pause ended first.
    int LongestWaiting(qint64 now, double lossRate) const;
    qint64 HeldWithinWindow(qint64 now) const;
    // Whether the read's time-outs in a row may all be lost answers, at the device's loss rate.
    bool MayBeLosses(int key, const Pause& pause, double lossRate) const;
    // Of the answers of reads the device answers, the share lost within the window.
    double LossRate(qint64 now);
    void ForgetBefore(qint64 since);

    Clock mClock;
    QHash<int, Pause> mPauses;
    QSet<int> mAnswered;
    // The time-outs of the window.
    QList<Held> mHeld;
    // No repeat before this.
    qint64 mRepeatsFromMs = 0;
    // Within the window: when reads the device answers lost an answer, and when reads were
    // answered.
    QList<qint64> mLosses;
    QList<qint64> mAnswers;
    // When each read was last answered, and when any read last timed out.
    QHash<int, qint64> mAnsweredAt;
    qint64 mLastTimeOutMs = -1;
    QSet<int> mKeptFresh;
};

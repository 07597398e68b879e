// Where the user-interface thread's reads of the connected device stand between ticks, and what
// they learnt of it in this connection; the window keeps only what it shows. Reads are named by the
// caller: the panel refresh's by their number (0 up to the count given at construction, in the order
// they are made), the poll's by its step (an index into the caller's list) and its values by a key of
// the caller's choosing.
// - The panel refresh. A whole refresh (StartRefresh) makes every read, a retry (StartRetry) only the
//   reads it names. NextPanelRead is the read to make now: the first, from where the refresh stands,
//   that it makes and the caller still needs; it stays the next until PassPanelRead, so a read the
//   tick's budget stopped is made at the next tick, and one passed (asked, timed out, or not due) is
//   not asked again in this refresh. A refresh is pending from its start until FinishRefresh, which
//   says whether it has something to show: a whole refresh always, a retry only when the device
//   answered one of its reads. A start replaces a refresh still pending. RefreshIsRetry tells which
//   kind began last, also once it has finished.
// - The poll. A pass asks its steps in order, from where the last tick left it; PassPollStep moves on
//   and keeps whether the step found a value changed. EndPollPass starts the next pass from the first
//   step and says whether this one found a change. DropPollPass starts again from the first step and
//   forgets the finding (the device went away during the pass). A step whose answer was lost is owed
//   (OwePollStep) until it is answered (PayPollStep, which adds its finding to the pass's): the
//   caller asks the owed steps first in its later rounds, in the order they were lost, whatever the
//   pass's own position. DropPollPass forgets them too.
// - The poll's phase. A status round that began behind the link's resync (NoteRoundBehindResync)
//   and whose first request was lost right after the resync's answered heartbeat, twice in a row,
//   shifts the phase: the later such rounds ask the resync for one heartbeat more (PhaseShifted,
//   see ShiftedRound), so their first request goes out one exchange later. The shift is kept while
//   that heartbeat's answer is lost and the request answered (a device losing every second
//   answer); it ends when that heartbeat is answered, when the request is lost after it as well,
//   or when the resync met no answer. DropPollPass ends it too.
// - ReadsLeft: a refresh is pending or a pass is part way; the next tick should come soon.
//   DropReads: neither any more (the device was given up on).
// - What the device gave in this connection: the poll's values it answered (Given, by key), and
//   whether the name is awaited because the program renamed or reset the device. ForgetConnection
//   forgets both; the reads' own positions are not touched by it.
// Used on the user-interface thread only.
#pragma once

#include <QList>
#include <QSet>

#include <functional>

class ReadProgress
{
public:
    static constexpr int kNoRead = -1;

    // panelReads: the number of the panel refresh's reads, at most 31.
    explicit ReadProgress(int panelReads);

    // The panel refresh.
    void StartRefresh();
    // reads: a bit per read (1 << read); bits beyond the reads are ignored.
    void StartRetry(unsigned int reads);
    bool RefreshPending() const { return mRefreshPending; }
    bool RefreshIsRetry() const { return mRefreshRetry; }
    // kNoRead when the refresh has no read left (or none is pending).
    int NextPanelRead(const std::function<bool(int read)>& needed);
    // The read NextPanelRead gave is passed; answered: the device answered or refused it.
    void PassPanelRead(bool answered);
    // The refresh is no longer pending; whether it has something to show.
    bool FinishRefresh();

    // The poll.
    int PollStep() const { return mPollStep; }
    void PassPollStep(bool changed);
    bool EndPollPass();
    void DropPollPass();
    const QList<int>& OwedPollSteps() const { return mOwedPollSteps; }
    void OwePollStep(int step);
    void PayPollStep(int step, bool changed);
    bool PhaseShifted() const { return mPhaseShifted; }
    // resyncAnswered: the device answered the resync; the resync's extra heartbeat was made
    // (shifted) and its answer lost (shiftLost); firstLost: the round's first request was sent
    // and not answered.
    void NoteRoundBehindResync(bool resyncAnswered, bool shifted, bool shiftLost, bool firstLost);

    bool ReadsLeft() const { return mRefreshPending || mPollStep > 0; }
    void DropReads();

    // What the device gave in this connection.
    bool Given(int key) const { return mGiven.contains(key); }
    void NoteGiven(int key) { mGiven.insert(key); }
    void ForgetGiven(int key) { mGiven.remove(key); }
    bool NameAwaited() const { return mNameAwaited; }
    void AwaitName() { mNameAwaited = true; }
    void ForgetConnection();

private:
    unsigned int AllPanelReads() const { return (1U << mPanelReads) - 1U; }

    int mPanelReads;
    int mRefreshStep = 0;
    unsigned int mRefreshReads;
    bool mRefreshPending = false;
    bool mRefreshRetry = false;
    bool mRetryAnswered = false;

    int mPollStep = 0;
    bool mPollChanged = false;
    QList<int> mOwedPollSteps;
    int mLostBehindResync = 0;
    bool mPhaseShifted = false;

    QSet<int> mGiven;
    bool mNameAwaited = false;
};

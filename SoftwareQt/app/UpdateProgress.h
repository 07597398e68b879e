// The firmware update's progress as one value, as ConnectionState is the connection's: the stage
// the chain is in, the end it came to and the few facts the stages and the window share. The start
// handler, the stages and the window set it, each change one verb below; the window reads it.
//
// Contract:
// - Phase. Idle: no chain runs (the end of the last one, or a refusal, may still stand).
//   Transferring: stage 1 sends, verifies and commits the image. Committed: the device committed
//   it and must restart. AwaitingRestart: stage 2 asked the device to restart and waits for it.
//   LookingForDevice: that wait ended without the device, and one more scan looks for it. Ending:
//   the chain has its end, and stage 3 tells it and gives the claim back.
//   Start: Idle -> Transferring. MarkCommitted: Transferring -> Committed. AwaitRestart: Committed
//   -> AwaitingRestart. LookForDevice: AwaitingRestart -> LookingForDevice. BeginEnd: any but Idle
//   -> Ending (stage 2 leaves its wait with it, stage 3 begins with it). Finish: -> Idle. A stage
//   stopped by the close leaves the phase as it was.
// - Readers: Running (a chain runs: the polls, the writes and the device list wait, a removal
//   starts no scan) and WaitsForDevice (a device's arrival and the power notices are acted on, a
//   removal is looked at as the restart) are the phase's two questions the window asks.
// - End. None until the chain (or the start handler's refusal) reaches one; then Failed (with its
//   code), Declined (the user answered Cancel at the commit confirmation), Back (the device came
//   back from its restart), NotRestarted (seen again as it was before the restart request) or
//   NotSeenAgain (not seen again after it). The first end of a chain holds, except that a device
//   back replaces NotSeenAgain, also once the chain is over. Start clears it. The end's text, where
//   a code's own text would misstate it, goes with it.
// - Facts kept beside them, each with its own verbs: a release the device may still owe (an engine
//   call failed, so it may hold its upload request); the engine is on the updated device, so stage 3
//   may give the claim back; the next stage waits for a scan let through during the wait; the scan
//   the wait's end asked for is running, or has ended; during the wait the device's port went away,
//   or a scan found it as it was; the end holds the status line until the user acts.
// - Thread use: every verb and query may be called from any thread. The phase, the end, the code
//   and the facts are atomic; a change of the end (with its code and text) is made under a lock.
#pragma once

#include "AppTypes.h"

#include <QMutex>
#include <QString>

#include <atomic>

class CCmdEngine;
class UploadClaim;

// The text an update ends with, and the headline a line too short for it shows instead (empty when
// the text is short enough to stand anywhere). The whole text is always readable somewhere: the
// line that shows the headline carries it as its tool tip, and a box shows it.
struct UpdateEndText
{
    QString text;
    QString headline;

    // There is more to the end than its headline.
    bool HasMore() const { return !headline.isEmpty() && headline != text; }
};

class UpdateProgress
{
public:
    enum class Phase
    {
        Idle,
        Transferring,
        Committed,
        AwaitingRestart,
        LookingForDevice,
        Ending,
    };
    enum class End
    {
        None,
        Failed,
        Declined,
        Back,
        NotRestarted,
        NotSeenAgain,
    };

    Phase phase() const { return mPhase; }
    End end() const { return mEnd; }
    // The result code of the running or last update (the window's table of texts).
    int Code() const { return mCode; }
    UpdateEndText EndText() const;

    // A chain runs, from its first stage to the end of its last.
    bool Running() const { return mPhase != Phase::Idle; }
    // Stage 2 waits for the device to come back, or its scan looks for it.
    bool WaitsForDevice() const
    {
        return mPhase == Phase::AwaitingRestart || mPhase == Phase::LookingForDevice;
    }
    bool Ended() const { return mEnd != End::None; }
    bool Succeeded() const { return mEnd == End::Back; }

    // The start handler refused, or its dialogs ended the start: no chain runs.
    void Refuse(int code);
    // The chain starts with its first stage; everything of the last one is forgotten.
    void Start();
    // A stage, or a dialog on its behalf, failed with the code (and the text, when it says more).
    void Fail(int code, const UpdateEndText& text = {});
    // The user answered Cancel at the commit confirmation.
    void Decline();
    void MarkCommitted();
    void AwaitRestart();
    void LookForDevice();
    // The device came back from its restart: the end, or the end that replaces NotSeenAgain.
    // False when the chain already has another end.
    bool MarkBack(const UpdateEndText& text);
    void EndNotRestarted(const UpdateEndText& text);
    void EndNotSeenAgain(const UpdateEndText& text);
    void BeginEnd();
    void Finish();

    bool ReleaseOwed() const { return mReleaseOwed; }
    void OweRelease(bool owed) { mReleaseOwed = owed; }
    bool MayRelease() const { return mMayRelease; }
    void AllowRelease(bool allowed) { mMayRelease = allowed; }
    // The next stage waits for a scan let through during the wait; taking it clears it.
    void HoldStageForScan() { mStageHeld = true; }
    bool TakeHeldStage() { return mStageHeld.exchange(false); }
    // The scan the wait's end asked for: asked, then ended (the last scan asked for has run).
    void AskRestartScan() { mRestartScanAsked = true; }
    void EndRestartScan();
    void DropRestartScan() { mRestartScanAsked = false; }
    bool RestartScanEnded() const { return mRestartScanEnded; }
    // During the wait: the updated device's port went away; a scan found it as it was.
    void NotePortGone() { mPortGone = true; }
    bool PortGone() const { return mPortGone; }
    void NoteSeenUnchanged() { mSeenUnchanged = true; }
    bool SeenUnchanged() const { return mSeenUnchanged; }
    // The end (or a refusal's text) holds the status line until the user acts.
    void HoldEnd(bool hold) { mEndHeld = hold; }
    bool EndHeld() const { return mEndHeld; }

private:
    // Under mTextMutex.
    void SetEnd(End end, int code, const UpdateEndText& text);
    // The end, unless the chain has one already.
    bool SetFirstEnd(End end, int code, const UpdateEndText& text);

    std::atomic<Phase> mPhase{Phase::Idle};
    std::atomic<End> mEnd{End::None};
    std::atomic<int> mCode{eUpdateSucceeded};
    mutable QMutex mTextMutex;
    UpdateEndText mText;
    std::atomic<bool> mReleaseOwed{false};
    std::atomic<bool> mMayRelease{false};
    std::atomic<bool> mStageHeld{false};
    std::atomic<bool> mRestartScanAsked{false};
    std::atomic<bool> mRestartScanEnded{false};
    std::atomic<bool> mPortGone{false};
    std::atomic<bool> mSeenUnchanged{false};
    std::atomic<bool> mEndHeld{false};
};

// What an update stage works with: the engine on the updated device, the device's upload claim and
// the update's progress. The window hands them to each stage once; beyond them a stage reaches the
// window only through its signals.
struct UpdateStageLinks
{
    CCmdEngine* engine = nullptr;
    UploadClaim* claim = nullptr;
    UpdateProgress* progress = nullptr;
};

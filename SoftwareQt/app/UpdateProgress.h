// The firmware update's progress as one value, as ConnectionState is the connection's: the stage
// the chain is in, the end it came to and the few facts the stages and the window share. The start
// handler, the stages and the window set it, each change one verb below; the window reads it. It is
// the one answer to "does an update run, and in which phase". The update's texts live beside it.
//
// Contract:
// - Phase. Idle: no chain runs (the end of the last one, or a refusal, may still stand).
//   Transferring: stage 1 sends, verifies and commits the image. Committed: the device committed
//   it and must restart. Restarting: stage 2 has the device restart, from the write of its
//   rebooting state and the restart request to the end of the wait for its return.
//   LookingForDevice: that wait ended without the device, and one more scan looks for it. Ending:
//   the chain has its end; stage 3 tells it and gives the claim back, and the window ends the chain.
//   The verbs take only these transitions, and nothing else (a verb asked from another phase changes
//   nothing and answers false): Start: Idle -> Transferring. MarkCommitted: Transferring ->
//   Committed. BeginRestart: Committed -> Restarting. LookForDevice: Restarting ->
//   LookingForDevice. BeginEnd: any but Idle -> Ending (stage 2 leaves its wait with it, stage 3
//   begins with it). Finish: Ending -> Idle (the window, once the last stage has ended). A stage
//   stopped by the close leaves the phase as it was.
// - Readers: Running (a chain runs, from the start to the window's end of it: the polls, the writes
//   and the device list wait, a removal starts no scan) and WaitsForDevice (stage 2 has the device
//   restart: a device's arrival and the power notices are acted on, a removal is looked at as the
//   restart) are the phase's two questions the window asks. The link's owner lets a scan take the
//   link only later, once stage 2's own requests are done (LinkOwner::SetUpdateAwaitsDevice).
// - End. None until the chain (or the start handler's refusal) reaches one; then Failed (with its
//   code), Declined (the user answered Cancel at the commit confirmation), Back (the device came
//   back from its restart, its version read), BackVersionUnknown (back, its version not read),
//   NotRestarted (seen again as the update left it before the restart) or NotSeenAgain (not seen
//   again after the restart request). The first end of a chain holds, except for what a device's
//   return tells later, also once the chain is over: Back replaces every other end, and
//   BackVersionUnknown and NotRestarted replace NotSeenAgain (BackVersionUnknown also replaces
//   NotRestarted). A refusal is an end of its own. Start clears the end. The end's code and its
//   text always go together.
// - Facts kept beside them, each with its own verbs: a release the device may still owe (an engine
//   call failed, so it may hold its upload request); the engine is on the updated device, so stage 3
//   may give the claim back; the stage that waits for a scan let through during the wait; the scan
//   the wait's end asked for is running, or has ended; during the wait the device's port went away,
//   or a scan found it as the update left it (the later of the two counts); a device connected
//   during the wait whose return was not read yet; the end holds the status line until the user
//   acts.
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

// How the update's progress bar moves: not at all, or with the engine's progress fraction. The
// stages' ResetUpdateProgress signal carries it as its int.
enum eProgressMode : int
{
    eProgressOff = 0,
    eProgressFollowsEngine = 2,
};

// The update's texts: the result codes' table and the texts its ends and refusals are told with.
namespace UpdateTexts {
// The text of a result code; "Unknown error" for a code outside the table.
QString ErrorString(int code);
// "Update Failed: " and the code's text.
QString Failed(int code);
// A device back from its restart: its version (empty: not read), and whether it changed.
UpdateEndText Back(const QString& version, const QString& startVersion);
// Seen again as the update left it before the restart.
UpdateEndText NotRestarted();
// Not seen again after the restart request (answerLost: its answer did not come clearly).
UpdateEndText NotSeenAgain(bool answerLost);
// A step before the commit got no answer after its tries (step: "at the end of the transfer", ...).
UpdateEndText NotAnswered(const QString& step);
// The device committed the image and then did not answer the steps before its restart.
UpdateEndText RestartNotAnswered();
// The refusal of a new update while an earlier commit may still run on the device.
UpdateEndText CommitMayRun();
} // namespace UpdateTexts

class UpdateProgress
{
public:
    enum class Phase
    {
        Idle,
        Transferring,
        Committed,
        Restarting,
        LookingForDevice,
        Ending,
    };
    enum class End
    {
        None,
        Failed,
        Declined,
        Back,
        BackVersionUnknown,
        NotRestarted,
        NotSeenAgain,
    };

    Phase phase() const { return mPhase; }
    End end() const { return mEnd; }
    // The result code of the running or last update (UpdateTexts::ErrorString).
    int Code() const { return mCode; }
    UpdateEndText EndText() const;

    // A chain runs, from its start to the window's end of it.
    bool Running() const { return mPhase != Phase::Idle; }
    // Stage 2 has the device restart and waits for it, or its scan looks for it.
    bool WaitsForDevice() const { return mPhase == Phase::Restarting || mPhase == Phase::LookingForDevice; }
    bool Ended() const { return mEnd != End::None; }
    bool Succeeded() const { return mEnd == End::Back; }
    // The device came back from a restart, whether or not its version could be read.
    bool DeviceRestarted() const { return mEnd == End::Back || mEnd == End::BackVersionUnknown; }
    // The chain reached the commit: the device may come back on the new image.
    bool ImageCommitted() const { return mImageCommitted; }

    // The start handler refused, or its dialogs ended the start: no chain runs.
    void Refuse(int code);
    // The transitions of the contract; false, and nothing changes, from another phase.
    bool Start();
    bool MarkCommitted();
    bool BeginRestart();
    bool LookForDevice();
    bool BeginEnd();
    bool Finish();
    // A stage, or a dialog on its behalf, failed with the code (and the text, when it says more).
    void Fail(int code, const UpdateEndText& text = {});
    // The user answered Cancel at the commit confirmation.
    void Decline();
    // The device came back from its restart showing `version` (empty: not read): Back, or
    // BackVersionUnknown. False when the end it has already holds.
    bool MarkBack(const QString& version, const QString& startVersion);
    // False as above.
    bool EndNotRestarted();
    void EndNotSeenAgain(bool answerLost);

    bool ReleaseOwed() const { return mReleaseOwed; }
    void OweRelease(bool owed) { mReleaseOwed = owed; }
    bool MayRelease() const { return mMayRelease; }
    void AllowRelease(bool allowed) { mMayRelease = allowed; }
    // The stage (its place in the chain) that waits for a scan let through during the wait; taking
    // it clears it (-1: none waits).
    void HoldStageForScan(int stage) { mStageHeld = stage; }
    int TakeHeldStage() { return mStageHeld.exchange(-1); }
    // The scan the wait's end asked for: asked, then ended (the last scan asked for has run).
    void AskRestartScan() { mRestartScanAsked = true; }
    void EndRestartScan();
    void DropRestartScan() { mRestartScanAsked = false; }
    bool RestartScanEnded() const { return mRestartScanEnded; }
    // During the wait: the updated device's port went away; a scan found it as the update left it.
    // Each replaces the other: the later one is what the wait saw last.
    void NotePortGone();
    bool PortGone() const { return mPortGone; }
    void NoteSeenUnchanged();
    bool SeenUnchanged() const { return mSeenUnchanged; }
    // During the wait a device was connected whose return is not read yet (its serial number, or
    // what it shows of its restart, unread or its answer lost): it is asked while the wait runs.
    void NoteReturnUnread(bool unread) { mReturnUnread = unread; }
    bool ReturnUnread() const { return mReturnUnread; }
    // The end (or a refusal's text) holds the status line until the user acts.
    void HoldEnd(bool hold) { mEndHeld = hold; }
    bool EndHeld() const { return mEndHeld; }

private:
    // The phase moves to `to` when it is one of `from`.
    bool Move(std::initializer_list<Phase> from, Phase to);
    // Under mTextMutex.
    void SetEnd(End end, int code, const UpdateEndText& text);
    // The end, when the chain has none yet or one of `replaces`.
    bool SetEndOver(std::initializer_list<End> replaces, End end, int code, const UpdateEndText& text);

    std::atomic<Phase> mPhase{Phase::Idle};
    std::atomic<End> mEnd{End::None};
    std::atomic<int> mCode{eUpdateSucceeded};
    mutable QMutex mTextMutex;
    UpdateEndText mText;
    std::atomic<bool> mImageCommitted{false};
    std::atomic<bool> mReleaseOwed{false};
    std::atomic<bool> mMayRelease{false};
    std::atomic<int> mStageHeld{-1};
    std::atomic<bool> mRestartScanAsked{false};
    std::atomic<bool> mRestartScanEnded{false};
    std::atomic<bool> mPortGone{false};
    std::atomic<bool> mSeenUnchanged{false};
    std::atomic<bool> mReturnUnread{false};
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

// The update's progress: each verb is one change of the value (the contract is in the header).
#include "UpdateProgress.h"

#include <QMutexLocker>

UpdateEndText UpdateProgress::EndText() const
{
    QMutexLocker lock(&mTextMutex);
    return mText;
}

void UpdateProgress::SetEnd(End end, int code, const UpdateEndText& text)
{
    mText = text;
    mCode = code;
    mEnd = end;
}

bool UpdateProgress::SetFirstEnd(End end, int code, const UpdateEndText& text)
{
    QMutexLocker lock(&mTextMutex);
    if (mEnd != End::None) {
        return false;
    }
    SetEnd(end, code, text);
    return true;
}

// A device not seen again after its restart request may still come back: that end stays.
void UpdateProgress::Refuse(int code)
{
    QMutexLocker lock(&mTextMutex);
    mCode = code;
    if (mEnd != End::NotSeenAgain) {
        SetEnd(End::Failed, code, {});
    }
}

void UpdateProgress::Start()
{
    {
        QMutexLocker lock(&mTextMutex);
        SetEnd(End::None, eUpdateSucceeded, {});
    }
    mMayRelease = false;
    mStageHeld = false;
    mRestartScanAsked = false;
    mRestartScanEnded = false;
    mPortGone = false;
    mSeenUnchanged = false;
    mEndHeld = false;
    mPhase = Phase::Transferring;
}

void UpdateProgress::Fail(int code, const UpdateEndText& text)
{
    SetFirstEnd(End::Failed, code, text);
}

void UpdateProgress::Decline()
{
    SetFirstEnd(End::Declined, eUpdateAborted, {});
}

void UpdateProgress::MarkCommitted()
{
    mPhase = Phase::Committed;
}

void UpdateProgress::AwaitRestart()
{
    mPortGone = false;
    mSeenUnchanged = false;
    mPhase = Phase::AwaitingRestart;
}

void UpdateProgress::LookForDevice()
{
    mRestartScanEnded = false;
    mPhase = Phase::LookingForDevice;
}

bool UpdateProgress::MarkBack(const UpdateEndText& text)
{
    QMutexLocker lock(&mTextMutex);
    if (mEnd != End::None && mEnd != End::NotSeenAgain) {
        return false;
    }
    SetEnd(End::Back, eUpdateSucceeded, text);
    return true;
}

void UpdateProgress::EndNotRestarted(const UpdateEndText& text)
{
    SetFirstEnd(End::NotRestarted, eUpdateReconnectFailed, text);
}

void UpdateProgress::EndNotSeenAgain(const UpdateEndText& text)
{
    SetFirstEnd(End::NotSeenAgain, eUpdateReconnectFailed, text);
}

void UpdateProgress::BeginEnd()
{
    if (Running()) {
        mPhase = Phase::Ending;
    }
}

void UpdateProgress::Finish()
{
    mPhase = Phase::Idle;
}

void UpdateProgress::EndRestartScan()
{
    if (mRestartScanAsked.exchange(false)) {
        mRestartScanEnded = true;
    }
}

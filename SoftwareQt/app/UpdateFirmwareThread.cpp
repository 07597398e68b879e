#include "UpdateFirmwareThread.h"

#include "CCmdEngine.h"
#include "UploadClaim.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>

UpdateFirmwareThread::UpdateFirmwareThread(QObject* parent)
    : QThread(parent)
{}

void UpdateFirmwareThread::Progress(const QString& message)
{
    emit PostUpdateProgressMessage(message, 0);
}

void UpdateFirmwareThread::Repaint()
{
    emit RepaintRequested();
}

// The clean-up stage gives the device's claim back, or has it remembered when it cannot.
void UpdateFirmwareThread::Fail(int code, const UpdateEndText& text)
{
    mLinks.progress->Fail(code, text);
}

// The request may have reached the device and been carried out: its answer timed out or came back
// damaged (the link is out of step until its next resync), or the link went on the way. Only a
// refusal (a NACK, or a well-formed answer with a non-zero status) leaves the link in step.
bool UpdateFirmwareThread::Unanswered(eResult_t result) const
{
    const CCmdEngine& engine = *mLinks.engine;
    return result == eResultDisconnected || !engine.LinkInStep() || engine.RequestsEndedByTimeout();
}

// A step before the commit failed. Stopped by the close, the stage ends saying nothing of its own
// making; unanswered after the step's tries, the end says the device did not answer. Otherwise the
// device refused the step, which the caller tells (false).
bool UpdateFirmwareThread::EndedWithoutAnswer(eResult_t result, const QString& step)
{
    if (mAbort) {
        return true;
    }
    if (!Unanswered(result)) {
        return false;
    }
    Progress(tr("The device did not answer"));
    Repaint();
    Fail(eUpdateNotConnected, UpdateTexts::NotAnswered(step));
    emit PostAppStatusMessage(tr("Firmware upload failed"));
    return true;
}

// Each of a wait's reads is asked again after a lost answer (LostReadsAskedAgain); one that still
// got no answer is a missed poll, and the wait goes on with the next. The wait ends as unanswered
// only at kMissedPollsToEnd in a row: its reads are many, and one in a few hundred running out of
// tries on a device that loses answers is no reason to end the update.
bool UpdateFirmwareThread::PollMissed(eResult_t result, int& missedInARow) const
{
    if (result == eResultOK) {
        missedInARow = 0;
        return false;
    }
    return !mAbort && Unanswered(result) && ++missedInARow < kMissedPollsToEnd;
}

bool UpdateFirmwareThread::Transfer()
{
    CCmdEngine& engine = *mLinks.engine;
    Progress(tr("Transferring file ") + QFileInfo(mFirmwareFile).fileName());
    mSending = true;
    const bool sent = engine.TransferDataFile(mFirmwareFile);
    mSending = false;
    if (!sent) {
        qDebug() << "application quit detected, setting firmware update status to aborted.";
        engine.SetModuleFirmwareUpdateState(eFWUpdateFailed);
        Progress(tr("File transfer aborted"));
        Repaint();
        Fail(eUpdateTransferFailed);
        return false;
    }
    if (const eResult_t done = engine.SetModuleFirmwareUpdateState(eFWUpdateTransferDone);
        done != eResultOK) {
        if (EndedWithoutAnswer(done, tr("at the end of the transfer"))) {
            return false;
        }
        Progress(tr("File transfer failed"));
        Repaint();
        Fail(eUpdateTransferFailed);
        emit PostAppStatusMessage(tr("Firmware upload failed"));
        return false;
    }
    emit PostAppStatusMessage(tr("Firmware upload complete"));
    Progress(tr("File transfer succeeded"));
    Repaint();
    return true;
}

bool UpdateFirmwareThread::Verify()
{
    CCmdEngine& engine = *mLinks.engine;
    if (const eResult_t verifying = engine.SetModuleFirmwareUpdateState(eFWUpdateVerifying);
        verifying != eResultOK) {
        if (EndedWithoutAnswer(verifying, tr("when the verification began"))) {
            return false;
        }
        Progress(tr("File verification failed"));
        Repaint();
        Fail(eUpdateVerificationFailed);
        return false;
    }
    Progress(tr("Verifying firmware image"));
    Repaint();
    if (const eResult_t request = engine.VerifyUploadedFirmware(mFirmwareFile); request != eResultOK) {
        if (EndedWithoutAnswer(request, tr("to the verification request"))) {
            return false;
        }
        Progress(tr("File verification request failed"));
        Repaint();
        Fail(eUpdateVerificationFailed);
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    qDebug() << "Waiting " << mVerificationTimeoutMs / 1000 << " seconds for verification";
    unsigned int result = 1;
    int missedPolls = 0;
    for (;;) {
        if (mAbort) {
            return false;
        }
        const eResult_t read = engine.GetModuleImageVerification(result);
        if (PollMissed(read, missedPolls)) {
            continue;
        }
        if (read != eResultOK) {
            if (EndedWithoutAnswer(read, tr("during the verification of the image"))) {
                return false;
            }
            Progress(tr("Firmware image verification query failed."));
            Repaint();
            Fail(eUpdateVerificationFailed);
            return false;
        }
        QCoreApplication::processEvents();
        if (result != 1) {
            break;
        }
        if (clock.elapsed() >= mVerificationTimeoutMs) {
            qDebug() << "Timed out after waiting " << mVerificationTimeoutMs / 1000
                     << " seconds for verification to complete";
            break;
        }
    }
    static const std::pair<unsigned int, int> failures[] = {
        {1, eUpdateNoImage},        {2, eUpdateWrongProduct},    {4, eUpdateImageTooLarge},
        {5, eUpdateChecksumFailed}, {6, eUpdateSignatureFailed},
    };
    for (const auto& [value, code] : failures) {
        if (result == value) {
            engine.SetModuleFirmwareUpdateState(eFWUpdateFailed);
            Fail(code);
            return false;
        }
    }
    if (mLinks.progress->Ended()) {
        engine.SetModuleFirmwareUpdateState(eFWUpdateFailed);
        return false;
    }
    Progress(tr("Firmware image verified"));
    return true;
}

bool UpdateFirmwareThread::Commit()
{
    CCmdEngine& engine = *mLinks.engine;
    Progress(tr("Committing firmware image"));
    // From the request on the device may hold a committed image, whether its answer comes or not:
    // a release then no longer marks the update failed, unless the device clearly refused.
    if (!mLinks.claim->NoteCommitRequested()) {
        // A commit the record could not note is not sent: a later release would take the device
        // for one that never committed.
        Progress(tr("Failed to commit firmware image"));
        Fail(eUpdateCommitFailed,
             {tr("Update Failed: nothing was committed. The update could not be noted in the preferences "
                 "(another copy of the program holds them, or the file cannot be written), so the commit "
                 "was not sent; the device keeps its earlier firmware. Close the other copy, then update "
                 "again."),
              tr("Update Failed: nothing was committed; the device keeps its earlier firmware.")});
        return false;
    }
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    const eResult_t commit = engine.CommitUploadedFirmware();
    if (commit != eResultOK) {
        if (Unanswered(commit)) {
            CommitOutcomeUnclear(sinceRequest);
            return false;
        }
        mLinks.claim->NoteCommitRefused();
        Progress(tr("Failed to commit firmware image"));
        Fail(eUpdateCommitFailed);
        return false;
    }
    // The device has taken the request: from here on a request that fails leaves it committing.
    if (engine.SetModuleFirmwareUpdateState(eFWUpdateCommitting) != eResultOK) {
        CommitOutcomeUnclear(sinceRequest);
        return false;
    }
    unsigned int state = 0;
    if (engine.GetModuleImageCommitState(state) != eResultOK) {
        CommitOutcomeUnclear(sinceRequest);
        return false;
    }
    emit ResetUpdateProgress(eProgressFollowsEngine);
    engine.SetProgress(0.0F);
    QElapsedTimer clock;
    clock.start();
    qDebug() << "Waiting " << mCommitTimeoutMs / 1000 << " seconds for commit";
    bool timedOut = false;
    int missedPolls = 0;
    while (state < 2) {
        if (mAbort) {
            return false;
        }
        if (clock.elapsed() >= mCommitTimeoutMs) {
            qDebug() << "Timed out after waiting " << mCommitTimeoutMs / 1000
                     << " seconds for commit to complete";
            timedOut = true;
            break;
        }
        unsigned int percent = 0;
        unsigned int now = state;
        eResult_t read = engine.GetModuleImageCommitState(now);
        if (read == eResultOK) {
            read = engine.GetModuleImageCommitProgress(percent);
        }
        if (PollMissed(read, missedPolls)) {
            continue;
        }
        if (read != eResultOK) {
            CommitOutcomeUnclear(sinceRequest);
            return false;
        }
        state = now;
        engine.SetProgress(float(std::min(percent, 100U)) / 100.0F);
        QCoreApplication::processEvents();
    }
    // A commit the device has not reported finished is never taken for a written image. One that
    // ran out of time may still complete on the device: it is neither marked failed there nor told
    // as failed, and the record keeps its commit note until the device is seen with it ended.
    if (timedOut) {
        Progress(tr("The device is still committing the image"));
        Fail(eUpdateCommitFailed,
             {tr("The device was still committing the new image after %1 seconds, and may still be writing "
                 "it. Leave it connected and powered for a few minutes more, then restart it (unplug it "
                 "and plug it in again) and check its firmware version; if it is unchanged, update again.")
                  .arg(mCommitTimeoutMs / 1000),
              tr("The device was still committing the new image; leave it connected and powered.")});
        return false;
    }
    if (state != 3) {
        Progress(tr("Firmware update FAILED!"));
        engine.SetModuleFirmwareUpdateState(eFWUpdateFailed);
        Fail(eUpdateCommitFailed);
        return false;
    }
    unsigned int updateState = 0;
    engine.GetModuleFirmwareUpdateState(updateState);
    Progress(tr("Firmware image committed"));
    if (engine.SetModuleFirmwareUpdateState(eFWUpdateCommitted) != eResultOK) {
        if (mAbort) {
            return false;
        }
        // The image is committed; only the note of it is missing. The device runs it once it
        // restarts.
        Fail(eUpdateCommitFailed,
             {tr("The device has committed the new image, but did not take the next request. Restart "
                 "the device (unplug it and plug it in again) to run the new firmware, then check its "
                 "version."),
              tr("The device has committed the new image; restart it to run the new firmware.")});
        return false;
    }
    return true;
}

void UpdateFirmwareThread::CommitOutcomeUnclear(const QElapsedTimer& sinceRequest)
{
    CCmdEngine& engine = *mLinks.engine;
    Progress(tr("Checking whether the device took the image"));
    // Each read resyncs the link first; one the device does not answer costs its time-out.
    qDebug() << "The commit's outcome is not known: reading the commit state for up to"
             << mCommitTimeoutMs / 1000 << "seconds from the request";
    bool read = false;
    unsigned int state = 0;
    while (sinceRequest.elapsed() < mCommitTimeoutMs) {
        if (mAbort) {
            return;
        }
        unsigned int now = 0;
        const eResult_t result = engine.GetModuleImageCommitState(now);
        if (result == eResultOK) {
            read = true;
            state = now;
            if (state >= 2) {
                break;
            }
        } else if (result == eResultDisconnected) {
            // Gone from its port: nothing more can be learnt here.
            break;
        } else if (engine.RequestsEndedByTimeout()) {
            engine.ReopenAfterTimeout();
        }
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    if (read && state >= 2 && state != 3) {
        // The device reports the commit failed: that is known.
        Progress(tr("Firmware update FAILED!"));
        engine.SetModuleFirmwareUpdateState(eFWUpdateFailed);
        Fail(eUpdateCommitFailed);
        return;
    }
    UpdateEndText end;
    end.headline = tr("The device may have taken the new image; its answers during the commit were lost.");
    if (read && state == 3) {
        end.text =
            tr("The device may have taken the new image: it reports the image committed, but its "
               "answers during the commit were lost or damaged. Restart the device (unplug it and plug "
               "it in again), then check its firmware version; if it is unchanged, update again.");
    } else {
        end.text =
            tr("The device may have taken the new image and may still be writing it: its answers during "
               "the commit were lost or damaged. Leave it connected and powered for at least three "
               "minutes, then restart it (unplug it and plug it in again) and check its firmware "
               "version; if it is unchanged, update again.");
    }
    Fail(eUpdateCommitFailed, end);
}

void UpdateFirmwareThread::run()
{
    // The stage's reads (the verification's, the commit's) are asked again after a lost answer, as
    // its writes are made sure of.
    const CCmdEngine::LostReadsAskedAgain askedAgain;
    emit ResetUpdateProgress(eProgressFollowsEngine);
    if (!Transfer() || !Verify()) {
        return;
    }
    emit DisplayUpdateConfirmDialog(tr("Confirm Update"), tr("Commit Uploaded File?"));
    if (mLinks.progress->Ended() || mAbort) {
        return;
    }
    if (!Commit()) {
        return;
    }
    mLinks.progress->MarkCommitted();
    emit DisplayRebootDialog();
}

#include "UpdateFirmwareThread.h"

#include "MainWindow.h"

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
    QMetaObject::invokeMethod(mMainWindow, "update", Qt::QueuedConnection);
}

// The clean-up stage gives the device's claim back, or has it remembered when it cannot.
void UpdateFirmwareThread::Fail(int code)
{
    mMainWindow->mUpdateErrorCode = code;
    mMainWindow->mUpdateDone = true;
}

// The request may have reached the device: its answer was lost, or the link went on the way.
bool UpdateFirmwareThread::Unanswered(eResult_t result) const
{
    return result == eResultTimeout || result == eResultDisconnected ||
           mMainWindow->mCmdEngine->RequestsEndedByTimeout();
}

bool UpdateFirmwareThread::Transfer()
{
    MainWindow& w = *mMainWindow;
    CCmdEngine& engine = *w.mCmdEngine;
    Progress(tr("Transferring file ") + QFileInfo(w.mFirmwareFile).fileName());
    if (!engine.TransferDataFile(w.mFirmwareFile)) {
        qDebug() << "application quit detected, setting firmware update status to aborted.";
        engine.SetModuleFirmwareUpdateState(eFWUpdateFailed);
        Progress(tr("File transfer aborted"));
        Repaint();
        Fail(eUpdateTransferFailed);
        return false;
    }
    if (engine.SetModuleFirmwareUpdateState(eFWUpdateTransferDone) != eResultOK) {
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
    MainWindow& w = *mMainWindow;
    CCmdEngine& engine = *w.mCmdEngine;
    if (engine.SetModuleFirmwareUpdateState(eFWUpdateVerifying) != eResultOK) {
        Progress(tr("File verification failed"));
        Repaint();
        Fail(eUpdateVerificationFailed);
        return false;
    }
    Progress(tr("Verifying firmware image"));
    Repaint();
    if (engine.VerifyUploadedFirmware(w.mFirmwareFile) != eResultOK) {
        Progress(tr("File verification request failed"));
        Repaint();
        Fail(eUpdateVerificationFailed);
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    qDebug() << "Waiting " << mVerificationTimeoutMs / 1000 << " seconds for verification";
    unsigned int result = 1;
    for (;;) {
        if (mAbort) {
            return false;
        }
        if (engine.GetModuleImageVerification(result) != eResultOK) {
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
    if (w.mUpdateDone) {
        engine.SetModuleFirmwareUpdateState(eFWUpdateFailed);
        return false;
    }
    Progress(tr("Firmware image verified"));
    return true;
}

bool UpdateFirmwareThread::Commit()
{
    MainWindow& w = *mMainWindow;
    CCmdEngine& engine = *w.mCmdEngine;
    Progress(tr("Committing firmware image"));
    // From the request on the device may hold a committed image, whether its answer comes or not:
    // a release then no longer marks the update failed, unless the device clearly refused.
    if (!w.mUploadClaim.NoteCommitRequested()) {
        Progress(tr("Failed to commit firmware image"));
        Fail(eUpdateCommitFailed);
        return false;
    }
    const eResult_t commit = engine.CommitUploadedFirmware();
    if (commit != eResultOK) {
        if (!Unanswered(commit)) {
            w.mUploadClaim.NoteCommitRefused();
        }
        Progress(tr("Failed to commit firmware image"));
        Fail(eUpdateCommitFailed);
        return false;
    }
    if (engine.SetModuleFirmwareUpdateState(eFWUpdateCommitting) != eResultOK) {
        Progress(tr("Failed to commit firmware image."));
        Fail(eUpdateCommitFailed);
        return false;
    }
    unsigned int state = 0;
    if (engine.GetModuleImageCommitState(state) != eResultOK) {
        Progress(tr("Failed querying firmware image commit state"));
        Fail(eUpdateCommitFailed);
        return false;
    }
    emit ResetUpdateProgress(2);
    engine.SetProgress(0.0F);
    QElapsedTimer clock;
    clock.start();
    qDebug() << "Waiting " << mCommitTimeoutMs / 1000 << " seconds for commit";
    bool timedOut = false;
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
        if (engine.GetModuleImageCommitState(state) != eResultOK ||
            engine.GetModuleImageCommitProgress(percent) != eResultOK) {
            Fail(eUpdateCommitFailed);
            return false;
        }
        engine.SetProgress(float(std::min(percent, 100U)) / 100.0F);
        QCoreApplication::processEvents();
    }
    // A commit the device has not reported finished is never taken for a written image. One that
    // ran out of time may still complete on the device, so it is not marked failed there.
    if (timedOut || state != 3) {
        Progress(tr("Firmware update FAILED!"));
        if (!timedOut) {
            engine.SetModuleFirmwareUpdateState(eFWUpdateFailed);
        }
        Fail(eUpdateCommitFailed);
        return false;
    }
    unsigned int updateState = 0;
    engine.GetModuleFirmwareUpdateState(updateState);
    Progress(tr("Firmware image committed"));
    if (engine.SetModuleFirmwareUpdateState(eFWUpdateCommitted) != eResultOK) {
        Fail(eUpdateCommitFailed);
        return false;
    }
    return true;
}

void UpdateFirmwareThread::run()
{
    MainWindow& w = *mMainWindow;
    emit ResetUpdateProgress(2);
    w.mRebootPending = false;
    w.mUpdateErrorCode = eUpdateSucceeded;
    if (!Transfer() || !Verify()) {
        return;
    }
    emit DisplayUpdateConfirmDialog(tr("Confirm Update"), tr("Commit Uploaded File?"));
    if (w.mUpdateErrorCode == eUpdateAborted || mAbort) {
        return;
    }
    if (!Commit()) {
        return;
    }
    w.mRebootPending = true;
    emit DisplayRebootDialog();
}

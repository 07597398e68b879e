#include "UpdateCleanupThread.h"

#include "MainWindow.h"

UpdateCleanupThread::UpdateCleanupThread(QObject* parent)
    : QThread(parent)
{}

void UpdateCleanupThread::run()
{
    MainWindow& w = *mMainWindow;
    const int code = w.mUpdateErrorCode;
    const bool succeeded = w.mUpdateDone && code == eUpdateSucceeded;
    const QString known = w.UpdateOutcomeText();
    // A success names the version the device came back with, when it could be read.
    const QString text =
        !known.isEmpty() ? known
        : succeeded      ? tr("Update Succeeded")
                         : QStringLiteral("Update Failed: %1").arg(MainWindow::GetUpdateErrorString(code));
    // The progress timer stops first: a tick between the outcome's text and a later stop would write
    // its percentage over that text while the release below talks to the device.
    emit StopUpdateTimer();
    emit PostUpdateProgressMessage(text, 0);
    emit PostAppStatusMessage(text);
    if (succeeded) {
        // The device is back: a claim it still holds goes back before its entry is dropped; when
        // it cannot be read, the entry stays for its next connection.
        const QString serial = w.mUploadClaim.HeldSerial();
        if (!serial.isEmpty()) {
            w.mUploadReleasePending = !(w.mCleanupMayRelease && w.mUploadClaim.Release(serial, true) !=
                                                                    UploadClaim::ReleaseResult::Failed);
        }
    } else {
        // A claim still held goes back to a device that answers (the failed state only before its
        // commit was accepted); any other stays in the record for the device's next connection.
        const QString serial = w.mUploadClaim.HeldSerial();
        if (!serial.isEmpty()) {
            w.mUploadReleasePending = !(w.mCleanupMayRelease && w.mUploadClaim.Release(serial, false) ==
                                                                    UploadClaim::ReleaseResult::Released);
        }
        if (w.mCommitDeclined) {
            emit ShowInformationDialog(text);
        } else {
            emit ShowErrorDialog(text);
        }
    }
    w.mUpdateInProgress = false;
    w.mReconnecting = false;
    w.mUpdateDone = false;
    w.mRebootPending = false;
    emit ResetUpdateProgress(0);
    emit StartStatusTimer();
}

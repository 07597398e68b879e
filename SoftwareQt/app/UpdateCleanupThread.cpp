#include "UpdateCleanupThread.h"

#include "MainWindow.h"

#include <QMessageBox>

UpdateCleanupThread::UpdateCleanupThread(QObject* parent)
    : QThread(parent)
{}

void UpdateCleanupThread::run()
{
    MainWindow& w = *mMainWindow;
    const int code = w.mUpdateErrorCode;
    const bool succeeded = w.mUpdateDone && code == eUpdateSucceeded;
    UpdateEndText end = w.UpdateOutcome();
    // A success names the version the device came back with, when it could be read.
    if (end.text.isEmpty()) {
        end.text = succeeded
                       ? tr("Update Succeeded")
                       : QStringLiteral("Update Failed: %1").arg(MainWindow::GetUpdateErrorString(code));
    }
    // The progress timer stops first: a tick between the outcome's text and a later stop would write
    // its percentage over that text while the release below talks to the device.
    emit StopUpdateTimer();
    // Every failure, and a success with more to say than its headline, is told in a box too.
    QMessageBox::Icon box = QMessageBox::NoIcon;
    if (!succeeded) {
        box = w.mCommitDeclined ? QMessageBox::Information : QMessageBox::Critical;
    } else if (end.HasMore()) {
        box = QMessageBox::Warning;
    }
    emit TellUpdateEnd(end.text, end.headline, int(box));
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
    }
    w.mUpdateInProgress = false;
    w.mReconnecting = false;
    w.mUpdateDone = false;
    w.mRebootPending = false;
    emit ResetUpdateProgress(0);
    emit StartStatusTimer();
}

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
    const QString text =
        succeeded ? tr("Update Succeeded")
                  : QStringLiteral("Update Failed: %1").arg(MainWindow::GetUpdateErrorString(code));
    emit PostUpdateProgressMessage(text, 0);
    emit PostAppStatusMessage(text);
    if (!succeeded) {
        // A device that still answers gets its claim back; any other is remembered by the chain's end.
        w.mUploadReleasePending = !(w.mCleanupMayRelease && w.GiveBackUploadClaim(true));
        emit ShowErrorDialog(text);
    }
    w.mUpdateInProgress = false;
    w.mReconnecting = false;
    w.mUpdateDone = false;
    w.mRebootPending = false;
    emit StopUpdateTimer();
    emit ResetUpdateProgress(0);
    emit StartStatusTimer();
}

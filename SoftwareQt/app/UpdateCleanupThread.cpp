#include "UpdateCleanupThread.h"

#include "MainWindow.h"

UpdateCleanupThread::UpdateCleanupThread(QObject* parent)
    : QThread(parent)
{}

void UpdateCleanupThread::run()
{
    MainWindow& w = *mMainWindow;
    const int code = w.mUpdateErrorCode;
    if (w.mUpdateDone && code == eUpdateSucceeded) {
        emit PostUpdateProgressMessage(tr("Update Succeeded"), 0);
    } else {
        const QString text = QStringLiteral("Update Failed: %1").arg(MainWindow::GetUpdateErrorString(code));
        emit PostUpdateProgressMessage(text, 0);
        emit PostAppStatusMessage(text);
    }
    if (!w.mUploadReleasePending && code != eUpdateSucceeded &&
        w.mCmdEngine->SetModuleUploadRequest(0) != eResultOK) {
        w.mUploadReleasePending = true;
    }
    w.mUpdateInProgress = false;
    w.mReconnecting = false;
    w.mUpdateDone = false;
    w.mRebootPending = false;
    emit StopUpdateTimer();
    emit ResetUpdateProgress(0);
    emit StartStatusTimer();
}

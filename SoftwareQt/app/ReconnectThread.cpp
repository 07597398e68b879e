#include "ReconnectThread.h"

#include "MainWindow.h"

#include <QDebug>
#include <QElapsedTimer>

ReconnectThread::ReconnectThread(QObject* parent)
    : QThread(parent)
{}

void ReconnectThread::Progress(const QString& message)
{
    emit PostUpdateProgressMessage(message, 0);
}

// Only the device that was updated counts as back, once the engine is connected to it, and only
// when it shows that it restarted: its port went away meanwhile, or it runs another firmware
// version than before. One found as it was (the restart request lost or ignored) is not back.
void ReconnectThread::HandleUpdatedDeviceReconnected()
{
    MainWindow& w = *mMainWindow;
    if (!w.mReconnecting || !w.OnUpdatedDevice()) {
        return;
    }
    bool newFirmware = false;
    QString version;
    {
        const LinkOwner::Lend lend(w.mLinkOwner, LinkOwner::Worker::Discovery);
        newFirmware = w.mUploadClaim.RunsNewFirmware(w.ConnectedSerial(), version);
    }
    if (mPortVanished || newFirmware) {
        mBackText = BackText(version, w.mUploadClaim.StartVersion());
        mReconnected = true;
    } else {
        qDebug() << "The updated device is connected again but did not restart";
        mSeenUnchanged = true;
    }
}

UpdateEndText ReconnectThread::BackText(const QString& version, const QString& startVersion)
{
    if (version.isEmpty()) {
        return {tr("Update Succeeded"), {}};
    }
    if (version != startVersion || startVersion.isEmpty()) {
        return {tr("Update Succeeded: the device now runs firmware version %1.").arg(version), {}};
    }
    return {tr("Update Succeeded, but the device restarted and still reports firmware version %1, the "
               "version it ran before the update: it may not have taken the new image. Check the image "
               "file, and update again if need be.")
                .arg(version),
            tr("Update Succeeded, but the version did not change: the image may not have taken.")};
}

bool ReconnectThread::LookForTheDevice()
{
    MainWindow& w = *mMainWindow;
    mWaitEndScanned = false;
    Progress(tr("Looking for the device"));
    QMetaObject::invokeMethod(
        &w, [&w] { w.ScanAtRestartWaitEnd(); }, Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    while (!mWaitEndScanned && !mReconnected && clock.elapsed() < kWaitEndScanTimeoutMs) {
        if (mAbort) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    if (!mWaitEndScanned && !mReconnected) {
        qDebug() << "The scan for the updated device did not end within" << kWaitEndScanTimeoutMs / 1000
                 << "seconds";
    }
    return true;
}

void ReconnectThread::TellNotBack(bool rebootAnswerUnclear)
{
    MainWindow& w = *mMainWindow;
    w.mUpdateErrorCode = eUpdateReconnectFailed;
    if (mSeenUnchanged && !mPortVanished) {
        // Seen on its port as it was: its claim goes back (the clean-up stage, with the engine on
        // it), and the user learns what to do.
        w.SetUpdateOutcome(
            {tr("Update Failed: the device did not restart, and still runs its earlier firmware. "
                "Restart it (unplug it and plug it in again) to run the new image."),
             tr("Update Failed: the device did not restart; it runs its earlier firmware.")});
        return;
    }
    // Not seen again: it may come back later, and is then told by the version it shows.
    w.mUpdateEndedUnseen = true;
    const QString lost = rebootAnswerUnclear ? tr(", whose answer was lost") : QString();
    w.SetUpdateOutcome(
        {tr("Update Failed: the device was not seen again after the restart request%1. It may have "
            "restarted with its new firmware: plug it in again and check its firmware version.")
             .arg(lost),
         tr("Update Failed: the device was not seen again; plug it in again and check its version.")});
}

void ReconnectThread::run()
{
    MainWindow& w = *mMainWindow;
    if (w.mUpdateDone || !w.mRebootPending) {
        return;
    }
    emit ResetUpdateProgress(2);
    if (w.mReconnecting) {
        Progress(tr("Connection in progress - Module reconnect failed."));
        w.mUpdateErrorCode = eUpdateReconnectFailed;
        w.mUpdateDone = false;
        return;
    }
    w.mReconnecting = true;
    Progress(tr("Reconnecting..."));
    if (w.mCmdEngine->SetModuleFirmwareUpdateState(eFWUpdateRebooting) != eResultOK) {
        w.mUpdateErrorCode = eUpdateRebootFailed;
        w.mUpdateDone = true;
        w.mReconnecting = false;
        return;
    }
    const eResult_t reboot = w.mCmdEngine->RebootModule(CommonConfig::eFWImageCommitted);
    // A reboot whose answer was lost or damaged may be under way: it is waited for as an ignored
    // one would be, and a device that stayed is found again by the scan after the wait. Only a
    // refusal (the link still in step) is a clear one.
    const bool answerUnclear =
        reboot != eResultOK && (reboot == eResultDisconnected || !w.mCmdEngine->LinkInStep() ||
                                w.mCmdEngine->RequestsEndedByTimeout());
    const bool mayReboot = reboot == eResultOK || answerUnclear;
    mPortVanished = false;
    mSeenUnchanged = false;
    if (!mayReboot) {
        // The device stays on the link: its claim goes back before the link closes.
        const QString serial = w.mUploadClaim.HeldSerial();
        w.mUploadReleasePending =
            w.mUploadClaim.Release(serial, false) != UploadClaim::ReleaseResult::Released;
    }
    QMetaObject::invokeMethod(
        &w,
        [&w, away = mayReboot] {
            // The port the device restarts from, and what else was there: its removal during the
            // wait shows the restart.
            w.NoteRebootPort();
            w.Disconnect();
            w.mConnection.AwaitRestart();
            if (away) {
                w.ShowUpdatedDeviceAway();
            }
        },
        Qt::QueuedConnection);
    mReconnected = false;
    if (!mayReboot) {
        w.mUpdateErrorCode = eUpdateRebootFailed;
        Progress(tr("Module update failed."));
        qDebug() << "Module update failed.";
        w.mUpdateDone = true;
        w.mReconnecting = false;
        return;
    }
    // Only now that the stage's own requests are done may a scan take the link.
    QMetaObject::invokeMethod(
        &w, [&w] { w.mLinkOwner.SetUpdateAwaitsDevice(true); }, Qt::QueuedConnection);
    // The progress message follows the status, so the status line shows the dots of the wait.
    emit PostAppStatusMessage(tr("Waiting for reboot to complete"));
    QString message = QStringLiteral("Rebooting the module...");
    Progress(message);
    QMetaObject::invokeMethod(&w, "update", Qt::QueuedConnection);
    QElapsedTimer total;
    QElapsedTimer dots;
    total.start();
    dots.start();
    qDebug() << "Waiting " << mRebootTimeoutMs / 1000 << " seconds for reboot to complete";
    while (!w.mUpdateDone && total.elapsed() < mRebootTimeoutMs) {
        if (mAbort) {
            return;
        }
        if (mReconnected) {
            qDebug() << "\nConnected - Good";
            w.mUpdateDone = true;
            break;
        }
        if (dots.elapsed() > kDotIntervalMs) {
            dots.restart();
            message += QStringLiteral(".");
            Progress(message);
        }
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    // The wait's end is told from what a scan finds then, not from the scans the wait happened to
    // see: the device may be on its port as it was, or back just now.
    if (!w.mUpdateDone && !mReconnected) {
        if (!LookForTheDevice()) {
            return;
        }
        if (mReconnected) {
            w.mUpdateDone = true;
        }
    }
    const qint64 seconds = total.elapsed() / 1000;
    if (w.mUpdateDone) {
        qDebug() << "\n  Update completed.  Waited " << seconds << " seconds.";
    } else {
        qDebug() << "\n  Update not completed.  Waited " << seconds << " seconds.";
        TellNotBack(answerUnclear);
    }
    w.mReconnecting = false;
    if (w.mUpdateDone && mReconnected) {
        Progress(tr("Connected to the module."));
        w.mUpdateErrorCode = eUpdateSucceeded;
        w.SetUpdateOutcome(mBackText);
    }
}

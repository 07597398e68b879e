#include "ReconnectThread.h"

#include "CCmdEngine.h"
#include "UploadClaim.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>

ReconnectThread::ReconnectThread(QObject* parent)
    : QThread(parent)
{}

void ReconnectThread::Progress(const QString& message)
{
    emit PostUpdateProgressMessage(message, 0);
}

bool ReconnectThread::LookForTheDevice()
{
    UpdateProgress& update = *mLinks.progress;
    update.LookForDevice();
    Progress(tr("Looking for the device"));
    emit LookForUpdatedDevice();
    QElapsedTimer clock;
    clock.start();
    while (!update.RestartScanEnded() && !update.Ended() && clock.elapsed() < kWaitEndScanTimeoutMs) {
        if (mAbort) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    if (!update.RestartScanEnded() && !update.Ended()) {
        qDebug() << "The scan for the updated device did not end within" << kWaitEndScanTimeoutMs / 1000
                 << "seconds";
    }
    return true;
}

void ReconnectThread::TellNotBack(bool rebootAnswerUnclear)
{
    UpdateProgress& update = *mLinks.progress;
    // Seen last as the update left it, on its port: its claim goes back (the clean-up stage, with
    // the engine on it), and the user learns what to do.
    if (update.SeenUnchanged()) {
        update.EndNotRestarted();
        return;
    }
    // Not seen again: it may come back later, and is then told by what it shows.
    update.EndNotSeenAgain(rebootAnswerUnclear);
}

void ReconnectThread::run()
{
    UpdateProgress& update = *mLinks.progress;
    CCmdEngine& engine = *mLinks.engine;
    if (update.Ended() || update.phase() != UpdateProgress::Phase::Committed) {
        return;
    }
    // The release of a device that refused the restart reads before it writes; a lost answer is
    // asked again.
    const CCmdEngine::LostReadsAskedAgain askedAgain;
    // Nothing drives the bar while the device restarts: no percentage stands under the wait.
    emit ResetUpdateProgress(eProgressOff);
    update.BeginRestart();
    Progress(tr("Reconnecting..."));
    if (const eResult_t rebooting = engine.SetModuleFirmwareUpdateState(eFWUpdateRebooting);
        rebooting != eResultOK) {
        if (mAbort) {
            return;
        }
        const bool unanswered =
            rebooting == eResultDisconnected || !engine.LinkInStep() || engine.RequestsEndedByTimeout();
        update.Fail(eUpdateRebootFailed, unanswered ? UpdateTexts::RestartNotAnswered() : UpdateEndText{});
        update.BeginEnd();
        return;
    }
    const eResult_t reboot = engine.RebootModule(CommonConfig::eFWImageCommitted);
    // A reboot whose answer was lost or damaged may be under way: it is waited for as an ignored
    // one would be, and a device that stayed is found again by the scan after the wait. Only a
    // refusal (the link still in step) is a clear one.
    const bool answerUnclear =
        reboot != eResultOK &&
        (reboot == eResultDisconnected || !engine.LinkInStep() || engine.RequestsEndedByTimeout());
    const bool mayReboot = reboot == eResultOK || answerUnclear;
    if (!mayReboot) {
        // The device stays on the link: its claim goes back before the link closes.
        UploadClaim& claim = *mLinks.claim;
        update.OweRelease(claim.Release(claim.HeldSerial(), false) != UploadClaim::ReleaseResult::Released);
    }
    emit RestartAsked(mayReboot);
    if (!mayReboot) {
        update.Fail(eUpdateRebootFailed);
        Progress(tr("Module update failed."));
        qDebug() << "Module update failed.";
        update.BeginEnd();
        return;
    }
    // Only now that the stage's own requests are done may a scan take the link.
    emit WaitingForDevice();
    // The progress message follows the status, so the status line shows the dots of the wait.
    emit PostAppStatusMessage(tr("Waiting for reboot to complete"));
    QString message = QStringLiteral("Rebooting the module...");
    Progress(message);
    emit RepaintRequested();
    QElapsedTimer total;
    QElapsedTimer dots;
    total.start();
    dots.start();
    qDebug() << "Waiting " << mRebootTimeoutMs / 1000 << " seconds for reboot to complete";
    while (!update.Ended() && total.elapsed() < mRebootTimeoutMs) {
        if (mAbort) {
            return;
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
    if (!update.Ended() && !LookForTheDevice()) {
        return;
    }
    const qint64 seconds = total.elapsed() / 1000;
    if (update.Succeeded()) {
        qDebug() << "\nConnected - Good";
        qDebug() << "\n  Update completed.  Waited " << seconds << " seconds.";
        Progress(tr("Connected to the module."));
    } else {
        qDebug() << "\n  Update not completed.  Waited " << seconds << " seconds.";
        TellNotBack(answerUnclear);
    }
    update.BeginEnd();
}

#include "UpdateCleanupThread.h"

#include "CCmdEngine.h"
#include "UploadClaim.h"

#include <QMessageBox>

UpdateCleanupThread::UpdateCleanupThread(QObject* parent)
    : QThread(parent)
{}

void UpdateCleanupThread::run()
{
    UpdateProgress& update = *mLinks.progress;
    UploadClaim& claim = *mLinks.claim;
    // The release reads the device's upload request and version first: a lost answer is asked again.
    const CCmdEngine::LostReadsAskedAgain askedAgain;
    update.BeginEnd();
    const int code = update.Code();
    const bool succeeded = update.Succeeded();
    UpdateEndText end = update.EndText();
    if (end.text.isEmpty()) {
        end.text = succeeded ? tr("Update Succeeded") : UpdateTexts::Failed(code);
    }
    // The progress timer stops first: a tick between the outcome's text and a later stop would write
    // its percentage over that text while the release below talks to the device.
    emit StopUpdateTimer();
    // Every failure, and an end with more to say than its headline, is told in a box too.
    QMessageBox::Icon box = QMessageBox::NoIcon;
    if (update.end() == UpdateProgress::End::Declined) {
        box = QMessageBox::Information;
    } else if (update.DeviceRestarted()) {
        box = end.HasMore() ? QMessageBox::Warning : QMessageBox::NoIcon;
    } else if (!succeeded) {
        box = QMessageBox::Critical;
    }
    emit TellUpdateEnd(end.text, end.headline, int(box));
    // A claim still held goes back to a device that answers; any other stays in the record for the
    // device's next connection. A device back from its restart gets its request back (never the
    // failed state) before its entry is dropped; after a failure the failed state goes first, but
    // only before its commit was accepted.
    const QString serial = claim.HeldSerial();
    if (!serial.isEmpty()) {
        bool released = false;
        if (update.MayRelease()) {
            const bool restarted = update.DeviceRestarted();
            const UploadClaim::ReleaseResult result = claim.Release(serial, restarted);
            released = restarted ? result != UploadClaim::ReleaseResult::Failed
                                 : result == UploadClaim::ReleaseResult::Released;
        }
        update.OweRelease(!released);
    }
    emit ResetUpdateProgress(eProgressOff);
    emit StartStatusTimer();
}

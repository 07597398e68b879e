// The update's progress: each verb is one change of the value (the contract is in the header), and
// the update's texts.
#include "UpdateProgress.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <algorithm>

QString UpdateTexts::ErrorString(int code)
{
    // The lambda fixes the translation context to MainWindow, so translators find these code texts
    // there; the other text functions below use the contexts ReconnectThread and
    // UpdateFirmwareThread.
    const auto tr = [](const char* text) { return QCoreApplication::translate("MainWindow", text); };
    // Each listed code returns its own translated text; any other value falls out of the switch to
    // the line after it.
    switch (code) {
    case eUpdateSucceeded:
        return tr("Update succeeded");
    case eUpdateUploadUnavailable:
        return tr("Uploading unavailable");
    case eUpdateInvalidFile:
        return tr("Invalid firmware file");
    case eUpdateTransferFailed:
        return tr("File transfer failed");
    case eUpdateVerificationFailed:
        return tr("Image verification failed");
    case eUpdateWrongProduct:
        return tr("Firmware image is for a different product");
    case eUpdateNoImage:
        return tr("No firmware image found.  Did you upload anything yet?");
    case eUpdateImageTooLarge:
        return tr("Firmware image is too large");
    case eUpdateChecksumFailed:
        return tr("Firmware image checksum failed");
    case eUpdateSignatureFailed:
        return tr("Firmware image digital signature check failed");
    case eUpdateCommitFailed:
        return tr("Image commit failed");
    case eUpdateRebootFailed:
        return tr("Could not reboot module");
    case eUpdateReconnectFailed:
        return tr("Could not reconnect with module");
    case eUpdateNotConnected:
        return tr("Module not connected");
    case eUpdateAborted:
        return tr("Update aborted");
    case eUpdateVersionUnknown:
        return tr("Firmware version not known after the restart");
    }
    return tr("Unknown error");
}

QString UpdateTexts::Failed(int code)
{
    // For example, eUpdateAborted gives "Update Failed: Update aborted". Only the code's text goes
    // through translation, not the prefix.
    return QStringLiteral("Update Failed: %1").arg(ErrorString(code));
}

UpdateEndText UpdateTexts::Back(const QString& version, const QString& startVersion)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("ReconnectThread", text); };
    // An empty version means it could not be read. That end gets a headline, because its text is
    // too long for a short line.
    if (version.isEmpty()) {
        return {tr("The device is back from its restart, but its firmware version could not be read: "
                   "whether the update took is not known yet. Check the firmware version on the Update "
                   "tab once the device answers, or plug it in again."),
                tr("The device is back; its firmware version is not known yet.")};
    }
    // A changed version, or an unknown start version, counts as plain success. Its headline is
    // empty, so the short text stands anywhere. For example, start "1.2" and now "1.3" land here,
    // while "1.2" and "1.2" fall through to the warning below.
    if (version != startVersion || startVersion.isEmpty()) {
        return {tr("Update Succeeded: the device now runs firmware version %1.").arg(version), {}};
    }
    return {tr("Update Succeeded, but the device restarted and still reports firmware version %1, the "
               "version it ran before the update: it may not have taken the new image. Check the image "
               "file, and update again if need be.")
                .arg(version),
            tr("Update Succeeded, but the version did not change: the image may not have taken.")};
}

UpdateEndText UpdateTexts::NotRestarted()
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("ReconnectThread", text); };
    return {tr("Update Failed: the device did not restart, and still runs its earlier firmware. Restart "
               "it (unplug it and plug it in again) to run the new image."),
            tr("Update Failed: the device did not restart; it runs its earlier firmware.")};
}

UpdateEndText UpdateTexts::NotSeenAgain(bool answerLost)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("ReconnectThread", text); };
    // When the answer was not lost this is empty, so %1 in the text below adds nothing.
    const QString lost = answerLost ? tr(", whose answer was lost") : QString();
    return {tr("Update Failed: the device was not seen again after the restart request%1. It may have "
               "restarted with its new firmware: plug it in again and check its firmware version.")
                .arg(lost),
            tr("Update Failed: the device was not seen again; plug it in again and check its version.")};
}

UpdateEndText UpdateTexts::NotAnswered(const QString& step)
{
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("UpdateFirmwareThread", text);
    };
    // The step is put into the sentence as given, for example "at the end of the transfer".
    return {tr("Update Failed: the device did not answer %1. It keeps its earlier firmware: check the "
               "cable, then update again.")
                .arg(step),
            tr("Update Failed: the device did not answer.")};
}

UpdateEndText UpdateTexts::RestartNotAnswered()
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("ReconnectThread", text); };
    return {tr("Update Failed: the device did not answer before its restart. It has committed the new "
               "image: restart it (unplug it and plug it in again) to run the new firmware, then check "
               "its version."),
            tr("Update Failed: the device did not answer; restart it to run the new firmware.")};
}

UpdateEndText UpdateTexts::CommitMayRun()
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("MainWindow", text); };
    return {tr("The device may still be committing the image of an earlier update. Leave it connected and "
               "powered until it has finished, then restart it (unplug it and plug it in again) and "
               "check its firmware version."),
            tr("The device may still be committing an earlier image; leave it powered.")};
}

UpdateEndText UpdateProgress::EndText() const
{
    // The text is a plain QString, not an atomic. It is read under the same mutex its writers
    // hold, so a caller gets a whole copy, never one being changed.
    QMutexLocker lock(&mTextMutex);
    return mText;
}

bool UpdateProgress::Move(std::initializer_list<Phase> from, Phase to)
{
    Phase now = mPhase;
    // compare_exchange_weak reloads `now` when it fails, including a spurious failure. The loop
    // then checks `from` again against the phase that really stands, so a move made by another
    // thread in between is never overwritten from a phase outside `from`.
    do {
        if (std::find(from.begin(), from.end(), now) == from.end()) {
            return false;
        }
    } while (!mPhase.compare_exchange_weak(now, to));
    return true;
}

void UpdateProgress::SetEnd(End end, int code, const UpdateEndText& text)
{
    // The caller holds mTextMutex, so text, code and end change together as EndText sees them. The
    // end is stored last.
    mText = text;
    mCode = code;
    mEnd = end;
}

bool UpdateProgress::SetEndOver(std::initializer_list<End> replaces, End end, int code,
                                const UpdateEndText& text)
{
    QMutexLocker lock(&mTextMutex);
    // With an empty `replaces`, only a chain with no end yet takes the new one, so the first end
    // holds. For example, Fail after Decline answers false and changes nothing.
    if (mEnd != End::None && std::find(replaces.begin(), replaces.end(), mEnd.load()) == replaces.end()) {
        return false;
    }
    SetEnd(end, code, text);
    return true;
}

void UpdateProgress::Refuse(int code)
{
    QMutexLocker lock(&mTextMutex);
    // A refusal bypasses SetEndOver: it overwrites whatever end the last chain left, and leaves
    // the phase untouched.
    SetEnd(End::Failed, code, {});
}

bool UpdateProgress::Start()
{
    // Only the caller whose Move wins goes on to clear the end and the facts, so a second
    // concurrent Start cannot wipe a chain that has just begun.
    if (!Move({Phase::Idle}, Phase::Transferring)) {
        return false;
    }
    {
        QMutexLocker lock(&mTextMutex);
        SetEnd(End::None, eUpdateSucceeded, {});
    }
    // mReleaseOwed is not reset here, so an owed release carries into the next chain.
    mImageCommitted = false;
    mMayRelease = false;
    mStageHeld = -1;
    mRestartScanAsked = false;
    mRestartScanEnded = false;
    mPortGone = false;
    mSeenUnchanged = false;
    mReturnUnread = false;
    mEndHeld = false;
    return true;
}

void UpdateProgress::Fail(int code, const UpdateEndText& text)
{
    // An empty `replaces` list: this only takes effect while the chain has no end yet.
    SetEndOver({}, End::Failed, code, text);
}

void UpdateProgress::Decline()
{
    SetEndOver({}, End::Declined, eUpdateAborted, {});
}

bool UpdateProgress::MarkCommitted()
{
    // The committed fact is set only after the phase really moved, so it never stands for a chain
    // outside Transferring.
    if (!Move({Phase::Transferring}, Phase::Committed)) {
        return false;
    }
    mImageCommitted = true;
    return true;
}

bool UpdateProgress::BeginRestart()
{
    if (!Move({Phase::Committed}, Phase::Restarting)) {
        return false;
    }
    // The wait facts are cleared here, so the wait sees only what happens during this restart.
    mPortGone = false;
    mSeenUnchanged = false;
    mReturnUnread = false;
    return true;
}

bool UpdateProgress::LookForDevice()
{
    if (!Move({Phase::Restarting}, Phase::LookingForDevice)) {
        return false;
    }
    // The scan-ended fact is cleared, so RestartScanEnded reports only a scan asked for from now
    // on.
    mRestartScanEnded = false;
    return true;
}

bool UpdateProgress::MarkBack(const QString& version, const QString& startVersion)
{
    const UpdateEndText text = UpdateTexts::Back(version, startVersion);
    // A return without a version may only improve on NotSeenAgain or NotRestarted; it never
    // replaces Failed, Declined or Back.
    if (version.isEmpty()) {
        return SetEndOver({End::NotSeenAgain, End::NotRestarted}, End::BackVersionUnknown,
                          eUpdateVersionUnknown, text);
    }
    // Back is missing from its own list, so a second return answers false and the first Back's
    // text stays.
    return SetEndOver(
        {End::Failed, End::Declined, End::BackVersionUnknown, End::NotRestarted, End::NotSeenAgain},
        End::Back, eUpdateSucceeded, text);
}

bool UpdateProgress::EndNotRestarted()
{
    // NotRestarted only takes a chain with no end yet, or one that ended NotSeenAgain; over any
    // other end it answers false.
    return SetEndOver({End::NotSeenAgain}, End::NotRestarted, eUpdateReconnectFailed,
                      UpdateTexts::NotRestarted());
}

void UpdateProgress::EndNotSeenAgain(bool answerLost)
{
    // Not-seen-again never replaces an end, so an earlier Failed or Back stays.
    SetEndOver({}, End::NotSeenAgain, eUpdateReconnectFailed, UpdateTexts::NotSeenAgain(answerLost));
}

bool UpdateProgress::BeginEnd()
{
    // Ending is in its own `from` list, so the second of stage 2's and stage 3's calls also
    // answers true.
    return Move(
        {Phase::Transferring, Phase::Committed, Phase::Restarting, Phase::LookingForDevice, Phase::Ending},
        Phase::Ending);
}

bool UpdateProgress::Finish()
{
    // Only the window ends a chain, and only once the phase is Ending. From any other phase it
    // answers false.
    return Move({Phase::Ending}, Phase::Idle);
}

void UpdateProgress::NotePortGone()
{
    // The other fact is cleared before this one is set, so the later note wins. A reader between
    // the two stores may briefly see both false.
    mSeenUnchanged = false;
    mPortGone = true;
}

void UpdateProgress::NoteSeenUnchanged()
{
    mPortGone = false;
    mSeenUnchanged = true;
}

void UpdateProgress::EndRestartScan()
{
    // The exchange clears the request and marks the scan ended only if one was asked for. A scan
    // ending with none asked for, or after DropRestartScan, leaves the ended fact as it was.
    if (mRestartScanAsked.exchange(false)) {
        mRestartScanEnded = true;
    }
}

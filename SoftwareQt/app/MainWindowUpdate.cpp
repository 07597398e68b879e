// The main-window side of the firmware update: the start handler (checks, the claim of the
// device's upload space, file choice, confirmation), the chain of the three stage threads, the
// dialogs the stages ask for, the progress display and the version and caption lines.
#include "MainWindow.h"

#include "CCommProtocol.h"
#include "CSerialIF.h"
#include "LinkDeadline.h"
#include "MacSerialIF.h"
#include "ReconnectThread.h"
#include "UpdateCleanupThread.h"
#include "UpdateFirmwareThread.h"
#include "product_features.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

namespace {

const Qt::WindowFlags kUpdateDialogFlags =
    Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

bool AskYes(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setWindowFlags(kUpdateDialogFlags);
    box.setInformativeText(text);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    box.setWindowModality(Qt::WindowModal);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

QString MainWindow::ModelDisplayName() const
{
    return UserFriendlyName(CProductID::GetModelNameFromBoardID(mCmdEngine->GetBoardID()));
}

void MainWindow::RefuseUpdate(int code, const QString& status, bool release)
{
    RefuseUpdate(code, UpdateEndText{status, {}}, release);
}

// A refusal is told as an end is: whole where it fits, else its headline with the whole text as the
// line's tool tip and in a box. One with no text of its own (the user left a dialog) is told by its
// code's text: an earlier end's text left on the lines would say another outcome than the code.
// A close says "Closing..." alone.
void MainWindow::RefuseUpdate(int code, const UpdateEndText& status, bool release)
{
    mUpdate.Refuse(code);
    UpdateEndText text = status;
    if (text.text.isEmpty()) {
        text.text = UpdateTexts::ErrorString(code);
    }
    if (release) {
        // A round of its own after a dialog; a release that does not go through stays in the record.
        const auto round = DeviceRoundScope();
        const CCmdEngine::LostReadsAskedAgain askedAgain;
        GiveBackUploadClaim();
        if (mCmdEngine && mCmdEngine->RequestsEndedByTimeout()) {
            text = {NoAnswerText(tr("Firmware update")), {}};
        }
    }
    if (mAppQuitting || mCloseRequested) {
        return;
    }
    ForgetShownEnd();
    {
        QMutexLocker lock(&mStatusMutex);
        ShowEndText(mUi.mGlobalStatusLabel, text);
    }
    if (text.HasMore()) {
        OpenEndBox(QMessageBox::Warning, text.text);
    }
}

// The claim this run holds goes back to the device while the engine is on it; otherwise, or
// when the device does not take it, the record keeps it for the device's next connection.
bool MainWindow::GiveBackUploadClaim()
{
    const QString serial = mUploadClaim.HeldSerial();
    if (!serial.isEmpty() && ConnectedSerial() == serial &&
        mUploadClaim.Release(serial, false) == UploadClaim::ReleaseResult::Released) {
        return true;
    }
    mUploadClaim.Remember();
    return false;
}

// The engine is connected to the device the last update chain started on.
bool MainWindow::OnUpdatedDevice() const
{
    const QString serial = mUploadClaim.UpdatingSerial();
    return !serial.isEmpty() && ConnectedSerial() == serial;
}

// The close's tries of the release, off the window's thread (ReleaseUploadClaimOnClose). A device
// whose transfer was just cancelled answers only once it has read what the line still held before
// the cancel, which on a slow line takes seconds: while its requests time out the release is tried
// again, up to the deadline. A device whose port is no longer listed was pulled out: it gets no
// further try.
bool MainWindow::ReleaseUntil(const QString& serial, const QString& port, const QDeadlineTimer& deadline,
                              const std::atomic<bool>& givenUp)
{
    const LinkDeadline bound(*mCmdEngine, deadline);
    const CCmdEngine::LostReadsAskedAgain askedAgain;
    for (;;) {
        if (givenUp) {
            return false;
        }
        if (!port.isEmpty() && !MacSerialIF::PortListed(port)) {
            qDebug() << "The device's port is gone; its claim is left to the record";
            return false;
        }
        if (mUploadClaim.Release(serial, false) == UploadClaim::ReleaseResult::Released) {
            return true;
        }
        CSerialIF* link = mCmdEngine->GetSerialIF();
        const bool timedOut = !mCmdEngine->LinkInStep() && !mCmdEngine->RequestsEndedByTimeout();
        if (!timedOut || !link || !link->IsOpen() || deadline.hasExpired() || givenUp) {
            return false;
        }
        qDebug() << "The device does not answer yet; its claim is given back again";
    }
}

// A claim found in the record for the connected device is settled before anything else uses it.
// The device the last chain updated, back after a chain that did not succeed, is first told by what
// it shows (FollowLateReturn).
bool MainWindow::ReleaseHeldUploadRequest(const QString& serial)
{
    if (mUpdate.Running() || serial.isEmpty() || serial == mUploadClaim.HeldSerial()) {
        return true;
    }
    const bool updated = serial == mUploadClaim.UpdatingSerial();
    const QString startVersion = mUploadClaim.StartVersion();
    const DeviceReturn seen = updated ? JudgeReturn(serial) : DeviceReturn{};
    if (UploadClaim::IsPending(serial) &&
        mUploadClaim.Release(serial, true) == UploadClaim::ReleaseResult::Failed) {
        return false;
    }
    if (updated) {
        FollowLateReturn(serial, seen, startVersion);
    }
    return true;
}

// A restart clears the update's marks on the device (its upload request and update state go back to
// 0): a device whose update state still reads one the update wrote from its commit request to its
// restart request has not restarted since, whether its request is still this computer's claim or
// was given back meanwhile. A request of 1 beside another state is a claim made since the restart.
// Only a device that restarted is asked for its version.
MainWindow::DeviceReturn MainWindow::JudgeReturn(const QString& serial)
{
    DeviceReturn seen;
    unsigned int request = 0;
    unsigned int state = 0;
    if (mCmdEngine->GetModuleUploadRequest(request) != eResultOK ||
        mCmdEngine->GetModuleFirmwareUpdateState(state) != eResultOK) {
        return seen;
    }
    qDebug() << "The updated device shows upload request" << request << "and update state" << state;
    if (state == eFWUpdateCommitting || state == eFWUpdateCommitted || state == eFWUpdateRebooting) {
        seen.kind = DeviceReturn::Kind::NotRestarted;
        return seen;
    }
    mUploadClaim.RunsNewFirmware(serial, seen.version);
    seen.kind = DeviceReturn::Kind::Restarted;
    return seen;
}

// What the device the last chain updated shows now replaces the chain's failure where it says more:
// back on another version, the success; back on its own version after a commit, the hedged success;
// not restarted after a wait that did not see it again, "did not restart"; a version not read, not
// yet known. A device that restarted is told once: its start record goes.
void MainWindow::FollowLateReturn(const QString& serial, const DeviceReturn& seen,
                                  const QString& startVersion)
{
    // The held release may have settled the start record; the device's next connection still needs
    // it unless the device has restarted and shown its version.
    const bool told = seen.kind == DeviceReturn::Kind::Restarted && !seen.version.isEmpty();
    mUploadClaim.SetStartRecord(told ? QString() : serial, told ? QString() : startVersion);
    switch (seen.kind) {
    case DeviceReturn::Kind::Unread:
        return;
    case DeviceReturn::Kind::NotRestarted:
        if (mUpdate.EndNotRestarted()) {
            ShowLateReturn(mUpdate.EndText(), QMessageBox::Critical);
        }
        return;
    case DeviceReturn::Kind::Restarted:
        break;
    }
    const bool sameVersion = !seen.version.isEmpty() && seen.version == startVersion;
    if (seen.version.isEmpty() || !sameVersion || mUpdate.ImageCommitted()) {
        if (mUpdate.MarkBack(seen.version, startVersion)) {
            ShowLateReturn(mUpdate.EndText(),
                           mUpdate.EndText().HasMore() ? QMessageBox::Warning : QMessageBox::Information);
        }
    }
}

// Every text that still tells the update's end says what came of it: the status line, the
// progress lines and the end's box still open, or a box when there is more to read.
void MainWindow::ShowLateReturn(const UpdateEndText& end, QMessageBox::Icon icon)
{
    const UpdateEndText before = mShownEnd;
    mShownEnd = end;
    {
        QMutexLocker lock(&mStatusMutex);
        ShowEndText(mUi.mGlobalStatusLabel, end);
    }
    mUpdate.HoldEnd(true);
    const auto amend = [&before, &end](QLabel* progress) {
        const QString shown = progress->text();
        if (shown.startsWith(QStringLiteral("Update Failed")) ||
            (!shown.isEmpty() && (shown == before.text || shown == before.headline))) {
            ShowEndText(progress, end);
        }
    };
    {
        QMutexLocker lock(&mProgressMutex);
        for (const BoardPanel& row : kBoardPanels) {
            WithPanel(row.boardID, [&amend](auto* ui) { amend(ui->mUpdateProgressMessageLabel); });
        }
        amend(mUnknownUi.mUpdateProgressMessageLabel);
    }
    if (mEndBox) {
        mEndBox->setIcon(icon);
        mEndBox->setText(end.text);
    } else if (end.HasMore()) {
        OpenEndBox(icon, end.text);
    }
}

// A refusal replaces the update's earlier end: no progress line still shows that end's text.
void MainWindow::ForgetShownEnd()
{
    if (mShownEnd.text.isEmpty()) {
        return;
    }
    const auto forget = [this](QLabel* progress) {
        const QString shown = progress->text();
        if (!shown.isEmpty() && (shown == mShownEnd.text || shown == mShownEnd.headline)) {
            SetLineText(progress, QString());
        }
    };
    {
        QMutexLocker lock(&mProgressMutex);
        for (const BoardPanel& row : kBoardPanels) {
            WithPanel(row.boardID, [&forget](auto* ui) { forget(ui->mUpdateProgressMessageLabel); });
        }
        forget(mUnknownUi.mUpdateProgressMessageLabel);
    }
    mShownEnd = {};
}

// The one way a line of the window shows a text: whole where it fits; else the headline, or the
// text itself cut by the line when it has none, with the whole text as the line's tool tip. Every
// write of a text sets the tool tip, so a tool tip goes with the text it belongs to.
void MainWindow::ShowEndText(QLabel* label, const UpdateEndText& end)
{
    label->ensurePolished();
    const bool fits = label->fontMetrics().horizontalAdvance(end.text) <= label->contentsRect().width();
    label->setText(fits || !end.HasMore() ? end.text : end.headline);
    label->setToolTip(fits ? QString() : end.text);
}

void MainWindow::SetLineText(QLabel* label, const QString& text)
{
    ShowEndText(label, {text, {}});
}

void MainWindow::TellUpdateEnd(QString text, QString headline, int boxIcon)
{
    // No percentage stands under an end, on any panel.
    ResetUpdateProgress(eProgressOff);
    mShownEnd = {text, headline};
    {
        QMutexLocker lock(&mProgressMutex);
        ShowEndText(VisibleProgressMessageLabel(), mShownEnd);
        // The updated device's own panel too: a scan may have put another in view meanwhile, and
        // the device's panel is the one that shows when it comes back.
        WithPanel(mUpdateBoardID,
                  [this](auto* ui) { ShowEndText(ui->mUpdateProgressMessageLabel, mShownEnd); });
    }
    // A chain that ends while the window closes leaves the status line saying so.
    if (!mClosing && !mCloseRequested) {
        QMutexLocker lock(&mStatusMutex);
        ShowEndText(mUi.mGlobalStatusLabel, mShownEnd);
    }
    if (boxIcon != QMessageBox::NoIcon) {
        OpenEndBox(QMessageBox::Icon(boxIcon), text);
    }
}

// Claims the upload space of the device of that serial number: the device must be idle,
// unclaimed, and take the claim.
bool MainWindow::ClaimUploadSpace(const QString& serial)
{
    bool idle = false;
    if (NoAnswer(mCmdEngine->GetModuleIdle(idle))) {
        RefuseUpdate(eUpdateNotConnected, NoAnswerText(tr("Firmware update")), false);
        return false;
    }
    if (!idle) {
        RefuseUpdate(eUpdateUploadUnavailable,
                     tr("The device is busy or in use. Stop operations, or try again in a few seconds."),
                     false);
        return false;
    }
    unsigned int request = 1;
    unsigned int state = 0;
    const eResult_t requestRead = mCmdEngine->GetModuleUploadRequest(request);
    mCmdEngine->GetModuleFirmwareUpdateState(state);
    if (NoAnswer(requestRead)) {
        RefuseUpdate(eUpdateNotConnected, NoAnswerText(tr("Firmware update")), false);
        return false;
    }
    if (requestRead != eResultOK) {
        RefuseUpdate(eUpdateUploadUnavailable, tr("Device upload space unavailable."), false);
        return false;
    }
    if (request != 0) {
        RefuseUpdate(eUpdateUploadUnavailable, tr("Another system is already updating the device."), false);
        return false;
    }
    switch (mUploadClaim.Claim(serial)) {
    case UploadClaim::ClaimResult::Granted:
        return true;
    case UploadClaim::ClaimResult::NotRecorded:
        RefuseUpdate(eUpdateUploadUnavailable,
                     tr("The update could not be recorded in the preferences; the update did not start."),
                     false);
        return false;
    case UploadClaim::ClaimResult::Unanswered:
        RefuseUpdate(eUpdateNotConnected, NoAnswerText(tr("Firmware update")), false);
        return false;
    case UploadClaim::ClaimResult::NotGranted:
    case UploadClaim::ClaimResult::Lost:
        break;
    }
    RefuseUpdate(eUpdateUploadUnavailable, tr("Device upload space unavailable."), false);
    return false;
}

// The claimed device's port is no longer listed: it went away while a dialog of the update was
// open. Its claim is left to the record, and nothing more is asked about it.
bool MainWindow::DeviceWentAway()
{
    const QString port = mCmdEngine->GetSerialIF()->OpenPortPath();
    if (port.isEmpty() || MacSerialIF::PortListed(port)) {
        return false;
    }
    mUploadClaim.Remember();
    RefuseUpdate(eUpdateNotConnected, QString(), false);
    // As an update's end, it stays until the user acts: the scan the removal starts finds nothing.
    TellUpdateEnd(tr("The device went away while the update's dialog was open; the update did not start."),
                  tr("The device went away; the update did not start."), QMessageBox::NoIcon);
    mUpdate.HoldEnd(true);
    return true;
}

// False when the program began to close meanwhile. Each read of the location is asked again after
// a lost answer; the wait ends when one still got no answer after its tries, or the poll run while
// it waits lost one: either ends the caller's round.
bool MainWindow::WaitForUploadLocation(QString& location)
{
    const auto readLocation = [this, &location] {
        const CCmdEngine::LostReadsAskedAgain askedAgain;
        mCmdEngine->GetModuleUploadPath(location);
    };
    readLocation();
    qint64 waited = 0;
    qint64 last = mCmdEngine->CurrentTimeMs();
    while (location.size() <= 1 && waited <= kUploadLocationTimeoutMs &&
           !mCmdEngine->RequestsEndedByTimeout()) {
        readLocation();
        {
            // What the events run starts as it would from the event loop, not inside the caller's
            // action: the caller's lost reads are asked again, theirs are not unless they say so.
            const CCmdEngine::LostReadsAskedAgain notInherited(false);
            QCoreApplication::processEvents();
            const LinkOwner::Lend lend(mLinkOwner, LinkOwner::Worker::Update);
            UpdateStatusUi();
        }
        const qint64 now = mCmdEngine->CurrentTimeMs();
        waited += now - last;
        last = now;
        if (mAppQuitting) {
            return false;
        }
    }
    return true;
}

// An update runs in three phases, each of which may refuse it: the claim of the device's upload
// space, the choice and confirmation of the image, and the start of the stages' chain. The update
// holds the link from its claim on; until the chain starts, a refusal gives it back.
void MainWindow::UpdatePushButtonChanged()
{
    if (mUpdate.Running()) {
        qDebug() << "UpdatePushButtonChanged ignored: update in progress";
        return;
    }
    if (mCloseRequested) {
        return;
    }
    // A close asked for meanwhile waits for this handler to return.
    ++mUpdateHandlerDepth;
    const auto unwind = qScopeGuard([this] { --mUpdateHandlerDepth; });
    // One user action: the record's lock is waited for once, and briefly.
    const UploadClaim::WaitScope recordWait(kUiRecordWaitMs);
    if (!mCmdEngine->IsConnected()) {
        RefuseUpdate(eUpdateNotConnected, tr("Not Connected"), false);
        return;
    }
    // A device connected as the undefined product has no update stage to end its update.
    if (mCmdEngine->GetBoardID() == CProductID::kUndefinedBoardID) {
        RefuseUpdate(eUpdateUploadUnavailable, UpdateTexts::ErrorString(eUpdateUploadUnavailable), false);
        return;
    }
    mUpdate.HoldEnd(false);
    mUpdateBoardID = mBoardID;
    if (!TakeLink(LinkOwner::Worker::Update)) {
        LinkRefused(tr("Firmware update"));
        return;
    }
    const auto giveBack = qScopeGuard([this] {
        if (!mUpdate.Running()) {
            GiveLinkBack(LinkOwner::Worker::Update);
            RunHeldScan();
        }
    });
    // Only this attempt's flag: releases held back from earlier attempts stay in the claim's
    // record, and the connected device's is settled first.
    mUpdate.OweRelease(false);
    QString serial;
    QString file;
    if (ClaimForUpdate(serial) && ChooseUpdateImage(serial, file)) {
        StartUpdateChain(file);
    }
}

// The claim: the device's serial number, its earlier claim settled, its upload space claimed and
// located, and the upload marked pending. False when the update was refused (told).
bool MainWindow::ClaimForUpdate(QString& serial)
{
    QString location;
    {
        const auto round = DeviceRoundScope();
        // The user waits on these reads: one whose answer is lost is asked again, not the end of
        // the start.
        const CCmdEngine::LostReadsAskedAgain askedAgain;
        // The claim names the device, so that a later run can give it back: no serial, no claim.
        // Read first, so that the device's own entry in the record is settled below.
        ReadSerialIfUnknown();
        serial = ConnectedSerial();
        if (serial.isEmpty()) {
            RefuseUpdate(eUpdateNotConnected,
                         tr("Could not read the device's serial number; the update did not start."), false);
            return false;
        }
        if (!ReleaseHeldUploadRequest(serial)) {
            RefuseUpdate(eUpdateUploadUnavailable,
                         mCmdEngine->RequestsEndedByTimeout()
                             ? NoAnswerText(tr("Firmware update"))
                             : tr("This computer's earlier update of the device could not be "
                                  "released. Plug the device in again, then retry."),
                         false);
            return false;
        }
        // Nothing is written to a device that may still be writing an earlier image.
        if (mUploadClaim.CommitMayBeRunning(serial)) {
            RefuseUpdate(eUpdateUploadUnavailable, UpdateTexts::CommitMayRun(), false);
            return false;
        }
        if (!ClaimUploadSpace(serial)) {
            return false;
        }
        if (!WaitForUploadLocation(location)) {
            // The close gives the claim back once the workers have stopped.
            return false;
        }
        if (location.size() <= 1 && mCmdEngine->RequestsEndedByTimeout()) {
            // The round ended at the lost answer: the give-back is let through after a resync.
            mCmdEngine->ReopenAfterTimeout();
            RefuseUpdate(eUpdateNotConnected, NoAnswerText(tr("Firmware update")), true);
            return false;
        }
    }
    if (location.size() <= 1) {
        RefuseUpdate(eUpdateUploadUnavailable, tr("Could not get upload location."), true);
        return false;
    }
    eResult_t pending = eResultOK;
    {
        const auto round = DeviceRoundScope();
        pending = mCmdEngine->SetModuleFirmwareUpdateState(eFWUpdateUploadPending);
    }
    if (pending != eResultOK) {
        RefuseUpdate(eUpdateNotConnected,
                     NoAnswer(pending) ? NoAnswerText(tr("Firmware update"))
                                       : tr("The device did not accept the start of the update."),
                     true);
        return false;
    }
    return true;
}

// The choice: the image file, the user's confirmation, and the claimed device still the one
// connected and the file readable. False when the update was refused (told, or left by the user).
bool MainWindow::ChooseUpdateImage(const QString& serial, QString& file)
{
    if (mFirmwarePath.isEmpty()) {
        mFirmwarePath = QDir::homePath();
    }
    file = QFileDialog::getOpenFileName(nullptr, tr("Upload a file"), mFirmwarePath, tr(".ORVS (*.orvs)"));
    if (file.isEmpty()) {
        RefuseUpdate(eUpdateAborted, QString(), true);
        return false;
    }
    mFirmwarePath = QFileInfo(file).absolutePath();
    if (mCloseRequested) {
        RefuseUpdate(eUpdateAborted, QString(), true);
        return false;
    }
    if (DeviceWentAway()) {
        return false;
    }
    const QString question =
        QStringLiteral("Update the ") + ModelDisplayName() + QStringLiteral(" with ") +
        QFileInfo(file).fileName() +
        QStringLiteral("?\n\nThe update can take up to three minutes and will require a reboot.");
    if (!AskYes(this, QStringLiteral("Software Update Confirmation"), question)) {
        RefuseUpdate(eUpdateAborted, QString(), true);
        return false;
    }
    if (DeviceWentAway()) {
        return false;
    }
    if (!SameDeviceAs(serial)) {
        // The claimed device gets its upload request back when it connects again.
        mUploadClaim.Remember();
        RefuseUpdate(eUpdateAborted, QString(), false);
        return false;
    }
    QFile image(file);
    if (!image.open(QIODevice::ReadOnly)) {
        RefuseUpdate(eUpdateInvalidFile, tr("Could not open firmware file."), true);
        return false;
    }
    return true;
}

// The start: the device list held, the device's version noted for the end, the polls stopped and
// the first stage started. From here the claim's serial number names the updated device
// (OnUpdatedDevice).
void MainWindow::StartUpdateChain(const QString& file)
{
    mFirmwareFile = file;
    mUi.mGlobalDeviceComboBox->setEnabled(false);
    QString startVersion;
    {
        const auto round = DeviceRoundScope();
        const CCmdEngine::LostReadsAskedAgain askedAgain;
        if (mCmdEngine->GetModuleCurrentFirmwareVersion(startVersion) != eResultOK) {
            startVersion.clear();
        }
    }
    mUploadClaim.NoteStartVersion(startVersion);
    mUpdate.Start();
    mUpdateFirmwareThread->SetFirmwareFile(mFirmwareFile);
    mUpdateTimer->start(kUpdateIntervalMs);
    mStatusTimer->stop();
    SetEnableState();
    UpdateStages().front()->start(QThread::InheritPriority);
}

std::array<QThread*, 3> MainWindow::UpdateStages() const
{
    return {mUpdateFirmwareThread, mReconnectThread, mUpdateCleanupThread};
}

void MainWindow::PostThreadDone(QThread* finished)
{
    finished->wait(QDeadlineTimer(kWorkerJoinMs));
    if (finished == mReconnectThread) {
        mLinkOwner.SetUpdateAwaitsDevice(false);
    }
    // A close asked for by a signal gives the claim back itself.
    if (mAppQuitting || mCloseRequested) {
        return;
    }
    const auto stages = UpdateStages();
    StartNextStage(int(std::find(stages.begin(), stages.end(), finished) - stages.begin()) + 1);
}

void MainWindow::StartNextStage(int next)
{
    // A scan let through while the update waited for its device ends first.
    if (mLinkOwner.User() != LinkOwner::Worker::Update) {
        mUpdate.HoldStageForScan(next);
        return;
    }
    const auto stages = UpdateStages();
    if (next < int(stages.size())) {
        // After a declined commit the stages left only end the chain: no poll between them, which on
        // a device that stopped answering would hold the window a time-out each. The chain's end
        // refreshes the panel.
        if (mUpdate.end() != UpdateProgress::End::Declined) {
            const LinkOwner::Lend lend(mLinkOwner, LinkOwner::Worker::Update);
            UpdateUi();
        }
        mUpdate.AllowRelease(OnUpdatedDevice());
        stages[size_t(next)]->start(QThread::InheritPriority);
        return;
    }
    EndUpdateChain();
}

// The last stage has ended: the device list comes back, a claim the clean-up stage could not
// give back is remembered, the outcome holds the status line, and a held scan runs.
void MainWindow::EndUpdateChain()
{
    const UploadClaim::WaitScope recordWait(kUiRecordWaitMs);
    mUpdate.Finish();
    StopWatchingRebootPort();
    mRebootPortPath.clear();
    // A scan the reconnection stage stopped waiting for tells nothing any more.
    mUpdate.DropRestartScan();
    GiveLinkBack(LinkOwner::Worker::Update);
    mUi.mGlobalDeviceComboBox->setEnabled(true);
    const int code = mUpdate.Code();
    const bool deviceNotBack = code == eUpdateReconnectFailed;
    // A device that did not come back as the success may still do so later: its start record stays.
    mUploadClaim.SettleChain(!mUpdate.Succeeded());
    {
        QMutexLocker lock(&mProgressMutex);
        if (mUnknownUi.mUpdateProgressMessageLabel->text() == RestartWaitText()) {
            SetLineText(mUnknownUi.mUpdateProgressMessageLabel, QString());
        }
    }
    mUpdate.HoldEnd(true);
    UpdateUi();
    RunHeldScan();
    if (code == eUpdateRebootFailed || deviceNotBack) {
        RescanForIgnoredReboot();
    }
}

// The reboot stage closed the link, but a device that refused or ignored the reboot is still on
// its port: a scan connects it again, and for a claim still in the record, settles it.
void MainWindow::RescanForIgnoredReboot()
{
    if (mAppQuitting || mCmdEngine->IsConnected()) {
        return;
    }
    if (!mCmdEngine->GetSerialIF()->QuerySerialPorts().isEmpty()) {
        DiscoverModules();
    }
}

void MainWindow::DisplayUpdateConfirmDialog(QString title, QString message)
{
    ++mUpdateHandlerDepth;
    const auto unwind = qScopeGuard([this] { --mUpdateHandlerDepth; });
    const UploadClaim::WaitScope recordWait(kUiRecordWaitMs);
    // The stage waits for this handler, which writes on its behalf: only to the device confirmed.
    const QString serial = ConnectedSerial();
    const bool yes = !mAppQuitting && !mCloseRequested && AskYes(this, title, message);
    if (yes && !SameDeviceAs(serial)) {
        mUpdate.OweRelease(true);
        mUpdate.Fail(eUpdateAborted);
        return;
    }
    if (!yes) {
        // The claim goes back off this thread, where a device that does not answer holds no window:
        // by the clean-up stage, which the chain reaches at once, or by a close begun meanwhile,
        // within the close's bounds (the close stops the stage's tries).
        mUpdate.OweRelease(true);
        if (mAppQuitting || mCloseRequested) {
            mUpdate.Fail(eUpdateAborted);
        } else {
            mUpdate.Decline();
        }
    }
}

void MainWindow::DisplayRebootDialog()
{
    if (mAppQuitting || mCloseRequested) {
        return;
    }
    ++mUpdateHandlerDepth;
    const auto unwind = qScopeGuard([this] { --mUpdateHandlerDepth; });
    const QString model = ModelDisplayName();
    QMessageBox box(this);
    box.setWindowTitle(model);
    box.setWindowFlags(kUpdateDialogFlags);
    box.setInformativeText(QStringLiteral("The ") + model + QStringLiteral(" must now reboot."));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

QProgressBar* MainWindow::VisibleProgressBar()
{
    QProgressBar* bar = nullptr;
    WithPanel(mBoardID, [&bar](auto* ui) { bar = ui->mUpdateProgressProgressBar; });
    return bar;
}

QLabel* MainWindow::VisibleProgressMessageLabel()
{
    QLabel* label = nullptr;
    WithPanel(mBoardID, [&label](auto* ui) { label = ui->mUpdateProgressMessageLabel; });
    return label;
}

void MainWindow::UpdateTimer()
{
    AskReturnAgain();
    if (mProgressMode == eProgressOff || !mCmdEngine || !OnUpdatedDevice()) {
        return;
    }
    QProgressBar* bar = VisibleProgressBar();
    const int value = bar->value();
    if (mProgressMode == eProgressFollowsEngine && mCmdEngine->IsConnected()) {
        mProgressTarget = int(float(bar->maximum()) * mCmdEngine->GetProgress());
    }
    if (mProgressTarget > value) {
        bar->setValue(mProgressTarget);
        // A close waiting for the update's handlers has said so on the status line.
        if (mCloseRequested) {
            return;
        }
        QMutexLocker lock(&mStatusMutex);
        SetLineText(mUi.mGlobalStatusLabel, GetProgressMessage() + QStringLiteral(": ") +
                                                QString::number(int(mCmdEngine->GetProgress() * 100.0F)) +
                                                QStringLiteral("%"));
    }
}

void MainWindow::StopUpdateTimer()
{
    mUpdateTimer->stop();
}

// A bar that is not driven shows no percentage, rather than a "0%" under the update's end. Every
// panel's bar follows: the panel in view may change while the device restarts, and the updated
// device's own panel is the one that shows when it is back.
void MainWindow::ResetUpdateProgress(int progressMode)
{
    mProgressMode = progressMode == eProgressFollowsEngine ? eProgressFollowsEngine : eProgressOff;
    mProgressTarget = 0;
    const auto reset = [this](QProgressBar* bar) {
        bar->setValue(0);
        bar->setTextVisible(mProgressMode != eProgressOff);
    };
    for (const BoardPanel& row : kBoardPanels) {
        WithPanel(row.boardID, [&reset](auto* ui) { reset(ui->mUpdateProgressProgressBar); });
    }
    reset(mUnknownUi.mUpdateProgressProgressBar);
}

void MainWindow::PostUpdateProgressMessage(QString message, int)
{
    {
        QMutexLocker lock(&mProgressMutex);
        SetLineText(VisibleProgressMessageLabel(), message);
    }
    // The status line follows the stage's own message.
    if (mUpdate.Running() && !message.isEmpty()) {
        PostAppStatusMessage(message);
    }
    ShowRestartWaitOnFallbackPanel();
}

QString MainWindow::RestartWaitText()
{
    return tr("Waiting for the device to restart");
}

// While the reconnection stage waits and a scan has shown the fallback panel, that panel says
// what the program is waiting for.
void MainWindow::ShowRestartWaitOnFallbackPanel()
{
    if (mUpdate.WaitsForDevice() && VisibleProgressMessageLabel() == mUnknownUi.mUpdateProgressMessageLabel) {
        QMutexLocker lock(&mProgressMutex);
        SetLineText(mUnknownUi.mUpdateProgressMessageLabel, RestartWaitText());
    }
}

// The updated device has gone for its reboot: its panel stays in view with the progress, but
// nothing it showed (caption, version, link labels, settings) stands for a state the device no
// longer reports.
void MainWindow::ShowUpdatedDeviceAway()
{
    EmptyDeviceFields();
}

void MainWindow::NoteRebootPort()
{
    mRebootPortPath = mCmdEngine->GetSerialIF()->OpenPortPath();
    if (mRebootPortPath.isEmpty()) {
        return;
    }
    NoteRemovalDuringReboot();
    if (!mRebootPortWatch) {
        mRebootPortWatch = new QTimer(this);
        connect(mRebootPortWatch, &QTimer::timeout, this, &MainWindow::NoteRemovalDuringReboot);
    }
    mRebootPortWatch->start(kRebootPortWatchMs);
}

// Only the updated device's own port going away shows its restart: a removal names no port, and
// another device of the family may come and go meanwhile. A device back under the same name
// before this looked counts as restarted only by the version it shows.
void MainWindow::NoteRemovalDuringReboot()
{
    if (mRebootPortPath.isEmpty() || mUpdate.PortGone()) {
        return;
    }
    if (!MacSerialIF::PortListed(mRebootPortPath)) {
        qDebug() << "The updated device's port went away: it restarts";
        mUpdate.NotePortGone();
        StopWatchingRebootPort();
    }
}

void MainWindow::StopWatchingRebootPort()
{
    if (mRebootPortWatch) {
        mRebootPortWatch->stop();
    }
}

// The device was asked to restart: the link closes, and the port it restarts from is watched (its
// removal during the wait shows the restart). A device that may be restarting shows nothing as
// current.
void MainWindow::CloseLinkForRestart(bool away)
{
    NoteRebootPort();
    Disconnect();
    mConnection.CloseForRestart();
    if (away) {
        ShowUpdatedDeviceAway();
    }
}

// Only the device that was updated counts as back, once the engine is connected to it, and only
// when it shows that it restarted (JudgeReturn): its port going away and coming back is no restart.
// Its reads are asked again after a lost answer, the connection's own read of its serial number
// included; what still could not be read is asked again while the wait runs (AskReturnAgain). One
// found as the update left it after its port went away and came back did not restart: the wait
// ends. One found so without its port gone (the restart request lost or ignored, or not carried out
// yet) is not back; its port is watched again, for a restart still to come.
void MainWindow::UpdatedDeviceReconnected()
{
    if (!mUpdate.WaitsForDevice() || mUpdate.Ended() || !mCmdEngine->IsConnected() ||
        mLinkOwner.User() == LinkOwner::Worker::None) {
        return;
    }
    bool updatedDevice = true;
    DeviceReturn seen;
    {
        const LinkOwner::Lend lend(mLinkOwner, mLinkOwner.User());
        const auto round = DeviceRoundScope();
        const CCmdEngine::LostReadsAskedAgain askedAgain;
        ReadSerialIfUnknown();
        updatedDevice = ConnectedSerial().isEmpty() || OnUpdatedDevice();
        if (OnUpdatedDevice()) {
            seen = JudgeReturn(ConnectedSerial());
        }
    }
    // A version not read is asked again while the wait runs; the end of the wait takes the device
    // back without it.
    const bool versionUnread = seen.kind == DeviceReturn::Kind::Restarted && seen.version.isEmpty() &&
                               mUpdate.phase() == UpdateProgress::Phase::Restarting;
    mUpdate.NoteReturnUnread(updatedDevice && (seen.kind == DeviceReturn::Kind::Unread || versionUnread));
    if (mUpdate.ReturnUnread()) {
        qDebug() << "The updated device may be connected again; what it shows could not be read yet";
        return;
    }
    switch (seen.kind) {
    case DeviceReturn::Kind::Restarted:
        mUpdate.MarkBack(seen.version, mUploadClaim.StartVersion());
        return;
    case DeviceReturn::Kind::NotRestarted: {
        qDebug() << "The updated device is connected again but did not restart";
        const bool cameBack = mUpdate.PortGone();
        mUpdate.NoteSeenUnchanged();
        if (cameBack) {
            mUpdate.EndNotRestarted();
        } else {
            NoteRebootPort();
        }
        return;
    }
    case DeviceReturn::Kind::Unread:
        return;
    }
}

// The polls are stopped during the chain and the next connection may be minutes away: a device
// connected during the wait whose return is not read yet (the scan could not name it, or an answer
// was lost) is asked on the update timer's beat, while the wait runs and no scan has the link.
void MainWindow::AskReturnAgain()
{
    if (mUpdate.ReturnUnread() && mUpdate.phase() == UpdateProgress::Phase::Restarting &&
        mLinkOwner.User() == LinkOwner::Worker::Update && mCmdEngine && mCmdEngine->IsConnected()) {
        UpdatedDeviceReconnected();
    }
}

void MainWindow::ScanAtRestartWaitEnd()
{
    if (mAppQuitting) {
        return;
    }
    mUpdate.AskRestartScan();
    DiscoverModules();
}

QString MainWindow::GetProgressMessage()
{
    return VisibleProgressMessageLabel()->text();
}

// Not modal to the caller: the chain's end and the scans go on while the box is open. A box of an
// earlier end still open gives way to it.
void MainWindow::OpenEndBox(QMessageBox::Icon icon, const QString& text)
{
    if (mEndBox) {
        mEndBox->close();
    }
    auto* box = new QMessageBox(icon, QStringLiteral("ORV Tolvi-Setup"), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    mEndBox = box;
    box->open();
}

void MainWindow::UpdateUpdatePane(QLineEdit* versionEdit)
{
    if (mCmdEngine && mCmdEngine->IsConnected()) {
        // A version not read leaves the field as it was.
        if (mReadings.version) {
            versionEdit->setText(*mReadings.version);
            versionEdit->setCursorPosition(0);
        }
    } else {
        versionEdit->setText(tr(""));
    }
}

void MainWindow::UpdateImageSummaryString(QLabel* caption)
{
    QString text = QStringLiteral("Unknown Device");
    if (mCmdEngine && mCmdEngine->IsConnected()) {
        // A version not read leaves the caption as it was.
        if (!mReadings.version) {
            return;
        }
        text = QStringLiteral("Version: %1  Sn: %2").arg(*mReadings.version, ConnectedSerial());
    }
    // The version and serial number come from the device: never read as markup.
    caption->setTextFormat(Qt::PlainText);
    if (caption->text() != text) {
        caption->setText(text);
    }
}

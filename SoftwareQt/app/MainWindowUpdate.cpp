// The main-window side of the firmware update: the start handler (checks, the claim of the
// device's upload space, file choice, confirmation), the chain of the three stage threads, the
// dialogs the stages ask for, the progress display and the version and caption lines.
#include "MainWindow.h"

#include "CCommProtocol.h"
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

QString MainWindow::GetUpdateErrorString(int code)
{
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
    }
    return tr("Unknown error");
}

QString MainWindow::ModelDisplayName() const
{
    return UserFriendlyName(CProductID::GetModelNameFromBoardID(mCmdEngine->GetBoardID()));
}

void MainWindow::RefuseUpdate(int code, const QString& status, bool release)
{
    mUpdateErrorCode = code;
    mUpdateDone = true;
    if (release && !GiveBackUploadClaim(true)) {
        RememberUploadRelease(mLastConnectedSerialNumber);
    }
    if (!status.isEmpty()) {
        QMutexLocker lock(&mStatusMutex);
        mUi.mGlobalStatusLabel->setText(status);
    }
}

// Gives the connected device's upload claim back: the failed state (unless the device installed
// its new image) and then the request. False when the device did not take both.
bool MainWindow::GiveBackUploadClaim(bool writeFailedState)
{
    if (writeFailedState && mCmdEngine->SetModuleFirmwareUpdateState(eFWUpdateFailed) != eResultOK) {
        return false;
    }
    return mCmdEngine->SetModuleUploadRequest(0) == eResultOK;
}

void MainWindow::RememberUploadRelease(const QString& serial)
{
    if (!serial.isEmpty() && !mPendingUploadReleases.contains(serial)) {
        mPendingUploadReleases.append(serial);
    }
}

// The engine is connected to the device the last update chain started on.
bool MainWindow::OnUpdatedDevice() const
{
    return !mUpdatingSerialNumber.isEmpty() && ConnectedSerial() == mUpdatingSerialNumber;
}

// The connected device runs another firmware than the one read when its update started.
bool MainWindow::RunsNewFirmware()
{
    QString version;
    return !mUpdateStartVersion.isEmpty() &&
           mCmdEngine->GetModuleCurrentFirmwareVersion(version) == eResultOK &&
           version != mUpdateStartVersion;
}

// Closing during an update, once the stages have stopped: a device that still answers gets its
// claim back now; any other is remembered and released when it next connects.
void MainWindow::ReleaseUploadClaimOnClose()
{
    if (!mUpdateInProgress || mUpdatingSerialNumber.isEmpty()) {
        return;
    }
    if (!OnUpdatedDevice() || !GiveBackUploadClaim(!mRebootPending)) {
        RememberUploadRelease(mUpdatingSerialNumber);
    }
}

// Claims the upload space: the device must be idle, unclaimed, and take the claim.
bool MainWindow::ClaimUploadSpace()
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
    mCmdEngine->SetModuleUploadRequest(1);
    request = 0;
    if (NoAnswer(mCmdEngine->GetModuleUploadRequest(request))) {
        RefuseUpdate(eUpdateNotConnected, NoAnswerText(tr("Firmware update")), true);
        return false;
    }
    if (request != 1) {
        RefuseUpdate(eUpdateUploadUnavailable, tr("Device upload space unavailable."), false);
        return false;
    }
    return true;
}

// False when the program began to close meanwhile.
bool MainWindow::WaitForUploadLocation(QString& location)
{
    mCmdEngine->GetModuleUploadPath(location);
    qint64 waited = 0;
    qint64 last = mCmdEngine->CurrentTimeMs();
    // The wait ends at the first read the device does not answer, as the caller's round does.
    while (location.size() <= 1 && waited <= kUploadLocationTimeoutMs &&
           !mCmdEngine->RequestsEndedByTimeout()) {
        mCmdEngine->GetModuleUploadPath(location);
        QCoreApplication::processEvents();
        {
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

void MainWindow::UpdatePushButtonChanged()
{
    if (mUpdateInProgress || !mUpdateThreadList.isEmpty()) {
        qDebug() << "UpdatePushButtonChanged ignored: update in progress";
        return;
    }
    if (!mCmdEngine->IsConnected()) {
        RefuseUpdate(eUpdateNotConnected, tr("Not Connected"), false);
        return;
    }
    // A device connected as the undefined product has no update stage to end its update.
    if (mCmdEngine->GetBoardID() == CProductID::kUndefinedBoardID) {
        RefuseUpdate(eUpdateUploadUnavailable, GetUpdateErrorString(eUpdateUploadUnavailable), false);
        return;
    }
    mStatusHoldsUpdateResult = false;
    if (!TakeLink(LinkOwner::Worker::Update)) {
        LinkRefused(tr("Firmware update"));
        return;
    }
    // The update holds the link from its claim on; until the chain starts, a refusal gives it back.
    const auto giveBack = qScopeGuard([this] {
        if (mUpdateThreadList.isEmpty()) {
            GiveLinkBack(LinkOwner::Worker::Update);
            RunHeldScan();
        }
    });
    // Only this attempt's flag: releases held back from earlier attempts stay in
    // mPendingUploadReleases.
    mUploadReleasePending = false;
    QString location;
    {
        const auto round = DeviceRoundScope();
        if (!ClaimUploadSpace() || !WaitForUploadLocation(location)) {
            return;
        }
        if (location.size() <= 1 && mCmdEngine->RequestsEndedByTimeout()) {
            RefuseUpdate(eUpdateNotConnected, NoAnswerText(tr("Firmware update")), true);
            return;
        }
    }
    if (location.size() <= 1) {
        RefuseUpdate(eUpdateUploadUnavailable, tr("Could not get upload location."), true);
        return;
    }
    if (mCmdEngine->SetModuleFirmwareUpdateState(eFWUpdateUploadPending) != eResultOK) {
        RefuseUpdate(eUpdateNotConnected, tr("The device did not accept the start of the update."), true);
        return;
    }
    if (mFirmwarePath.isEmpty()) {
        mFirmwarePath = QDir::homePath();
    }
    const QString file =
        QFileDialog::getOpenFileName(nullptr, tr("Upload a file"), mFirmwarePath, tr(".ORVS (*.orvs)"));
    if (file.isEmpty()) {
        RefuseUpdate(eUpdateAborted, QString(), true);
        return;
    }
    mFirmwarePath = QFileInfo(file).absolutePath();
    const QString question =
        QStringLiteral("Update the ") + ModelDisplayName() + QStringLiteral(" with ") +
        QFileInfo(file).fileName() +
        QStringLiteral("?\n\nThe update can take up to three minutes and will require a reboot.");
    const QString serial = ConnectedSerial();
    if (!AskYes(this, QStringLiteral("Software Update Confirmation"), question)) {
        RefuseUpdate(eUpdateAborted, QString(), true);
        return;
    }
    if (!SameDeviceAs(serial)) {
        // The claimed device gets its upload request back when it connects again.
        RememberUploadRelease(serial);
        RefuseUpdate(eUpdateAborted, QString(), false);
        return;
    }
    mFirmwareFile = file;
    QFile image(mFirmwareFile);
    if (!image.open(QIODevice::ReadOnly)) {
        RefuseUpdate(eUpdateInvalidFile, tr("Could not open firmware file."), true);
        return;
    }
    image.close();
    mUpdateDone = false;
    mUi.mGlobalDeviceComboBox->setEnabled(false);
    if (mCmdEngine->GetModuleSerialNumber(mUpdateSerialNumber) != eResultOK) {
        RefuseUpdate(eUpdateNotConnected,
                     tr("Could not read the device's serial number; the update did not start."), true);
        return;
    }
    mUpdatingSerialNumber = mUpdateSerialNumber;
    if (mCmdEngine->GetModuleCurrentFirmwareVersion(mUpdateStartVersion) != eResultOK) {
        mUpdateStartVersion.clear();
    }
    mUpdateInProgress = true;
    mUpdateTimer->start(kUpdateIntervalMs);
    mStatusTimer->stop();
    SetEnableState();
    mUpdateThreadIndex = 0;
    mUpdateThreadList = {mUpdateFirmwareThread, mReconnectThread, mUpdateCleanupThread};
    mUpdateThreadList.first()->start(QThread::InheritPriority);
}

void MainWindow::PostThreadDone()
{
    QThread* finished = mUpdateThreadList.value(mUpdateThreadIndex);
    if (finished) {
        finished->wait(QDeadlineTimer(kWorkerJoinMs));
    }
    if (finished == mReconnectThread) {
        mLinkOwner.SetUpdateAwaitsDevice(false);
    }
    ++mUpdateThreadIndex;
    if (mAppQuitting) {
        return;
    }
    StartNextStage();
}

void MainWindow::StartNextStage()
{
    // A scan let through while the update waited for its device ends first.
    if (mLinkOwner.User() != LinkOwner::Worker::Update) {
        mStageAwaitsLink = true;
        return;
    }
    if (mUpdateThreadIndex < mUpdateThreadList.size()) {
        {
            const LinkOwner::Lend lend(mLinkOwner, LinkOwner::Worker::Update);
            UpdateUi();
        }
        mCleanupMayRelease = OnUpdatedDevice();
        mUpdateThreadList[mUpdateThreadIndex]->start(QThread::InheritPriority);
        return;
    }
    EndUpdateChain();
}

// The last stage has ended: the device list comes back, a claim the clean-up stage could not
// give back is remembered, the outcome holds the status line, and a held scan runs.
void MainWindow::EndUpdateChain()
{
    mUpdateThreadList.clear();
    GiveLinkBack(LinkOwner::Worker::Update);
    mUi.mGlobalDeviceComboBox->setEnabled(true);
    if (mUploadReleasePending) {
        RememberUploadRelease(mUpdatingSerialNumber);
    }
    mStatusHoldsUpdateResult = true;
    UpdateUi();
    RunHeldScan();
}

void MainWindow::DisplayUpdateConfirmDialog(QString title, QString message)
{
    // The stage waits for this handler, which writes on its behalf: only to the device confirmed.
    const QString serial = ConnectedSerial();
    const bool yes = !mAppQuitting && AskYes(this, title, message);
    if (yes && !SameDeviceAs(serial)) {
        mUpdateErrorCode = eUpdateAborted;
        mUploadReleasePending = true;
        mUpdateDone = true;
        return;
    }
    if (!yes) {
        mUpdateErrorCode = eUpdateAborted;
        mCmdEngine->SetModuleUploadRequest(0);
        mCmdEngine->SetModuleFirmwareUpdateState(eFWUpdateFailed);
        mUpdateDone = true;
    }
}

void MainWindow::DisplayRebootDialog()
{
    if (mAppQuitting) {
        return;
    }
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
    if (mProgressMode == 0 || mUpdateSerialNumber != mLastConnectedSerialNumber || !mCmdEngine) {
        return;
    }
    QProgressBar* bar = VisibleProgressBar();
    const int value = bar->value();
    if (mProgressMode == 2 && mCmdEngine->IsConnected()) {
        mProgressTarget = int(float(bar->maximum()) * mCmdEngine->GetProgress());
    }
    if (mProgressTarget > value) {
        bar->setValue(mProgressTarget);
        QMutexLocker lock(&mStatusMutex);
        mUi.mGlobalStatusLabel->setText(GetProgressMessage() + QStringLiteral(": ") +
                                        QString::number(int(mCmdEngine->GetProgress() * 100.0F)) +
                                        QStringLiteral("%"));
    }
}

void MainWindow::StopUpdateTimer()
{
    mUpdateTimer->stop();
}

void MainWindow::ResetUpdateProgress(int progressMode)
{
    mProgressMode = progressMode;
    mProgressTarget = 0;
    VisibleProgressBar()->setValue(0);
}

void MainWindow::PostUpdateProgressMessage(QString message, int)
{
    {
        QMutexLocker lock(&mProgressMutex);
        VisibleProgressMessageLabel()->setText(message);
    }
    // The status line follows the stage's own message.
    if (mUpdateInProgress && !message.isEmpty()) {
        PostAppStatusMessage(message);
    }
    ShowRestartWaitOnFallbackPanel();
}

// While the reconnection stage waits and a scan has shown the fallback panel, that panel says
// what the program is waiting for.
void MainWindow::ShowRestartWaitOnFallbackPanel()
{
    if (mReconnecting && VisibleProgressMessageLabel() == mUnknownUi.mUpdateProgressMessageLabel) {
        QMutexLocker lock(&mProgressMutex);
        mUnknownUi.mUpdateProgressMessageLabel->setText(tr("Waiting for the device to restart"));
    }
}

void MainWindow::PostProgressValue(int percentValue)
{
    VisibleProgressBar()->setValue(percentValue);
}

int MainWindow::GetProgressValue()
{
    return VisibleProgressBar()->value();
}

int MainWindow::GetProgressMaxValue()
{
    return VisibleProgressBar()->maximum();
}

QString MainWindow::GetProgressMessage()
{
    return VisibleProgressMessageLabel()->text();
}

// Not modal to the caller: the chain's end and the scans go on while the box is open.
void MainWindow::ShowErrorDialog(QString message)
{
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("ORV Tolvi-Setup"), message,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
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
        // A version not read leaves the caption as it was; a serial number not read is the one the
        // connection read.
        if (!mReadings.version) {
            return;
        }
        text = QStringLiteral("Version: %1  Sn: %2")
                   .arg(*mReadings.version, mReadings.serial.value_or(ConnectedSerial()));
    }
    // The version and serial number come from the device: never read as markup.
    caption->setTextFormat(Qt::PlainText);
    if (caption->text() != text) {
        caption->setText(text);
    }
}

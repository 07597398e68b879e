// Device discovery and connection: scans, the device list, the choice of device, connecting the
// engine, the device model and the visible panel container.
#include "MainWindow.h"

#include "CSerialIF.h"
#include "DHCPThread.h"
#include "DiscoverThread.h"
#include "MacIF.h"
#include "ReconnectThread.h"

#include <QDebug>
#include <QLabel>
#include <QMessageBox>
#include <QSplashScreen>
#include <QTimer>

namespace {

// The plate beside the picture's USB caption: the one every model's panel has, or the PELMORA's own.
template <class Ui> QLabel* UsbPlateOf(Ui* ui)
{
    if constexpr (requires { ui->mPelmoraImageUSBStatusLabel; }) {
        return ui->mPelmoraImageUSBStatusLabel;
    } else {
        return ui->mImageUSBStatusLabel;
    }
}

} // namespace

QString MainWindow::GetEngineErrorString(CCmdEngine::ResultCode code)
{
    switch (code) {
    case 0:
        return tr("Ok");
    case 1:
        return tr("Wrong module");
    case 2:
        return tr("Unsupported module");
    case 3:
    case 4:
        return tr("Connection error");
    case 5:
        return tr("Protocol mismatch");
    case 6:
        return tr("Unknown device");
    }
    return tr("Unknown error code");
}

QString MainWindow::UserFriendlyName(std::string name)
{
    const QString lower = QString::fromStdString(name).toLower();
    if (lower == "tolvisetup" || lower == "tolvi setup" || lower == "tolvi-setup") {
        return QStringLiteral("Tolvi-Setup");
    }
    if (lower == "orvtolvisetup" || lower == "orv tolvi setup" || lower == "orv-tolvi-setup") {
        return QStringLiteral("ORV Tolvi-Setup");
    }
    return QString::fromStdString(
        CProductID::GetModelNameFromBoardID(CProductID::GetBoardIDFromModelName(name)));
}

void MainWindow::DiscoverModules()
{
    if (mClose.Quitting()) {
        return;
    }
    if (ScanRunning()) {
        PostScanStatusMessage(tr("Looking for ORV devices..."));
        ++mPendingDiscoveries;
        return;
    }
    if (!mCmdEngine) {
        qDebug() << "DiscoverModule exit: No mCmdEngine";
        return;
    }
    // Another worker holds the link: the scan runs when the link is given back.
    if (!TakeLink(LinkOwner::Worker::Discovery)) {
        mDiscoveryHeld = true;
        return;
    }
    if (mStatusTimer) {
        mStatusTimer->stop();
    }
    // An earlier update's result on the fallback panel is stale once the user has moved on.
    if (!mUpdate.Running() && !mUpdate.EndHeld()) {
        SetLineText(mUnknownUi.mUpdateProgressMessageLabel, QString());
    }
    Disconnect();
    mConnection.Scan();
    QCoreApplication::processEvents();
    mDiscoverThread->start(QThread::InheritPriority);
}

// A scan that has ended keeps the link until its completion has run.
bool MainWindow::ScanRunning() const
{
    return mDiscoverThread->isRunning() || mLinkOwner.User() == LinkOwner::Worker::Discovery;
}

bool MainWindow::ScanSettled() const
{
    return !ScanRunning() && mPendingDiscoveries == 0 && !mDiscoveryHeld && !mConnection.Seeking();
}

void MainWindow::DiscoverModuleComplete()
{
    // finished() comes just before the thread has ended; a follow-up scan restarts it.
    mDiscoverThread->wait(QDeadlineTimer(kWorkerJoinMs));
    GiveLinkBack(LinkOwner::Worker::Discovery);
    // A close during the first scan ends the program without the window ever showing.
    if (mSplashScreen && !mClose.Underway()) {
        delete mSplashScreen;
        mSplashScreen = nullptr;
        show();
        FitOnScreen();
    }
    if (mClose.Quitting()) {
        return;
    }
    if (mUpdate.Running()) {
        mDiscoverThread->mUpdatedDevicePending = true;
    }
    if (mPendingDiscoveries > 0) {
        mPendingDiscoveries = 0;
        DiscoverModules();
    } else {
        if (mLinkOwner.IsFree()) {
            // During an update the clean-up stage restarts the polls: until then a stage may use
            // the engine.
            mStatusTimer->start(kStatusIntervalMs);
        }
        // The last scan asked for has run: what it found is what the reconnection stage tells.
        mUpdate.EndRestartScan();
    }
    if (const int held = mUpdate.TakeHeldStage(); held >= 0) {
        StartNextStage(held);
    }
}

void MainWindow::PostDeviceAddedList(QStringList deviceNameList, QIntList deviceIndexList,
                                     QStringList serialIDList)
{
    if (mClose.Quitting()) {
        return;
    }
    // The scan waits for this handler, which connects the chosen device on its behalf.
    const LinkOwner::Lend lend(mLinkOwner, LinkOwner::Worker::Discovery);
    QComboBox* list = mUi.mGlobalDeviceComboBox;
    const int previousPort = list->currentIndex() >= 0 ? list->currentData().toInt() : 0;
    list->clear();
    int choice = deviceNameList.isEmpty() ? -1 : 0;
    for (int i = 0; i < deviceNameList.size() && i < deviceIndexList.size(); ++i) {
        list->addItem(deviceNameList[i], deviceIndexList[i]);
        if (deviceIndexList[i] == previousPort) {
            choice = i;
        }
    }
    if (!serialIDList.isEmpty()) {
        const int j = serialIDList.indexOf(mLastConnectedSerialNumber);
        if (j >= 0 && j < list->count()) {
            choice = j;
            if (mUpdate.Running()) {
                mDiscoverThread->mUpdatedDevicePending = true;
            }
        }
    }
    list->setCurrentIndex(choice);
    mConnection.Choose();
    SelectDevice(choice);
}

void MainWindow::MainWindowDeviceSelect(int index)
{
    if (!mUpdate.Running() && !WorkerHoldsLink(tr("Choosing a device"))) {
        mUpdate.HoldEnd(false);
        mConnection.Choose();
        SelectDevice(index);
        // The polls that a device given up on stopped start again with the device chosen.
        if (mStatusTimer && !mStatusTimer->isActive() && mLinkOwner.IsFree()) {
            StartStatusTimer();
        }
    }
}

// A device whose connection timed out is asked again, a round at a time, while it is still the
// one chosen and nothing else holds the link. The retry timer is the connection state's: any
// other transition (a scan, another choice) has stopped it. A worker holding the link puts the try
// off by a pause.
void MainWindow::RetryConnection(int portIndex)
{
    // The close may be giving the claim back over the link: no try touches it.
    if (mClose.Quitting()) {
        return;
    }
    const int index = mUi.mGlobalDeviceComboBox->currentIndex();
    if (index < 0 || mUi.mGlobalDeviceComboBox->itemData(index).toInt() != portIndex || mUpdate.Running() ||
        mConnection.LinkOpen()) {
        mConnection.Fail();
        return;
    }
    if (!mLinkOwner.IsFree()) {
        mConnection.FailAndTryAgainLater(portIndex);
        return;
    }
    SelectDevice(index);
}

// The connection and its first panel refresh are one round: the refresh runs inside the
// connection (NewConnection), and what it could not read is read by the next ticks.
void MainWindow::SelectDevice(int index)
{
    Disconnect();
    if (index < 0) {
        mConnection.Clear();
        UpdateUi();
        return;
    }
    mConnection.Connect();
    Connect(mUi.mGlobalDeviceComboBox->itemData(index).toInt());
    if (!mConnection.Connected()) {
        UpdateUi();
    }
}

void MainWindow::FollowConnectionPhase(ConnectionState::Phase from, ConnectionState::Phase to)
{
    qDebug() << "Connection phase" << from << "->" << to;
    ShowUsbPlates();
    if (mConnection.Unknown()) {
        EmptyDeviceFields();
        DisableAllWriteControls();
        mUi.mImageSafebootModeLabel->hide();
        // What was said of the last device's connection no longer holds while another is sought.
        mStatusLine.ForgetConnection();
        // No device, a choice that failed, or one not known yet shows the fallback panel: no
        // model's picture with its plates stands for a device that has said nothing. An updated
        // device that failed to connect during its restart keeps its panel, with the update's
        // progress.
        if (to == ConnectionState::Phase::NoDevice || !mUpdate.Running()) {
            // An update's result stays in view on the panel that replaces the device's.
            const bool showEnd = mUpdate.EndHeld() && !mShownEnd.text.isEmpty();
            // A device being sought keeps the fallback panel it may already show (an unknown
            // product's, or the window's first).
            const bool fallbackShown =
                mBoardID == CProductID::kUninitialisedBoardID ||
                mTypeUiWidgetMap.value(mBoardID) == mTypeUiWidgetMap.value(CProductID::kUndefinedBoardID);
            if (!mConnection.Seeking() || !fallbackShown) {
                SelectDeviceUi(CProductID::kUninitialisedBoardID);
            }
            UpdateUnknownUi();
            if (showEnd) {
                ShowEndText(mUnknownUi.mUpdateProgressMessageLabel, mShownEnd);
            }
        }
    }
    SetEnableState();
}

// The USB plates say what the phase knows of the device's link, never the form's design text: a
// connected device is connected, one given up does not answer, and in every other phase (none
// chosen, one sought, one restarting after an update) nothing is known.
void MainWindow::ShowUsbPlates()
{
    QString text;
    if (mConnection.Connected()) {
        text = tr("Connected");
    } else if (mConnection.GivenUp()) {
        text = tr("No answer");
    }
    for (const BoardPanel& row : kBoardPanels) {
        WithPanel(row.boardID, [&text](auto* ui) { UsbPlateOf(ui)->setText(text); });
    }
    mUnknownUi.mImageUSBStatusLabel->setText(text);
}

void MainWindow::Connect(int portIndex)
{
    CSerialIF* serial = mCmdEngine->GetSerialIF();
    serial->OpenSerialPort(portIndex);
    if (!serial->IsOpen()) {
        mConnection.Fail();
        // Another copy of the program may have taken the port since the scan let it go.
        const CSerialIF::OpenRefusal refusal = serial->LastOpenRefusal();
        PostScanStatusMessage(refusal == CSerialIF::OpenRefusal::None
                                  ? QStringLiteral("No Device")
                                  : DiscoverThread::RefusedPortText(serial->PortPath(portIndex), refusal));
        return;
    }
    if (mUpdate.WaitsForDevice()) {
        // The updated device's first answers after its restart may be lost: the negotiation
        // keeps its attempts, under a bound.
        FollowConnectResult(portIndex, mCmdEngine->Connect(QDeadlineTimer(kReconnectConnectMs)), false,
                            false);
        return;
    }
    // On this thread the connection is a round: it ends at its first time-out, and a negotiation
    // that spent the round's budget leaves the product's read to the next turn. A retry of a port
    // whose device agreed the protocol version starts at the identity (NegotiatedOn).
    CCmdEngine::ResultCode code = CCmdEngine::eConnectNoAnswer;
    bool silent = false;
    bool answered = false;
    bool deferred = false;
    {
        const quint64 answeredBefore = mCmdEngine->AnsweredRequests();
        const auto round = DeviceRoundScope();
        if (mConnection.NegotiatedOn(portIndex)) {
            mCmdEngine->StartLink();
            code = mCmdEngine->FinishConnect();
        } else if (mCmdEngine->BeginConnect()) {
            mConnection.MarkNegotiated(portIndex);
            deferred = !mRounds.MayRead(*mCmdEngine);
            if (!deferred) {
                code = mCmdEngine->FinishConnect();
            }
        }
        silent = code != CCmdEngine::eConnectOK && mCmdEngine->RequestsEndedByTimeout();
        answered = mCmdEngine->AnsweredRequests() != answeredBefore;
    }
    if (deferred) {
        QTimer::singleShot(kResumeIntervalMs, this, [this, portIndex, tries = mConnectionTries] {
            FinishConnection(portIndex, tries);
        });
        return;
    }
    FollowConnectResult(portIndex, code, silent, answered);
}

// The second turn of a connection whose negotiation spent its round's budget; nothing is done when
// the link was closed since (a scan, another choice). A link still held (the scan that connected
// the device keeps it until its completion has run) is waited for, a turn at a time.
void MainWindow::FinishConnection(int portIndex, quint64 tries)
{
    if (mClose.Quitting() || tries != mConnectionTries ||
        mConnection.phase() != ConnectionState::Phase::Connecting) {
        return;
    }
    if (!mLinkOwner.IsFree()) {
        QTimer::singleShot(kResumeIntervalMs, this,
                           [this, portIndex, tries] { FinishConnection(portIndex, tries); });
        return;
    }
    CCmdEngine::ResultCode code = CCmdEngine::eConnectNoAnswer;
    bool silent = false;
    {
        const auto round = DeviceRoundScope();
        code = mCmdEngine->FinishConnect();
        silent = code != CCmdEngine::eConnectOK && mCmdEngine->RequestsEndedByTimeout();
    }
    // The device answered the negotiation.
    FollowConnectResult(portIndex, code, silent, true);
    if (!mConnection.Connected()) {
        UpdateUi();
    }
}

void MainWindow::FollowConnectResult(int portIndex, CCmdEngine::ResultCode code, bool silent, bool answered)
{
    CSerialIF* serial = mCmdEngine->GetSerialIF();
    QString text;
    if (code == CCmdEngine::eConnectOK) {
        // A refresh that lost an answer in the connection's round has said so.
        mStatusLine.SayConnectionMade(mConnection.LosingAnswers());
        return;
    }
    if (silent && mConnection.Retry(portIndex, answered)) {
        // Every listed device answered the scan's probe: a time-out on the first request is as
        // likely a lost answer as a device gone silent, so it is tried again too.
        serial->CloseSerialPort();
        text = answered ? tr("The device stopped answering part-way; trying it again.")
                        : tr("The device did not answer; trying it again.");
    } else if (silent) {
        // The scan found the device answering: it is tried again after a pause, while it is chosen.
        serial->CloseSerialPort();
        mConnection.FailAndTryAgainLater(portIndex);
        text = mConnection.AnsweredPartWay()
                   ? tr("Connection to module failed: the device stopped answering part-way.")
                   : tr("Connection to module failed: the device did not answer.");
    } else if (code >= 1 && code <= 6) {
        serial->CloseSerialPort();
        mConnection.Fail();
        text = QStringLiteral("Connection to module failed: (") + GetEngineErrorString(code) +
               QStringLiteral(")");
    } else {
        mConnection.Fail();
        text = QStringLiteral("Unknown connection error");
    }
    PostScanStatusMessage(text);
}

void MainWindow::Disconnect()
{
    qDebug() << "Disconnecting from module";
    if (!mCmdEngine) {
        return;
    }
    KeepShownEntries();
    mCmdEngine->GetAppIF()->DisConnection();
    if (mCmdEngine->GetSerialIF()) {
        mCmdEngine->GetSerialIF()->CloseSerialPort();
    }
    mCmdEngine->SetConnected(false);
    ++mConnectionTries;
    mConnectedSerial.reset();
    ForgetSilentDevice();
}

void MainWindow::NewConnection()
{
    if (!mCmdEngine) {
        return;
    }
    SelectDeviceUi(mCmdEngine->GetBoardID());
    mConnection.MarkConnected();
    // A device connected while the update waits for its device may be that device: its return is
    // read once the scan is done, whether or not the scan could name it (AskReturnAgain).
    if (mUpdate.WaitsForDevice()) {
        mUpdate.NoteReturnUnread(true);
    }
    const auto round = DeviceRoundScope();
    // A serial number not read leaves the last one stored: it is asked again before a confirmed
    // write or an update, and the last-device rule of the next scan keeps it. A round whose budget
    // the connection spent leaves it to the panel refresh.
    mConnectedSerial.reset();
    if (mRounds.MayRead(*mCmdEngine)) {
        ReadSerialIfUnknown();
    }
    UpdateUi();
}

void MainWindow::FollowFirstSerial(const QString& lastSerial)
{
    if (!mConnectedSerial) {
        return;
    }
    if (*mConnectedSerial != lastSerial) {
        PostUpdateProgressMessage(tr(""), 0);
    }
    PutBackKeptEntries(*mConnectedSerial);
    // The caption and the list entry name the device by it from now on.
    WithPanel(mBoardID, [this](auto* ui) { UpdateImageSummaryString(ui->mImageSerialNumberLabel); });
    std::optional<QString> name = mReadings.name;
    if (!name && mDevice && Given(PollRead::Name, CCmdEngine::eNetIfControl)) {
        name = mDevice->moduleName;
    }
    if (name && !name->isEmpty()) {
        SetDeviceListText(*name, *mConnectedSerial);
    }
    // A connection never waits for the record's lock: a drop it cannot make is owed.
    const UploadClaim::WaitScope noRecordWait(0);
    ReleaseHeldUploadRequest(*mConnectedSerial);
}

void MainWindow::ChangeModuleType()
{
    if (!mCmdEngine) {
        return;
    }
    delete mDevice;
    mDevice = nullptr;
    const CProductID::ORVBoardID_t boardID = mCmdEngine->GetBoardID();
    if (const std::optional<BoardPanel> row = BoardPanelOf(boardID)) {
        mDevice = new CTolvi(*mCmdEngine, row->mediaInterfaces);
        return;
    }
    QMessageBox::warning(this, tr("ORV Tolvi-Setup"),
                         tr("MainWindow::ChangeModuleType(): Unhandled module ID:\n0x%1.")
                             .arg(boardID, 8, 16, QLatin1Char('0')));
}

void MainWindow::DeviceAdded()
{
    if (!mCmdEngine) {
        return;
    }
    if (!mUpdate.Running()) {
        mUpdate.HoldEnd(false);
    }
    DiscoverModules();
}

void MainWindow::DeviceRemoved()
{
    // The device going away for the reboot the update asked for is expected; its return is the
    // reconnection stage's business, which needs to know that it went.
    if (mUpdate.WaitsForDevice()) {
        NoteRemovalDuringReboot();
        return;
    }
    if (mUpdate.Running()) {
        mDiscoveryHeld = true;
        return;
    }
    DiscoverModules();
}

void MainWindow::SelectDeviceUi(CProductID::ORVBoardID_t boardID)
{
    if (boardID == mBoardID) {
        return;
    }
    for (auto it = mTypeUiWidgetMap.cbegin(); it != mTypeUiWidgetMap.cend(); ++it) {
        // Boards that share a panel share its container.
        bool shown = it.value() == mTypeUiWidgetMap.value(boardID);
        if (boardID == CProductID::kUninitialisedBoardID && it.key() == CProductID::kUndefinedBoardID) {
            shown = true;
        }
        it.value()->setVisible(shown);
    }
    mBoardID = boardID;
}

// How something the user or a worker asked for ended.
void MainWindow::PostAppStatusMessage(const QString& message)
{
    // While the window closes, or a close waits for the update's handlers, the line says so
    // (StatusLineState: nothing is said after the close's text).
    mStatusLine.SayOutcome(message);
}

// The status texts of scans and connections: an update's result, or its wait for the device's
// restart, keeps the line.
void MainWindow::PostScanStatusMessage(const QString& message)
{
    mStatusLine.SayScan(message);
}

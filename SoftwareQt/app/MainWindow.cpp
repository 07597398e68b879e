// Construction, wiring, system power messages and shutdown of the main window.
#include "MainWindow.h"

#include "DHCPThread.h"
#include "DiscoverThread.h"
#include "FormFonts.h"
#include "MacIF.h"
#include "ReconnectThread.h"
#include "RunMode.h"
#include "SystemPowerNotifier.h"
#include "UpdateCleanupThread.h"
#include "UpdateFirmwareThread.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QSplashScreen>
#include <QTimer>

#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

void IgnoreLeak(const void* object)
{
#if defined(__SANITIZE_ADDRESS__)
    if (object) {
        __lsan_ignore_object(object);
    }
#else
    (void)object;
#endif
}

} // namespace

const QRegularExpression MainWindow::sIpRegex(QStringLiteral(
    "^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"));
const QRegularExpression MainWindow::sSubnetRegex(QStringLiteral(
    "^(254|252|248|240|224|192|128)\\.0\\.0\\.0|255\\.(254|252|248|240|224|192|128|0)\\.0\\.0|"
    "255\\.255\\.(254|252|248|240|224|192|128|0)\\.0|255\\.255\\.255\\.(254|252|248|240|224|192|128|0)"));
const QString MainWindow::sIpInputMask = QStringLiteral("000.000.000.000");

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowIcon(QIcon(QStringLiteral(":/media/images/icon.png")));

    mDiscoverThread = new DiscoverThread;
    mDHCPThread = new DHCPThread;
    mUpdateFirmwareThread = new UpdateFirmwareThread;
    mReconnectThread = new ReconnectThread;
    mUpdateCleanupThread = new UpdateCleanupThread;
    // Before anything that runs events, so that every handler finds them: a hot-plug event handled
    // during construction asks for a scan, which waits for the first scan to give the link back.
    mStatusTimer = new QTimer(this);
    connect(mStatusTimer, &QTimer::timeout, this, &MainWindow::StatusTimer);
    mUpdateTimer = new QTimer(this);
    connect(mUpdateTimer, &QTimer::timeout, this, &MainWindow::UpdateTimer);
    connect(&mConnection, &ConnectionState::PhaseChanged, this, &MainWindow::FollowConnectionPhase);
    connect(&mConnection, &ConnectionState::RetryDue, this, &MainWindow::RetryConnection);

    const QPixmap splash = QPixmap(QStringLiteral(":/media/images/icon.png"))
                               .scaled(420, 420, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    mSplashScreen = new QSplashScreen(splash);
    mSplashScreen->show();

    // The window wears its font sheet before the forms are built in it, so that each widget is
    // styled as it is made rather than once more when the sheet arrives. One point of the host's
    // font sheet draws as one pixel of the forms' layout, as in the forms.
    const QString font = FormFonts::SheetInPixels(MacIF::FontSheet());
    setStyleSheet(font);
    CreateMenus();
    ReadPreferences();
    InitUi();
    CreateTypeUiWidgetMap();
    SelectDeviceUi(CProductID::kUndefinedBoardID);
    UpdateUi();

    mPowerNotifier = new SystemPowerNotifier(this, &MainWindow::SleepWakeCallBack, this);

    mMacIF = new MacIF(this);
    mMacIF->SetManufacturingMode(sUserRunMode > 0);
    connect(mMacIF, &CAppIF::NewConnectionSignal, this, &MainWindow::NewConnection);
    connect(mMacIF, &CAppIF::ChangeModuleTypeSignal, this, &MainWindow::ChangeModuleType);
    connect(mMacIF, &CAppIF::DeviceAddedSignal, this, &MainWindow::DeviceAdded);
    connect(mMacIF, &CAppIF::DeviceRemovedSignal, this, &MainWindow::DeviceRemoved);
    mAppVersion = mMacIF->GetAppVersionNumber();
    if (!mMacIF->GetAppLevelCustomStyle().isEmpty()) {
        qApp->setStyleSheet(mMacIF->GetAppLevelCustomStyle());
    }
    const QString deviceStyle = mMacIF->GetDeviceUICustomStyle();
    if (!deviceStyle.isEmpty()) {
        for (QWidget* container : std::as_const(mTypeUiWidgetMap)) {
            container->setStyleSheet(deviceStyle);
        }
    }
    InitDeviceUisTabWidgetsFont(font);
    InitDeviceUisUpdateTab();
    WatchUserActions();

    mCmdEngine = new CCmdEngine(mMacIF->GetSerialIF(), *this, *mMacIF, CProductID::kUndefinedBoardID, this);
    mUploadClaim.SetEngine(mCmdEngine);
    mDiscoverThread->SetCmdEngine(mCmdEngine);
    mDHCPThread->SetCmdEngine(mCmdEngine);
    mDHCPThread->mNetIf = CCmdEngine::eNetIfControl;
    const UpdateStageLinks stageLinks{mCmdEngine, &mUploadClaim, &mUpdate};
    mUpdateFirmwareThread->SetLinks(stageLinks);
    mReconnectThread->SetLinks(stageLinks);
    mUpdateCleanupThread->SetLinks(stageLinks);

    DiscoverModules();

    mStatusTimer->start(kStatusIntervalMs);
    connect(mPasteAction, &QAction::triggered, this, &MainWindow::paste);
}

MainWindow::~MainWindow()
{
    // A window destroyed without being closed (the application quit some other way) still stops
    // the workers before the engine they use goes.
    if (!mAppQuitting) {
        StopWorkers(QDeadlineTimer(kCloseBoundMs));
    }
    if (mWorkerLeftRunning) {
        LeaveToWorkersLeftRunning();
        return;
    }
    qDeleteAll(Workers());
    delete mSplashScreen;
    delete mPowerNotifier;
    mPowerNotifier = nullptr;
    delete mStatusTimer;
    delete mUpdateTimer;
    delete mCmdEngine;
    delete mDevice;
    delete mMacIF;
}

// A worker left running may still use the engine (with the host interface it reports through) and
// the device model: they outlive the window, to the process's end, as the worker itself does. The
// one leak on purpose, told to the leak checker.
void MainWindow::LeaveToWorkersLeftRunning()
{
    mCmdEngine->setParent(nullptr);
    mMacIF->setParent(nullptr);
    for (QThread* worker : Workers()) {
        if (!worker->isRunning()) {
            delete worker;
            continue;
        }
        qDebug() << "A worker is left running to the process's end";
        IgnoreLeak(worker);
    }
    IgnoreLeak(mCmdEngine);
    IgnoreLeak(mMacIF);
    IgnoreLeak(mDevice);
}

void MainWindow::PostUserMessage(const QString&) {}

void MainWindow::InitUi()
{
    qRegisterMetaType<CCmdEngine::eNetIf_t>("CCmdEngine::eNetIf_t");
    // The form goes into a central widget: on this platform the menu bar lies inside the window,
    // above the form, and must not cover its top row.
    auto* form = new QWidget(this);
    mUi.setupUi(form);
    setCentralWidget(form);
    setWindowTitle(form->windowTitle());
    connect(mUi.mGlobalDeviceComboBox, &QComboBox::activated, this, &MainWindow::MainWindowDeviceSelect);
    connect(mUi.mGlobalDeviceComboBox, &QComboBox::activated, this, &MainWindow::LanConfigurationModified);
    mUi.mGlobalDeviceComboBox->setMaxVisibleItems(48);
    qRegisterMetaType<QString>("QString");
    qRegisterMetaType<QIntList>("QIntList");
    ConnectWorkers();
    InitDeviceUis();
    MakeUiLabelsCopyable(this);
    mUi.mRegisterGroupBox->hide();
    mUi.mUpdateAllButton->hide();
    mUi.mAutoUpdateCheckBox->hide();
    centralWidget()->setFixedSize(709, 562);
    // The window is exactly the menu bar and the form. The menu bar's height is only known once the
    // style sheets have polished it, so the layout keeps the window's size fixed to its own size
    // hint from then on, rather than the size being fixed once here.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    mUi.mImageSafebootModeLabel->hide();
}

void MainWindow::ConnectWorkers()
{
    const auto blocking = Qt::BlockingQueuedConnection;
    connect(mDiscoverThread, &DiscoverThread::PostAppStatusMessage, this, &MainWindow::PostScanStatusMessage);
    connect(mDiscoverThread, &DiscoverThread::PostDeviceAddedList, this, &MainWindow::PostDeviceAddedList,
            blocking);
    connect(mDiscoverThread, &DiscoverThread::SignalUpdatedDeviceReconnected, this,
            &MainWindow::UpdatedDeviceReconnected, blocking);
    connect(mDiscoverThread, &QThread::finished, this, &MainWindow::DiscoverModuleComplete);

    connect(mDHCPThread, &DHCPThread::PostAppStatusMessage, this, &MainWindow::PostAppStatusMessage);
    connect(mDHCPThread, &DHCPThread::PostIpAddressOffered, this, &MainWindow::PostIpAddressOffered);
    connect(mDHCPThread, &QThread::finished, this, &MainWindow::ObtainIpFromDHCPComplete);

    connect(mUpdateFirmwareThread, &UpdateFirmwareThread::PostAppStatusMessage, this,
            &MainWindow::PostAppStatusMessage);
    connect(mUpdateFirmwareThread, &UpdateFirmwareThread::PostUpdateProgressMessage, this,
            &MainWindow::PostUpdateProgressMessage);
    connect(mUpdateFirmwareThread, &UpdateFirmwareThread::ResetUpdateProgress, this,
            &MainWindow::ResetUpdateProgress);
    connect(mUpdateFirmwareThread, &UpdateFirmwareThread::DisplayUpdateConfirmDialog, this,
            &MainWindow::DisplayUpdateConfirmDialog, blocking);
    connect(mUpdateFirmwareThread, &UpdateFirmwareThread::DisplayRebootDialog, this,
            &MainWindow::DisplayRebootDialog, blocking);
    connect(mUpdateFirmwareThread, &UpdateFirmwareThread::RepaintRequested, this, [this] { update(); });
    connect(mUpdateFirmwareThread, &QThread::finished, this,
            [this] { PostThreadDone(mUpdateFirmwareThread); });

    connect(mReconnectThread, &ReconnectThread::PostAppStatusMessage, this,
            &MainWindow::PostAppStatusMessage);
    connect(mReconnectThread, &ReconnectThread::PostUpdateProgressMessage, this,
            &MainWindow::PostUpdateProgressMessage);
    connect(mReconnectThread, &ReconnectThread::ResetUpdateProgress, this, &MainWindow::ResetUpdateProgress);
    connect(mReconnectThread, &ReconnectThread::RestartAsked, this, &MainWindow::CloseLinkForRestart);
    connect(mReconnectThread, &ReconnectThread::WaitingForDevice, this,
            [this] { mLinkOwner.SetUpdateAwaitsDevice(true); });
    connect(mReconnectThread, &ReconnectThread::LookForUpdatedDevice, this,
            &MainWindow::ScanAtRestartWaitEnd);
    connect(mReconnectThread, &ReconnectThread::RepaintRequested, this, [this] { update(); });
    connect(mReconnectThread, &QThread::finished, this, [this] { PostThreadDone(mReconnectThread); });

    connect(mUpdateCleanupThread, &UpdateCleanupThread::ResetUpdateProgress, this,
            &MainWindow::ResetUpdateProgress);
    connect(mUpdateCleanupThread, &UpdateCleanupThread::StopUpdateTimer, this, &MainWindow::StopUpdateTimer);
    connect(mUpdateCleanupThread, &UpdateCleanupThread::StartStatusTimer, this,
            &MainWindow::StartStatusTimer);
    connect(mUpdateCleanupThread, &UpdateCleanupThread::TellUpdateEnd, this, &MainWindow::TellUpdateEnd);
    connect(mUpdateCleanupThread, &QThread::finished, this, [this] { PostThreadDone(mUpdateCleanupThread); });
}

void MainWindow::MakeUiLabelsCopyable(QWidget* root)
{
    const QList<QLabel*> labels = root->findChildren<QLabel*>();
    for (QLabel* label : labels) {
        label->setTextInteractionFlags(label->textInteractionFlags() | Qt::TextSelectableByMouse |
                                       Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        label->setCursor(Qt::IBeamCursor);
    }
    connect(mCopyAction, &QAction::triggered, this, &MainWindow::CopyFromQLabel);
}

void MainWindow::SleepWakeCallBack(void* refCon, void*, unsigned int messageType, void* messageArgument)
{
    auto* window = static_cast<MainWindow*>(refCon);
    // The close may be giving the claim back over the link: nothing else touches it.
    if (window->mClosing) {
        window->mPowerNotifier->AllowPowerChange(messageArgument);
        return;
    }
    const bool updateOutsideReconnection = window->mUpdate.Running() && !window->mUpdate.WaitsForDevice();
    if (messageType == kIOMessageSystemWillSleep) {
        qDebug() << "MainWindow::SleepWakeCallBack - kIOMessageSystemWillSleep";
        if (updateOutsideReconnection) {
            return;
        }
        // The port is closed under no worker; a scan asked for at power-on finds the device again.
        if (window->mLinkOwner.ScanMayStart()) {
            window->Disconnect();
            window->mConnection.Clear();
        }
    } else if (messageType == kIOMessageSystemWillPowerOn) {
        qDebug() << "MainWindow::SleepWakeCallBack - kIOMessageSystemWillPowerOn";
        if (updateOutsideReconnection) {
            return;
        }
        window->DiscoverModules();
    }
    window->mPowerNotifier->AllowPowerChange(messageArgument);
}

// Waits for a worker while the user-interface thread goes on serving the worker's blocking
// requests (a device list, a dialog), which the quit flag turns into no-ops. Every blocking point
// of a worker sees the stop (the device reads, the record's lock, the stages' waits), so a worker
// ends well within kWorkerJoinMs of it; one that does not is waited for up to the close's bound,
// never terminated: a thread cut off where it stands could leave the device link or the record
// half-changed. False when the worker is still running at the bound.
bool MainWindow::JoinWorker(QThread* worker, const QElapsedTimer& sinceStop,
                            const QDeadlineTimer& closeDeadline)
{
    bool late = false;
    while (worker->isRunning()) {
        if (!late && sinceStop.elapsed() >= kWorkerJoinMs) {
            late = true;
            qDebug() << "Worker did not stop within" << kWorkerJoinMs << "ms; waiting for it to end";
        }
        if (closeDeadline.hasExpired()) {
            qDebug() << "Worker did not stop within" << kCloseBoundMs << "ms; the program ends without it";
            return false;
        }
        worker->wait(QDeadlineTimer(20));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The window's own loop runs while the close waits (for a worker, for the release): a second
    // close asked for meanwhile (by the window system) joins this one.
    if (mClosing) {
        event->ignore();
        return;
    }
    mClosing = true;
    // Said before anything waits: the workers' stop and the release may take seconds.
    ShowClosing(tr("Closing..."));
    // The close's bounds run from its start: the whole close (kCloseBoundMs), and the release of the
    // update's claim on a device that does not answer (kCloseReleaseBoundMs).
    const QDeadlineTimer closeDeadline(kCloseBoundMs);
    const QDeadlineTimer silentDeadline(kCloseReleaseBoundMs);
    const CSerialIF* line = mCmdEngine ? mCmdEngine->GetSerialIF() : nullptr;
    const CloseRelease release{mUpdateFirmwareThread->Sending(), BytesHeard(),
                               line ? line->MsSinceLastReceived() : -1};
    const bool workersStopped = StopWorkers(closeDeadline);
    // A close during the first scan: the splash screen goes with the window it stood for.
    delete mSplashScreen;
    mSplashScreen = nullptr;
    // A worker left running may still use the engine and its port: the claim stays in the record
    // for the device's next connection, and the port stays open under the worker.
    const bool released = workersStopped && ReleaseUploadClaimOnClose(release, silentDeadline, closeDeadline);
    {
        // The close waits for the record's lock once, briefly, for the claim and the preferences;
        // the preferences' write carries the record's drops that the lock held back meanwhile.
        const UploadClaim::WaitScope recordWait(
            int(qBound(qint64(0), closeDeadline.remainingTime(), qint64(kUiRecordWaitMs))));
        if (!released) {
            mUploadClaim.Remember();
        }
        WritePreferences();
    }
    if (workersStopped && !mWorkerLeftRunning) {
        Disconnect();
    }
    QMainWindow::closeEvent(event);
    emit Closed();
}

void MainWindow::ShowClosing(const QString& text)
{
    {
        QMutexLocker lock(&mStatusMutex);
        SetLineText(mUi.mGlobalStatusLabel, text);
    }
    mUi.mGlobalStatusLabel->repaint();
}

// What the device's line has brought so far (see CSerialIF::BytesReceived).
quint64 MainWindow::BytesHeard() const
{
    const CSerialIF* link = mCmdEngine ? mCmdEngine->GetSerialIF() : nullptr;
    return link ? link->BytesReceived() : 0;
}

// A device is given up at the release's bound unless the close cut its transfer short while the
// device was still heard (within kQuietBeforeCloseMs), or it has sent something since the close
// began. On a slow line such a device reads for seconds what the line held at the cancel, and
// answers nothing before: it is waited for up to the close's bound.
bool MainWindow::WaitedForUpToCloseBound(const CloseRelease& release) const
{
    const bool heardLately = release.quietAtStartMs >= 0 && release.quietAtStartMs < kQuietBeforeCloseMs;
    return release.transferCut && (heardLately || BytesHeard() != release.bytesHeardAtStart);
}

// Closing, once the workers have stopped: a claim this run still holds goes back to a device that
// answers, whatever the handler or the chain was doing. The tries run off the window's thread,
// which keeps repainting meanwhile; they end at the device's answer, when its port is no longer
// listed (it was pulled out: nothing more is sent to it), or when the device is given up for not
// answering, at `silentDeadline`, or at `closeDeadline` for one still reading what the line held
// (WaitedForUpToCloseBound). True when the device took the release; otherwise the caller leaves the
// claim to the record.
bool MainWindow::ReleaseUploadClaimOnClose(const CloseRelease& release, const QDeadlineTimer& silentDeadline,
                                           const QDeadlineTimer& closeDeadline)
{
    const QString serial = mUploadClaim.HeldSerial();
    if (serial.isEmpty() || ConnectedSerial() != serial) {
        return false;
    }
    ShowClosing(tr("Closing: giving the firmware update's claim back to the device..."));
    CSerialIF* link = mCmdEngine->GetSerialIF();
    const QString port = link->OpenPortPath();
    // Shared with the thread, which may outlive this call (see below).
    struct Outcome
    {
        std::atomic<bool> released{false};
        std::atomic<bool> givenUp{false};
    };
    const auto outcome = std::make_shared<Outcome>();
    QThread* releaser = QThread::create([this, serial, port, closeDeadline, outcome] {
        const UploadClaim::WaitScope recordWait(kUiRecordWaitMs);
        outcome->released = ReleaseUntil(serial, port, closeDeadline, outcome->givenUp);
    });
    releaser->start();
    // Every request of the tries ends at the close's deadline (LinkDeadline), or at once when the
    // device is given up; a thread still running a worker's join later is left, as a worker that
    // did not stop is.
    const QDeadlineTimer joinDeadline(std::max<qint64>(0, closeDeadline.remainingTime()) + kWorkerJoinMs);
    while (!releaser->wait(QDeadlineTimer(20))) {
        if (!outcome->givenUp && silentDeadline.hasExpired() && !WaitedForUpToCloseBound(release)) {
            qDebug() << "The device does not answer; its claim is left to the record";
            outcome->givenUp = true;
            mCmdEngine->SetStopRequested(true);
        }
        if (joinDeadline.hasExpired()) {
            qDebug() << "The release of the update's claim did not end; the program ends without it";
            mWorkerLeftRunning = true;
            IgnoreLeak(releaser);
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    delete releaser;
    if (outcome->givenUp) {
        mCmdEngine->SetStopRequested(false);
    }
    return outcome->released;
}

void MainWindow::RequestClose()
{
    // A close already asked for runs as soon as it can: a later request joins it.
    if (mCloseRequested || mAppQuitting) {
        return;
    }
    mCloseRequested = true;
    qDebug() << "Closing on a termination signal";
    ShowClosing(tr("Closing..."));
    // Rejected dialogs return from their event loops; the close runs on the window's own loop once
    // no dialog and no update handler is left on the stack, so that a stage waiting on a dialog
    // has its answer and ends within its join.
    auto* poll = new QTimer(this);
    const auto tryClose = [this, poll] {
        bool dialogOpen = false;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) {
                dialogOpen = true;
                dialog->reject();
            }
        }
        if (dialogOpen || mUpdateHandlerDepth > 0 || QApplication::activeModalWidget()) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        close();
    };
    connect(poll, &QTimer::timeout, this, tryClose);
    poll->start(10);
    tryClose();
}

// Stops every worker within the close's bound; false when one is still running at its end. The
// stop reaches the device reads and the waits for the record's lock that the workers may be in; it
// is lifted once they have all ended, so the link and the record serve the window again, and never
// under a worker left running.
bool MainWindow::StopWorkers(const QDeadlineTimer& closeDeadline)
{
    mAppQuitting = true;
    if (mUpdateTimer) {
        mUpdateTimer->stop();
    }
    if (mStatusTimer) {
        mStatusTimer->stop();
    }
    mDHCPThread->mAbort = true;
    mUpdateFirmwareThread->mAbort = true;
    mReconnectThread->mAbort = true;
    mDiscoverThread->mAbort = true;
    if (mCmdEngine) {
        mCmdEngine->SetStopRequested(true);
    }
    UploadClaim::StopLockWaits(true);
    QElapsedTimer sinceStop;
    sinceStop.start();
    for (QThread* worker : Workers()) {
        if (!JoinWorker(worker, sinceStop, closeDeadline)) {
            mWorkerLeftRunning = true;
        }
    }
    if (mWorkerLeftRunning) {
        return false;
    }
    if (mCmdEngine) {
        mCmdEngine->SetStopRequested(false);
    }
    UploadClaim::StopLockWaits(false);
    return true;
}

QList<QThread*> MainWindow::Workers() const
{
    return {mDHCPThread, mUpdateFirmwareThread, mReconnectThread, mDiscoverThread, mUpdateCleanupThread};
}

// The controller of the program: the main window with its device list, status line and the 25
// device panels; it owns the host interface, the command engine, the device model, the timers and
// the five worker threads, and carries out discovery, status polling, network configuration, the
// system name and the firmware update.
#pragma once

#include "AppTypes.h"
#include "CCmdEngine.h"
#include "CErrorReportIF.h"
#include "CQuitFlagIF.h"
#include "CTolvi.h"
#include "ConnectionState.h"
#include "DeviceRounds.h"
#include "KeptEntries.h"
#include "LinkOwner.h"
#include "PanelForms.h"
#include "ReadBackOff.h"
#include "ReadProgress.h"
#include "UpdateProgress.h"
#include "UploadClaim.h"
#include "board_panels.h"
#include "product_id.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <array>
#include <atomic>
#include <optional>
#include <string>

class DHCPThread;
class DiscoverThread;
class MacIF;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplashScreen;
class QTimer;
class QUrl;
class ReconnectThread;
class SystemPowerNotifier;
class UpdateCleanupThread;
class UpdateFirmwareThread;

class MainWindow : public QMainWindow, public CErrorReportIF, public CQuitFlagIF
{
    Q_OBJECT

    friend class MainWindowTestAccess;

public:
    static constexpr int kStatusIntervalMs = 157;
    // The pause before a tick that goes on with reads the last tick's budget left over.
    static constexpr int kResumeIntervalMs = 20;
    static constexpr int kUpdateIntervalMs = 500;
    // Every blocking point of a worker sees a stop well within this; a worker still running this
    // long after the close's stop is reported late (and still waited for, within kCloseBoundMs).
    // Also the bound of the wait for a worker's last steps after its finished() signal.
    static constexpr int kWorkerJoinMs = 2500;
    // Bound of the whole close: the workers' stop, then the release of the update claim, which on
    // a slow line waits for the device to read what the line still held when the transfer was
    // cancelled. A worker still running at the bound is left: the close touches nothing it may
    // still use and the program ends without tearing it down.
    static constexpr int kCloseBoundMs = 30000;
    // Bound of the close's release of the update claim, from the close's start: a device that has
    // not taken it by then does not answer, and is given up (its claim stays in the record for its
    // next connection). This holds whatever the close follows: a declined commit, whose own release
    // runs on the clean-up stage and is stopped by the close, or a transfer the close cut short. Only
    // a device whose transfer the close cut short and that has sent something since the close began
    // is waited for up to kCloseBoundMs: it answers once it has read what the line held at the
    // cancel, which on a slow line takes seconds (the port cannot tell how much is left). A device
    // whose port is gone gets no further try.
    static constexpr int kCloseReleaseBoundMs = 8000;
    // A device that had sent nothing for this long when a close cut its transfer short (and sends
    // nothing after) has fallen silent rather than fallen behind: it is given up at
    // kCloseReleaseBoundMs. The Kermit sender itself waits this long for an acknowledgement before
    // it takes a packet for lost. One heard from more lately may still be reading the line.
    static constexpr int kQuietBeforeCloseMs = 5000;
    // Bound of the wait for the device's upload location.
    static constexpr int kUploadLocationTimeoutMs = 4999;
    // Polls, panel refreshes or handlers in a row that ended at a timed-out request with no request
    // answered before the device is taken for not answering.
    static constexpr int kTimedOutRoundsToGiveUp = DeviceRounds::kTimedOutRoundsToGiveUp;
    // Bound of the connection to the updated device, whose negotiation keeps its three attempts.
    static constexpr int kReconnectConnectMs = 9000;
    // Bound, per user action, of the waits for the update record's lock on this thread.
    static constexpr int kUiRecordWaitMs = 2000;
    // How often the reconnection stage's wait looks whether the updated device's port is there.
    static constexpr int kRebootPortWatchMs = 100;

    static const QRegularExpression sIpRegex;
    static const QRegularExpression sSubnetRegex;
    static const QString sIpInputMask;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void PostUserMessage(const QString& message) override;
    bool IsAppQuitting() const override { return mAppQuitting; }

    // System power messages; refCon is the window.
    static void SleepWakeCallBack(void* refCon, void* service, unsigned int messageType,
                                  void* messageArgument);

    // Closes the window as its Close box does, for a termination signal: open dialogs are
    // rejected and the close runs once they and the update's handlers have returned, the splash
    // screen and the first scan included. Repeated requests join the first one.
    void RequestClose();

    // A worker did not end within the close's bound: the process must end without running the
    // destructors of what it uses.
    bool WorkerLeftRunning() const { return mWorkerLeftRunning; }

    static QString GetEngineErrorString(CCmdEngine::ResultCode code);
    static QString UserFriendlyName(std::string name);

signals:
    // The close has run: the workers are joined and the preferences written. The program ends on
    // it, whether the window was ever shown or not.
    void Closed();

public slots:
    void PostAppStatusMessage(const QString& message);
    void PostScanStatusMessage(const QString& message);
    void PostDeviceAddedList(QStringList deviceNameList, QIntList deviceIndexList, QStringList serialIDList);
    void PostIpAddressOffered(CCmdEngine::eNetIf_t netIf);
    void PostUpdateProgressMessage(QString message, int value);
    void DisplayUpdateConfirmDialog(QString title, QString message);
    void DisplayRebootDialog();
    void DeviceAdded();
    void DeviceRemoved();
    QString GetProgressMessage();
    // A stage of the update chain has finished: the next one starts.
    void PostThreadDone(QThread* finished);
    void ResetUpdateProgress(int progressMode);
    // The update's end where the user reads it: the status line and the Update tab of the updated
    // device's panel (and of the panel in view) show the text, or its headline where the text would
    // not fit; a box (of that QMessageBox::Icon, none for a plain success) shows the whole text.
    void TellUpdateEnd(QString text, QString headline, int boxIcon);
    void DiscoverModuleComplete();
    void ObtainIpFromDHCPComplete();
    void ChangeModuleType();
    void NewConnection();
    void Open();
    bool Save();
    bool Revert();
    bool Refresh();
    bool About();
    bool Manual();
    void CopyFromQLabel();
    void UpdatePushButtonChanged();
    void UpdateTimer();
    void StatusTimer();
    void StartStatusTimer();
    void StopUpdateTimer();

private slots:
    void MainWindowDeviceSelect(int index);
    void paste();
    void TolviUPnPEnableComboBoxChanged(int index);
    void TolviDisableAuthenticationPushButtonChanged();
    void InfoSetPushButtonChanged();
    void TolviGroupBoxChanged(int index);
    void TolviOpenWebPagePushButtonClicked();
    void LanApplyPushButtonChanged();
    void LanConfigurationModified();
    void SetEnableState();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape in an edit the poll fills gives it back to the device's value.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The widgets of one network tab of a panel; tab is null when the panel has no such tab.
    struct LanWidgets
    {
        QWidget* tab = nullptr;
        ORVComboBox* modeCombo = nullptr;
        QLabel* modeStatus = nullptr;
        QLineEdit* ipEdit = nullptr;
        QLineEdit* maskEdit = nullptr;
        QLineEdit* gatewayEdit = nullptr;
        QLabel* ipStatus = nullptr;
        QLabel* maskStatus = nullptr;
        QLabel* gatewayStatus = nullptr;
        QPushButton* applyButton = nullptr;
        ORVComboBox* upnpCombo = nullptr;
        QLabel* upnpLabel = nullptr;
        QLabel* upnpStatus = nullptr;
        QLineEdit* macEdit = nullptr;
        QPushButton* webPageButton = nullptr;
        QLabel* linkStatus = nullptr;
        QLabel* speedStatus = nullptr;
        ORVComboBox* speedCombo = nullptr;
    };

    template <class Ui> static constexpr int NetIfCountOf();
    template <class Ui> static LanWidgets LanOf(Ui* ui, int netIf);
    // Runs f on the form of the panel that serves the board (the fallback panel for any board
    // without one of its own).
    template <class F> void WithPanel(CProductID::ORVBoardID_t boardID, F&& f);

    // Construction (MainWindow.cpp).
    void InitUi();
    void MakeUiLabelsCopyable(QWidget* root);
    void ConnectWorkers();
    bool JoinWorker(QThread* worker, const QElapsedTimer& sinceStop, const QDeadlineTimer& closeDeadline);
    bool StopWorkers(const QDeadlineTimer& closeDeadline);
    // The five workers, in the order the close joins them.
    QList<QThread*> Workers() const;
    void LeaveToWorkersLeftRunning();

    // Discovery and connection (MainWindowDiscovery.cpp).
    void DiscoverModules();
    void SelectDevice(int index);
    void RetryConnection(int portIndex);
    void Connect(int portIndex);
    void FinishConnection(int portIndex, quint64 tries);
    // The status line and the state after a try of the connection (silent: it ended at a
    // time-out; answered: the device answered a request of it).
    void FollowConnectResult(int portIndex, CCmdEngine::ResultCode code, bool silent, bool answered);
    // The window follows the connection's phase: entering a phase in which the device's values are
    // unknown empties every field and disables every write control.
    void FollowConnectionPhase(ConnectionState::Phase from, ConnectionState::Phase to);
    // The USB plate of every panel follows the connection's phase.
    void ShowUsbPlates();
    // A handler that writes asks this first: false, with the reason on the status line, until the
    // values the write comes from were read in this connection.
    bool WriteRefused(const QString& action);
    void Disconnect();
    void SelectDeviceUi(CProductID::ORVBoardID_t boardID);
    // Settles the record's claim on the connected device; false when it still holds.
    bool ReleaseHeldUploadRequest(const QString& serial);
    // The connection's first read of the serial number (lastSerial: the one stored before it):
    // the update's messages and claim follow the device.
    void FollowFirstSerial(const QString& lastSerial);
    // An update's result or its wait for the restarting device holds the status line.
    bool StatusLineHeld() const;
    // The link to the device shown is closed: what the user typed and chose on its panel is kept
    // for the next connection to it (KeptEntries).
    void KeepShownEntries();
    // The connection read the serial number: the entries kept for that device come back.
    void PutBackKeptEntries(const QString& serial);

    // The device link's owner (MainWindowLink.cpp).
    bool TakeLink(LinkOwner::Worker worker);
    void GiveLinkBack(LinkOwner::Worker worker);
    void RunHeldScan();
    // True, with the reason on the status line, when a worker holds the link or the device was
    // given up on for not answering.
    bool LinkRefused(const QString& action);
    bool WorkerHoldsLink(const QString& action);
    bool DeviceGivenUp();
    // The serial number of the connected device; empty when none is connected or its serial
    // number could not be read.
    QString ConnectedSerial() const;
    // A read of the connected device's serial number: a good one is the device's from now on.
    void KeepConnectedSerial(eResult_t read, const QString& serial);
    // Reads the connected device's serial number when it is not known yet; the read's result.
    eResult_t ReadSerialIfUnknown();
    // Before a confirmation box: the connected device's serial number, read again when the
    // connection could not read it. Empty, with the reason on the status line, when there is none.
    QString SerialForConfirmation(const QString& action);
    // After a confirmation box: true when the device confirmed is still the connected one; says
    // on the status line that nothing was written otherwise.
    bool SameDeviceAs(const QString& confirmedSerial);
    // Both of the above, for the writes a confirmation box guards.
    bool MayWriteTo(const QString& confirmedSerial, const QString& action);

    // Status polling (MainWindowStatus.cpp).
    void UpdateStatusUi();
    void GetParameterValues();
    void GetParameterValuesTolvi();
    void BeginDeviceRound();
    void EndDeviceRound();
    // Whether a value shown is late: the state knows, and the status line says so unless it is
    // held.
    void FollowLateValues();
    // The text on the status line tells how something ended (anything but the connection's own
    // texts): it stays for kOutcomeHeldMs, or until the user acts again.
    bool OutcomeHeld();
    // The user pressed a button or chose an action: what the last one's outcome said no longer
    // stands once this one runs, and the connection's text comes back until it says its own.
    void NoteUserAction();
    void WatchUserActions();
    static QString ConnectedText();
    static constexpr qint64 kOutcomeHeldMs = 10000;
    // A read timed out: one the device never answered in this connection may not count toward
    // the give-up (DeviceRounds).
    void NoteTimedOutRead(int key);
    // One round for the caller's scope.
    [[nodiscard]] auto DeviceRoundScope()
    {
        BeginDeviceRound();
        return qScopeGuard([this] { EndDeviceRound(); });
    }
    // The round's requests ended at a time-out or found the device gone.
    bool NoAnswer(eResult_t result) const;
    // Says on the status line that the action ended because the device did not answer.
    void ReportNoAnswer(const QString& action);
    // As ReportNoAnswer for a read that timed out; a refused read names its error.
    void ReportFailedRead(const QString& action, eResult_t result);
    // A write that failed, refused or not answered, says so as a failed read does; one the device
    // took says nothing.
    void ReportFailedWrite(const QString& action, eResult_t result);
    void GiveUpOnSilentDevice();
    void ForgetSilentDevice();
    static QString DeviceNotAnsweringText();
    static QString LosingAnswersText();
    static QString NoAnswerText(const QString& action);
    // The poll's reads, a step at a time; the step that did not fit in a tick's budget comes first
    // at the next tick.
    enum class PollRead
    {
        Name,
        Address,
        Mask,
        Gateway,
        Mac,
        Speed,
        IpState,
        NetworkConnected,
        UPnP,
        Authentication,
    };
    struct PollStep
    {
        PollRead read;
        CCmdEngine::eNetIf_t netIf;
    };
    QList<PollStep> PollSteps() const;
    eResult_t ReadPollStep(const PollStep& step, bool& changed);
    // Asks the step (steps[index]) when its read is due, and notes the step owed after a lost answer
    // or paid after any other; std::nullopt when the read is not due.
    std::optional<eResult_t> AskPollStep(const QList<PollStep>& steps, int index);
    // The steps owed since a lost answer, asked before the pass goes on; false when the round ended.
    bool AskOwedPollSteps(const QList<PollStep>& steps);
    eResult_t ReadPollValue(const PollStep& step, bool& changed);
    static int GivenKey(PollRead read, CCmdEngine::eNetIf_t netIf);
    // The device gave this value in this connection.
    bool Given(PollRead read, CCmdEngine::eNetIf_t netIf) const;
    template <class Ui> void GenericUpdateStatusUi(Ui* ui);
    void RefreshStatusUiIpSettingsAfterUiIpTypeSelectionChange(CCmdEngine::eNetIf_t netIf,
                                                               const LanWidgets& lan);
    bool FollowAddressType(CCmdEngine::eNetIf_t netIf, const LanWidgets& lan);
    bool FillAddressEdits(CCmdEngine::eNetIf_t netIf, const LanWidgets& lan, bool configured, uint32_t state);
    // A poll pass has ended: the edits that show configured addresses read them again.
    void DueAddressRefills();
    // After a write of the program's own that changes the device's settings, what the edits and
    // combos show of them is read from the device again; until then the controls that write from
    // them are disabled. Without speed (a write that left the link speed alone) a speed the user
    // chose stays.
    void ForgetNetIfSettings(CCmdEngine::eNetIf_t netIf, bool speed = true);
    void ForgetName();
    void ForgetAuthentication();
    void ForgetDeviceSettings();
    // The device's value that an edit of the visible panel shows when the user has not changed it.
    std::optional<QString> DeviceValueOf(const QLineEdit* edit);

    // Panel management and construction (MainWindowPanels.cpp).
    void UpdateUi();
    // Goes on with a panel refresh whose reads did not fit in the tick's budget.
    void ContinuePanelRefresh();
    // Asks the panel's reads that timed out again once their pauses are over.
    void RetryPanelReads();
    // False while reads are left for the next tick.
    bool ReadPanelValues();
    // The reads of a panel refresh, in their order.
    enum class PanelRead
    {
        SafebootMode,
        Version,
        Name,
        Serial,
        Revision,
        Authentication,
        SafebootVersion,
        BootloaderVersion,
    };
    static constexpr int kPanelReadCount = int(PanelRead::BootloaderVersion) + 1;
    bool PanelReadNeeded(PanelRead read) const;
    eResult_t ReadPanelValue(PanelRead read);
    void ApplyPanelRefresh();
    void UpdateUnknownUi();
    template <class Ui> void UpdateDeviceUi(Ui* ui);
    void UpdateInfoPane(QLineEdit* typeEdit, QLineEdit* nameEdit, QLineEdit* authenticationEdit,
                        QPushButton* disableAuthenticationButton, QLineEdit* safebootEdit,
                        QLineEdit* bootloaderEdit);
    void SetDeviceListText(const QString& name, QString serial);
    void InitDeviceUis();
    template <class Ui> void InitDeviceUi(Ui* ui, QWidget* container);
    void CreateTypeUiWidgetMap();
    void InitDeviceUisTabWidgetsFont(const QString& style);
    void InitDeviceUiTabWidgetsFont(QTabWidget* tabWidget, const QString& style);
    void InitDeviceUisUpdateTab();
    template <class Ui> void ConnectDeviceUiCopyAction(Ui* ui, int netIf);
    template <class Ui> void SetDeviceUiEnableState(Ui* ui, bool enable);
    // The authentication flag as this connection read it, from the poll or the panel refresh.
    std::optional<bool> KnownAuthentication() const;
    // Every write control of every panel, the fallback panel included.
    void DisableAllWriteControls();
    // The writes wait for the first poll of the connection.
    bool WriteControlsEnabled() const;
    void EmptyDeviceFields();
    template <class Ui> void EmptyDeviceFields(Ui* ui);
    template <class Ui> KeptEntries::Entries UserEntriesOf(Ui* ui) const;
    template <class Ui> void PutBackEntries(Ui* ui, const KeptEntries::Entries& entries);
    void SetInfoModuleName(QLineEdit* nameEdit);
    // The device's name as this connection read it, from the poll or the panel refresh.
    std::optional<QString> KnownName() const;

    // Network configuration (MainWindowNetwork.cpp).
    bool TolviGetNetIfFromUiLanObject(QObject const* object, CCmdEngine::eNetIf_t& netIf);
    void TolviLanConfigApplyPushButtonChanged(ORVComboBox const* modeCombo, QLineEdit* ipEdit,
                                              QLineEdit* maskEdit, QLineEdit* gatewayEdit,
                                              ORVComboBox const* speedCombo, QString const& lanSuffix,
                                              CCmdEngine::eNetIf_t netIf);
    template <class Ui> void ApplyDeviceUiLanConfig(Ui* ui, CCmdEngine::eNetIf_t netIf);
    void ShowDeviceSpeed(int netIf, ORVComboBox* speedCombo);
    // The type and speed combos from the device's settings read in this connection.
    void ShowDeviceSettings(CCmdEngine::eNetIf_t netIf, const LanWidgets& lan, bool firstOnly);
    QString SpeedToApply(CCmdEngine::eNetIf_t netIf, ORVComboBox const* speedCombo) const;
    // The tab's address type and speed are the user's: chosen in their combos, or (the type) that
    // of addresses the user typed. Otherwise they are the device's.
    bool TypeChosen(CCmdEngine::eNetIf_t netIf, const LanWidgets& lan) const;
    // The type combo's index for the device's IP state: 0 DHCP, 1 Static.
    static int TypeIndexOf(uint32_t ipState) { return ipState == 0 || ipState == 2 ? 1 : 0; }
    bool SpeedChosen(CCmdEngine::eNetIf_t netIf, ORVComboBox const* speedCombo) const;
    // Before the confirmation: the address type and the speed the user did not choose are read
    // from the device again and shown, so that the box and the write carry what the device holds
    // now. False, with the reason on the status line, when one could not be read.
    bool ReadUntouchedSettings(CCmdEngine::eNetIf_t netIf, const LanWidgets& lan);
    // A static write that did not take: the tab keeps what the user typed (in its canonical form)
    // and chose.
    void KeepUserEntries(QLineEdit* ipEdit, QLineEdit* maskEdit, QLineEdit* gatewayEdit);
    // Before the confirmation: the configured values of the edits the user did not change, read
    // again, so that an Apply writes what the device holds now or what the user typed. False, with
    // the reason on the status line, when the device did not answer.
    bool ReadUntouchedAddresses(CCmdEngine::eNetIf_t netIf, QLineEdit* ipEdit, QLineEdit* maskEdit,
                                QLineEdit* gatewayEdit);
    // What a network change writes, as its confirmation box lists it.
    struct NetworkChange
    {
        bool dhcp = false;
        QString address;
        QString mask;
        QString gateway;
        QString speed;
        bool operator==(const NetworkChange&) const = default;
    };
    // After the box: the values the user did not type or choose are read again. False when one
    // could not be read, or when the change would no longer write what the box confirmed: the
    // device changed meanwhile, the tab shows what it holds now, and the status line says so.
    bool StillAsConfirmed(CCmdEngine::eNetIf_t netIf, const NetworkChange& confirmed);
    // The widgets of the interface's tab on the panel shown.
    std::optional<LanWidgets> ShownLan(CCmdEngine::eNetIf_t netIf);
    void InvokeDHCPService(CCmdEngine::eNetIf_t netIf);

    // Firmware update (MainWindowUpdate.cpp).
    void UpdateUpdatePane(QLineEdit* versionEdit);
    void UpdateImageSummaryString(QLabel* caption);
    void RefuseUpdate(int code, const QString& status, bool release);
    void RefuseUpdate(int code, const UpdateEndText& status, bool release);
    // The three stages, in the chain's order.
    std::array<QThread*, 3> UpdateStages() const;
    // Starts the stage at that place in the chain, or ends the chain after the last.
    void StartNextStage(int next);
    // What a device the last chain updated shows when it is connected again: it has not restarted
    // since the update (its update state still the update's), or it has, with the version it
    // reports (empty: not read); unread when its request or state could not be read.
    struct DeviceReturn
    {
        enum class Kind
        {
            Unread,
            NotRestarted,
            Restarted,
        };
        Kind kind = Kind::Unread;
        QString version;
    };
    DeviceReturn JudgeReturn(const QString& serial);
    // The updated device connected again after its chain's end: what it shows is told.
    void FollowLateReturn(const QString& serial, const DeviceReturn& seen, const QString& startVersion);
    // Gives the claim of this run back to the connected device, or leaves it to the record.
    bool GiveBackUploadClaim();
    bool OnUpdatedDevice() const;
    // What the close knows, at its start, of the device it gives the claim back to: whether it cut
    // the device's transfer short, and how much the line had brought by then.
    struct CloseRelease
    {
        bool transferCut = false;
        quint64 bytesHeardAtStart = 0;
        // How long the line had brought nothing when the close began; -1: never brought anything.
        qint64 quietAtStartMs = -1;
    };
    quint64 BytesHeard() const;
    bool WaitedForUpToCloseBound(const CloseRelease& release) const;
    // The close's release of the claim this run holds; true when the device took it.
    bool ReleaseUploadClaimOnClose(const CloseRelease& release, const QDeadlineTimer& silentDeadline,
                                   const QDeadlineTimer& closeDeadline);
    bool ReleaseUntil(const QString& serial, const QString& port, const QDeadlineTimer& deadline,
                      const std::atomic<bool>& givenUp);
    // The status line says so, at once, while the close waits.
    void ShowClosing(const QString& text);
    void ShowUpdatedDeviceAway();
    bool DeviceWentAway();
    // The reconnection stage asks the device to restart: the port it restarts from.
    void NoteRebootPort();
    // A removal during the reconnection stage's wait: the updated device's went when its port is
    // no longer listed. The port list is looked at on each removal and, since a device may be
    // back under the same name before its removal is reported, every kRebootPortWatchMs meanwhile.
    void NoteRemovalDuringReboot();
    void StopWatchingRebootPort();
    // The reconnection stage's wait ended without the device's return: a scan looks for it before
    // the stage tells the outcome. The stage learns the scan's end from the update's progress.
    void ScanAtRestartWaitEnd();
    // The reconnection stage asked the device to restart (away: it may be restarting).
    void CloseLinkForRestart(bool away);
    // A scan connected a device while the reconnection stage waits (the scan waits on this): the
    // updated device is back once it shows that it restarted.
    void UpdatedDeviceReconnected();
    // While the wait runs, a connected device whose return could not be read is asked again.
    void AskReturnAgain();
    // The updated device came back after the chain had ended: the end told before is replaced.
    void ShowLateReturn(const UpdateEndText& end, QMessageBox::Icon icon);
    // A refusal replaces the earlier end: its text goes from the progress lines.
    void ForgetShownEnd();
    // The label shows the text when it fits, else the headline with the whole text as its tool tip.
    static void ShowEndText(QLabel* label, const UpdateEndText& end);
    // As ShowEndText for a text with no headline: every text the status line and the progress
    // lines show goes this way, and a tool tip goes with its text.
    static void SetLineText(QLabel* label, const QString& text);
    void OpenEndBox(QMessageBox::Icon icon, const QString& text);
    void RescanForIgnoredReboot();
    static QString RestartWaitText();
    void EndUpdateChain();
    void ShowRestartWaitOnFallbackPanel();
    // The update's three phases (UpdatePushButtonChanged); each false when the update was refused.
    bool ClaimForUpdate(QString& serial);
    bool ChooseUpdateImage(const QString& serial, QString& file);
    void StartUpdateChain(const QString& file);
    bool ClaimUploadSpace(const QString& serial);
    bool WaitForUploadLocation(QString& location);
    QProgressBar* VisibleProgressBar();
    QLabel* VisibleProgressMessageLabel();
    QString ModelDisplayName() const;

    // Menus and preferences (MainWindowMenus.cpp).
    void CreateMenus();
    void ReadPreferences();
    // Keeps the whole window within the available area of its screen.
    void FitOnScreen();
    void WritePreferences();
    // Opens the address with the desktop's browser; when none takes it, the status line says so.
    bool OpenUrl(const QUrl& url);
    void ReportUrlNotOpened(const QUrl& url);

    SystemPowerNotifier* mPowerNotifier = nullptr;
    Ui_MainWindowUi mUi;
    Ui_UnknownUi mUnknownUi;
    Ui_PelmoraUi mPelmoraUi;
    Ui_DrumelUi mDrumelUi;
    Ui_DrumelPlusUi mDrumelPlusUi;
    Ui_VeskarCP40Ui mVeskarCP40Ui;
    Ui_VeskarCP80Ui mVeskarCP80Ui;
    Ui_Veskar1604Ui mVeskar1604Ui;
    Ui_Veskar1616Ui mVeskar1616Ui;
    Ui_Veskar3232Ui mVeskar3232Ui;
    Ui_Veskar6464Ui mVeskar6464Ui;
    Ui_Veskar1616_12gUi mVeskar1616_12gUi;
    Ui_Veskar3232_12gUi mVeskar3232_12gUi;
    Ui_Veskar6464_12gUi mVeskar6464_12gUi;
    Ui_Talvek1gHdmiUi mTalvek1gHdmiUi;
    Ui_Talvek1gSdiUi mTalvek1gSdiUi;
    Ui_Demrak1gHdmiUi mDemrak1gHdmiUi;
    Ui_Demrak1gSdiUi mDemrak1gSdiUi;
    Ui_Talvek10gHdmiUi mTalvek10gHdmiUi;
    Ui_Talvek10g2HdmiUi mTalvek10g2HdmiUi;
    Ui_Talvek10g2SdiUi mTalvek10g2SdiUi;
    Ui_Demrak10g2HdmiUi mDemrak10g2HdmiUi;
    Ui_Demrak10g2SdiUi mDemrak10g2SdiUi;
    Ui_VimbrelUi mVimbrelUi;
    Ui_Sarvel10gamUi mSarvel10gamUi;
    Ui_Talvek25Ui mTalvek25Ui;
    QMutex mStatusMutex;
    QMutex mProgressMutex;
    CProductID::ORVBoardID_t mBoardID = CProductID::kUninitialisedBoardID;
    CCmdEngine::eNetIf_t mCurrentNetIf = CCmdEngine::eNetIfControl;
    DiscoverThread* mDiscoverThread = nullptr;
    DHCPThread* mDHCPThread = nullptr;
    QString mDeviceNamePref;
    QString mAppVersion;
    QMenu* mFileMenu = nullptr;
    QMenu* mEditMenu = nullptr;
    QMenu* mHelpMenu = nullptr;
    QAction* mRevertAction = nullptr;
    QAction* mRefreshAction = nullptr;
    QAction* mAboutAction = nullptr;
    QAction* mManualAction = nullptr;
    QMap<CProductID::ORVBoardID_t, QWidget*> mTypeUiWidgetMap;
    int mCurrentTabIndex = 0;
    QAction* mCutAction = nullptr;
    QAction* mCopyAction = nullptr;
    QAction* mPasteAction = nullptr;
    QTimer* mStatusTimer = nullptr;
    QTimer* mUpdateTimer = nullptr;
    QString mFirmwareFile;
    QString mFirmwarePath;
    QString mLastConnectedSerialNumber;
    std::atomic<bool> mAppQuitting{false};
    // The firmware update's phase, its end and the facts the stages share with the window.
    UpdateProgress mUpdate;
    UpdateFirmwareThread* mUpdateFirmwareThread = nullptr;
    ReconnectThread* mReconnectThread = nullptr;
    UpdateCleanupThread* mUpdateCleanupThread = nullptr;
    eProgressMode mProgressMode = eProgressOff;
    int mProgressTarget = 0;
    int mPendingDiscoveries = 0;
    // What the window keeps of one network interface's tab in this connection; emptied with the
    // fields.
    struct LanState
    {
        // The user has chosen a link speed in the tab's speed combo since the combo last showed the
        // device's speed.
        bool speedChosen = false;
        // The user has chosen an address type in the tab's type combo since the combo last showed
        // the device's.
        bool typeChosen = false;
        // The address type the combo shows: 0 none yet, 1 DHCP, 2 Static.
        int uiIpType = 0;
        // The address values read since the last change of the address type, or for the refill
        // after a poll pass, kept until all three are read; whether the edits show the type's
        // values, and the values they showed last.
        std::array<std::optional<QString>, 3> addressFill;
        bool editsFilled = false;
        std::array<QString, 3> addressShown;
        // A tab that shows configured values reads them again after each poll pass, so that an
        // edit not holding the user's text follows a change made on the device.
        bool refillDue = false;
        // The type and the speed combo have shown the device's setting in this connection; until
        // then the refresh sets them from the device whatever the tab's edit mark.
        bool typeShown = false;
        bool speedShown = false;
        // The index the program last set each combo to: a combo that shows another one shows the
        // user's choice, however it got there.
        int typeIndexShown = -1;
        int speedIndexShown = -1;
    };
    LanState mLan[3];
    MacIF* mMacIF = nullptr;
    CTolvi* mDevice = nullptr;
    CCmdEngine* mCmdEngine = nullptr;
    QSplashScreen* mSplashScreen = nullptr;

    // Who uses the device link; every engine use on this thread asks it first.
    LinkOwner mLinkOwner;
    // A scan asked for while a worker held the link, run when the link is given back.
    bool mDiscoveryHeld = false;
    // The device's upload claim, its record across runs and the start record of the last chain.
    UploadClaim mUploadClaim;
    // The box that tells the last update's end, while it is open.
    QPointer<QMessageBox> mEndBox;
    // The end told last, while it still stands where it was shown.
    UpdateEndText mShownEnd;
    // The panel of the device the running or last chain updates.
    CProductID::ORVBoardID_t mUpdateBoardID = CProductID::kUninitialisedBoardID;
    // The reconnection stage's wait: the path of the updated device's port when it was asked to
    // restart.
    QString mRebootPortPath;
    QTimer* mRebootPortWatch = nullptr;
    // A close asked for by a termination signal: it runs once no dialog and no update handler is
    // on the stack.
    bool mCloseRequested = false;
    // The close runs: the window's loop serves events while it waits, and a second close joins it.
    bool mClosing = false;
    bool mWorkerLeftRunning = false;
    int mUpdateHandlerDepth = 0;
    // Nesting of status polls: a poll that finds a change refreshes the panel, which polls once
    // more, and no further.
    int mStatusPollDepth = 0;
    // The user-interface thread's rounds of requests: a time budget per tick, the end at a round's
    // first time-out, and the device given up on after rounds in a row that timed out.
    DeviceRounds mRounds;
    // Where the poll and the panel refresh stand in their reads, the poll's values this device gave
    // in this connection (GivenKey), and the name awaited after a rename or a reset.
    ReadProgress mReads{kPanelReadCount};
    // The reads that timed out, asked less often until they are answered: the poll's by GivenKey,
    // the panel refresh's and the address edits' from these keys on.
    static constexpr int kPanelReadKeys = 1000;
    static constexpr int kAddressFillKeys = 2000;
    ReadBackOff mBackOff{[] { return QDeadlineTimer::current().deadline(); }};
    // The connection's phase, which the fields, controls and texts follow.
    ConnectionState mConnection;
    // Counts the closes of the link: a connection finished in a later turn belongs to the try that
    // began it.
    quint64 mConnectionTries = 0;
    // The panel is being filled by the program: no signal raised meanwhile is a user's edit.
    bool mFillingPanel = false;
    // What a panel refresh read; a value not read stays unset, and leaves what the panel shows.
    struct PanelReadings
    {
        std::optional<unsigned int> safebootMode;
        std::optional<QString> version;
        std::optional<QString> name;
        std::optional<unsigned int> revision;
        std::optional<bool> authentication;
        std::optional<QString> safebootVersion;
        std::optional<QString> bootloaderVersion;
    };
    PanelReadings mReadings;
    // The connected device's serial number, once read on this connection: what the caption, the
    // confirmations and the update's claim name. mLastConnectedSerialNumber keeps the last one
    // read for the next scan.
    std::optional<QString> mConnectedSerial;
    // What the user typed and chose for the device shown, while its link is closed and opened
    // again.
    KeptEntries mKeptEntries;
    // The outcome on the status line, since when it is shown, and whether the user acted since.
    QString mOutcomeText;
    QElapsedTimer mOutcomeShown;
    bool mOutcomeReleased = false;
};

#include "MainWindowPanels.inl"

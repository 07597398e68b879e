// What the application tests share: a view into the main window, an answerer for its modal
// dialogs, simulated devices of a chosen model on the USB test bed, and a test main that keeps
// the preferences in a temporary folder.
#pragma once

#include "AppSetUp.h"
#include "DHCPThread.h"
#include "DiscoverThread.h"
#include "MainWindow.h"
#include "ReconnectThread.h"
#include "SimulatedDevice.h"
#include "SystemPowerNotifier.h"
#include "UpdateCleanupThread.h"
#include "UpdateFirmwareThread.h"
#include "UsbTestBed.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// The main window's state as the tests look at it.
class MainWindowTestAccess
{
public:
    static Ui_MainWindowUi& form(MainWindow& w) { return w.mUi; }
    static CProductID::ORVBoardID_t boardID(const MainWindow& w) { return w.mBoardID; }
    static QTimer* statusTimer(MainWindow& w) { return w.mStatusTimer; }
    static QTimer* updateTimer(MainWindow& w) { return w.mUpdateTimer; }
    static DiscoverThread* discoverThread(MainWindow& w) { return w.mDiscoverThread; }
    static DHCPThread* dhcpThread(MainWindow& w) { return w.mDHCPThread; }
    static QList<QThread*> workers(MainWindow& w)
    {
        return {w.mDiscoverThread, w.mDHCPThread, w.mUpdateFirmwareThread, w.mReconnectThread,
                w.mUpdateCleanupThread};
    }
    static QSplashScreen* splash(MainWindow& w) { return w.mSplashScreen; }
    static int scansAskedForDuringScan(const MainWindow& w) { return w.mPendingDiscoveries; }
    // No scan runs or waits to, the last one's completion (a turn after its thread ended) has given
    // the link back, and the device it chose is connected or failed, not still being connected.
    static bool scanSettled(MainWindow& w)
    {
        return !w.mDiscoverThread->isRunning() && w.mLinkOwner.User() != LinkOwner::Worker::Discovery &&
               w.mPendingDiscoveries == 0 && !w.mDiscoveryHeld && !w.mConnection.Seeking();
    }
    static CCmdEngine* engine(MainWindow& w) { return w.mCmdEngine; }
    static ConnectionState& connection(MainWindow& w) { return w.mConnection; }
    static CTolvi* device(MainWindow& w) { return w.mDevice; }
    static QString lastSerial(const MainWindow& w) { return w.mLastConnectedSerialNumber; }
    static QString connectedSerial(const MainWindow& w) { return w.ConnectedSerial(); }
    static QString firmwarePath(const MainWindow& w) { return w.mFirmwarePath; }
    static QString deviceNamePref(const MainWindow& w) { return w.mDeviceNamePref; }
    static int tabIndex(const MainWindow& w) { return w.mCurrentTabIndex; }
    static void setTabIndex(MainWindow& w, int index) { w.mCurrentTabIndex = index; }
    static void setFirmwarePath(MainWindow& w, const QString& path) { w.mFirmwarePath = path; }
    static int updateErrorCode(const MainWindow& w) { return w.mUpdate.Code(); }
    static bool updateInProgress(const MainWindow& w) { return w.mUpdate.Running(); }
    static bool uploadReleasePending(const MainWindow& w) { return w.mUpdate.ReleaseOwed(); }
    static bool updatedDeviceSeenUnchanged(const MainWindow& w) { return w.mUpdate.SeenUnchanged(); }
    static bool updatedDevicePortGone(const MainWindow& w) { return w.mUpdate.PortGone(); }
    // The Update tab's progress line of every panel, the fallback panel's last.
    static QList<QLabel*> progressLabels(MainWindow& w)
    {
        QList<QLabel*> labels;
        for (const BoardPanel& row : kBoardPanels) {
            w.WithPanel(row.boardID, [&labels](auto* ui) { labels << ui->mUpdateProgressMessageLabel; });
        }
        return labels << w.mUnknownUi.mUpdateProgressMessageLabel;
    }
    // The Update tab's progress bar of every panel, the fallback panel's last.
    static QList<QProgressBar*> progressBars(MainWindow& w)
    {
        QList<QProgressBar*> bars;
        for (const BoardPanel& row : kBoardPanels) {
            w.WithPanel(row.boardID, [&bars](auto* ui) { bars << ui->mUpdateProgressProgressBar; });
        }
        return bars << w.mUnknownUi.mUpdateProgressProgressBar;
    }
    static QStringList pendingReleases(const MainWindow&) { return UploadClaim::PendingReleases(); }
    static QString fallbackProgressMessage(MainWindow& w)
    {
        return w.mUnknownUi.mUpdateProgressMessageLabel->text();
    }
    // The chain runs: the update's phase is the one answer.
    static bool updateChainRunning(const MainWindow& w) { return w.mUpdate.Running(); }
    static SystemPowerNotifier* power(MainWindow& w) { return w.mPowerNotifier; }
    static UpdateFirmwareThread* firmwareStage(MainWindow& w) { return w.mUpdateFirmwareThread; }
    static ReconnectThread* reconnectStage(MainWindow& w) { return w.mReconnectThread; }
    static void powerMessage(MainWindow& w, unsigned int message)
    {
        MainWindow::SleepWakeCallBack(&w, nullptr, message,
                                      reinterpret_cast<void*>(static_cast<uintptr_t>(message)));
    }
    // A panel refresh still has reads left for a later tick.
    static bool refreshPending(const MainWindow& w) { return w.mReads.RefreshPending(); }
    static void refresh(MainWindow& w) { w.Refresh(); }
    static void revert(MainWindow& w) { w.Revert(); }
    // Runs f on the visible panel's form.
    template <class F> static void withPanel(MainWindow& w, F&& f) { w.WithPanel(w.mBoardID, f); }
    template <class Ui> static MainWindow::LanWidgets lanOf(Ui* ui, int netIf)
    {
        return MainWindow::LanOf(ui, netIf);
    }
    using LanWidgets = MainWindow::LanWidgets;
};

// Answers the modal dialogs the window opens: message boxes by their title (the default button
// when no answer is set), file dialogs with a chosen file (cancelled when none is set). Records
// what each box said.
class DialogAnswerer : public QObject
{
public:
    struct Seen
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    DialogAnswerer();

    std::map<QString, QMessageBox::StandardButton> answers;
    QString fileToChoose;
    // Runs while a message box of this title is open, before it is answered.
    std::map<QString, std::function<void()>> whileOpen;
    QList<Seen> seen;

    bool sawTitle(const QString& title) const;
    int countOf(const QString& title) const;
    QString textOf(const QString& title) const;

private:
    void Scan();

    QTimer mTimer;
    QList<QPointer<QWidget>> mAnswered;
    QList<QPointer<QWidget>> mFileDialogsSeen;
};

// A simulated device on the USB test bed.
struct PluggedDevice
{
    std::unique_ptr<devsim::SimulatedDevice> device;
    int port = -1;
};

devsim::DeviceOptions OptionsFor(const devsim::ModelInfo* model, const std::string& serial,
                                 const std::string& name = "Studio A");
PluggedDevice Plug(UsbTestBed& bed, const devsim::DeviceOptions& options);
// The first catalogue model with a panel of its own that meets the condition.
const devsim::ModelInfo* FindModel(const std::function<bool(const devsim::ModelInfo&)>& condition);
// Writes the device recorded since `from`.
std::vector<devsim::WriteRecord> WritesSince(devsim::SimulatedDevice& device, size_t from);
// A write the device took that carries the address, whichever form the style gives it.
bool Carries(const devsim::WriteRecord& r, const std::string& dotted);
bool Wrote(const std::vector<devsim::WriteRecord>& writes, const std::string& dotted);

// The user's preferences store of the program, as the window reads and writes it.
std::unique_ptr<QSettings> Preferences();

// Catches the addresses the window asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// A window and its simulated devices on a USB test bed made anew for each test function.
// A test class calls SetUpBed from its init() and TearDownBed from its cleanup().
//
// Every window on the bed spends some of the process's descriptor slots in umockdev for good
// (UsbTestBed::descriptorRoom), and a process that runs out is aborted, whatever row it is in.
// So a test function starts only while the process has room for the most one function spends
// (kDescriptorSlotsPerFunction, measured: one or two); otherwise it fails at once and says so. A
// function that spent more than that is warned about.
class WindowOnTestBed : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDescriptorSlotsPerFunction = 2;

protected:
    // End-user mode, no preferences, an empty test bed; fails when the process is out of room.
    void SetUpBed();
    // Closes the window, unplugs what is still plugged and removes the bed.
    void TearDownBed();

    MainWindow& OpenWindow();
    devsim::SimulatedDevice& PlugDevice(const devsim::DeviceOptions& options);
    // Plugs the device, opens the window and waits until the device is connected.
    MainWindow& Connected(const devsim::DeviceOptions& options);
    devsim::SimulatedDevice& Device() { return *mDevices.back().device; }

    std::unique_ptr<UsbTestBed> mBed;
    std::vector<PluggedDevice> mDevices;
    std::unique_ptr<MainWindow> mWindow;

private:
    int mRoomAtSetUp = -1;
};

// Waits until the first scan has shown the window.
bool WaitForFirstScan(MainWindow& w);
// Waits until the name can be set, as a user would: the button stays disabled until the first poll
// is done and no worker holds the link, and a click on it before then does nothing.
bool WaitNameSettable(MainWindow& w);
// Waits until the device of `serial` is connected and its panel shown.
bool WaitConnected(MainWindow& w, const QString& serial);
// Waits until the device list holds the device of `serial`, can be used, and no scan holds the
// link; its index there, or -1 when that did not come.
int WaitChoosable(MainWindow& w, const char* serial);
// Chooses the list's entry `index` as the user would.
void Choose(MainWindow& w, int index);
// Each fault lets the others' requests pass: from now on the k-th of `faults` is lost at the
// (every * k)-th request. Requests of the spared parameters are answered and not counted.
void LoseEveryNthAnswer(devsim::SimulatedDevice& device, int every, int faults,
                        const std::vector<uint32_t>& spared = {});
// From now on each of the next `answers` answers (every kind: values, refusals, heartbeats,
// trials) is lost with a chance of one in `oneIn`, drawn from `seed`; as above for the spared.
void LoseAnswersAtRandom(devsim::SimulatedDevice& device, int oneIn, unsigned seed, int answers,
                         const std::vector<uint32_t>& spared = {});
// Presses the shown panel's Apply, cancels the confirmation and returns its text.
QString ApplyAndCancelConfirmation(MainWindow& w, DialogAnswerer& answerer);
// Gives the control interface the static settings 10.20.30.40, 255.0.0.0 and 10.0.0.1, configured
// and in use.
void MakeStatic(devsim::SimulatedDevice& device);
// Checks that the shown panel's type combo says Static and that its Apply confirms the settings of
// MakeStatic: empty when it does, what differs otherwise.
QString StaticConfirmationMismatch(MainWindow& w, DialogAnswerer& answerer);
// The longest time the event loop went without serving a 10 ms timer while `run` ran.
qint64 LongestEventLoopGap(const std::function<void()>& run);

// The longest gap, and how many of the program's request time-outs (its "Failed to find header"
// debug lines) fell inside it: what tells one time-out from three on a machine of any speed.
struct EventLoopGap
{
    qint64 ms = 0;
    int timeOuts = 0;
};
EventLoopGap LongestEventLoopGapAndTimeOuts(const std::function<void()>& run);
// A gap bound loose enough for a machine several times slower than a quiet one.
constexpr qint64 kLooseGapFactor = 3;

// A test main: preferences under a temporary XDG_CONFIG_HOME, never the user's own; the program's
// set-up.
// The offscreen platform's screen is a desktop's (1920x1200) rather than its own 800x600, which is
// smaller than the window: the window is placed on it as on a user's screen.
void UseDesktopSizedOffscreenScreen(const QTemporaryDir& folder);
#define ORV_APP_TEST_MAIN(TestClass)                                                                         \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        QTemporaryDir configHome;                                                                            \
        qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());                                              \
        UseDesktopSizedOffscreenScreen(configHome);                                                          \
        QApplication app(argc, argv);                                                                        \
        SetUpApplication();                                                                                  \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }

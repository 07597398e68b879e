// The main window on the USB test bed: construction and the first scan, preferences, the start-up
// scan finding devices and showing their panels, the choice of device, the rename road, hot-plug,
// system power messages, a device that stops answering and shutdown.
#include "AppTestSupport.h"
#include "NoBrowser.h"

#include "DebugLineCapture.h"
#include "ParamDefaults.h"
#include "RunMode.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSplashScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using Access = MainWindowTestAccess;

namespace {

constexpr uint32_t kUndefined = 0xFFFFFFFF;
constexpr uint32_t kNoDevice = 0xDEADBEEF;

QString StatusLine(MainWindow& w)
{
    return Access::form(w).mGlobalStatusLabel->text();
}

const QString kNotAnswering =
    QStringLiteral("The device is not answering. Choose Refresh or plug it in again to try again.");

// Whether the status line said, at any moment since it was made, that the device was given up.
class GiveUpWatch
{
public:
    explicit GiveUpWatch(MainWindow& w)
    {
        QObject::connect(&mTimer, &QTimer::timeout,
                         [this, &w] { mSeen = mSeen || StatusLine(w) == kNotAnswering; });
        mTimer.start(10);
    }
    bool seen() const { return mSeen; }

private:
    QTimer mTimer;
    bool mSeen = false;
};

// Starts the status timer and waits until it has fired `ticks` times, each tick's handler run;
// false when it did not within a bound generous for a slow machine.
bool WaitTicks(MainWindow& w, int ticks)
{
    QTimer* timer = Access::statusTimer(w);
    QSignalSpy fired(timer, &QTimer::timeout);
    timer->start();
    return QTest::qWaitFor([&fired, ticks] { return fired.count() >= ticks; },
                           int(kLooseGapFactor) * 20 * ticks * MainWindow::kStatusIntervalMs);
}

QWidget* VisibleContainer(MainWindow& w)
{
    QWidget* shown = nullptr;
    Access::withPanel(w, [&shown](auto* ui) { shown = ui->mGroupBox->parentWidget(); });
    return shown;
}

MainWindow* WindowBeingBuilt()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainWindow*>(widget)) {
            return window;
        }
    }
    return nullptr;
}

QString InfoName(MainWindow& w)
{
    QString name;
    Access::withPanel(w, [&name](auto* ui) { name = ui->mInfoNameLineEdit->text(); });
    return name;
}

// Watches the TALVEK-25 panel from the window's first scan on: no default, design text or other
// value the device did not give is shown, and its own values arrive.
void ExpectOnlyWhatTheDeviceSaid(MainWindow& w)
{
    QString wrong;
    const auto check = [&w, &wrong] {
        if (!wrong.isEmpty() || Access::boardID(w) != 0x11033300) {
            return;
        }
        Access::withPanel(w, [&wrong](auto* ui) {
            using Ui = std::remove_pointer_t<decltype(ui)>;
            if (ui->mImageSerialNumberLabel->text().contains(QStringLiteral("H20981"))) {
                wrong = ui->mImageSerialNumberLabel->text();
            }
            for (int netIf = 0; netIf < 3; ++netIf) {
                const Access::LanWidgets lan = Access::lanOf<Ui>(ui, netIf);
                const QString texts[] = {lan.linkStatus->text(),       lan.modeStatus->text(),
                                         lan.modeCombo->currentText(), lan.upnpCombo->currentText(),
                                         lan.upnpStatus->text(),       lan.ipStatus->text(),
                                         lan.maskStatus->text(),       lan.gatewayStatus->text()};
                for (const QString& text : texts) {
                    if (text == QStringLiteral("Disconnected") || text == QStringLiteral("DHCP") ||
                        text.startsWith(QStringLiteral("Disable")) || text.contains(QStringLiteral("888"))) {
                        wrong = QStringLiteral("interface %1: %2").arg(netIf).arg(text);
                    }
                }
            }
        });
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, check);
    watch.start(5);
    QVERIFY(QTest::qWaitFor(
        [&w] {
            bool shown = false;
            Access::withPanel(w, [&shown](auto* ui) {
                using Ui = std::remove_pointer_t<decltype(ui)>;
                const QLabel* lastLink = Access::lanOf<Ui>(ui, 2).linkStatus;
                shown = lastLink && lastLink->text() == QStringLiteral("Connected") &&
                        ui->mImageLanStatusLabel->text() == QStringLiteral("Connected") &&
                        ui->mModeStatus->text() == QStringLiteral("Static") &&
                        ui->mUPnPEnableStatus->text() == QStringLiteral("Enabled") &&
                        ui->mInfoNameLineEdit->text() == QStringLiteral("Studio A");
            });
            return shown && Access::boardID(w) == 0x11033300;
        },
        90000));
    check();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// Plugs nothing: the second device is on the bed already. Waits until the list holds it, prepares
// it, and chooses it.
void ChooseSecondDevice(MainWindow& w, const char* serial, devsim::SimulatedDevice& device,
                        const std::function<void()>& prepare)
{
    const int index = WaitChoosable(w, serial);
    QVERIFY(index >= 0);
    // The scans have done with it: no request of theirs is still in hand when it is prepared.
    QVERIFY(device.waitUntilIdle(60000));
    prepare();
    Choose(w, index);
}

} // namespace

class TestWindow : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void constructionAndFirstScanWithoutDevices();
    void shownWindowHoldsMenuBarAndWholeForm();
    void preferencesFirstStartAndRoundTrip();
    void preferencesOfManufacturingModeKeptInEndUserMode();
    void startUpScanShowsTheDevicePanel_data();
    void startUpScanShowsTheDevicePanel();
    void startUpWithTwoDevicesScansOnce();
    void devicePluggedDuringFirstScanGetsItsOwnScan();
    void hotPlugWhileTheWindowIsBuilt_data();
    void hotPlugWhileTheWindowIsBuilt();
    void lastConnectedSerialWinsOverListPosition();
    void renameRoad_data();
    void renameRoad();
    void blankNameReadsBack();
    void hotPlugWhileIdle();
    void controlsDisabledWhileAScanRuns();
    void powerMessages();
    void factoryReset_data();
    void factoryReset();
    void manualPage_data();
    void manualPage();
    void addressNotOpenedIsSaid();
    void silentDeviceIsLeftAloneUntilRefresh();
    void deviceAnsweringOnlyTheLinkIsGivenUp_data();
    void deviceAnsweringOnlyTheLinkIsGivenUp();
    void slowDeviceFromTheStartShowsNothingItHasNotSaid();
    void slowDeviceKeepsTheLoopMovingAndRefreshesEveryValue();
    void droppedAnswerLeavesTheListEntryAndCaptionWhole();
    void handlerDuringSilenceSaysTheDeviceDidNotAnswer();
    void unplugDuringTheDhcpWaitEmptiesTheList();
    void refusedReadIsNamedAsRefused();
    void deviceLosingEveryFifthAnswerIsPolledOn();
    void deviceIgnoringHeartbeatsAndLosingAnAnswerIsPolledOn();
    void choosingASilentDeviceKeepsTheLoopAndTheListUsable();
    void answerLostWhileChosenStillConnects();
    void slowStaticDeviceChosenFillsItsEditsAndApplyConfirmsItsValues();
    void deviceRefusingItsReadsChosenShowsNothingOfThePreviousOne();
    void serialNumberNotReadAtConnection_data();
    void serialNumberNotReadAtConnection();
    void shutdownJoinsWorkersWithoutTerminate_data();
    void shutdownJoinsWorkersWithoutTerminate();
    void portOpenedOverAndOverWhileUnpluggedUnderAPollingWindow();

private:
    bool OpenOnFailingDevice(const char* board,
                             const std::function<void(devsim::SimulatedDevice&)>& prepare = {},
                             bool serialKnown = true);
};

void TestWindow::init()
{
    SetUpBed();
}

void TestWindow::cleanup()
{
    TearDownBed();
}

void TestWindow::constructionAndFirstScanWithoutDevices()
{
    MainWindow& w = OpenWindow();
    QCOMPARE(Access::boardID(w), kUndefined);
    QVERIFY(Access::splash(w) && Access::splash(w)->isVisible());
    QVERIFY(!w.isVisible());
    QVERIFY(Access::statusTimer(w)->isActive());
    QCOMPARE(Access::statusTimer(w)->interval(), 157);
    QVERIFY(!Access::updateTimer(w)->isActive());
    QCOMPARE(w.centralWidget()->size(), QSize(709, 562));
    QCOMPARE(w.minimumSize(), w.maximumSize());

    QVERIFY(WaitForFirstScan(w));
    QCOMPARE(Access::splash(w), nullptr);
    QCOMPARE(Access::boardID(w), kNoDevice);
    QCOMPARE(StatusLine(w), QStringLiteral("No ORV Tolvi devices found."));
    Ui_MainWindowUi& form = Access::form(w);
    QCOMPARE(form.mGlobalDeviceComboBox->count(), 0);
    QVERIFY(!form.mRegisterGroupBox->isVisible());
    QVERIFY(!form.mUpdateAllButton->isVisible());
    QVERIFY(!form.mAutoUpdateCheckBox->isVisible());
    QVERIFY(!form.mImageSafebootModeLabel->isVisible());
    QVERIFY(form.mUnknownWidget->isVisible());
    QCOMPARE(VisibleContainer(w), form.mUnknownWidget);
    int visibleContainers = 0;
    for (QWidget* child : w.centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->objectName().endsWith(QStringLiteral("Widget")) && child->isVisible()) {
            ++visibleContainers;
        }
    }
    QCOMPARE(visibleContainers, 1);
    Access::withPanel(w, [](auto* ui) {
        QCOMPARE(ui->mImageSerialNumberLabel->text(), QStringLiteral("No Device"));
        // No device gave a version.
        QCOMPARE(ui->mUpdateCurrVersionLineEdit->text(), QString());
        QVERIFY(!ui->mNetworkTab->isEnabled());
        QVERIFY(!ui->mInfoTab->isEnabled());
    });
    QCOMPARE(mWindow->findChild<QLabel*>(QStringLiteral("mImageUnknownNameLabel"))->text(),
             QStringLiteral("No Device"));
}

// Once shown, with the menu bar at its polished height, the window's size is fixed to the menu bar
// and the whole form: the minimum and maximum agree, and nothing of the form is cut off.
void TestWindow::shownWindowHoldsMenuBarAndWholeForm()
{
    MainWindow& w = OpenWindow();
    QVERIFY(WaitForFirstScan(w));
    QTRY_VERIFY(w.isVisible());
    QCoreApplication::processEvents();
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QCOMPARE(w.size(), w.minimumSize());
    QCOMPARE(w.centralWidget()->size(), QSize(709, 562));
    QCOMPARE(w.menuBar()->height(), w.menuBar()->sizeHint().height());
    QCOMPARE(w.height(), w.menuBar()->height() + w.centralWidget()->height());
    QCOMPARE(w.centralWidget()->y(), w.menuBar()->height());
}

void TestWindow::preferencesFirstStartAndRoundTrip()
{
    {
        MainWindow& w = OpenWindow();
        QCOMPARE(w.pos(), QPoint(200, 200));
        QCOMPARE(Access::tabIndex(w), 0);
        QCOMPARE(Access::lastSerial(w), QStringLiteral("01234567"));
        QCOMPARE(Access::firmwarePath(w), QDir::homePath());
        QCOMPARE(Access::deviceNamePref(w), QString());
        QVERIFY(WaitForFirstScan(w));
        w.move(240, 260);
        Access::setTabIndex(w, 2);
        Access::setFirmwarePath(w, QStringLiteral("/srv/images"));
        w.close();
        mWindow.reset();
    }
    const auto settings = Preferences();
    QCOMPARE(settings->value("currentTabIndex").toInt(), 2);
    QCOMPARE(settings->value("mFirmwarePath").toString(), QStringLiteral("/srv/images"));
    QVERIFY(!settings->contains("mDeviceNamePref"));

    MainWindow& again = OpenWindow();
    QCOMPARE(again.pos(), QPoint(240, 260));
    QCOMPARE(Access::tabIndex(again), 2);
    QCOMPARE(Access::firmwarePath(again), QStringLiteral("/srv/images"));
    QVERIFY(WaitForFirstScan(again));
    // A remembered tab 2: the info tab of a single-network panel, the second media tab of a
    // three-network one.
    Ui_MainWindowUi& form = Access::form(again);
    QCOMPARE(form.mPelmoraWidget->findChild<QTabWidget*>()->currentWidget()->objectName(),
             QStringLiteral("mInfoTab"));
    QCOMPARE(form.mTalvek25Widget->findChild<QTabWidget*>()->currentWidget()->objectName(),
             QStringLiteral("mMedia2NetworkTab"));
}

void TestWindow::preferencesOfManufacturingModeKeptInEndUserMode()
{
    sUserRunMode = 1;
    {
        MainWindow& w = OpenWindow();
        QCOMPARE(Access::deviceNamePref(w), QStringLiteral("PELMORA"));
        QVERIFY(WaitForFirstScan(w));
        w.close();
        mWindow.reset();
    }
    Preferences()->setValue("mDeviceNamePref", QStringLiteral("Truck 7"));
    sUserRunMode = 0;
    {
        MainWindow& w = OpenWindow();
        QCOMPARE(Access::deviceNamePref(w), QString());
        QVERIFY(WaitForFirstScan(w));
        w.close();
        mWindow.reset();
    }
    QCOMPARE(Preferences()->value("mDeviceNamePref").toString(), QStringLiteral("Truck 7"));
}

void TestWindow::startUpScanShowsTheDevicePanel_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("container");
    QTest::addColumn<bool>("updateTab");
    QTest::newRow("PELMORA") << "0x10662000"
                             << "mPelmoraWidget" << true;
    QTest::newRow("VESKAR 6464-12G second board") << "0x11002800"
                                                  << "mVeskar6464_12gWidget" << false;
    QTest::newRow("TALVEK-1G-HDMI") << "0x10684600"
                                    << "mTalvek1gHdmiWidget" << true;
    QTest::newRow("TALVEK-25") << "0x11033300"
                               << "mTalvek25Widget" << false;
    QTest::newRow("catalogue model without panel") << "0x10244100"
                                                   << "mUnknownWidget" << true;
    QTest::newRow("product the catalogue does not know") << "Unknown"
                                                         << "mUnknownWidget" << true;
}

void TestWindow::startUpScanShowsTheDevicePanel()
{
    QFETCH(QString, model);
    QFETCH(QString, container);
    QFETCH(bool, updateTab);
    const devsim::ModelInfo* info = devsim::ModelTable::find(model.toStdString());
    QVERIFY(info);
    PlugDevice(OptionsFor(info, "SN-START", "Studio A"));
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-START")));
    QTRY_COMPARE_WITH_TIMEOUT(StatusLine(w), QStringLiteral("Connected to module"), 10000);
    QCOMPARE(VisibleContainer(w)->objectName(), container);
    QVERIFY(VisibleContainer(w)->isVisible());
    QCOMPARE(Access::form(w).mGlobalDeviceComboBox->count(), 1);
    QCOMPARE(Access::form(w).mGlobalDeviceComboBox->currentText(), QStringLiteral("Studio A - SN-START"));
    QTRY_COMPARE(InfoName(w), QStringLiteral("Studio A"));
    Access::withPanel(w, [updateTab](auto* ui) {
        QCOMPARE(ui->mGroupBox->indexOf(ui->mUpdateTab) >= 0, updateTab);
        // Enabled once the first poll has read what they write from: later on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(ui->mInfoSetNamePushButton->isEnabled(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(ui->mNetworkConfigApplyPushButton->isEnabled(), 30000);
        QTRY_VERIFY(ui->mImageSerialNumberLabel->text().startsWith(QStringLiteral("Version: ")));
    });
    QVERIFY(Access::device(w));
}

// The devices present at start are the first scan's to find: they start no scan of their own.
void TestWindow::startUpWithTwoDevicesScansOnce()
{
    PlugDevice(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-ONE", "One"));
    PlugDevice(OptionsFor(devsim::ModelTable::find("0x10684600"), "SN-TWO", "Two"));
    MainWindow& w = OpenWindow();
    QSignalSpy scansEnded(Access::discoverThread(w), &QThread::finished);
    DebugLineCapture debug;
    QVERIFY(WaitConnected(w, QStringLiteral("SN-ONE")));
    QCOMPARE(Access::form(w).mGlobalDeviceComboBox->count(), 2);
    // A device plugged later is announced after the host interface's arrival settle: an arrival of
    // either device present at start, heard earlier, would be announced by the time it is (its
    // settle waits around the later one's), and would have asked for a scan of its own.
    PlugDevice(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-LATER", "Later"));
    QVERIFY(QTest::qWaitFor(
        [&] { return Access::form(w).mGlobalDeviceComboBox->count() == 3 && w.ScanSettled(); }, 60000));
    QCOMPARE(debug.linesWith({"emitting DeviceAddedSignal"}).size(), 1);
    QCOMPARE(scansEnded.count(), 2);
}

// Only the devices present at installation are left to the first scan.
void TestWindow::devicePluggedDuringFirstScanGetsItsOwnScan()
{
    PlugDevice(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-ONE", "One"));
    MainWindow& w = OpenWindow();
    QSignalSpy scansEnded(Access::discoverThread(w), &QThread::finished);
    PlugDevice(OptionsFor(devsim::ModelTable::find("0x10684600"), "SN-TWO", "Two"));
    QTRY_COMPARE_WITH_TIMEOUT(Access::form(w).mGlobalDeviceComboBox->count(), 2, 60000);
    QVERIFY(WaitConnected(w, QStringLiteral("SN-ONE")));
    QCOMPARE(scansEnded.count(), 2);
}

void TestWindow::hotPlugWhileTheWindowIsBuilt_data()
{
    QTest::addColumn<bool>("presentAtStart");
    QTest::newRow("present device unplugged") << true;
    QTest::newRow("device plugged and unplugged") << false;
}

// Whatever hot-plug events the constructor's event processing meets, the window is built, shown
// and polling: the first scan holds the link from before that processing, so the scans the
// events ask for wait for it instead of running (and ending) inside the constructor.
void TestWindow::hotPlugWhileTheWindowIsBuilt()
{
    QFETCH(bool, presentAtStart);
    const devsim::DeviceOptions options = OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-HOT");
    if (presentAtStart) {
        PlugDevice(options);
    }
    bool ranInConstructor = false;
    bool hotPlugHandledInConstructor = false;
    // Runs from the constructor's event processing once the engine exists (the first scan's).
    std::function<void()> duringConstruction = [&] {
        if (mWindow) {
            return;
        }
        MainWindow* w = WindowBeingBuilt();
        if (!w || !Access::engine(*w)) {
            QMetaObject::invokeMethod(qApp, duringConstruction, Qt::QueuedConnection);
            return;
        }
        ranInConstructor = true;
        if (presentAtStart) {
            mBed->unplug(mDevices.back().port);
        } else {
            PlugDevice(options);
            const int port = mDevices.back().port;
            QTimer::singleShot(1300, this, [this, port] { mBed->unplug(port); });
        }
        // The removal, and in the second row the arrival before it, each ask for a scan.
        const int scansAsked = presentAtStart ? 1 : 2;
        hotPlugHandledInConstructor = QTest::qWaitFor(
            [w, scansAsked] { return Access::scansAskedForDuringScan(*w) >= scansAsked; }, 60000);
        QVERIFY(Access::splash(*w) != nullptr);
    };
    QMetaObject::invokeMethod(qApp, duringConstruction, Qt::QueuedConnection);
    MainWindow& w = OpenWindow();
    QVERIFY(ranInConstructor);
    QVERIFY(hotPlugHandledInConstructor);
    QVERIFY(WaitForFirstScan(w));
    QTRY_VERIFY_WITH_TIMEOUT(w.ScanSettled() && Access::statusTimer(w)->isActive(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(StatusLine(w), QStringLiteral("No ORV Tolvi devices found."), 60000);
    QCOMPARE(Access::boardID(w), kNoDevice);
}

void TestWindow::lastConnectedSerialWinsOverListPosition()
{
    const devsim::ModelInfo* model = devsim::ModelTable::find("0x10662000");
    PlugDevice(OptionsFor(model, "SN-FIRST", "First"));
    PlugDevice(OptionsFor(model, "SN-SECOND", "Second"));
    Preferences()->setValue("mLastConnectedSerialNumber", QStringLiteral("SN-SECOND"));
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-SECOND")));
    QCOMPARE(Access::form(w).mGlobalDeviceComboBox->count(), 2);
    QCOMPARE(Access::form(w).mGlobalDeviceComboBox->currentIndex(), 1);
    QTRY_COMPARE(InfoName(w), QStringLiteral("Second"));
}

void TestWindow::renameRoad_data()
{
    QTest::addColumn<bool>("numbered");
    QTest::newRow("parameter 264") << true;
    QTest::newRow("by name after the number is refused") << false;
}

void TestWindow::renameRoad()
{
    QFETCH(bool, numbered);
    const devsim::ModelInfo* model = FindModel(
        [numbered](const devsim::ModelInfo& m) { return m.enetd == numbered && m.mediaInterfaces == 0; });
    QVERIFY(model);
    devsim::SimulatedDevice& device = PlugDevice(OptionsFor(model, "SN-NAME", "Old Name"));
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-NAME")));
    QTRY_COMPARE(InfoName(w), QStringLiteral("Old Name"));
    QVERIFY(WaitNameSettable(w));
    const size_t mark = device.writes().size();
    Access::withPanel(w, [](auto* ui) {
        ui->mInfoNameLineEdit->setText(QStringLiteral("Edit Bay 3"));
        ui->mInfoSetNamePushButton->click();
    });
    std::vector<devsim::WriteRecord> writes = WritesSince(device, mark);
    QVERIFY(!writes.empty());
    QCOMPARE(writes.front().command, std::string("PSID"));
    QCOMPARE(writes.front().key, devsim::ParamKey(0x108U));
    QCOMPARE(writes.front().accepted, numbered);
    if (!numbered) {
        QCOMPARE(writes.size(), size_t(2));
        QCOMPARE(writes[1].command, std::string("PSNM"));
        QCOMPARE(writes[1].key, devsim::ParamKey("eParamID_SysName"));
        QVERIFY(writes[1].accepted);
    }
    QCOMPARE(writes.back().value.toText(), std::string("Edit Bay 3"));
    QCOMPARE(Access::form(w).mGlobalDeviceComboBox->currentText(), QStringLiteral("Edit Bay 3 - SN-NAME"));
    QCOMPARE(Access::deviceNamePref(w), QStringLiteral("Edit Bay 3"));
    QCOMPARE(InfoName(w), QStringLiteral("Edit Bay 3"));
}

void TestWindow::blankNameReadsBack()
{
    const devsim::ModelInfo* model = devsim::ModelTable::find("0x10662000");
    devsim::SimulatedDevice& device = PlugDevice(OptionsFor(model, "SN-BLANK", "Keep Me"));
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-BLANK")));
    QTRY_COMPARE(InfoName(w), QStringLiteral("Keep Me"));
    QVERIFY(WaitNameSettable(w));
    const size_t mark = device.writes().size();
    Access::withPanel(w, [](auto* ui) {
        ui->mInfoNameLineEdit->setText(QStringLiteral("   "));
        ui->mInfoSetNamePushButton->click();
    });
    QVERIFY(WritesSince(device, mark).empty());
    QCOMPARE(InfoName(w), QStringLiteral("Keep Me"));
    QCOMPARE(Access::form(w).mGlobalDeviceComboBox->currentText(), QStringLiteral("Keep Me - SN-BLANK"));
}

void TestWindow::hotPlugWhileIdle()
{
    const devsim::ModelInfo* model = devsim::ModelTable::find("0x10662000");
    PlugDevice(OptionsFor(model, "SN-ONE", "One"));
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-ONE")));
    QComboBox* list = Access::form(w).mGlobalDeviceComboBox;

    PlugDevice(OptionsFor(devsim::ModelTable::find("0x10684600"), "SN-TWO", "Two"));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 2, 60000);
    QVERIFY(WaitConnected(w, QStringLiteral("SN-ONE")));

    mBed->unplug(mDevices.back().port);
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 60000);
    QVERIFY(WaitConnected(w, QStringLiteral("SN-ONE")));
    QCOMPARE(list->currentText(), QStringLiteral("One - SN-ONE"));

    mBed->unplug(mDevices.front().port);
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 0, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(Access::boardID(w), kNoDevice, 60000);
}

void TestWindow::controlsDisabledWhileAScanRuns()
{
    const devsim::ModelInfo* model = devsim::ModelTable::find("0x10662000");
    PlugDevice(OptionsFor(model, "SN-SCAN", "Scan"));
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-SCAN")));
    const auto controls = [&w] {
        QList<QWidget*> list{Access::form(w).mGlobalDeviceComboBox};
        Access::withPanel(w, [&list](auto* ui) {
            list << ui->mNetworkConfigApplyPushButton << ui->mModeComboBox << ui->mInfoSetNamePushButton
                 << ui->mInfoNameLineEdit;
        });
        return list;
    };
    for (QWidget* control : controls()) {
        QTRY_VERIFY_WITH_TIMEOUT(control->isEnabled(), 30000);
    }
    Access::refresh(w);
    QVERIFY(w.ScanRunning());
    QVERIFY(!w.ScanSettled());
    for (QWidget* control : controls()) {
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    }
    // The scan is settled only once its completion has run on this thread, which gives the link
    // back and starts the polls again: its thread's end is waited for with this thread's events
    // held back, so the completion cannot have run. The list is posted, and the device it chose
    // connected, while that thread waits.
    QVERIFY(QTest::qWaitFor([&w] { return !Access::connection(w).Seeking(); }, 60000));
    QVERIFY(Access::discoverThread(w)->wait(QDeadlineTimer(60000)));
    QVERIFY(!w.ScanSettled());
    QVERIFY(!Access::statusTimer(w)->isActive());
    QVERIFY(WaitConnected(w, QStringLiteral("SN-SCAN")));
    QVERIFY(Access::statusTimer(w)->isActive());
    for (QWidget* control : controls()) {
        QTRY_VERIFY_WITH_TIMEOUT(control->isEnabled(), 30000);
    }
}

// The power messages against an update that really holds the link: ignored while it transfers,
// acted on while it waits for the restarting device, and acted on again once it has ended.
void TestWindow::powerMessages()
{
    const devsim::ModelInfo* model = devsim::ModelTable::find("0x10662000");
    devsim::DeviceOptions options = OptionsFor(model, "SN-POWER", "Power");
    options.update.rebootDelayMs = 6000;
    PlugDevice(options);
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-POWER")));
    SystemPowerNotifier* power = Access::power(w);
    CCmdEngine* engine = Access::engine(w);

    int acknowledged = power->Acknowledgements();
    Access::powerMessage(w, 0xE0000250);
    QCOMPARE(power->Acknowledgements(), ++acknowledged);
    QVERIFY(engine->IsConnected());

    QTemporaryDir folder;
    QFile image(folder.filePath(QStringLiteral("power.orvs")));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write(QByteArray(120000, '\x5a'));
    image.close();
    DialogAnswerer answerer;
    answerer.fileToChoose = image.fileName();
    Device().setThrottled(true);
    Access::withPanel(w, [](auto* ui) {
        QTRY_VERIFY_WITH_TIMEOUT(ui->mUpdatePushButton->isEnabled(), 30000);
        ui->mUpdatePushButton->click();
    });
    QTRY_VERIFY_WITH_TIMEOUT(engine->GetProgress() > 0.0F, 60000);
    QVERIFY(Access::firmwareStage(w)->isRunning());

    // The transfer holds the link: neither message is acted on.
    Access::powerMessage(w, kIOMessageSystemWillSleep);
    QCOMPARE(power->Acknowledgements(), acknowledged);
    QVERIFY(engine->IsConnected());
    Access::powerMessage(w, kIOMessageSystemWillPowerOn);
    QCOMPARE(power->Acknowledgements(), acknowledged);
    QVERIFY(!w.ScanRunning());
    Device().setThrottled(false);

    // The reconnection stage waits for the restarting device: both are acted on.
    QString progress;
    const auto waiting = [&w, &progress] {
        Access::withPanel(w, [&progress](auto* ui) { progress = ui->mUpdateProgressMessageLabel->text(); });
        return progress.startsWith(QStringLiteral("Rebooting the module..."));
    };
    QTRY_VERIFY_WITH_TIMEOUT(waiting(), 120000);
    Access::powerMessage(w, kIOMessageSystemWillSleep);
    QCOMPARE(power->Acknowledgements(), ++acknowledged);
    QVERIFY(!engine->IsConnected());
    Access::powerMessage(w, kIOMessageSystemWillPowerOn);
    QCOMPARE(power->Acknowledgements(), ++acknowledged);

    QTRY_VERIFY_WITH_TIMEOUT(!Access::updateInProgress(w) && !Access::updateChainRunning(w), 120000);
    QCOMPARE(Access::updateErrorCode(w), 0);
    QVERIFY(WaitConnected(w, QStringLiteral("SN-POWER")));
    Access::powerMessage(w, kIOMessageSystemWillPowerOn);
    QCOMPARE(power->Acknowledgements(), ++acknowledged);
    QVERIFY(WaitConnected(w, QStringLiteral("SN-POWER")));
}

void TestWindow::factoryReset_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("reset");
    QTest::newRow("reset") << int(QMessageBox::Reset) << true;
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
}

void TestWindow::factoryReset()
{
    QFETCH(int, answer);
    QFETCH(bool, reset);
    devsim::SimulatedDevice& device =
        PlugDevice(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-RESET"));
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-RESET")));
    DialogAnswerer answerer;
    answerer.answers[QStringLiteral("Confirm Factory Reset")] = QMessageBox::StandardButton(answer);
    const size_t mark = device.writes().size();
    w.Revert();
    QCOMPARE(
        answerer.textOf(QStringLiteral("Confirm Factory Reset")),
        QStringLiteral("All settings, including network settings, will be reverted to factory defaults."));
    const std::vector<devsim::WriteRecord> writes = WritesSince(device, mark);
    const bool sent = std::any_of(writes.begin(), writes.end(), [](const devsim::WriteRecord& r) {
        return r.key.isNumber() && r.key.number() == devsim::ids::kFactoryReset;
    });
    QCOMPARE(sent, reset);
}

void TestWindow::manualPage_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("url");
    QTest::newRow("no device") << ""
                               << "https://www.orv.example/products/orv-tolvi-setup#support";
    QTest::newRow("model with blanks") << "0x10289300"
                                       << "https://www.orv.example/products/support/veskar-1616";
}

void TestWindow::manualPage()
{
    QFETCH(QString, model);
    QFETCH(QString, url);
    if (!model.isEmpty()) {
        PlugDevice(OptionsFor(devsim::ModelTable::find(model.toStdString()), "SN-MANUAL"));
    }
    MainWindow& w = OpenWindow();
    QVERIFY(model.isEmpty() ? WaitForFirstScan(w) : WaitConnected(w, QStringLiteral("SN-MANUAL")));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QVERIFY(w.Manual());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl(url)});
}

void TestWindow::addressNotOpenedIsSaid()
{
    MainWindow& w = OpenWindow();
    QVERIFY(WaitForFirstScan(w));
    {
        NoBrowser noBrowser;
        QVERIFY(!w.Manual());
    }
    QCOMPARE(
        StatusLine(w),
        QStringLiteral("No web browser opened https://www.orv.example/products/orv-tolvi-setup#support."));
}

// A device that stops answering while connected: each poll ends at its first timed-out request
// (the lost read, the heartbeat, then the link's trial requests) until the give-up's count of silent
// rounds, then nothing more is asked of it, its controls are off and the status line says what to
// do; Refresh tries again.
void TestWindow::silentDeviceIsLeftAloneUntilRefresh()
{
    MainWindow& w = Connected(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-SILENT", "Quiet"));
    devsim::SimulatedDevice& device = Device();
    const size_t before = device.commands().size();
    device.addFault({devsim::FaultKind::Silence, "", -1});

    QTRY_COMPARE_WITH_TIMEOUT(StatusLine(w), kNotAnswering, 60000);
    const std::vector<std::string> all = device.commands();
    const std::vector<std::string> asked(all.begin() + long(before), all.end());
    QCOMPARE(asked.size(), size_t(DeviceRounds::kTimedOutRoundsToGiveUp));
    QCOMPARE(asked[1], std::string("YUHU"));
    for (size_t i = 2; i < asked.size(); ++i) {
        QCOMPARE(asked[i], std::string("PGID"));
    }
    QVERIFY(!Access::statusTimer(w)->isActive());
    Access::withPanel(w, [](auto* ui) {
        QVERIFY(!ui->mNetworkConfigApplyPushButton->isEnabled());
        QVERIFY(!ui->mInfoSetNamePushButton->isEnabled());
        QVERIFY(!ui->mUpdatePushButton->isEnabled());
    });
    // Ticks, a panel refresh, Open Web Page and a name read asked for meanwhile reach nothing, and
    // the button says why instead of claiming the interface has no address.
    {
        DialogAnswerer answerer;
        Access::withPanel(w, [](auto* ui) { ui->mOpenWebPagePushButton->click(); });
        QVERIFY(answerer.seen.isEmpty());
        QCOMPARE(StatusLine(w), kNotAnswering);
    }
    QVERIFY(WaitTicks(w, 5));
    Access::withPanel(w, [](auto* ui) { ui->mGroupBox->setCurrentIndex(ui->mGroupBox->count() - 1); });
    QString name;
    QCOMPARE(Access::engine(w)->GetModuleName(name), eResultTimeout);
    QCOMPARE(device.commands().size() - before, size_t(DeviceRounds::kTimedOutRoundsToGiveUp));

    device.clearFaults();
    Access::refresh(w);
    QVERIFY(WaitConnected(w, QStringLiteral("SN-SILENT")));
    const size_t reconnected = device.commands().size();
    QTRY_VERIFY(device.commands().size() > reconnected);
    Access::withPanel(
        w, [](auto* ui) { QTRY_VERIFY_WITH_TIMEOUT(ui->mInfoSetNamePushButton->isEnabled(), 30000); });
}

// A device that answers the link's own requests (heartbeats answered or refused, trials) but none of
// the window's: the link is in step each time, yet nothing the window asks comes back. It is given up
// as a silent device is, with the same text.
void TestWindow::deviceAnsweringOnlyTheLinkIsGivenUp_data()
{
    QTest::addColumn<bool>("heartbeatsRefused");
    QTest::newRow("heartbeats answered") << false;
    QTest::newRow("heartbeats refused") << true;
}

void TestWindow::deviceAnsweringOnlyTheLinkIsGivenUp()
{
    QFETCH(bool, heartbeatsRefused);
    MainWindow& w = Connected(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-LINK", "Link Only"));
    devsim::SimulatedDevice& device = Device();
    if (heartbeatsRefused) {
        device.addFault({devsim::FaultKind::Refuse, "YUHU", -1, "UNSUPCMD"});
    }
    for (const char* command : {"PGID", "PGNM", "PG32", "PGST", "PSID", "PSNM", "PS32", "PSST", "HWDY"}) {
        device.addFault({devsim::FaultKind::Silence, command, -1});
    }

    // Bounded by the clock, not by a count of short waits: each wait may be held by a time-out.
    QVERIFY2(QTest::qWaitFor([&w] { return StatusLine(w) == kNotAnswering; }, 60000),
             qPrintable(StatusLine(w)));
    QVERIFY(!Access::statusTimer(w)->isActive());
    const size_t asked = device.commands().size();
    QVERIFY(WaitTicks(w, 5));
    QCOMPARE(device.commands().size(), asked);
    Access::withPanel(w, [](auto* ui) {
        QVERIFY(!ui->mNetworkConfigApplyPushButton->isEnabled());
        QVERIFY(!ui->mInfoSetNamePushButton->isEnabled());
    });
}

// A device that is slow, drops an answer, falls silent, is unplugged or will not tell its serial
// number: the window stays responsive, keeps what it shows and gives the true reason. Each plugs
// "Studio A" (SN-FAIL), whose DHCP never ends, and waits until its first poll is done.
bool TestWindow::OpenOnFailingDevice(const char* board,
                                     const std::function<void(devsim::SimulatedDevice&)>& prepare,
                                     bool serialKnown)
{
    devsim::DeviceOptions options = OptionsFor(devsim::ModelTable::find(board), "SN-FAIL", "Studio A");
    options.dhcp.delayMs = 120000;
    devsim::SimulatedDevice& device = PlugDevice(options);
    if (prepare) {
        prepare(device);
    }
    MainWindow& w = OpenWindow();
    const auto boardID = CProductID::ORVBoardID_t(std::stoul(board, nullptr, 16));
    const bool connected = serialKnown ? WaitConnected(w, QStringLiteral("SN-FAIL"))
                                       : QTest::qWaitFor(
                                             [&w, boardID] {
                                                 return w.ScanSettled() && Access::engine(w)->IsConnected() &&
                                                        Access::boardID(w) == boardID;
                                             },
                                             60000);
    // The handlers write once the first poll has read what they write from.
    return connected && QTest::qWaitFor([&w] { return InfoName(w) == QStringLiteral("Studio A"); }, 10000) &&
           WaitNameSettable(w);
}

// A device whose answers come 0.3 s late: no request times out, the loop is never held for a whole
// poll, and every value is still refreshed, over several ticks.
void TestWindow::slowDeviceKeepsTheLoopMovingAndRefreshesEveryValue()
{
    QVERIFY(OpenOnFailingDevice("0x11033300"));
    MainWindow& w = *mWindow;
    // Any box the window opens is answered.
    DialogAnswerer answerer;
    devsim::SimulatedDevice& device = Device();
    device.addFault({devsim::FaultKind::Delay, "", -1, "", {}, 300});
    const EventLoopGap gap = LongestEventLoopGapAndTimeOuts([] { QTest::qWait(5000); });
    // No request times out, and the loop is never held for a whole poll of slow answers.
    QCOMPARE(gap.timeOuts, 0);
    QVERIFY2(gap.ms < kLooseGapFactor * 1500, qPrintable(QStringLiteral("longest gap %1 ms").arg(gap.ms)));
    // Every value is still refreshed, over several ticks.
    device.setValue(devsim::ParamKey(0x108U), std::string("Studio B"));
    QTRY_COMPARE_WITH_TIMEOUT(InfoName(w), QStringLiteral("Studio B"), 60000);
}

// One dropped answer leaves the list entry and the caption whole.
void TestWindow::droppedAnswerLeavesTheListEntryAndCaptionWhole()
{
    QVERIFY(OpenOnFailingDevice("0x10662000"));
    MainWindow& w = *mWindow;
    // Any box the window opens is answered.
    DialogAnswerer answerer;
    devsim::SimulatedDevice& device = Device();
    QTRY_VERIFY(Access::form(w).mGlobalDeviceComboBox->isEnabled());
    // The lost answer leaves the name late from its time-out until it is asked again and answered:
    // the span in which what it left could reach the list entry and the caption. They are looked at
    // all through it.
    bool lost = false;
    bool answeredAgain = false;
    QStringList wrong;
    const auto look = [&w, &wrong] {
        const QString entry = Access::form(w).mGlobalDeviceComboBox->currentText();
        if (entry != QStringLiteral("Studio A - SN-FAIL")) {
            wrong << QStringLiteral("list entry: ") + entry;
        }
        if (InfoName(w) != QStringLiteral("Studio A")) {
            wrong << QStringLiteral("name: ") + InfoName(w);
        }
        Access::withPanel(w, [&wrong](auto* ui) {
            const QString caption = ui->mImageSerialNumberLabel->text();
            if (!caption.startsWith(QStringLiteral("Version: ")) ||
                !caption.endsWith(QStringLiteral("Sn: SN-FAIL"))) {
                wrong << QStringLiteral("caption: ") + caption;
            }
            if (ui->mUpdateCurrVersionLineEdit->text().isEmpty()) {
                wrong << QStringLiteral("no version");
            }
        });
    };
    // The connections end with these, on any return.
    auto watching = std::make_unique<QObject>();
    connect(&Access::connection(w), &ConnectionState::PhaseChanged, watching.get(),
            [&](ConnectionState::Phase, ConnectionState::Phase to) {
                look();
                lost = lost || to == ConnectionState::Phase::LosingAnswers;
                answeredAgain = answeredAgain || (lost && to == ConnectionState::Phase::Polling);
            });
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, watching.get(), look);
    sampler.start(10);
    device.addFault({devsim::FaultKind::Silence, "PGID", 1, "", {}, 0, 0, 0x108U});
    // The setting written is the one the device holds: no later poll finds a change.
    Access::withPanel(w, [](auto* ui) {
        emit ui->mUPnPEnableComboBox->activated(ui->mUPnPEnableComboBox->currentIndex());
    });
    QTRY_VERIFY_WITH_TIMEOUT(lost, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(answeredAgain, 60000);
    watching.reset();
    look();
    wrong.removeDuplicates();
    QCOMPARE(wrong, QStringList());
}

// A handler during silence says the device did not answer; the device is given up on and can be
// chosen again.
void TestWindow::handlerDuringSilenceSaysTheDeviceDidNotAnswer()
{
    QVERIFY(OpenOnFailingDevice("0x10662000"));
    MainWindow& w = *mWindow;
    devsim::SimulatedDevice& device = Device();
    DialogAnswerer answerer;
    device.addFault({devsim::FaultKind::Silence, "", -1});
    Access::withPanel(w, [](auto* ui) { ui->mOpenWebPagePushButton->click(); });
    QCOMPARE(StatusLine(w), QStringLiteral("Open Web Page: the device did not answer."));
    QVERIFY(!answerer.sawTitle(QStringLiteral("Incomplete LAN Configuration")));
    // The handler has run by the time the emit returns, and any box it opened has been answered.
    Access::withPanel(w, [](auto* ui) { emit ui->mInfoDisableAuthenticationPushButton->clicked(); });
    QVERIFY(!answerer.sawTitle(QStringLiteral("Web Access Authentication")));
    QVERIFY2(StatusLine(w) == QStringLiteral("Changing Module data: the device did not answer.") ||
                 StatusLine(w) == kNotAnswering,
             qPrintable(StatusLine(w)));
    // Given up on: the picture says so, and another device may be chosen.
    QTRY_COMPARE_WITH_TIMEOUT(StatusLine(w), kNotAnswering, 60000);
    Access::withPanel(
        w, [](auto* ui) { QCOMPARE(ui->mImageLanStatusLabel->text(), QStringLiteral("No answer")); });
    QVERIFY(Access::form(w).mGlobalDeviceComboBox->isEnabled());
    // Choosing the device again asks it again.
    device.clearFaults();
    emit Access::form(w).mGlobalDeviceComboBox->activated(0);
    QVERIFY(WaitConnected(w, QStringLiteral("SN-FAIL")));
    QVERIFY(Access::statusTimer(w)->isActive());
    Access::withPanel(w, [](auto* ui) {
        QTRY_COMPARE(ui->mImageLanStatusLabel->text(), QStringLiteral("Connected"));
        QTRY_VERIFY_WITH_TIMEOUT(ui->mInfoSetNamePushButton->isEnabled(), 30000);
    });
}

// An unplug during the DHCP wait empties the list.
void TestWindow::unplugDuringTheDhcpWaitEmptiesTheList()
{
    QVERIFY(OpenOnFailingDevice("0x10662000"));
    MainWindow& w = *mWindow;
    // Any box the window opens is answered.
    DialogAnswerer answerer;
    devsim::SimulatedDevice& device = Device();
    Access::withPanel(w, [](auto* ui) {
        // Apply is refused until the first poll has read the interface's values.
        QTRY_VERIFY_WITH_TIMEOUT(ui->mNetworkConfigApplyPushButton->isEnabled(), 60000);
        ui->mModeComboBox->setCurrentIndex(0);
        ui->mNetworkConfigApplyPushButton->setEnabled(true);
        ui->mNetworkConfigApplyPushButton->click();
    });
    QTRY_VERIFY(Access::dhcpThread(w)->isRunning());
    QVERIFY(device.waitFor([](devsim::DeviceCore& core) { return !core.writes().empty(); }, 10000));
    // A scan asked for meanwhile waits for the link: it has not run, and nothing is settled.
    Access::refresh(w);
    QVERIFY(!w.ScanRunning());
    QVERIFY(!w.ScanSettled());
    mBed->unplug(mDevices.back().port);
    QTRY_COMPARE_WITH_TIMEOUT(Access::form(w).mGlobalDeviceComboBox->count(), 0, 10000);
    QVERIFY(!Access::dhcpThread(w)->isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(StatusLine(w), QStringLiteral("No ORV Tolvi devices found."), 10000);
}

// A refused read is named as refused, not as silence or a setting.
void TestWindow::refusedReadIsNamedAsRefused()
{
    QVERIFY(OpenOnFailingDevice("0x10662000"));
    MainWindow& w = *mWindow;
    devsim::SimulatedDevice& device = Device();
    DialogAnswerer answerer;
    device.addFault(
        {devsim::FaultKind::Refuse, "PGNM", 1, "UNSUPCMD", {}, 0, 0, 0, 0, "eParamID_Authentication"});
    Access::withPanel(w, [](auto* ui) { emit ui->mInfoDisableAuthenticationPushButton->clicked(); });
    QVERIFY(!answerer.sawTitle(QStringLiteral("Web Access Authentication")));
    QVERIFY2(StatusLine(w).startsWith(QStringLiteral("Changing Module data failed with error ")),
             qPrintable(StatusLine(w)));
    QVERIFY(Access::statusTimer(w)->isActive());
}

// A device losing every 5th answer is polled on at the pace the machine allows, never given up.
void TestWindow::deviceLosingEveryFifthAnswerIsPolledOn()
{
    QVERIFY(OpenOnFailingDevice("0x10662000"));
    MainWindow& w = *mWindow;
    // Any box the window opens is answered.
    DialogAnswerer answerer;
    devsim::SimulatedDevice& device = Device();
    LoseEveryNthAnswer(device, 5, 400);
    const size_t asked = device.commands().size();
    const GiveUpWatch givenUp(w);
    // The poll's ticks the machine managed meanwhile: a device polled on is asked at least once
    // every three of them, however slowly they come.
    int ticks = 0;
    const QObject counting;
    connect(Access::statusTimer(w), &QTimer::timeout, &counting, [&ticks] { ++ticks; });
    // Ten losses, more than three times the time-outs in a row a give-up takes, each after 4
    // answers. A poll that asks less than the bound stops the wait as soon as that shows.
    constexpr size_t kRequests = 5 * 10;
    QVERIFY(QTest::qWaitFor(
        [&device, &givenUp, &ticks, asked] {
            return device.commands().size() >= asked + kRequests || givenUp.seen() ||
                   size_t(ticks) > 3 * kRequests;
        },
        600000));
    const size_t requests = device.commands().size() - asked;
    QVERIFY(!givenUp.seen());
    QVERIFY(Access::statusTimer(w)->isActive());
    QVERIFY2(3 * requests >= size_t(ticks),
             qPrintable(QStringLiteral("%1 requests in %2 ticks").arg(requests).arg(ticks)));
    Access::withPanel(w, [](auto* ui) {
        QCOMPARE(ui->mImageLanStatusLabel->text(), QStringLiteral("Connected"));
        QVERIFY(ui->mInfoSetNamePushButton->isEnabled());
    });
}

// A device that ignores heartbeats and loses a round's first answer is polled on.
void TestWindow::deviceIgnoringHeartbeatsAndLosingAnAnswerIsPolledOn()
{
    QVERIFY(OpenOnFailingDevice("0x10662000"));
    MainWindow& w = *mWindow;
    // Any box the window opens is answered.
    DialogAnswerer answerer;
    devsim::SimulatedDevice& device = Device();
    // Twice: the first time it is found to ignore heartbeats, the second it is known to.
    device.addFault({devsim::FaultKind::Silence, "YUHU", -1});
    const GiveUpWatch givenUp(w);
    for (int round = 0; round < 2; ++round) {
        const size_t asked = device.commands().size();
        // The poll's first read, the name by number.
        device.addFault({devsim::FaultKind::Silence, "PGID", 1, "", {}, 0, 0, 0x108U});
        // Polled again within 30 s: the lost read and a heartbeat cost about 4.2 s, then the
        // link's trial request is answered and the poll goes on (a device given up is never
        // polled again, so the bound only has to outlast a loaded machine).
        const bool polled = QTest::qWaitFor([&] { return device.commands().size() > asked + 20; }, 30000);
        QVERIFY2(polled, qPrintable(QStringLiteral("%1 requests").arg(device.commands().size() - asked)));
        QVERIFY(!givenUp.seen());
    }
    QVERIFY(Access::statusTimer(w)->isActive());
    Access::withPanel(w, [](auto* ui) {
        QCOMPARE(ui->mImageLanStatusLabel->text(), QStringLiteral("Connected"));
        QVERIFY(ui->mInfoSetNamePushButton->isEnabled());
    });
}

// Choosing a silent device keeps the loop's gaps short and the list usable.
void TestWindow::choosingASilentDeviceKeepsTheLoopAndTheListUsable()
{
    QVERIFY(OpenOnFailingDevice("0x10662000"));
    MainWindow& w = *mWindow;
    // Any box the window opens is answered.
    DialogAnswerer answerer;
    devsim::SimulatedDevice& device = Device();
    device.addFault({devsim::FaultKind::Silence, "", -1});
    QComboBox* list = Access::form(w).mGlobalDeviceComboBox;
    const EventLoopGap gap = LongestEventLoopGapAndTimeOuts([list] {
        emit list->activated(0);
        QTest::qWait(1000);
    });
    // One request's time-out, not the three of the whole negotiation.
    QVERIFY2(gap.timeOuts <= 1, qPrintable(QStringLiteral("%1 time-outs in one gap").arg(gap.timeOuts)));
    QVERIFY2(gap.ms < kLooseGapFactor * 3500, qPrintable(QStringLiteral("longest gap %1 ms").arg(gap.ms)));
    QVERIFY(list->isEnabled());
    // Tried again a round at a time, then given up.
    QTRY_COMPARE_WITH_TIMEOUT(
        StatusLine(w), QStringLiteral("Connection to module failed: the device did not answer."), 60000);
}

// A device that loses an answer while it is chosen is connected all the same.
void TestWindow::answerLostWhileChosenStillConnects()
{
    QVERIFY(OpenOnFailingDevice("0x10662000"));
    MainWindow& w = *mWindow;
    // Any box the window opens is answered.
    DialogAnswerer answerer;
    devsim::SimulatedDevice& device = Device();
    // The connection's first request is answered, its second is lost.
    device.addFault({devsim::FaultKind::Silence, "", 1, "", {}, 0, 0, 0, 1});
    QComboBox* list = Access::form(w).mGlobalDeviceComboBox;
    const EventLoopGap gap = LongestEventLoopGapAndTimeOuts([list, &w] {
        emit list->activated(0);
        (void)QTest::qWaitFor([&w] { return Access::engine(w)->IsConnected(); }, 60000);
    });
    QVERIFY2(Access::engine(w)->IsConnected(), qPrintable(StatusLine(w)));
    QVERIFY2(gap.timeOuts <= 1, qPrintable(QStringLiteral("%1 time-outs in one gap").arg(gap.timeOuts)));
    QVERIFY2(gap.ms < kLooseGapFactor * 3500, qPrintable(QStringLiteral("longest gap %1 ms").arg(gap.ms)));
    QCOMPARE(Access::boardID(w), CProductID::ORVBoardID_t(0x10662000));
    QVERIFY(list->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(InfoName(w), QStringLiteral("Studio A"), 15000);
}

// A slow static device chosen: the edits fill and Apply confirms its values.
void TestWindow::slowStaticDeviceChosenFillsItsEditsAndApplyConfirmsItsValues()
{
    QVERIFY(OpenOnFailingDevice("0x10662000"));
    MainWindow& w = *mWindow;
    DialogAnswerer answerer;
    devsim::DeviceOptions other = OptionsFor(devsim::ModelTable::find("0x11033300"), "SN-STATIC", "Static");
    devsim::SimulatedDevice& slow = PlugDevice(other);
    MakeStatic(slow);
    ChooseSecondDevice(w, "SN-STATIC", slow, [&slow] {
        slow.addFault({devsim::FaultKind::Delay, "", -1, "", {}, 300});
    });
    bool filled = false;
    QVERIFY(QTest::qWaitFor(
        [&w, &filled] {
            Access::withPanel(w, [&filled](auto* ui) {
                filled = ui->mIpAddressLineEdit->text() == QStringLiteral("10.20.30.40") &&
                         ui->mNetworkConfigApplyPushButton->isEnabled();
            });
            return filled && Access::boardID(w) == 0x11033300;
        },
        60000));
    const QString mismatch = StaticConfirmationMismatch(w, answerer);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// A device chosen that refuses its reads shows nothing of the previous one.
void TestWindow::deviceRefusingItsReadsChosenShowsNothingOfThePreviousOne()
{
    QVERIFY(OpenOnFailingDevice("0x10662000"));
    MainWindow& w = *mWindow;
    // Any box the window opens is answered.
    DialogAnswerer answerer;
    devsim::SimulatedDevice& refusing =
        PlugDevice(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-B", "Bravo"));
    ChooseSecondDevice(w, "SN-B", refusing, [&refusing] {
        for (const char* name : {"eParamID_SysName", "eParamID_SWVersion"}) {
            refusing.addFault({devsim::FaultKind::Refuse, "PGNM", -1, "UNSUPCMD", {}, 0, 0, 0, 0, name});
        }
        for (uint32_t number : {devsim::ids::kName, devsim::ids::kFirmwareVersion}) {
            refusing.addFault({devsim::FaultKind::Refuse, "PGID", -1, "UNSUPCMD", {}, 0, 0, number});
        }
    });
    // The first poll has had its answers: the write controls come back.
    Access::withPanel(
        w, [](auto* ui) { QTRY_VERIFY_WITH_TIMEOUT(ui->mInfoSetNamePushButton->isEnabled(), 20000); });
    QCOMPARE(InfoName(w), QString());
    Access::withPanel(w, [](auto* ui) {
        QVERIFY2(!ui->mImageSerialNumberLabel->text().contains(QStringLiteral("SN-FAIL")),
                 qPrintable(ui->mImageSerialNumberLabel->text()));
        QCOMPARE(ui->mUpdateCurrVersionLineEdit->text(), QString());
    });
}

// A slow device shows nothing it has not said, then its values.
void TestWindow::slowDeviceFromTheStartShowsNothingItHasNotSaid()
{
    devsim::DeviceOptions options = OptionsFor(devsim::ModelTable::find("0x11033300"), "SN-FAIL", "Studio A");
    options.dhcp.delayMs = 120000;
    PlugDevice(options).addFault({devsim::FaultKind::Delay, "", -1, "", {}, 300});
    ExpectOnlyWhatTheDeviceSaid(OpenWindow());
}

void TestWindow::serialNumberNotReadAtConnection_data()
{
    QTest::addColumn<bool>("readLater");
    QTest::newRow("never read: named as the reason") << false;
    QTest::newRow("read before the box") << true;
}

// A serial number the device refuses to the scan and to the connection: a confirmed write is
// refused and says why, or goes ahead once the number is read before the box.
void TestWindow::serialNumberNotReadAtConnection()
{
    QFETCH(bool, readLater);
    QVERIFY(OpenOnFailingDevice(
        "0x10662000",
        [readLater](devsim::SimulatedDevice& device) {
            device.addFault({devsim::FaultKind::Refuse,
                             "PGNM",
                             readLater ? 2 : -1,
                             "UNSUPCMD",
                             {},
                             0,
                             0,
                             0,
                             0,
                             "eParamID_FormattedSerialNumber"});
        },
        false));
    MainWindow& w = *mWindow;
    devsim::SimulatedDevice& device = Device();
    DialogAnswerer answerer;
    const size_t mark = device.writes().size();
    answerer.answers[QStringLiteral("Confirm Factory Reset")] = QMessageBox::Reset;
    // On a busy machine the port can appear after the hot-plug watch began: the device then
    // arrives once more, and the Revert that meets its scan is refused and asked again.
    QVERIFY(QTest::qWaitFor(
        [&w] {
            Access::form(w).mGlobalStatusLabel->clear();
            Access::revert(w);
            return !StatusLine(w).endsWith(QStringLiteral("while looking for devices."));
        },
        30000));
    const std::vector<devsim::WriteRecord> writes = WritesSince(device, mark);
    const auto resets = std::count_if(writes.begin(), writes.end(), [](const devsim::WriteRecord& r) {
        return r.key.isNumber() && r.key.number() == devsim::ids::kFactoryReset;
    });
    QCOMPARE(int(resets), readLater ? 1 : 0);
    QCOMPARE(answerer.sawTitle(QStringLiteral("Confirm Factory Reset")), readLater);
    if (!readLater) {
        QCOMPARE(StatusLine(w),
                 QStringLiteral("Changing Module data: the device's serial number could not be "
                                "read, so nothing was changed."));
    }
}

void TestWindow::shutdownJoinsWorkersWithoutTerminate_data()
{
    QTest::addColumn<bool>("dhcp");
    QTest::addColumn<bool>("silent");
    QTest::newRow("DHCP wait") << true << false;
    QTest::newRow("DHCP wait on a device gone silent") << true << true;
    QTest::newRow("scan probing a silent port") << false << true;
}

// Closing stops every worker on its own within the join bound, whatever read it waits in: the
// join never has to terminate one.
void TestWindow::shutdownJoinsWorkersWithoutTerminate()
{
    QFETCH(bool, dhcp);
    QFETCH(bool, silent);
    devsim::DeviceOptions options = OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-DHCP", "Lease");
    options.dhcp.delayMs = 120000;
    devsim::SimulatedDevice& device = PlugDevice(options);
    const devsim::Fault silence{devsim::FaultKind::Silence, "", -1};
    if (!dhcp) {
        device.addFault(silence);
    }
    MainWindow& w = OpenWindow();
    if (dhcp) {
        QVERIFY(WaitConnected(w, QStringLiteral("SN-DHCP")));
        DialogAnswerer answerer;
        Access::withPanel(w, [](auto* ui) {
            // Apply is refused until the first poll has read the interface's values.
            QTRY_VERIFY_WITH_TIMEOUT(ui->mNetworkConfigApplyPushButton->isEnabled(), 60000);
            ui->mModeComboBox->setCurrentIndex(0);
            ui->mNetworkConfigApplyPushButton->setEnabled(true);
            ui->mNetworkConfigApplyPushButton->click();
        });
        QVERIFY(answerer.sawTitle(QStringLiteral("Network Change Confirmation")));
        QTRY_VERIFY(Access::dhcpThread(w)->isRunning());
        QVERIFY(device.waitFor([](devsim::DeviceCore& core) { return !core.writes().empty(); }, 10000));
        if (silent) {
            device.addFault(silence);
            const size_t asked = device.commands().size();
            QVERIFY(device.waitFor(
                [asked](devsim::DeviceCore& core) { return core.commands().size() > asked; }, 10000));
        }
    } else {
        QVERIFY(device.waitFor([](devsim::DeviceCore& core) { return !core.commands().empty(); }, 30000));
        QVERIFY(w.ScanRunning());
    }

    DebugLineCapture debug;
    w.close();
    for (QThread* worker : Access::workers(w)) {
        QVERIFY(!worker->isRunning());
    }
    QCOMPARE(debug.linesWith({"did not stop"}), QStringList());
    QVERIFY(!Access::engine(w)->IsConnected());
    mWindow.reset();
}

ORV_APP_TEST_MAIN(TestWindow)

// The window connected and polling its device, while a second device is pulled and plugged back
// over and over: the window's scans open and take that port as it goes, and a thread of the same
// process opens its node and takes it (TIOCEXCL) each time it is away, well past the fifty opens
// of a vanished node after which the test bed used to end the whole program. Nothing ends it; the
// opens of a device that is gone fail with EIO, and the window keeps its device.
void TestWindow::portOpenedOverAndOverWhileUnpluggedUnderAPollingWindow()
{
    MainWindow& w = Connected(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-KEPT", "Kept"));
    QVERIFY(WaitConnected(w, QStringLiteral("SN-KEPT")));
    PlugDevice(OptionsFor(devsim::ModelTable::find("0x10684600"), "SN-PULLED", "Pulled"));
    const int port = mDevices.back().port;
    const std::string node = mBed->devNode(port);
    QComboBox* list = Access::form(w).mGlobalDeviceComboBox;
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 2, 60000);

    // The thread opens the node only while the device is away: while it is there, the window
    // may hold it, and a refused open is what the bed cannot afford.
    std::atomic<bool> away{false};
    std::atomic<bool> done{false};
    std::atomic<bool> idle{true};
    std::atomic<int> gone{0};
    std::atomic<int> failedOpens{0};
    std::atomic<int> otherErrors{0};
    std::thread opener([&] {
        while (!done) {
            if (!away) {
                idle = true;
                std::this_thread::yield();
                continue;
            }
            idle = false;
            const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) {
                ++failedOpens;
            } else {
                if (ioctl(fd, TIOCEXCL) == 0) {
                    ++otherErrors;
                } else if (errno == EIO) {
                    ++gone;
                } else {
                    ++otherErrors;
                }
                ::close(fd);
            }
        }
    });
    constexpr int kGoneOpens = 60;
    for (int cycle = 0; cycle < 200 && gone < kGoneOpens; ++cycle) {
        mBed->unplug(port);
        idle = false;
        away = true;
        const int before = gone;
        // Capped at 10 s a cycle; the count below tells whether enough opens met the device gone.
        (void)QTest::qWaitFor([&] { return gone > before + 1; }, 10000);
        away = false;
        (void)QTest::qWaitFor([&] { return bool(idle); }, 10000);
        QVERIFY(mBed->replug(port));
        // The window's scan of the arrival may still be running when the next unplug comes.
        QTest::qWait(cycle % 3 == 0 ? 0 : 20);
    }
    done = true;
    opener.join();
    QVERIFY2(gone >= kGoneOpens, qPrintable(QStringLiteral("%1 opens met the device gone").arg(gone.load())));
    QCOMPARE(failedOpens.load(), 0);
    QCOMPARE(otherErrors.load(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 2, 60000);
    QVERIFY(WaitConnected(w, QStringLiteral("SN-KEPT")));
}

#include "tst_window.moc"

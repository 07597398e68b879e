// The window follows its connection to the chosen device: nothing is enabled, kept or shown that
// the device has not given in this connection, no read stops the poll, and the status line says
// what is true. Against simulated devices on the USB test bed.
#include "AppTestSupport.h"

#include "DebugLineCapture.h"
#include "ParamDefaults.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

using Access = MainWindowTestAccess;

namespace {

constexpr const char* kPelmora = "0x10662000";
constexpr const char* kTalvek25 = "0x11033300";

QString StatusLine(MainWindow& w)
{
    return Access::form(w).mGlobalStatusLabel->text();
}

QString InfoName(MainWindow& w)
{
    QString name;
    Access::withPanel(w, [&name](auto* ui) { name = ui->mInfoNameLineEdit->text(); });
    return name;
}

bool SetNameEnabled(MainWindow& w)
{
    bool enabled = false;
    Access::withPanel(w, [&enabled](auto* ui) { enabled = ui->mInfoSetNamePushButton->isEnabled(); });
    return enabled;
}

// The visible panel's controls that write to the device, or edit what is written, that are enabled.
QStringList EnabledWriteControls(MainWindow& w)
{
    QStringList enabled;
    Access::withPanel(w, [&enabled](auto* ui) {
        using Ui = std::remove_pointer_t<decltype(ui)>;
        QList<QWidget*> controls{ui->mUpdatePushButton, ui->mInfoSetNamePushButton, ui->mInfoNameLineEdit,
                                 ui->mInfoDisableAuthenticationPushButton};
        for (int netIf = 0; netIf < 3; ++netIf) {
            const Access::LanWidgets lan = Access::lanOf<Ui>(ui, netIf);
            controls << lan.modeCombo << lan.upnpCombo << lan.ipEdit << lan.maskEdit << lan.gatewayEdit
                     << lan.applyButton << lan.speedCombo;
        }
        for (QWidget* control : controls) {
            if (control && control->isEnabled()) {
                enabled << control->objectName();
            }
        }
    });
    return enabled;
}

// Waits until the list holds the device of `serial` and nothing holds the link, prepares the
// device and chooses it as the user would.
void ChooseDevice(MainWindow& w, const char* serial, const std::function<void()>& prepare)
{
    const int index = WaitChoosable(w, serial);
    QVERIFY(index >= 0);
    prepare();
    Choose(w, index);
}

// The PELMORA's link state of its control interface, never answered.
devsim::Fault LinkStateNeverAnswered()
{
    return {devsim::FaultKind::Silence,
            "PGNM",
            -1,
            "",
            {},
            0,
            0,
            0,
            0,
            devsim::ParamDefaults::interfaceParams(0).linkUp};
}

// A model's panel shown, or a visible label that says "Connected": what stands for a device.
QStringList ModelPictureShown(MainWindow& w)
{
    QStringList shown;
    if (Access::boardID(w) != CProductID::ORVBoardID_t(0xDEADBEEF)) {
        shown << QStringLiteral("panel 0x%1").arg(uint(Access::boardID(w)), 8, 16, QLatin1Char('0'));
    }
    for (const QLabel* label : w.findChildren<QLabel*>()) {
        if (label != Access::form(w).mGlobalStatusLabel && label->isVisible() &&
            label->text().contains(QStringLiteral("Connected"))) {
            shown << label->objectName() + QStringLiteral(": ") + label->text();
        }
    }
    return shown;
}

const QString kNotAnswering =
    QStringLiteral("The device is not answering. Choose Refresh or plug it in again to try again.");
const QString kLosing = QStringLiteral("The device is losing answers; values may be late.");

// The most requests the device received between two turns of the event loop (a 10 ms timer),
// from start() to stop().
class TurnWatch
{
public:
    explicit TurnWatch(const devsim::SimulatedDevice& device)
        : mDevice(device)
    {
        QObject::connect(&mTicker, &QTimer::timeout, [this] {
            const size_t now = mDevice.commands().size();
            mMost = std::max(mMost, now - mLast);
            mLast = now;
        });
    }
    void start()
    {
        mLast = mDevice.commands().size();
        mTicker.start(10);
    }
    void stop() { mTicker.stop(); }
    size_t most() const { return mMost; }

private:
    const devsim::SimulatedDevice& mDevice;
    QTimer mTicker;
    size_t mLast = 0;
    size_t mMost = 0;
};

} // namespace

class TestConnection : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void init() { SetUpBed(); }
    void cleanup() { TearDownBed(); }
    void slowDeviceChosenHasNothingWritableBeforeItsFirstPoll_data();
    void slowDeviceChosenHasNothingWritableBeforeItsFirstPoll();
    void tabsVisitedDuringTheFirstPollFillAndApplyConfirmsTheDevicesValues();
    void safebootReadRefusedAfterASafebootDeviceShowsNoSafebootLabel();
    void fieldsStayEmptyWhileASilentDeviceHoldsTheScan();
    void failedChoiceShowsNoDeviceAndKeepsTheChoice();
    void readNeverAnsweredLeavesTheFirstPollAndTheRestWhole_data();
    void readNeverAnsweredLeavesTheFirstPollAndTheRestWhole();
    void pollReadNeverAnsweredHoldsTheWindowLittle();
    void lossyDeviceChosenCostsOneTimeOut();
    void deviceAnsweringAtOneSecondChosenMakesOneExchangeATurn_data();
    void deviceAnsweringAtOneSecondChosenMakesOneExchangeATurn();
    void slowerThanTheIntervalPolledMakesOneExchangeATurn();
    void retriesSpentOnAnAnsweringDeviceSayItStoppedPartWay();
    void retryingSaysTheDeviceIsTriedAgain_data();
    void retryingSaysTheDeviceIsTriedAgain();
    void silentDeviceRetriedAfterAPelmoraShowsNoModelPicture();
    void losingAnswersIsSaidWhileAnswersAreLost();
    void firstAnswerLostIsTriedAgainAndConnected();
    void slowDeviceLosingAnswersIsSaidToLoseThem();
    void givenUpDeviceShowsNoStatusValues();
    void deviceLosingOneAnswerInFiveFromThePlugIsConnectedAndPolledOn();
    void connectionFailedForLostAnswersIsTriedAgainOnItsOwn();
    void applyUnansweredOnALossyDeviceStaysReadable();

private:
    // Plugs a PELMORA "Studio A" (SN-A) whose DHCP never ends, prepares it, opens the window and
    // waits until its first poll is done.
    bool OpenOnPelmora(const std::function<void(devsim::DeviceOptions&)>& options = {},
                       const std::function<void(devsim::SimulatedDevice&)>& prepare = {});
};

bool TestConnection::OpenOnPelmora(const std::function<void(devsim::DeviceOptions&)>& options,
                                   const std::function<void(devsim::SimulatedDevice&)>& prepare)
{
    devsim::DeviceOptions chosen = OptionsFor(devsim::ModelTable::find(kPelmora), "SN-A", "Studio A");
    chosen.dhcp.delayMs = 120000;
    if (options) {
        options(chosen);
    }
    devsim::SimulatedDevice& device = PlugDevice(chosen);
    if (prepare) {
        prepare(device);
    }
    MainWindow& w = OpenWindow();
    return WaitConnected(w, QStringLiteral("SN-A")) &&
           QTest::qWaitFor([&w] { return SetNameEnabled(w); }, 60000);
}

void TestConnection::slowDeviceChosenHasNothingWritableBeforeItsFirstPoll_data()
{
    QTest::addColumn<QString>("model");
    QTest::newRow("a slow device of the same model") << QString::fromLatin1(kPelmora);
    QTest::newRow("a slow device of a model never shown") << QString::fromLatin1(kTalvek25);
}

void TestConnection::slowDeviceChosenHasNothingWritableBeforeItsFirstPoll()
{
    QFETCH(QString, model);
    QVERIFY(OpenOnPelmora());
    MainWindow& w = *mWindow;
    DialogAnswerer answerer;
    devsim::SimulatedDevice& slow =
        PlugDevice(OptionsFor(devsim::ModelTable::find(model.toStdString()), "SN-SLOW", "Slow"));
    ChooseDevice(w, "SN-SLOW", [&slow] { slow.addFault({devsim::FaultKind::Delay, "", -1, "", {}, 300}); });
    const size_t writes = slow.writes().size();
    QVERIFY2(EnabledWriteControls(w).isEmpty(), qPrintable(EnabledWriteControls(w).join(u' ')));
    // The handlers refuse by themselves, whatever the widgets.
    Access::withPanel(w, [](auto* ui) {
        emit ui->mNetworkConfigApplyPushButton->clicked();
        emit ui->mUPnPEnableComboBox->activated(1);
        emit ui->mInfoDisableAuthenticationPushButton->clicked();
    });
    QVERIFY2(answerer.seen.isEmpty(), qPrintable(answerer.seen.value(0).text));
    QCOMPARE(slow.writes().size(), writes);
    // Until the first poll has asked everything, nothing writable comes back.
    QStringList early;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (!SetNameEnabled(w) && early.isEmpty()) {
            early = EnabledWriteControls(w);
        }
    });
    watch.start(5);
    QVERIFY(
        QTest::qWaitFor([&w] { return SetNameEnabled(w) && InfoName(w) == QStringLiteral("Slow"); }, 90000));
    QVERIFY2(early.isEmpty(), qPrintable(early.join(u' ')));
    Access::withPanel(
        w, [](auto* ui) { QTRY_VERIFY_WITH_TIMEOUT(ui->mNetworkConfigApplyPushButton->isEnabled(), 30000); });
}

void TestConnection::tabsVisitedDuringTheFirstPollFillAndApplyConfirmsTheDevicesValues()
{
    QVERIFY(OpenOnPelmora());
    MainWindow& w = *mWindow;
    DialogAnswerer answerer;
    devsim::SimulatedDevice& slow =
        PlugDevice(OptionsFor(devsim::ModelTable::find(kTalvek25), "SN-STATIC", "Static"));
    MakeStatic(slow);
    ChooseDevice(w, "SN-STATIC", [&slow] { slow.addFault({devsim::FaultKind::Delay, "", -1, "", {}, 300}); });
    // The connection takes a turn an answer.
    QTRY_COMPARE_WITH_TIMEOUT(Access::boardID(w), CProductID::ORVBoardID_t(0x11033300), 10000);
    // Media LAN 1, Media LAN 2 and Control LAN, as the panel fills.
    for (int netIf : {1, 2, 0}) {
        QTest::qWait(700);
        // Still in the first poll: the edits have not been filled yet.
        Access::withPanel(w, [](auto* ui) { QVERIFY(ui->mIpAddressLineEdit->text().isEmpty()); });
        Access::withPanel(w, [netIf](auto* ui) {
            using Ui = std::remove_pointer_t<decltype(ui)>;
            ui->mGroupBox->setCurrentWidget(Access::lanOf<Ui>(ui, netIf).tab);
        });
    }
    QVERIFY(QTest::qWaitFor(
        [&w] {
            bool filled = false;
            Access::withPanel(w, [&filled](auto* ui) {
                using Ui = std::remove_pointer_t<decltype(ui)>;
                filled = ui->mIpAddressLineEdit->text() == QStringLiteral("10.20.30.40") &&
                         ui->mNetworkConfigApplyPushButton->isEnabled();
                for (int netIf : {1, 2}) {
                    const Access::LanWidgets lan = Access::lanOf<Ui>(ui, netIf);
                    filled = filled && lan.modeCombo->currentIndex() >= 0 && !lan.ipEdit->text().isEmpty() &&
                             lan.applyButton->isEnabled();
                }
            });
            return filled;
        },
        90000));
    const QString mismatch = StaticConfirmationMismatch(w, answerer);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestConnection::safebootReadRefusedAfterASafebootDeviceShowsNoSafebootLabel()
{
    QVERIFY(OpenOnPelmora([](devsim::DeviceOptions& options) { options.identity.safebootMode = 1; }));
    MainWindow& w = *mWindow;
    QLabel* safeboot = Access::form(w).mImageSafebootModeLabel;
    QTRY_VERIFY_WITH_TIMEOUT(!safeboot->isHidden(), 10000);
    devsim::SimulatedDevice& refusing =
        PlugDevice(OptionsFor(devsim::ModelTable::find(kPelmora), "SN-B", "Bravo"));
    ChooseDevice(w, "SN-B", [&refusing] {
        refusing.addFault({devsim::FaultKind::Refuse,
                           "PGNM",
                           -1,
                           "UNSUPCMD",
                           {},
                           0,
                           0,
                           0,
                           0,
                           devsim::names::kSafebootMode});
    });
    QVERIFY(safeboot->isHidden());
    QVERIFY(
        QTest::qWaitFor([&w] { return SetNameEnabled(w) && InfoName(w) == QStringLiteral("Bravo"); }, 30000));
    QVERIFY(safeboot->isHidden());
}

void TestConnection::fieldsStayEmptyWhileASilentDeviceHoldsTheScan()
{
    QVERIFY(OpenOnPelmora());
    MainWindow& w = *mWindow;
    Access::withPanel(w, [](auto* ui) {
        QTRY_VERIFY(ui->mImageSerialNumberLabel->text().contains(QStringLiteral("SN-A")));
        QTRY_COMPARE(ui->mImageLanStatusLabel->text(), QStringLiteral("Connected"));
    });
    devsim::SimulatedDevice& silent =
        PlugDevice(OptionsFor(devsim::ModelTable::find(kPelmora), "SN-SILENT", "Silent"));
    silent.addFault({devsim::FaultKind::Silence, "", -1});
    Access::refresh(w);
    QVERIFY(QTest::qWaitFor([&w] { return w.ScanRunning(); }, 10000));
    // The silent device holds the scan up to 10 s: what the window shows meanwhile.
    QElapsedTimer clock;
    clock.start();
    QStringList shown;
    while (w.ScanRunning() && clock.elapsed() < 3000 && shown.isEmpty()) {
        Access::withPanel(w, [&shown](auto* ui) {
            for (const QString& text :
                 {ui->mImageSerialNumberLabel->text(), ui->mImageLanStatusLabel->text(),
                  ui->mInfoNameLineEdit->text(), ui->mIpAddressStatus->text(), ui->mModeStatus->text(),
                  ui->mUpdateCurrVersionLineEdit->text(), ui->mMacAddressLineEdit->text()}) {
                if (!text.isEmpty()) {
                    shown << text;
                }
            }
        });
        shown << EnabledWriteControls(w) << ModelPictureShown(w);
        QTest::qWait(100);
    }
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u' ')));
    QVERIFY(clock.elapsed() >= 3000);
}

void TestConnection::failedChoiceShowsNoDeviceAndKeepsTheChoice()
{
    QVERIFY(OpenOnPelmora());
    MainWindow& w = *mWindow;
    QComboBox* list = Access::form(w).mGlobalDeviceComboBox;
    Device().addFault({devsim::FaultKind::Silence, "", -1});
    emit list->activated(0);
    // Tried again first: the scan found it answering.
    QTRY_COMPARE_WITH_TIMEOUT(
        StatusLine(w), QStringLiteral("Connection to module failed: the device did not answer."), 60000);
    QCOMPARE(Access::boardID(w), CProductID::ORVBoardID_t(0xDEADBEEF));
    QVERIFY(!Access::form(w).mUnknownWidget->isHidden());
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("mImageUnknownNameLabel"))->text(),
             QStringLiteral("No Device"));
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentIndex(), 0);
    QVERIFY(list->currentText().endsWith(QStringLiteral("SN-A")));
    QVERIFY(EnabledWriteControls(w).isEmpty());
}

void TestConnection::readNeverAnsweredLeavesTheFirstPollAndTheRestWhole_data()
{
    QTest::addColumn<bool>("pollRead");
    QTest::newRow("a poll read (the link state)") << true;
    QTest::newRow("a panel read (the firmware version)") << false;
}

// The first poll completes past the read, the other values go on being read, and the field of the
// read stays empty.
void TestConnection::readNeverAnsweredLeavesTheFirstPollAndTheRestWhole()
{
    QFETCH(bool, pollRead);
    QVERIFY(OpenOnPelmora({}, [pollRead](devsim::SimulatedDevice& device) {
        device.addFault(
            pollRead
                ? LinkStateNeverAnswered()
                : devsim::Fault{
                      devsim::FaultKind::Silence, "PGID", -1, "", {}, 0, 0, devsim::ids::kFirmwareVersion});
    }));
    MainWindow& w = *mWindow;
    devsim::SimulatedDevice& device = Device();
    device.setValue(devsim::ParamKey(devsim::ids::kName), std::string("Studio B"));
    QTRY_COMPARE_WITH_TIMEOUT(InfoName(w), QStringLiteral("Studio B"), 30000);
    QVERIFY(Access::statusTimer(w)->isActive());
    Access::withPanel(w, [pollRead](auto* ui) {
        QCOMPARE(ui->mIpAddressStatus->text().isEmpty(), false);
        QCOMPARE(pollRead ? ui->mImageLanStatusLabel->text() : ui->mUpdateCurrVersionLineEdit->text(),
                 QString());
        QTRY_VERIFY_WITH_TIMEOUT(ui->mUPnPEnableComboBox->isEnabled(), 30000);
    });
    const size_t mark = device.writes().size();
    Access::withPanel(w, [](auto* ui) {
        const int other = ui->mUPnPEnableComboBox->currentIndex() == 0 ? 1 : 0;
        emit ui->mUPnPEnableComboBox->activated(other);
    });
    QVERIFY(device.waitFor([mark](devsim::DeviceCore& core) { return core.writes().size() > mark; }, 10000));
}

// A read that never answers is asked less and less often: over a minute after the first poll its
// time-outs hold the window at most a tenth of the time (each time-out is one of the program's
// "Failed to find header" lines and holds the loop a full header hunt), the other fields refresh,
// and once the read is answered again its field shows within about 30 s.
void TestConnection::pollReadNeverAnsweredHoldsTheWindowLittle()
{
    QVERIFY(OpenOnPelmora(
        {}, [](devsim::SimulatedDevice& device) { device.addFault(LinkStateNeverAnswered()); }));
    MainWindow& w = *mWindow;
    devsim::SimulatedDevice& device = Device();
    constexpr qint64 kMinuteMs = 60000;
    constexpr qint64 kHeaderHuntMs = 2000;
    DebugLineCapture debug;
    QElapsedTimer clock;
    clock.start();
    int renamed = 0;
    while (clock.elapsed() < kMinuteMs) {
        // The other fields follow the device all the while.
        const QString name = QStringLiteral("Studio %1").arg(++renamed);
        device.setValue(devsim::ParamKey(devsim::ids::kName), name.toStdString());
        QVERIFY(QTest::qWaitFor([&w, &name] { return InfoName(w) == name; }, 30000));
        QTest::qWait(2000);
    }
    const qint64 timeOuts = debug.linesWith({QStringLiteral("Failed to find header")}).size();
    QVERIFY2(timeOuts * kHeaderHuntMs <= kMinuteMs / 10,
             qPrintable(QStringLiteral("%1 time-outs in a minute").arg(timeOuts)));
    QVERIFY(renamed >= 3);
    Access::withPanel(w, [](auto* ui) { QCOMPARE(ui->mImageLanStatusLabel->text(), QString()); });
    device.clearFaults();
    QElapsedTimer answered;
    answered.start();
    Access::withPanel(w, [](auto* ui) {
        QTRY_COMPARE_WITH_TIMEOUT(ui->mImageLanStatusLabel->text(), QStringLiteral("Connected"), 60000);
    });
    QVERIFY2(answered.elapsed() < 45000,
             qPrintable(QStringLiteral("shown after %1 ms").arg(answered.elapsed())));
}

void TestConnection::lossyDeviceChosenCostsOneTimeOut()
{
    QVERIFY(OpenOnPelmora());
    MainWindow& w = *mWindow;
    QComboBox* list = Access::form(w).mGlobalDeviceComboBox;
    LoseEveryNthAnswer(Device(), 5, 600);
    DebugLineCapture debug;
    const qint64 gap = LongestEventLoopGap([list] { emit list->activated(0); });
    // At most one time-out in the whole choice, so none of the gaps holds more.
    const QStringList timeOuts = debug.linesWith({QStringLiteral("Failed to find header")});
    QVERIFY2(timeOuts.size() <= 1, qPrintable(timeOuts.join(u'\n')));
    QVERIFY2(gap < kLooseGapFactor * 3500, qPrintable(QStringLiteral("longest gap %1 ms").arg(gap)));
    QVERIFY(QTest::qWaitFor([&w] { return SetNameEnabled(w) && InfoName(w) == QStringLiteral("Studio A"); },
                            60000));
    QVERIFY(Access::engine(w)->IsConnected());
}

// Each of the window's turns while a device that answers at 1 s is chosen and polled for the first
// time asks the device once: the connection, the serial number and the first refresh keep the
// round's budget. The requests are counted on the device, between two turns of the event loop.
void TestConnection::deviceAnsweringAtOneSecondChosenMakesOneExchangeATurn_data()
{
    QTest::addColumn<QString>("model");
    QTest::newRow("TALVEK-25") << QString::fromLatin1(kTalvek25);
    QTest::newRow("VESKAR 1616") << QStringLiteral("0x10289300");
}

void TestConnection::deviceAnsweringAtOneSecondChosenMakesOneExchangeATurn()
{
    QFETCH(QString, model);
    QVERIFY(OpenOnPelmora());
    MainWindow& w = *mWindow;
    devsim::SimulatedDevice& slow =
        PlugDevice(OptionsFor(devsim::ModelTable::find(model.toStdString()), "SN-SLOW", "Slow"));
    const int index = WaitChoosable(w, "SN-SLOW");
    QVERIFY(index >= 0);
    QVERIFY(slow.waitUntilIdle(60000));
    slow.addFault({devsim::FaultKind::Delay, "", -1, "", {}, 1000});
    DebugLineCapture debug;
    TurnWatch turns(slow);
    turns.start();
    Choose(w, index);
    QVERIFY(
        QTest::qWaitFor([&w] { return SetNameEnabled(w) && InfoName(w) == QStringLiteral("Slow"); }, 300000));
    turns.stop();
    const auto timeOuts = debug.linesWith({QStringLiteral("Failed to find header")}).size();
    QCOMPARE(timeOuts, 0);
    QVERIFY2(turns.most() <= 1, qPrintable(QStringLiteral("%1 requests in one turn").arg(turns.most())));
}

// A device slower than the status interval, polled on: a tick that outlasts the interval leaves
// the event loop a turn before the next, so each turn holds one exchange at most.
void TestConnection::slowerThanTheIntervalPolledMakesOneExchangeATurn()
{
    devsim::DeviceOptions options = OptionsFor(devsim::ModelTable::find("0x10289300"), "SN-SLOW", "Slow");
    devsim::SimulatedDevice& slow = PlugDevice(options);
    slow.addFault({devsim::FaultKind::Delay, "", -1, "", {}, 300});
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-SLOW")));
    QVERIFY(
        QTest::qWaitFor([&w] { return SetNameEnabled(w) && InfoName(w) == QStringLiteral("Slow"); }, 300000));
    TurnWatch turns(slow);
    turns.start();
    const size_t before = slow.commands().size();
    // Two whole passes of the poll, at least.
    QVERIFY(QTest::qWaitFor([&] { return slow.commands().size() >= before + 40; }, 300000));
    turns.stop();
    QVERIFY2(turns.most() <= 1, qPrintable(QStringLiteral("%1 requests in one turn").arg(turns.most())));
}

void TestConnection::retriesSpentOnAnAnsweringDeviceSayItStoppedPartWay()
{
    QVERIFY(OpenOnPelmora());
    MainWindow& w = *mWindow;
    // The device answers the connection's first request and never its product.
    Device().addFault({devsim::FaultKind::Silence, "HURU", -1});
    emit Access::form(w).mGlobalDeviceComboBox->activated(0);
    QTRY_COMPARE_WITH_TIMEOUT(
        StatusLine(w), QStringLiteral("Connection to module failed: the device stopped answering part-way."),
        30000);
    QVERIFY(!Access::engine(w)->IsConnected());
}

void TestConnection::retryingSaysTheDeviceIsTriedAgain_data()
{
    QTest::addColumn<QString>("silentTo");
    QTest::addColumn<QString>("said");
    QTest::newRow("silent from the first request")
        << QString() << QStringLiteral("The device did not answer; trying it again.");
    QTest::newRow("silent after its first answer")
        << QStringLiteral("HURU")
        << QStringLiteral("The device stopped answering part-way; trying it again.");
}

// While the device is tried again the status line says so, never that values are late: none is
// shown.
void TestConnection::retryingSaysTheDeviceIsTriedAgain()
{
    QFETCH(QString, silentTo);
    QFETCH(QString, said);
    QVERIFY(OpenOnPelmora());
    MainWindow& w = *mWindow;
    Device().addFault({devsim::FaultKind::Silence, silentTo.toStdString(), -1});
    QStringList texts;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (!texts.contains(StatusLine(w))) {
            texts << StatusLine(w);
        }
    });
    watch.start(5);
    emit Access::form(w).mGlobalDeviceComboBox->activated(0);
    QVERIFY(QTest::qWaitFor(
        [&w] { return StatusLine(w).startsWith(QStringLiteral("Connection to module failed")); }, 60000));
    QVERIFY2(texts.contains(said), qPrintable(texts.join(u'\n')));
    QVERIFY2(!texts.contains(kLosing), qPrintable(texts.join(u'\n')));
}

// A device that answered the scan and fell silent is tried again: meanwhile no model's picture
// with its design-time plates stands for it, neither its own model's nor the one shown before.
void TestConnection::silentDeviceRetriedAfterAPelmoraShowsNoModelPicture()
{
    QVERIFY(OpenOnPelmora());
    MainWindow& w = *mWindow;
    Access::withPanel(
        w, [](auto* ui) { QTRY_COMPARE(ui->mImageLanStatusLabel->text(), QStringLiteral("Connected")); });
    devsim::SimulatedDevice& silent =
        PlugDevice(OptionsFor(devsim::ModelTable::find(kTalvek25), "SN-SILENT", "Silent"));
    QStringList shown;
    bool retried = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (!StatusLine(w).endsWith(QStringLiteral("trying it again."))) {
            return;
        }
        retried = true;
        for (const QString& seen : ModelPictureShown(w)) {
            if (!shown.contains(seen)) {
                shown << seen;
            }
        }
    });
    ChooseDevice(w, "SN-SILENT", [&silent] { silent.addFault({devsim::FaultKind::Silence, "", -1}); });
    watch.start(5);
    QVERIFY(QTest::qWaitFor(
        [&w] { return StatusLine(w).startsWith(QStringLiteral("Connection to module failed")); }, 60000));
    QVERIFY(retried);
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u'\n')));
}

void TestConnection::losingAnswersIsSaidWhileAnswersAreLost()
{
    QVERIFY(OpenOnPelmora());
    MainWindow& w = *mWindow;
    LoseEveryNthAnswer(Device(), 5, 600);
    QVERIFY(QTest::qWaitFor([&w] { return StatusLine(w) == kLosing; }, 30000));
    // While answers go on being lost, no text claims otherwise.
    QStringList said;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (StatusLine(w) != kLosing && !said.contains(StatusLine(w))) {
            said << StatusLine(w);
        }
    });
    watch.start(5);
    QTest::qWait(12000); // proves that the text holds over the span
    QVERIFY2(said.isEmpty(), qPrintable(said.join(u'\n')));
    QVERIFY(StatusLine(w) != kNotAnswering);
}

void TestConnection::firstAnswerLostIsTriedAgainAndConnected()
{
    QVERIFY(OpenOnPelmora());
    MainWindow& w = *mWindow;
    QComboBox* list = Access::form(w).mGlobalDeviceComboBox;
    Device().addFault({devsim::FaultKind::Silence, "", 1});
    // Until the try again has connected, the device is still being connected: the window is not
    // settled, as a scan's choice would not be.
    bool retried = false;
    bool settledWhileRetried = false;
    QObject watch;
    QObject::connect(&Access::connection(w), &ConnectionState::PhaseChanged, &watch,
                     [&](ConnectionState::Phase, ConnectionState::Phase to) {
                         if (to == ConnectionState::Phase::Retrying) {
                             retried = true;
                             settledWhileRetried = settledWhileRetried || w.ScanSettled();
                         }
                     });
    DebugLineCapture debug;
    const qint64 gap = LongestEventLoopGap([list, &w] {
        emit list->activated(0);
        QVERIFY(QTest::qWaitFor([&w] { return Access::engine(w)->IsConnected(); }, 60000));
    });
    QVERIFY(retried);
    QVERIFY(!settledWhileRetried);
    // The lost answer's one time-out, and the try again after a turn of the loop.
    QVERIFY2(gap < kLooseGapFactor * 3500, qPrintable(QStringLiteral("longest gap %1 ms").arg(gap)));
    QCOMPARE(debug.linesWith({QStringLiteral("Failed to find header")}).size(), 1);
    QVERIFY(QTest::qWaitFor([&w] { return SetNameEnabled(w) && InfoName(w) == QStringLiteral("Studio A"); },
                            60000));
}

void TestConnection::slowDeviceLosingAnswersIsSaidToLoseThem()
{
    QVERIFY(OpenOnPelmora());
    MainWindow& w = *mWindow;
    // Every round is one exchange: a lost answer leaves a round with none.
    Device().addFault({devsim::FaultKind::Delay, "", -1, "", {}, 2 * DeviceRounds::kBudgetMs});
    LoseEveryNthAnswer(Device(), 5, 600);
    QVERIFY(QTest::qWaitFor([&w] { return StatusLine(w) == kLosing; }, 60000));
    QVERIFY(Access::engine(w)->IsConnected());
}

// A device given up on keeps no status value beside its "No answer" as if it were current.
void TestConnection::givenUpDeviceShowsNoStatusValues()
{
    QVERIFY(OpenOnPelmora());
    MainWindow& w = *mWindow;
    Access::withPanel(w, [](auto* ui) {
        QTRY_COMPARE_WITH_TIMEOUT(ui->mModeStatus->text().isEmpty(), false, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(ui->mIpAddressStatus->text().isEmpty(), false, 30000);
    });
    Device().addFault({devsim::FaultKind::Silence, "", -1});
    QTRY_COMPARE_WITH_TIMEOUT(StatusLine(w), kNotAnswering, 60000);
    Access::withPanel(w, [](auto* ui) {
        QCOMPARE(ui->mImageLanStatusLabel->text(), QStringLiteral("No answer"));
        for (const QLabel* status : {ui->mModeStatus, ui->mIpAddressStatus, ui->mSubnetMaskStatus,
                                     ui->mGatewayIpStatus, ui->mUPnPEnableStatus}) {
            QVERIFY2(status->text().isEmpty(), qPrintable(status->objectName() + u' ' + status->text()));
        }
    });
}

// Every kind of answer lost at random, from the scan's first probe on: the device is connected and
// polled on, never given up, for minutes.
void TestConnection::deviceLosingOneAnswerInFiveFromThePlugIsConnectedAndPolledOn()
{
    QVERIFY(OpenOnPelmora(
        {}, [](devsim::SimulatedDevice& device) { LoseAnswersAtRandom(device, 5, 50, 20000); }));
    MainWindow& w = *mWindow;
    QStringList failures;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        const QString said = StatusLine(w);
        if ((said == kNotAnswering || said.startsWith(QStringLiteral("Connection to module failed"))) &&
            !failures.contains(said)) {
            failures << said;
        }
    });
    watch.start(5);
    QTest::qWait(180000); // proves that the device is kept over the span
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    QVERIFY(Access::engine(w)->IsConnected());
    const size_t asked = Device().commands().size();
    QVERIFY(QTest::qWaitFor([&] { return Device().commands().size() >= asked + 20; }, 60000));
}

// A choice that failed because the device did not answer is connected once the device answers
// again, with no Refresh.
void TestConnection::connectionFailedForLostAnswersIsTriedAgainOnItsOwn()
{
    QVERIFY(OpenOnPelmora());
    MainWindow& w = *mWindow;
    Device().addFault({devsim::FaultKind::Silence, "", -1});
    emit Access::form(w).mGlobalDeviceComboBox->activated(0);
    QTRY_VERIFY_WITH_TIMEOUT(StatusLine(w).startsWith(QStringLiteral("Connection to module failed")), 120000);
    QVERIFY(!Access::engine(w)->IsConnected());
    Device().clearFaults();
    QVERIFY(QTest::qWaitFor([&w] { return Access::engine(w)->IsConnected() && SetNameEnabled(w); }, 60000));
    QCOMPARE(StatusLine(w), QStringLiteral("Connected to module"));
}

// What an Apply came to stays on the status line for 10 s on a device losing answers, which would
// otherwise have it say the losing of answers at once; that is said after it.
void TestConnection::applyUnansweredOnALossyDeviceStaysReadable()
{
    QVERIFY(OpenOnPelmora({}, [](devsim::SimulatedDevice& device) { MakeStatic(device); }));
    MainWindow& w = *mWindow;
    DialogAnswerer answerer;
    Access::withPanel(w, [](auto* ui) {
        QTRY_COMPARE_WITH_TIMEOUT(ui->mModeComboBox->currentIndex(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(ui->mNetworkConfigApplyPushButton->isEnabled(), 30000);
    });
    LoseEveryNthAnswer(Device(), 5, 2000);
    QVERIFY(QTest::qWaitFor([&w] { return StatusLine(w) == kLosing; }, 60000));
    // The device takes no network write, whatever its style.
    for (const char* write : {"PSID", "PSNM"}) {
        Device().addFault({devsim::FaultKind::Silence, write, -1});
    }
    const QString outcome = QStringLiteral("Changing Module data: the device did not answer.");
    Access::withPanel(w, [](auto* ui) {
        ui->mIpAddressLineEdit->setText(QStringLiteral("10.020.030.041"));
        ui->mNetworkConfigApplyPushButton->click();
    });
    QVERIFY(answerer.sawTitle(QStringLiteral("Network Change Confirmation")));
    QVERIFY(QTest::qWaitFor([&] { return StatusLine(w) == outcome; }, 60000));
    QElapsedTimer shown;
    shown.start();
    QString replacedBy;
    qint64 replacedAfter = -1;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (replacedAfter < 0 && StatusLine(w) != outcome) {
            replacedAfter = shown.elapsed();
            replacedBy = StatusLine(w);
        }
    });
    watch.start(5);
    QVERIFY(QTest::qWaitFor([&] { return replacedAfter >= 0; }, 120000));
    QVERIFY2(replacedAfter >= 10000,
             qPrintable(QStringLiteral("replaced after %1 ms by %2").arg(replacedAfter).arg(replacedBy)));
    QCOMPARE(replacedBy, kLosing);
}

ORV_APP_TEST_MAIN(TestConnection)
#include "tst_connection.moc"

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

void MakeStatic(devsim::SimulatedDevice& device)
{
    const devsim::InterfaceParams params = devsim::ParamDefaults::interfaceParams(0);
    for (const auto& [key, value] :
         {std::pair{params.address, "10.20.30.40"}, std::pair{params.addressInUse, "10.20.30.40"},
          std::pair{params.mask, "255.0.0.0"}, std::pair{params.maskInUse, "255.0.0.0"},
          std::pair{params.gateway, "10.0.0.1"}, std::pair{params.gatewayInUse, "10.0.0.1"}}) {
        device.setValue(devsim::ParamKey(key), std::string(value));
    }
}

const QString kNotAnswering =
    QStringLiteral("The device is not answering. Choose Refresh or plug it in again to try again.");
const QString kLosing = QStringLiteral("The device is losing answers; values may be late.");

} // namespace

enum class Case
{
    SlowSameModelChosen,
    SlowOtherModelChosen,
    TabsVisitedDuringFirstPoll,
    SafebootReadRefusedAfterSafeboot,
    FieldsEmptyWhileScanning,
    FailedChoice,
    PollReadNeverAnswered,
    PanelReadNeverAnswered,
    LossyDeviceChosen,
    RetriesSpentOnAnsweringDevice,
    LosingAnswersHolds,
    FirstAnswerLost,
    SlowDeviceLosingAnswers,
};

class TestConnection : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void init() { SetUpBed(); }
    void cleanup() { TearDownBed(); }
    void windowFollowsTheConnection_data();
    void windowFollowsTheConnection();
};

void TestConnection::windowFollowsTheConnection_data()
{
    QTest::addColumn<Case>("which");
    QTest::newRow("a slow device of the same model chosen: nothing writable before its first poll")
        << Case::SlowSameModelChosen;
    QTest::newRow("a slow device of a model never shown chosen: nothing writable before its first poll")
        << Case::SlowOtherModelChosen;
    QTest::newRow("tabs visited during the first poll: the edits fill, Apply confirms the device's values")
        << Case::TabsVisitedDuringFirstPoll;
    QTest::newRow("a device whose safeboot read is refused after one in safeboot mode: no safeboot label")
        << Case::SafebootReadRefusedAfterSafeboot;
    QTest::newRow("a scan held by a silent device: the fields are empty meanwhile")
        << Case::FieldsEmptyWhileScanning;
    QTest::newRow("a failed choice: the No Device panel, the list keeps the choice") << Case::FailedChoice;
    QTest::newRow("one poll read never answered: the first poll completes, the rest refreshes")
        << Case::PollReadNeverAnswered;
    QTest::newRow("one panel read never answered: the first poll completes, the rest refreshes")
        << Case::PanelReadNeverAnswered;
    QTest::newRow("a device losing every 5th answer chosen: one time-out in the choice")
        << Case::LossyDeviceChosen;
    QTest::newRow("retries spent on a device that answered: it stopped part-way")
        << Case::RetriesSpentOnAnsweringDevice;
    QTest::newRow("losing answers is said while answers are lost") << Case::LosingAnswersHolds;
    QTest::newRow("the connection's first answer lost: tried again and connected") << Case::FirstAnswerLost;
    QTest::newRow("a device slower than a round's budget losing answers: losing answers is said")
        << Case::SlowDeviceLosingAnswers;
}

void TestConnection::windowFollowsTheConnection()
{
    QFETCH(Case, which);
    devsim::DeviceOptions options = OptionsFor(devsim::ModelTable::find(kPelmora), "SN-A", "Studio A");
    options.dhcp.delayMs = 120000;
    if (which == Case::SafebootReadRefusedAfterSafeboot) {
        options.identity.safebootMode = 1;
    }
    devsim::SimulatedDevice& first = PlugDevice(options);
    if (which == Case::PollReadNeverAnswered) {
        first.addFault({devsim::FaultKind::Silence,
                        "PGNM",
                        -1,
                        "",
                        {},
                        0,
                        0,
                        0,
                        0,
                        devsim::ParamDefaults::interfaceParams(0).linkUp});
    }
    if (which == Case::PanelReadNeverAnswered) {
        first.addFault({devsim::FaultKind::Silence, "PGID", -1, "", {}, 0, 0, devsim::ids::kFirmwareVersion});
    }
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-A")));
    QVERIFY(QTest::qWaitFor([&w] { return SetNameEnabled(w); }, 60000));
    QComboBox* list = Access::form(w).mGlobalDeviceComboBox;
    DialogAnswerer answerer;

    switch (which) {
    case Case::SlowSameModelChosen:
    case Case::SlowOtherModelChosen: {
        devsim::SimulatedDevice& slow = PlugDevice(
            OptionsFor(devsim::ModelTable::find(which == Case::SlowSameModelChosen ? kPelmora : kTalvek25),
                       "SN-SLOW", "Slow"));
        ChooseDevice(w, "SN-SLOW", [&slow] {
            slow.addFault({devsim::FaultKind::Delay, "", -1, "", {}, 300});
        });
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
        QVERIFY(QTest::qWaitFor([&w] { return SetNameEnabled(w) && InfoName(w) == QStringLiteral("Slow"); },
                                90000));
        QVERIFY2(early.isEmpty(), qPrintable(early.join(u' ')));
        Access::withPanel(w, [](auto* ui) {
            QTRY_VERIFY_WITH_TIMEOUT(ui->mNetworkConfigApplyPushButton->isEnabled(), 30000);
        });
        break;
    }
    case Case::TabsVisitedDuringFirstPoll: {
        devsim::SimulatedDevice& slow =
            PlugDevice(OptionsFor(devsim::ModelTable::find(kTalvek25), "SN-STATIC", "Static"));
        MakeStatic(slow);
        ChooseDevice(w, "SN-STATIC", [&slow] {
            slow.addFault({devsim::FaultKind::Delay, "", -1, "", {}, 300});
        });
        QCOMPARE(Access::boardID(w), CProductID::ORVBoardID_t(0x11033300));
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
                        filled = filled && lan.modeCombo->currentIndex() >= 0 &&
                                 !lan.ipEdit->text().isEmpty() && lan.applyButton->isEnabled();
                    }
                });
                return filled;
            },
            90000));
        Access::withPanel(
            w, [](auto* ui) { QCOMPARE(ui->mModeComboBox->currentText(), QStringLiteral("Static")); });
        const QString box = ApplyAndCancelConfirmation(w, answerer);
        for (const char* line :
             {"Address Type: Static", "IP Address: 10.20.30.40", "Netmask: 255.0.0.0", "Gateway: 10.0.0.1"}) {
            QVERIFY2(box.contains(QLatin1String(line)), qPrintable(box));
        }
        break;
    }
    case Case::SafebootReadRefusedAfterSafeboot: {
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
        QVERIFY(QTest::qWaitFor([&w] { return SetNameEnabled(w) && InfoName(w) == QStringLiteral("Bravo"); },
                                30000));
        QVERIFY(safeboot->isHidden());
        break;
    }
    case Case::FieldsEmptyWhileScanning: {
        Access::withPanel(w, [](auto* ui) {
            QTRY_VERIFY(ui->mImageSerialNumberLabel->text().contains(QStringLiteral("SN-A")));
            QTRY_COMPARE(ui->mImageLanStatusLabel->text(), QStringLiteral("Connected"));
        });
        devsim::SimulatedDevice& silent =
            PlugDevice(OptionsFor(devsim::ModelTable::find(kPelmora), "SN-SILENT", "Silent"));
        silent.addFault({devsim::FaultKind::Silence, "", -1});
        Access::refresh(w);
        QVERIFY(QTest::qWaitFor([&w] { return Access::discoverThread(w)->isRunning(); }, 10000));
        // The silent device holds the scan up to 10 s: what the window shows meanwhile.
        QElapsedTimer clock;
        clock.start();
        QStringList shown;
        while (Access::discoverThread(w)->isRunning() && clock.elapsed() < 3000 && shown.isEmpty()) {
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
            shown << EnabledWriteControls(w);
            QTest::qWait(100);
        }
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u' ')));
        QVERIFY(clock.elapsed() >= 3000);
        break;
    }
    case Case::FailedChoice: {
        first.addFault({devsim::FaultKind::Silence, "", -1});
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
        break;
    }
    case Case::PollReadNeverAnswered:
    case Case::PanelReadNeverAnswered: {
        // The first poll completed above; the other values go on being read.
        first.setValue(devsim::ParamKey(devsim::ids::kName), std::string("Studio B"));
        QTRY_COMPARE_WITH_TIMEOUT(InfoName(w), QStringLiteral("Studio B"), 30000);
        QVERIFY(Access::statusTimer(w)->isActive());
        Access::withPanel(w, [which](auto* ui) {
            QCOMPARE(ui->mIpAddressStatus->text().isEmpty(), false);
            // The field whose read never came back stays empty.
            QCOMPARE(which == Case::PollReadNeverAnswered ? ui->mImageLanStatusLabel->text()
                                                          : ui->mUpdateCurrVersionLineEdit->text(),
                     QString());
            QTRY_VERIFY_WITH_TIMEOUT(ui->mUPnPEnableComboBox->isEnabled(), 30000);
        });
        const size_t mark = first.writes().size();
        Access::withPanel(w, [](auto* ui) {
            const int other = ui->mUPnPEnableComboBox->currentIndex() == 0 ? 1 : 0;
            emit ui->mUPnPEnableComboBox->activated(other);
        });
        QVERIFY(
            first.waitFor([mark](devsim::DeviceCore& core) { return core.writes().size() > mark; }, 10000));
        break;
    }
    case Case::LossyDeviceChosen: {
        LoseEveryFifthAnswer(first, 600);
        DebugLineCapture debug;
        const qint64 gap = LongestEventLoopGap([list] { emit list->activated(0); });
        const QStringList timeOuts = debug.linesWith({QStringLiteral("Failed to find header")});
        QVERIFY2(timeOuts.size() <= 1, qPrintable(timeOuts.join(u'\n')));
        QVERIFY2(gap < 3500, qPrintable(QStringLiteral("longest gap %1 ms").arg(gap)));
        QVERIFY(QTest::qWaitFor(
            [&w] { return SetNameEnabled(w) && InfoName(w) == QStringLiteral("Studio A"); }, 60000));
        QVERIFY(Access::engine(w)->IsConnected());
        break;
    }
    case Case::RetriesSpentOnAnsweringDevice:
        // The device answers the connection's first request and never its product.
        first.addFault({devsim::FaultKind::Silence, "HURU", -1});
        emit list->activated(0);
        QTRY_COMPARE_WITH_TIMEOUT(
            StatusLine(w),
            QStringLiteral("Connection to module failed: the device stopped answering part-way."), 30000);
        QVERIFY(!Access::engine(w)->IsConnected());
        break;
    case Case::FirstAnswerLost: {
        first.addFault({devsim::FaultKind::Silence, "", 1});
        DebugLineCapture debug;
        const qint64 gap = LongestEventLoopGap([list, &w] {
            emit list->activated(0);
            QVERIFY(QTest::qWaitFor([&w] { return Access::engine(w)->IsConnected(); }, 60000));
        });
        QVERIFY2(gap < 3500, qPrintable(QStringLiteral("longest gap %1 ms").arg(gap)));
        QCOMPARE(debug.linesWith({QStringLiteral("Failed to find header")}).size(), 1);
        QVERIFY(QTest::qWaitFor(
            [&w] { return SetNameEnabled(w) && InfoName(w) == QStringLiteral("Studio A"); }, 60000));
        break;
    }
    case Case::SlowDeviceLosingAnswers:
        // Every round is one exchange: a lost answer leaves a round with none.
        first.addFault({devsim::FaultKind::Delay, "", -1, "", {}, 2 * DeviceRounds::kBudgetMs});
        LoseEveryFifthAnswer(first, 600);
        QVERIFY(QTest::qWaitFor([&w] { return StatusLine(w) == kLosing; }, 60000));
        QVERIFY(Access::engine(w)->IsConnected());
        break;
    case Case::LosingAnswersHolds: {
        LoseEveryFifthAnswer(first, 600);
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
        break;
    }
    }
}

ORV_APP_TEST_MAIN(TestConnection)
#include "tst_connection.moc"

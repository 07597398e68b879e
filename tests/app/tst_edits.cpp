// What the panel's edits show and what a write takes from them, against simulated devices on the
// USB test bed: after a factory reset the edits show the device's settings again, an edit the user
// did not change follows a setting changed elsewhere, a name being typed is never overwritten, a
// write carries nothing old the user did not choose, a write that did not take keeps the user's
// entries, and so does a rescan that connects the same device again.
#include "AppTestSupport.h"

#include "ParamDefaults.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using Access = MainWindowTestAccess;

// A setting the device changes just before the user presses its write, untouched.
enum class ChangedOnDevice
{
    AddressType,
    Speed,
    Name
};
Q_DECLARE_METATYPE(ChangedOnDevice)

// A write that does not take.
enum class FailedWrite
{
    RefusedStaticApply,
    RefusedDhcpApply,
    UnansweredRename
};
Q_DECLARE_METATYPE(FailedWrite)

// What closes the link to the device shown and connects it again.
enum class Rescan
{
    OtherDeviceGoneAndBack,
    ShownPortGoneAndBack,
    // Gone long enough for a scan to list no device at all.
    EveryPortGoneForAScan,
    // Gone long enough for a scan to connect the other device; chosen again when back.
    ShownPortGoneWhileAnotherIsShown
};
Q_DECLARE_METATYPE(Rescan)

namespace {

const QString kConfirmationTitle = QStringLiteral("Network Change Confirmation");

const devsim::ModelInfo* NumberedSingleNetworkModel()
{
    return FindModel([](const devsim::ModelInfo& m) { return m.enetd && m.mediaInterfaces == 0; });
}

// The control tab shows the device's settings and its Apply may be pressed.
bool ControlTabReady(MainWindow& w, const QString& address)
{
    bool ready = false;
    Access::withPanel(w, [&](auto* ui) {
        ready = ui->mNetworkConfigApplyPushButton->isEnabled() && ui->mIpAddressStatus->text() == address &&
                ui->mModeComboBox->currentIndex() == 1;
    });
    return ready;
}

QString NameEditText(MainWindow& w)
{
    QString name;
    Access::withPanel(w, [&name](auto* ui) { name = ui->mInfoNameLineEdit->text(); });
    return name;
}

bool NameSettableAs(MainWindow& w, const QString& name)
{
    return QTest::qWaitFor(
        [&w, &name] {
            bool settable = false;
            Access::withPanel(w, [&](auto* ui) { settable = ui->mInfoSetNamePushButton->isEnabled(); });
            return settable && NameEditText(w) == name;
        },
        60000);
}

// The network tab of the interface is shown, shows the device's settings in the type (0 DHCP,
// 1 Static), and may be applied.
bool TabReady(MainWindow& w, int netIf, int type)
{
    bool ready = false;
    Access::withPanel(w, [&](auto* ui) {
        const auto lan = Access::lanOf(ui, netIf);
        if (!lan.tab) {
            return;
        }
        ui->mGroupBox->setCurrentWidget(lan.tab);
        ready = lan.applyButton->isEnabled() && lan.modeCombo->currentIndex() == type &&
                !lan.ipEdit->text().isEmpty();
    });
    return ready;
}

// Each answer reaches the window in a later poll pass than the one running now: the device's link
// goes down and up, and each is shown and followed by a refresh.
bool TwoPollPassesLater(MainWindow& w, devsim::SimulatedDevice& device)
{
    const devsim::ParamKey link(devsim::ParamDefaults::interfaceParams(0).linkUp);
    for (const bool up : {false, true}) {
        device.setValue(link, up ? 1U : 0U);
        const QString shown = up ? QStringLiteral("Connected") : QStringLiteral("Disconnected");
        if (!QTest::qWaitFor(
                [&] {
                    QString text;
                    Access::withPanel(w, [&text](auto* ui) { text = ui->mImageLanStatusLabel->text(); });
                    return text == shown && !Access::refreshPending(w);
                },
                60000)) {
            return false;
        }
    }
    return true;
}

} // namespace

class TestEdits : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unchangedApplyAfterFactoryReset();
    void unchangedApplyAfterAChangeOnTheDevice_data();
    void unchangedApplyAfterAChangeOnTheDevice();
    void nameTypedWhileThePollFindsChanges();
    void escapeGivesTheEditBack_data();
    void escapeGivesTheEditBack();
    void untouchedWriteCarriesWhatTheDeviceHoldsNow_data();
    void untouchedWriteCarriesWhatTheDeviceHoldsNow();
    void failedWriteKeepsTheUserEntries_data();
    void failedWriteKeepsTheUserEntries();
    void rescanKeepsTheEntriesForTheSameDevice_data();
    void rescanKeepsTheEntriesForTheSameDevice();
    void addressEditsFollowTheDevice_data();
    void addressEditsFollowTheDevice();
};

void TestEdits::init()
{
    SetUpBed();
}

void TestEdits::cleanup()
{
    TearDownBed();
}

// A device configured static is reset to its factory settings: an Apply that nobody filled in
// confirms and writes the settings the device holds after the reset, none it held before.
void TestEdits::unchangedApplyAfterFactoryReset()
{
    const devsim::ModelInfo* model = NumberedSingleNetworkModel();
    QVERIFY(model);
    devsim::SimulatedDevice& device = PlugDevice(OptionsFor(model, "SN-RESET"));
    MakeStatic(device);
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-RESET")));
    DialogAnswerer answerer;
    QVERIFY(QTest::qWaitFor([&w] { return ControlTabReady(w, QStringLiteral("10.20.30.40")); }, 60000));

    const auto resetWritten = [&device] {
        const std::vector<devsim::WriteRecord> writes = device.writes();
        return std::any_of(writes.begin(), writes.end(), [](const devsim::WriteRecord& r) {
            return r.key.isNumber() && r.key.number() == devsim::ids::kFactoryReset;
        });
    };
    answerer.answers[QStringLiteral("Confirm Factory Reset")] = QMessageBox::Reset;
    // A scan that meets the reset refuses it: it is asked again.
    QVERIFY(QTest::qWaitFor(
        [&] {
            Access::revert(w);
            return resetWritten();
        },
        30000));
    const QString resetAddress = QString::fromStdString(devsim::ParamDefaults::defaultAddress(0));
    QVERIFY(QTest::qWaitFor([&] { return ControlTabReady(w, resetAddress); }, 60000));

    const size_t mark = device.writes().size();
    Access::withPanel(w, [](auto* ui) { ui->mNetworkConfigApplyPushButton->click(); });
    const QString confirmation = answerer.textOf(kConfirmationTitle);
    QVERIFY2(confirmation.contains(QStringLiteral("IP Address: ") + resetAddress), qPrintable(confirmation));
    const std::vector<devsim::WriteRecord> writes = WritesSince(device, mark);
    for (const char* before : {"10.20.30.40", "255.0.0.0", "10.0.0.1"}) {
        QVERIFY2(!Wrote(writes, before), before);
        QVERIFY2(!confirmation.contains(QLatin1String(before)), qPrintable(confirmation));
    }
}

void TestEdits::unchangedApplyAfterAChangeOnTheDevice_data()
{
    QTest::addColumn<bool>("gateway"); // else the address
    QTest::addColumn<bool>("inUse");   // the value in use changes too
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("address configured, the one in use kept") << false << false << "10.20.30.40"
                                                             << "10.20.30.99";
    QTest::newRow("gateway configured and in use") << true << true << "10.0.0.1"
                                                   << "10.0.0.254";
}

// A configured setting changes on the device (as by its web page) while the panel is shown: an
// Apply that nobody filled in writes the device's new value, never the old one.
void TestEdits::unchangedApplyAfterAChangeOnTheDevice()
{
    QFETCH(bool, gateway);
    QFETCH(bool, inUse);
    QFETCH(QString, before);
    QFETCH(QString, after);
    const devsim::ModelInfo* model = NumberedSingleNetworkModel();
    QVERIFY(model);
    devsim::SimulatedDevice& device = PlugDevice(OptionsFor(model, "SN-ELSEWHERE"));
    MakeStatic(device);
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-ELSEWHERE")));
    DialogAnswerer answerer;
    QVERIFY(QTest::qWaitFor([&w] { return ControlTabReady(w, QStringLiteral("10.20.30.40")); }, 60000));

    const devsim::InterfaceParams& params = devsim::ParamDefaults::interfaceParams(0);
    device.setValue(devsim::ParamKey(gateway ? params.gateway : params.address), after.toStdString());
    if (inUse) {
        device.setValue(devsim::ParamKey(gateway ? params.gatewayInUse : params.addressInUse),
                        after.toStdString());
        QVERIFY(QTest::qWaitFor(
            [&] {
                QString shown;
                Access::withPanel(w, [&](auto* ui) {
                    shown = (gateway ? ui->mGatewayIpStatus : ui->mIpAddressStatus)->text();
                });
                return shown == after;
            },
            60000));
    }

    const size_t mark = device.writes().size();
    Access::withPanel(w, [](auto* ui) { ui->mNetworkConfigApplyPushButton->click(); });
    const QString confirmation = answerer.textOf(kConfirmationTitle);
    QVERIFY2(confirmation.contains(after), qPrintable(confirmation));
    QVERIFY2(!confirmation.contains(before), qPrintable(confirmation));
    const std::vector<devsim::WriteRecord> writes = WritesSince(device, mark);
    QVERIFY(!Wrote(writes, before.toStdString()));
    QVERIFY(Wrote(writes, after.toStdString()));
}

// The device's link goes down and up while a name is typed, a key after each refresh that found
// the change: the field keeps exactly what was typed, and Set System Name writes exactly that.
void TestEdits::nameTypedWhileThePollFindsChanges()
{
    const devsim::ModelInfo* model = NumberedSingleNetworkModel();
    QVERIFY(model);
    devsim::SimulatedDevice& device = PlugDevice(OptionsFor(model, "SN-TYPING", "OldName"));
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-TYPING")));
    QVERIFY(QTest::qWaitFor(
        [&w] {
            bool settable = false;
            Access::withPanel(w, [&](auto* ui) { settable = ui->mInfoSetNamePushButton->isEnabled(); });
            return settable && NameEditText(w) == QStringLiteral("OldName");
        },
        60000));

    const devsim::ParamKey link(devsim::ParamDefaults::interfaceParams(0).linkUp);
    bool up = true;
    // The link changes on the device; the window has shown it and refreshed its panel.
    const auto flipLink = [&] {
        up = !up;
        device.setValue(link, up ? 1U : 0U);
        const QString shown = up ? QStringLiteral("Connected") : QStringLiteral("Disconnected");
        return QTest::qWaitFor(
            [&] {
                QString text;
                Access::withPanel(w, [&text](auto* ui) { text = ui->mImageLanStatusLabel->text(); });
                return text == shown && !Access::refreshPending(w);
            },
            30000);
    };
    QLineEdit* nameEdit = nullptr;
    Access::withPanel(w, [&nameEdit](auto* ui) { nameEdit = ui->mInfoNameLineEdit; });
    nameEdit->selectAll();
    const QString typed = QStringLiteral("TypedName");
    for (const QChar key : typed) {
        QTest::keyClick(nameEdit, key.toLatin1());
        QVERIFY(flipLink());
    }
    QCOMPARE(nameEdit->text(), typed);

    const size_t mark = device.writes().size();
    Access::withPanel(w, [](auto* ui) { ui->mInfoSetNamePushButton->click(); });
    const std::vector<devsim::WriteRecord> writes = WritesSince(device, mark);
    QVERIFY(!writes.empty());
    QCOMPARE(writes.back().value.toText(), typed.toStdString());
    QVERIFY(writes.back().accepted);
    QCOMPARE(nameEdit->text(), typed);
}

void TestEdits::escapeGivesTheEditBack_data()
{
    QTest::addColumn<bool>("name"); // else the control tab's address
    QTest::addColumn<QString>("deviceValue");
    QTest::newRow("system name") << true << "Studio A";
    QTest::newRow("static address") << false << "10.20.30.40";
}

// Escape in an edit the user changed shows the device's value again, and an Apply that follows
// writes the device's value.
void TestEdits::escapeGivesTheEditBack()
{
    QFETCH(bool, name);
    QFETCH(QString, deviceValue);
    const devsim::ModelInfo* model = NumberedSingleNetworkModel();
    QVERIFY(model);
    devsim::SimulatedDevice& device = PlugDevice(OptionsFor(model, "SN-ESCAPE"));
    MakeStatic(device);
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-ESCAPE")));
    DialogAnswerer answerer;
    QVERIFY(QTest::qWaitFor(
        [&w] { return ControlTabReady(w, QStringLiteral("10.20.30.40")) && NameEditText(w) == "Studio A"; },
        60000));
    QLineEdit* edit = nullptr;
    Access::withPanel(w, [&](auto* ui) { edit = name ? ui->mInfoNameLineEdit : ui->mIpAddressLineEdit; });
    edit->setText(QStringLiteral("11.22.33.44"));
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(edit->text(), deviceValue);
    if (!name) {
        const size_t mark = device.writes().size();
        Access::withPanel(w, [](auto* ui) { ui->mNetworkConfigApplyPushButton->click(); });
        QVERIFY(!Wrote(WritesSince(device, mark), "11.22.33.44"));
    }
}

void TestEdits::untouchedWriteCarriesWhatTheDeviceHoldsNow_data()
{
    QTest::addColumn<ChangedOnDevice>("changed");
    QTest::newRow("address type: static to DHCP") << ChangedOnDevice::AddressType;
    QTest::newRow("speed of media LAN 2: 25G to 10G") << ChangedOnDevice::Speed;
    QTest::newRow("system name") << ChangedOnDevice::Name;
}

// The device changes a setting (as by its web page) and, before the window has polled it, the
// user presses the write whose controls they did not touch: the write carries nothing the window
// read before, and the box says what is written.
void TestEdits::untouchedWriteCarriesWhatTheDeviceHoldsNow()
{
    QFETCH(ChangedOnDevice, changed);
    const bool speed = changed == ChangedOnDevice::Speed;
    const int netIf = speed ? 2 : 0;
    const devsim::ModelInfo* model =
        speed ? devsim::ModelTable::find("0x11033300") : NumberedSingleNetworkModel();
    QVERIFY(model);
    devsim::SimulatedDevice& device = PlugDevice(OptionsFor(model, "SN-UNTOUCHED", "SlowName"));
    MakeStatic(device);
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-UNTOUCHED")));
    DialogAnswerer answerer;
    if (changed == ChangedOnDevice::Name) {
        QVERIFY(NameSettableAs(w, QStringLiteral("SlowName")));
    } else {
        QVERIFY(QTest::qWaitFor([&] { return TabReady(w, netIf, 1); }, 60000));
    }

    // Changed and pressed in one turn of the event loop: the window cannot have polled between.
    const devsim::InterfaceParams& params = devsim::ParamDefaults::interfaceParams(netIf);
    const size_t mark = device.writes().size();
    switch (changed) {
    case ChangedOnDevice::AddressType:
        device.setValue(devsim::ParamKey(params.addressMode), 1U);
        Access::withPanel(w, [](auto* ui) { ui->mNetworkConfigApplyPushButton->click(); });
        break;
    case ChangedOnDevice::Speed:
        device.setValue(devsim::ParamKey(params.speedActual), std::string("10G"));
        device.setValue(devsim::ParamKey(params.speedWrite), std::string("10G"));
        Access::withPanel(w, [netIf](auto* ui) { Access::lanOf(ui, netIf).applyButton->click(); });
        break;
    case ChangedOnDevice::Name:
        device.setValue(devsim::ParamKey(devsim::ids::kName), std::string("WebName"));
        Access::withPanel(w, [](auto* ui) { ui->mInfoSetNamePushButton->click(); });
        break;
    }

    const std::vector<devsim::WriteRecord> writes = WritesSince(device, mark);
    const auto wrote = [&writes](const devsim::ParamKey& key, const auto& value) {
        return std::any_of(writes.begin(), writes.end(),
                           [&](const devsim::WriteRecord& r) { return r.key == key && r.value == value; });
    };
    const QString confirmation = answerer.textOf(kConfirmationTitle);
    switch (changed) {
    case ChangedOnDevice::AddressType:
        QVERIFY2(confirmation.contains(QStringLiteral("Address Type: DHCP")), qPrintable(confirmation));
        QVERIFY(!wrote(devsim::ParamKey(params.addressMode), devsim::ParamValue(2U)));
        QVERIFY(!Wrote(writes, "10.20.30.40"));
        QTRY_VERIFY_WITH_TIMEOUT(!Access::dhcpThread(w)->isRunning(), 60000);
        break;
    case ChangedOnDevice::Speed:
        QVERIFY2(confirmation.endsWith(QStringLiteral("\nSpeed: 10G")), qPrintable(confirmation));
        QVERIFY(!wrote(devsim::ParamKey(params.speedWrite), devsim::ParamValue(std::string("25G"))));
        break;
    case ChangedOnDevice::Name:
        QVERIFY(!answerer.sawTitle(kConfirmationTitle));
        QVERIFY(!wrote(devsim::ParamKey(devsim::ids::kName), devsim::ParamValue(std::string("SlowName"))));
        QTRY_COMPARE(NameEditText(w), QStringLiteral("WebName"));
        break;
    }
}

void TestEdits::failedWriteKeepsTheUserEntries_data()
{
    QTest::addColumn<FailedWrite>("write");
    QTest::addColumn<QString>("said");
    QTest::newRow("static apply, the address refused")
        << FailedWrite::RefusedStaticApply << "Set Network Configuration Failed";
    QTest::newRow("DHCP apply, the address type refused")
        << FailedWrite::RefusedDhcpApply << "Set Network Configuration Failed";
    QTest::newRow("rename, no answer")
        << FailedWrite::UnansweredRename << "Set System Name: the device did not answer.";
}

// A write that the device refuses or does not answer: the status line says so, and what the user
// typed and chose stays in the controls while the poll goes on, ready to be corrected or sent again.
void TestEdits::failedWriteKeepsTheUserEntries()
{
    QFETCH(FailedWrite, write);
    QFETCH(QString, said);
    const devsim::ModelInfo* model = NumberedSingleNetworkModel();
    QVERIFY(model);
    devsim::DeviceOptions options = OptionsFor(model, "SN-FAILED", "Alpha");
    // Each network change is to the other address type.
    options.identity.addressMode = write == FailedWrite::RefusedDhcpApply ? 2 : 1;
    devsim::SimulatedDevice& device = PlugDevice(options);
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-FAILED")));
    DialogAnswerer answerer;
    const devsim::InterfaceParams& params = devsim::ParamDefaults::interfaceParams(0);
    const int type = write == FailedWrite::RefusedDhcpApply ? 0 : 1;
    QLineEdit* edit = nullptr;
    const QString typed =
        write == FailedWrite::UnansweredRename ? QStringLiteral("NewStudioName") : QStringLiteral("10.5.5.5");
    if (write == FailedWrite::UnansweredRename) {
        QVERIFY(NameSettableAs(w, QStringLiteral("Alpha")));
        Access::withPanel(w, [&edit](auto* ui) { edit = ui->mInfoNameLineEdit; });
        edit->setText(typed);
        device.addFault({devsim::FaultKind::Silence, "PSID", -1, "", {}, 0, 0, devsim::ids::kName});
    } else {
        QVERIFY(QTest::qWaitFor([&w, type] { return TabReady(w, 0, 1 - type); }, 60000));
        Access::withPanel(w, [type](auto* ui) {
            ui->mModeComboBox->setCurrentIndex(type);
            emit ui->mModeComboBox->activated(type);
        });
        QVERIFY(QTest::qWaitFor([&w, type] { return TabReady(w, 0, type); }, 60000));
        if (write == FailedWrite::RefusedStaticApply) {
            Access::withPanel(w, [&edit](auto* ui) { edit = ui->mIpAddressLineEdit; });
            edit->setText(typed);
            device.addFault({devsim::FaultKind::Refuse, "PSID", 1, "UNSUPCMD", {}, 0, 0, params.address});
        } else {
            device.addFault(
                {devsim::FaultKind::Refuse, "PSNM", 1, "UNSUPCMD", {}, 0, 0, 0, 0, params.addressMode});
        }
    }
    Access::withPanel(w, [write](auto* ui) {
        (write == FailedWrite::UnansweredRename ? ui->mInfoSetNamePushButton
                                                : ui->mNetworkConfigApplyPushButton)
            ->click();
    });
    QTRY_COMPARE_WITH_TIMEOUT(Access::form(w).mGlobalStatusLabel->text(), said, 30000);
    QTRY_VERIFY(!Access::dhcpThread(w)->isRunning());

    QVERIFY(TwoPollPassesLater(w, device));
    if (edit) {
        QCOMPARE(edit->text(), typed);
    }
    if (write == FailedWrite::UnansweredRename) {
        QCOMPARE(device.value(devsim::ParamKey(devsim::ids::kName))->toText(), std::string("Alpha"));
    } else {
        Access::withPanel(w, [type](auto* ui) { QCOMPARE(ui->mModeComboBox->currentIndex(), type); });
        QCOMPARE(device.value(devsim::ParamKey(params.addressMode))->toInt(), uint32_t(2 - type));
    }
}

void TestEdits::rescanKeepsTheEntriesForTheSameDevice_data()
{
    QTest::addColumn<Rescan>("rescan");
    QTest::newRow("another device unplugged and plugged in again") << Rescan::OtherDeviceGoneAndBack;
    QTest::newRow("the shown device's port gone and back") << Rescan::ShownPortGoneAndBack;
    QTest::newRow("every port gone until a scan lists none") << Rescan::EveryPortGoneForAScan;
    QTest::newRow("the shown device gone while the other is shown")
        << Rescan::ShownPortGoneWhileAnotherIsShown;
}

// Two devices, Beta shown, a name and a gateway typed and not applied. Scans that close the link and
// connect Beta again (another device's arrival and removal, Beta's own port flapping, every port
// gone for as long as a scan takes, or Beta gone while Alpha is shown and then chosen again) leave
// both entries as typed, long after the panel has been filled again, and write nothing.
void TestEdits::rescanKeepsTheEntriesForTheSameDevice()
{
    QFETCH(Rescan, rescan);
    const devsim::ModelInfo* model = NumberedSingleNetworkModel();
    QVERIFY(model);
    devsim::SimulatedDevice& alpha = PlugDevice(OptionsFor(model, "SN-ALPHA", "Alpha"));
    const int alphaPort = mDevices.back().port;
    devsim::SimulatedDevice& beta = PlugDevice(OptionsFor(model, "SN-BETA", "Beta"));
    const int betaPort = mDevices.back().port;
    MakeStatic(beta);
    Preferences()->setValue("mLastConnectedSerialNumber", QStringLiteral("SN-BETA"));
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-BETA")));
    QVERIFY(NameSettableAs(w, QStringLiteral("Beta")));
    QVERIFY(QTest::qWaitFor([&w] { return ControlTabReady(w, QStringLiteral("10.20.30.40")); }, 60000));
    int scans = 0;
    connect(&Access::connection(w), &ConnectionState::PhaseChanged, this,
            [&scans](ConnectionState::Phase, ConnectionState::Phase to) {
                scans += to == ConnectionState::Phase::Scanning ? 1 : 0;
            });

    QLineEdit* nameEdit = nullptr;
    QLineEdit* gatewayEdit = nullptr;
    Access::withPanel(w, [&](auto* ui) {
        nameEdit = ui->mInfoNameLineEdit;
        gatewayEdit = ui->mGatewayIpLineEdit;
    });
    const QString typedName = QStringLiteral("Typed2");
    const QString typedGateway = QStringLiteral("192.0.2.99");
    nameEdit->setText(typedName);
    gatewayEdit->setText(typedGateway);
    const size_t markAlpha = alpha.writes().size();
    const size_t markBeta = beta.writes().size();

    // The removal's scan, and the arrival's two seconds later.
    QElapsedTimer since;
    since.start();
    const auto listed = [&w](int count) {
        return QTest::qWaitFor(
            [&] { return w.ScanSettled() && Access::form(w).mGlobalDeviceComboBox->count() == count; },
            60000);
    };
    switch (rescan) {
    case Rescan::OtherDeviceGoneAndBack:
        mBed->unplug(alphaPort);
        QVERIFY(listed(1));
        QVERIFY(scans >= 1);
        QVERIFY(mBed->replug(alphaPort));
        break;
    case Rescan::ShownPortGoneAndBack:
        mBed->unplug(betaPort);
        QVERIFY(mBed->replug(betaPort));
        break;
    case Rescan::EveryPortGoneForAScan:
        mBed->unplug(alphaPort);
        mBed->unplug(betaPort);
        QVERIFY(listed(0));
        QVERIFY(mBed->replug(alphaPort));
        QVERIFY(mBed->replug(betaPort));
        break;
    case Rescan::ShownPortGoneWhileAnotherIsShown:
        mBed->unplug(betaPort);
        QVERIFY(WaitConnected(w, QStringLiteral("SN-ALPHA")));
        // Beta's entries are not Alpha's.
        QVERIFY(NameSettableAs(w, QStringLiteral("Alpha")));
        QVERIFY(gatewayEdit->text() != typedGateway);
        QVERIFY(mBed->replug(betaPort));
        QVERIFY(listed(2));
        // The last device connected stays shown; the user goes back to Beta.
        Choose(w, WaitChoosable(w, "SN-BETA"));
        break;
    }
    QVERIFY(QTest::qWaitFor([&] { return scans >= 2; }, 60000));
    QVERIFY(listed(2));
    QVERIFY(WaitConnected(w, QStringLiteral("SN-BETA")));

    // The panel is filled again from Beta around the entries, and stays so.
    const auto refilled = [&] {
        bool filled = false;
        Access::withPanel(w, [&filled](auto* ui) {
            filled = ui->mInfoSetNamePushButton->isEnabled() &&
                     ui->mNetworkConfigApplyPushButton->isEnabled() &&
                     ui->mIpAddressLineEdit->text() == QStringLiteral("10.20.30.40") &&
                     ui->mSubnetMaskLineEdit->text() == QStringLiteral("255.0.0.0");
        });
        return filled;
    };
    QVERIFY(QTest::qWaitFor(refilled, 60000));
    constexpr qint64 kWatchedMs = 25000;
    do {
        QCOMPARE(nameEdit->text(), typedName);
        QCOMPARE(gatewayEdit->text(), typedGateway);
        QVERIFY(TwoPollPassesLater(w, beta));
    } while (since.elapsed() < kWatchedMs);
    QCOMPARE(nameEdit->text(), typedName);
    QCOMPARE(gatewayEdit->text(), typedGateway);
    QVERIFY(WritesSince(alpha, markAlpha).empty());
    QVERIFY(WritesSince(beta, markBeta).empty());
}

void TestEdits::addressEditsFollowTheDevice_data()
{
    QTest::addColumn<bool>("deviceStatic"); // else DHCP, with Static chosen in the tab
    QTest::addColumn<bool>("addressTyped");
    QTest::newRow("static device, untouched edits") << true << false;
    QTest::newRow("static device, address typed") << true << true;
    QTest::newRow("DHCP device, Static chosen") << false << false;
}

// The device's configured address and mask change on the device (as by its web page) while the
// tab shows its configured values: within about two poll passes the edits the user did not type
// into show the new values, and an address the user typed stays as typed.
void TestEdits::addressEditsFollowTheDevice()
{
    QFETCH(bool, deviceStatic);
    QFETCH(bool, addressTyped);
    const devsim::ModelInfo* model = NumberedSingleNetworkModel();
    QVERIFY(model);
    devsim::SimulatedDevice& device = PlugDevice(OptionsFor(model, "SN-FOLLOW"));
    MakeStatic(device);
    const devsim::InterfaceParams& params = devsim::ParamDefaults::interfaceParams(0);
    if (!deviceStatic) {
        device.setValue(devsim::ParamKey(params.addressMode), 1U);
    }
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-FOLLOW")));
    if (!deviceStatic) {
        QVERIFY(QTest::qWaitFor([&w] { return TabReady(w, 0, 0); }, 60000));
        Access::withPanel(w, [](auto* ui) {
            ui->mModeComboBox->setCurrentIndex(1);
            emit ui->mModeComboBox->activated(1);
        });
    }
    QVERIFY(QTest::qWaitFor(
        [&w] {
            bool shown = false;
            Access::withPanel(w, [&shown](auto* ui) {
                shown = ui->mNetworkConfigApplyPushButton->isEnabled() &&
                        ui->mModeComboBox->currentIndex() == 1 &&
                        ui->mIpAddressLineEdit->text() == QStringLiteral("10.20.30.40");
            });
            return shown;
        },
        60000));
    QLineEdit* ipEdit = nullptr;
    QLineEdit* maskEdit = nullptr;
    Access::withPanel(w, [&](auto* ui) {
        ipEdit = ui->mIpAddressLineEdit;
        maskEdit = ui->mSubnetMaskLineEdit;
    });
    const QString typed = QStringLiteral("10.9.9.9");
    if (addressTyped) {
        ipEdit->setText(typed);
    }

    for (const uint32_t key : {params.address, params.addressInUse}) {
        device.setValue(devsim::ParamKey(key), std::string("10.8.8.8"));
    }
    device.setValue(devsim::ParamKey(params.mask), std::string("255.255.0.0"));
    QVERIFY(TwoPollPassesLater(w, device));
    QCOMPARE(ipEdit->text(), addressTyped ? typed : QStringLiteral("10.8.8.8"));
    QCOMPARE(maskEdit->text(), QStringLiteral("255.255.0.0"));
    QVERIFY(TwoPollPassesLater(w, device));
    QCOMPARE(ipEdit->text(), addressTyped ? typed : QStringLiteral("10.8.8.8"));
}

ORV_APP_TEST_MAIN(TestEdits)
#include "tst_edits.moc"

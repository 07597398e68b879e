// Network tabs against simulated devices on the USB test bed: a static change in each parameter
// style and on the speed-row media tab, the validation warnings, the DHCP wait with its outcomes,
// the device's web page, disabling web-access authentication, writes that a confirmation box
// guards going only to the device confirmed, and only with what the device still holds.
#include "AppTestSupport.h"
#include "NoBrowser.h"

#include "ParamDefaults.h"
#include "RunMode.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QtTest>

using Access = MainWindowTestAccess;

namespace {

// Reads the window's global status label. Several tests compare it word for word, so any change to
// a status message in the window must be matched here.
QString StatusLine(MainWindow& w)
{
    return Access::form(w).mGlobalStatusLabel->text();
}

// What the user confirms in a box.
enum class Confirmed
{
    // Each value picks one branch of the switch in confirmedWritesReachOnlyTheConfirmedDevice,
    // which drives the window to that action's confirmation box.
    DhcpApply,
    DisableAuthentication,
    StaticChange,
    FactoryReset
};

} // namespace

// Each slot runs on a fresh bed, since init sets it up and cleanup tears it down. A slot with a
// _data partner is run once for each row that partner adds.
class TestNetwork : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void statusPollingFollowsTheDevice();
    void staticChangeInEachStyle_data();
    void staticChangeInEachStyle();
    void speedRowMediaTab_data();
    void speedRowMediaTab();
    void unchangedApplyKeepsLinkSpeed_data();
    void unchangedApplyKeepsLinkSpeed();
    void dhcpApplyListsOnlyWhatItWrites_data();
    void dhcpApplyListsOnlyWhatItWrites();
    void validationWarnings_data();
    void validationWarnings();
    void dhcpWait_data();
    void dhcpWait();
    void openWebPage_data();
    void openWebPage();
    void webPageNotOpenedIsSaid();
    void disableAuthentication_data();
    void disableAuthentication();
    void confirmedWritesReachOnlyTheConfirmedDevice_data();
    void confirmedWritesReachOnlyTheConfirmedDevice();
    void staticApplyOnADeviceLosingAnswers_data();
    void staticApplyOnADeviceLosingAnswers();
    void changeOnTheDeviceWhileTheBoxIsOpenIsNotWrittenOver_data();
    void changeOnTheDeviceWhileTheBoxIsOpenIsNotWrittenOver();
};

// Qt Test calls this before every test function run, so each row starts with its own simulated
// devices and no state left from the row before.
void TestNetwork::init()
{
    SetUpBed();
}

void TestNetwork::cleanup()
{
    TearDownBed();
}

// Needs a model with the enetd flag and exactly one media interface. First the polled status must
// show the simulator's start-up values. Then values changed straight on the device, not through
// the window, must reach the panel with no user action, which only the status polling can do.
void TestNetwork::statusPollingFollowsTheDevice()
{
    const devsim::ModelInfo* model =
        FindModel([](const devsim::ModelInfo& m) { return m.enetd && m.mediaInterfaces == 1; });
    QVERIFY(model);
    MainWindow& w = Connected(OptionsFor(model, "SN-POLL"));
    // The address the simulator gives interface 1 at start, which the status field must show once
    // the first poll has come back.
    const std::string address = devsim::ParamDefaults::defaultAddress(1);
    Access::withPanel(w, [&address](auto* ui) {
        // withPanel hands over whichever panel type the model uses. The requires test compiles
        // these checks only for panels that have the media status field, and any other panel fails
        // the row.
        if constexpr (requires { ui->mMediaIpAddressStatus; }) {
            QTRY_COMPARE(ui->mMediaIpAddressStatus->text(), QString::fromStdString(address));
            QCOMPARE(ui->mMediaModeStatus->text(), QStringLiteral("Static"));
            QVERIFY(!ui->mMediaMacAddressLineEdit->text().isEmpty());
        } else {
            QFAIL("not a two-network panel");
        }
    });
    // Set on the simulator directly, so the window learns of the new address and authentication
    // value only through polling.
    Device().setValue(devsim::ParamDefaults::interfaceParams(1).addressInUse, std::string("172.16.9.9"));
    Device().setValue("eParamID_Authentication", 1U);
    Access::withPanel(w, [](auto* ui) {
        if constexpr (requires { ui->mMediaIpAddressStatus; }) {
            QTRY_COMPARE(ui->mMediaIpAddressStatus->text(), QStringLiteral("172.16.9.9"));
        }
        // An authentication value of 1 on the device must read as Enabled and make the disable
        // button usable.
        QTRY_COMPARE(ui->mInfoAuthenticationLineEdit->text(), QStringLiteral("Enabled"));
        QVERIFY(ui->mInfoDisableAuthenticationPushButton->isEnabled());
    });
    // The window's own device record must hold the polled address too, at index 1 of netIfs, the
    // same interface number as the parameter set above.
    QCOMPARE(Access::device(w)->netIfs[1].ipAddress, QStringLiteral("172.16.9.9"));
    // Polling must still be running after the changes, not stopped by them.
    QVERIFY(Access::statusTimer(w)->isActive());
}

void TestNetwork::staticChangeInEachStyle_data()
{
    // true picks a model with the enetd flag, whose writes are checked to use numeric keys; false
    // picks one without it, whose keys must not be numbers.
    QTest::addColumn<bool>("numbered");
    QTest::newRow("per-interface numbers") << true;
    QTest::newRow("device-wide names") << false;
}

void TestNetwork::staticChangeInEachStyle()
{
    QFETCH(bool, numbered);
    const devsim::ModelInfo* model =
        FindModel([numbered](const devsim::ModelInfo& m) { return m.enetd == numbered; });
    QVERIFY(model);
    MainWindow& w = Connected(OptionsFor(model, "SN-NET"));
    DialogAnswerer answerer;
    Access::withPanel(w, [](auto* ui) {
        // Index 1 is the static mode, the one that makes the box list Address Type: Static.
        // Waiting for it, and for the input mask, shows the panel has been filled from the device.
        QTRY_COMPARE(ui->mModeComboBox->currentIndex(), 1);
        QTRY_COMPARE(ui->mIpAddressLineEdit->inputMask(), MainWindow::sIpInputMask);
        // Apply turns on only once the panel has finished loading, which may take up to 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(ui->mNetworkConfigApplyPushButton->isEnabled(), 30000);
    });
    // Writes up to this index came from connecting. WritesSince reads only those made from here
    // on, which belong to the Apply.
    const size_t mark = Device().writes().size();
    Access::withPanel(w, [](auto* ui) {
        ui->mIpAddressLineEdit->setText(QStringLiteral("192.168.001.010"));
        ui->mSubnetMaskLineEdit->setText(QStringLiteral("255.255.255.000"));
        ui->mGatewayIpLineEdit->setText(QStringLiteral("192.168.1.1"));
        ui->mNetworkConfigApplyPushButton->click();
    });
    // The text of the confirmation box the answerer recorded. It must name the change and then
    // list the type, the address, the netmask and the gateway in that order.
    const QString confirmation = answerer.textOf(QStringLiteral("Network Change Confirmation"));
    QVERIFY(confirmation.startsWith(QStringLiteral("Change the ")));
    QVERIFY(
        confirmation.contains(QStringLiteral(" to the following:\n\nAddress Type: Static\nIP Address: "
                                             "192.168.1.10\nNetmask: 255.255.255.0\nGateway: 192.168.1.1")));
    // This panel writes no link speed, so the box must have no Speed line.
    QVERIFY(!confirmation.contains(QStringLiteral("Speed")));
    const std::vector<devsim::WriteRecord> writes = WritesSince(Device(), mark);
    QVERIFY(Wrote(writes, "192.168.1.10"));
    QVERIFY(Wrote(writes, "255.255.255.0"));
    QVERIFY(Wrote(writes, "192.168.1.1"));
    // Each write that carries the new address must use a numeric key exactly when the row is the
    // numbered style.
    for (const devsim::WriteRecord& record : writes) {
        if (Carries(record, "192.168.1.10")) {
            QCOMPARE(record.key.isNumber(), numbered);
        }
    }
    // After the Apply the status line returns to the plain connected message.
    QCOMPARE(StatusLine(w), QStringLiteral("Connected to module"));
}

void TestNetwork::speedRowMediaTab_data()
{
    // Two rows, one per media interface. The suffix is the interface's name as the confirmation
    // box writes it before " to the following:".
    QTest::addColumn<int>("netIf");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("media LAN 1") << 1 << " Media LAN";
    QTest::newRow("media LAN 2") << 2 << " Media 2 LAN";
}

// A speed chosen on either media tab counts as an edit, outlives the refreshes that follow a change
// on the device, and is the speed applied.
void TestNetwork::speedRowMediaTab()
{
    QFETCH(int, netIf);
    QFETCH(QString, suffix);
    MainWindow& w = Connected(OptionsFor(devsim::ModelTable::find("0x11033300"), "SN-25G"));
    DialogAnswerer answerer;
    Access::withPanel(w, [netIf](auto* ui) {
        if constexpr (requires { ui->mMedia2SpeedComboBox; }) {
            const auto lan = Access::lanOf(ui, netIf);
            // The tab is made current first, so the controls used below are the ones shown.
            ui->mGroupBox->setCurrentWidget(lan.tab);
            QTRY_COMPARE(lan.modeCombo->currentIndex(), 1);
            QTRY_VERIFY(!lan.ipEdit->text().isEmpty());
            QTRY_COMPARE(lan.speedCombo->currentText(), QStringLiteral("25G"));
            // setCurrentIndex alone does not emit activated, which QComboBox emits only for a
            // user's choice. The test emits it by hand so the window takes the change as an edit.
            lan.speedCombo->setCurrentIndex(3);
            emit lan.speedCombo->activated(3);
            // Right after the edit Apply is off, and it must come back on within 30 s.
            QVERIFY(!lan.applyButton->isEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(lan.applyButton->isEnabled(), 30000);
        } else {
            QFAIL("not the speed-row panel");
        }
    });
    // Changing the address in use on the device makes the panel refresh. The checks below require
    // the speed chosen, index 3, to outlast that refresh.
    Device().setValue(devsim::ParamDefaults::interfaceParams(netIf).addressInUse, std::string("172.16.9.9"));
    const size_t mark = Device().writes().size();
    Access::withPanel(w, [netIf](auto* ui) {
        const auto lan = Access::lanOf(ui, netIf);
        QTRY_COMPARE(lan.ipStatus->text(), QStringLiteral("172.16.9.9"));
        QCOMPARE(lan.speedCombo->currentIndex(), 3);
        lan.ipEdit->setText(QStringLiteral("10.20.30.40"));
        lan.maskEdit->setText(QStringLiteral("255.255.0.0"));
        // An empty gateway is let through on a media tab, whereas the same gap on the control
        // interface gets a warning box in validationWarnings.
        lan.gatewayEdit->clear();
        lan.applyButton->click();
    });
    const QString confirmation = answerer.textOf(QStringLiteral("Network Change Confirmation"));
    QVERIFY(confirmation.contains(suffix + QStringLiteral(" to the following:")));
    // Index 3 of the speed combo is the value 25G FEC74, which the box lists last and which must
    // also be written.
    QVERIFY(confirmation.endsWith(QStringLiteral("\nSpeed: 25G FEC74")));
    const std::vector<devsim::WriteRecord> writes = WritesSince(Device(), mark);
    QVERIFY(Wrote(writes, "10.20.30.40"));
    QVERIFY(std::any_of(writes.begin(), writes.end(),
                        [](const devsim::WriteRecord& r) { return r.value.toText() == "25G FEC74"; }));
}

void TestNetwork::unchangedApplyKeepsLinkSpeed_data()
{
    QTest::addColumn<int>("netIf");
    QTest::addColumn<QString>("deviceSpeed");
    // For example, the device reporting 100G, a speed its combo lacks, leads to an Apply that
    // writes no speed and lists none.
    QTest::addColumn<QString>("written"); // empty: no speed is written
    QTest::newRow("media LAN 1, 25G") << 1 << "25G"
                                      << "25G";
    QTest::newRow("media LAN 2, 25G") << 2 << "25G"
                                      << "25G";
    QTest::newRow("media LAN 1, 25G FEC108") << 1 << "25G FEC108"
                                             << "25G FEC108";
    QTest::newRow("media LAN 1, a speed the combo lacks") << 1 << "100G" << QString();
    QTest::newRow("media LAN 2, a speed the combo lacks") << 2 << "100G" << QString();
}

// A 25G device: Apply on a media tab whose speed nobody touched keeps the device's link speed.
void TestNetwork::unchangedApplyKeepsLinkSpeed()
{
    QFETCH(int, netIf);
    QFETCH(QString, deviceSpeed);
    QFETCH(QString, written);
    devsim::DeviceOptions options = OptionsFor(devsim::ModelTable::find("0x11033300"), "SN-25G");
    // The device is plugged in before the window opens, so the speed set below is already there at
    // the first read.
    PlugDevice(options);
    const devsim::InterfaceParams& params = devsim::ParamDefaults::interfaceParams(netIf);
    // Both the actual speed and the written speed are set, so the device reports one speed
    // throughout.
    Device().setValue(params.speedActual, deviceSpeed.toStdString());
    Device().setValue(params.speedWrite, deviceSpeed.toStdString());
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-25G")));
    DialogAnswerer answerer;
    Access::withPanel(w, [netIf, &deviceSpeed](auto* ui) {
        if constexpr (requires { ui->mMedia2SpeedComboBox; }) {
            const auto lan = Access::lanOf(ui, netIf);
            // Waits until the status row shows the device's speed before the tab is used, so Apply
            // starts from the values the device holds.
            QTRY_COMPARE(lan.speedStatus->text(), deviceSpeed);
            ui->mGroupBox->setCurrentWidget(lan.tab);
            QTRY_COMPARE(lan.modeCombo->currentIndex(), 1);
            QTRY_VERIFY(!lan.ipEdit->text().isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(lan.applyButton->isEnabled(), 30000);
        } else {
            QFAIL("not the speed-row panel");
        }
    });
    const size_t mark = Device().writes().size();
    // Apply with no field or speed touched.
    Access::withPanel(w, [netIf](auto* ui) { Access::lanOf(ui, netIf).applyButton->click(); });
    QVERIFY(answerer.sawTitle(QStringLiteral("Network Change Confirmation")));
    const QString confirmation = answerer.textOf(QStringLiteral("Network Change Confirmation"));
    // The box lists a speed only when one is written.
    QVERIFY2(written.isEmpty() ? !confirmation.contains(QStringLiteral("Speed"))
                               : confirmation.endsWith(QStringLiteral("\nSpeed: ") + written),
             qPrintable(confirmation));
    // The address was written and committed; the speed only when there is one to keep.
    const std::vector<devsim::WriteRecord> writes = WritesSince(Device(), mark);
    QVERIFY(Wrote(writes, devsim::ParamDefaults::defaultAddress(netIf)));
    QStringList speedsWritten;
    // Only writes with a numeric key equal to the interface's speed-write parameter count. For
    // example, the row 25G FEC108 must give exactly {"25G FEC108"}, and a 100G row must give none.
    for (const devsim::WriteRecord& r : writes) {
        if (r.key.isNumber() && r.key.number() == params.speedWrite) {
            speedsWritten << QString::fromStdString(r.value.toText());
        }
    }
    QCOMPARE(speedsWritten, written.isEmpty() ? QStringList() : QStringList{written});
}

void TestNetwork::dhcpApplyListsOnlyWhatItWrites_data()
{
    QTest::addColumn<int>("netIf");
    QTest::newRow("media LAN 1") << 1;
    QTest::newRow("media LAN 2") << 2;
}

// A 25G device: DHCP chosen on a media tab with a speed chosen too. A DHCP change writes the
// address type alone: its box lists no speed, no speed is written, and the speed chosen stays in
// its combo, the user's to apply with a static configuration.
void TestNetwork::dhcpApplyListsOnlyWhatItWrites()
{
    QFETCH(int, netIf);
    MainWindow& w = Connected(OptionsFor(devsim::ModelTable::find("0x11033300"), "SN-25G"));
    DialogAnswerer answerer;
    Access::withPanel(w, [netIf](auto* ui) {
        if constexpr (requires { ui->mMedia2SpeedComboBox; }) {
            const auto lan = Access::lanOf(ui, netIf);
            ui->mGroupBox->setCurrentWidget(lan.tab);
            QTRY_COMPARE(lan.speedCombo->currentText(), QStringLiteral("25G"));
            QTRY_VERIFY_WITH_TIMEOUT(lan.applyButton->isEnabled(), 30000);
            // Index 1 of the speed combo is the value checked at the end, 10G FEC74.
            lan.speedCombo->setCurrentIndex(1);
            emit lan.speedCombo->activated(1);
            // Index 0 is DHCP, the type the box must list.
            lan.modeCombo->setCurrentIndex(0);
            emit lan.modeCombo->activated(0);
            QTRY_VERIFY_WITH_TIMEOUT(lan.applyButton->isEnabled(), 30000);
        } else {
            QFAIL("not the speed-row panel");
        }
    });
    const size_t mark = Device().writes().size();
    Access::withPanel(w, [netIf](auto* ui) { Access::lanOf(ui, netIf).applyButton->click(); });
    const QString confirmation = answerer.textOf(QStringLiteral("Network Change Confirmation"));
    QVERIFY2(confirmation.contains(QStringLiteral("Address Type: DHCP")), qPrintable(confirmation));
    QVERIFY2(!confirmation.contains(QStringLiteral("Speed")), qPrintable(confirmation));
    // Writes are checked only once the DHCP thread has ended, up to 40 s, so that any write made
    // in that time is counted.
    QTRY_VERIFY_WITH_TIMEOUT(!Access::dhcpThread(w)->isRunning(), 40000);
    const devsim::ParamKey speedWrite(devsim::ParamDefaults::interfaceParams(netIf).speedWrite);
    for (const devsim::WriteRecord& r : WritesSince(Device(), mark)) {
        // No write may use the speed-write key. A failure prints the value that was written.
        QVERIFY2(!(r.key == speedWrite), r.value.toText().c_str());
    }
    Access::withPanel(w, [netIf](auto* ui) {
        const auto lan = Access::lanOf(ui, netIf);
        // The tab shows the device's settings after the change, the speed chosen beside them.
        QTRY_VERIFY_WITH_TIMEOUT(lan.applyButton->isEnabled(), 30000);
        // The tab stays on DHCP after the refresh, and the speed chosen earlier is still in the
        // combo.
        QCOMPARE(lan.modeCombo->currentIndex(), 0);
        QCOMPARE(lan.speedCombo->currentText(), QStringLiteral("10G FEC74"));
    });
}

void TestNetwork::validationWarnings_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("address 0.0.0.0") << "0.0.0.0"
                                     << "255.255.255.255"
                                     << "10.0.0.1"
                                     << "Bogus IP Address"
                                     << "Invalid IP Address:";
    QTest::newRow("address 255.255.255.255") << "255.255.255.255"
                                             << "255.0.0.0"
                                             << "10.0.0.1"
                                             << "Bogus IP Address"
                                             << "Invalid IP Address:";
    QTest::newRow("mask 255.255.255.255") << "10.0.0.5"
                                          << "255.255.255.255"
                                          << "10.0.0.1"
                                          << "Bogus Subnet Mask"
                                          << "Invalid subnet mask:";
    QTest::newRow("mask 0.0.0.0") << "10.0.0.5"
                                  << "0.0.0.0"
                                  << "10.0.0.1"
                                  << "Bogus Subnet Mask"
                                  << "Invalid subnet mask:";
    // The last octet 25 is not a valid mask octet, so this row expects the incomplete-mask message
    // and not the invalid one.
    QTest::newRow("mask 255.255.255.25") << "10.0.0.5"
                                         << "255.255.255.25"
                                         << "10.0.0.1"
                                         << "Bogus Subnet Mask"
                                         << "Incomplete subnet mask:";
    // An empty gateway is refused on the control interface, unlike on the media tabs.
    QTest::newRow("no gateway on the control interface") << "10.0.0.5"
                                                         << "255.0.0.0"
                                                         << ""
                                                         << "Bogus Gateway Address"
                                                         << "Invalid gateway address:";
}

void TestNetwork::validationWarnings()
{
    QFETCH(QString, address);
    QFETCH(QString, mask);
    QFETCH(QString, gateway);
    QFETCH(QString, title);
    QFETCH(QString, text);
    MainWindow& w = Connected(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-VALID"));
    DialogAnswerer answerer;
    Access::withPanel(
        w, [](auto* ui) { QTRY_VERIFY_WITH_TIMEOUT(ui->mNetworkConfigApplyPushButton->isEnabled(), 30000); });
    const size_t mark = Device().writes().size();
    Access::withPanel(w, [&](auto* ui) {
        ui->mIpAddressLineEdit->setText(address);
        ui->mSubnetMaskLineEdit->setText(mask);
        ui->mGatewayIpLineEdit->setText(gateway);
        ui->mNetworkConfigApplyPushButton->click();
    });
    QTRY_VERIFY(answerer.sawTitle(title));
    // The text must begin with the expected line followed by a blank line.
    QVERIFY(answerer.textOf(title).startsWith(text + QStringLiteral("\n\n")));
    // A warning stops the Apply before the confirmation box, so nothing is written.
    QVERIFY(!answerer.sawTitle(QStringLiteral("Network Change Confirmation")));
    QVERIFY(WritesSince(Device(), mark).empty());
}

void TestNetwork::dhcpWait_data()
{
    QTest::addColumn<bool>("leased");
    QTest::addColumn<QString>("status");
    QTest::newRow("lease") << true << "Connected to module";
    QTest::newRow("no lease") << false << "Could not obtain lease from a DHCP server";
}

void TestNetwork::dhcpWait()
{
    QFETCH(bool, leased);
    QFETCH(QString, status);
    devsim::DeviceOptions options = OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-LEASE");
    // The simulator decides whether a lease comes. The two-second delay keeps the wait going long
    // enough for the window's waiting state to be seen.
    options.dhcp.succeeds = leased;
    options.dhcp.delayMs = 2000;
    MainWindow& w = Connected(options);
    DialogAnswerer answerer;
    Access::withPanel(w, [](auto* ui) {
        QTRY_VERIFY_WITH_TIMEOUT(ui->mNetworkConfigApplyPushButton->isEnabled(), 30000);
        ui->mModeComboBox->setCurrentIndex(0);
        emit ui->mModeComboBox->activated(0);
        QTRY_VERIFY_WITH_TIMEOUT(ui->mNetworkConfigApplyPushButton->isEnabled(), 30000);
        // In DHCP mode the address field is read-only.
        QVERIFY(ui->mIpAddressLineEdit->isReadOnly());
        ui->mNetworkConfigApplyPushButton->click();
    });
    const QString confirmation = answerer.textOf(QStringLiteral("Network Change Confirmation"));
    // The address, the netmask and the gateway are each listed as left to DHCP, so the phrase
    // appears 3 times.
    QCOMPARE(confirmation.count(QStringLiteral("To be determined by DHCP")), 3);
    QVERIFY(confirmation.contains(QStringLiteral("Address Type: DHCP")));
    // The thread may already have finished by the time this runs, so either the thread is running
    // or the final status has already been set.
    QTRY_VERIFY(Access::dhcpThread(w)->isRunning() || StatusLine(w) == status);
    if (Access::dhcpThread(w)->isRunning()) {
        // While the thread runs, the device combo is off so the user cannot switch devices in the
        // middle of the wait.
        QVERIFY(!Access::form(w).mGlobalDeviceComboBox->isEnabled());
        QTRY_VERIFY(
            StatusLine(w).startsWith(QStringLiteral("Obtaining IP Address from DHCP for Control LAN...")) ||
            StatusLine(w) == status);
    }
    // Waits up to 40 s for the outcome's status line. Then the thread must have stopped, polling
    // must be running again and the device combo must be back on.
    QTRY_COMPARE_WITH_TIMEOUT(StatusLine(w), status, 40000);
    QTRY_VERIFY(!Access::dhcpThread(w)->isRunning());
    QTRY_VERIFY(Access::statusTimer(w)->isActive());
    QTRY_VERIFY(Access::form(w).mGlobalDeviceComboBox->isEnabled());
}

void TestNetwork::openWebPage_data()
{
    QTest::addColumn<QString>("inUse");
    QTest::addColumn<QString>("url");
    QTest::newRow("address") << "10.0.0.5"
                             << "http://10.0.0.5";
    QTest::newRow("no address") << "0.0.0.0"
                                << "";
    // A value that is not an address is never made into a URL.
    QTest::newRow("not an address") << "evil.example/x"
                                    << "";
}

void TestNetwork::openWebPage()
{
    QFETCH(QString, inUse);
    QFETCH(QString, url);
    const devsim::ModelInfo* model = FindModel([](const devsim::ModelInfo& m) { return m.enetd; });
    MainWindow& w = Connected(OptionsFor(model, "SN-WEB"));
    Device().setValue(devsim::ParamDefaults::interfaceParams(0).addressInUse, inUse.toStdString());
    UrlCatcher catcher;
    // http URLs go to the catcher's open slot instead of a browser. The handler is removed right
    // after the click so later tests are not affected.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    DialogAnswerer answerer;
    Access::withPanel(w, [](auto* ui) { ui->mOpenWebPagePushButton->click(); });
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    // With no usable address nothing reaches the catcher, and the user gets the
    // incomplete-configuration box.
    if (url.isEmpty()) {
        QVERIFY(catcher.urls.isEmpty());
        QTRY_VERIFY(answerer.sawTitle(QStringLiteral("Incomplete LAN Configuration")));
    } else {
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl(url)});
    }
}

// With noBrowser in scope the page cannot be opened, and the status line must then name the URL
// that was not opened.
void TestNetwork::webPageNotOpenedIsSaid()
{
    const devsim::ModelInfo* model = FindModel([](const devsim::ModelInfo& m) { return m.enetd; });
    MainWindow& w = Connected(OptionsFor(model, "SN-WEB"));
    Device().setValue(devsim::ParamDefaults::interfaceParams(0).addressInUse, "10.0.0.5");
    {
        // noBrowser lives only inside this block, so the click is the only call it covers.
        NoBrowser noBrowser;
        Access::withPanel(w, [](auto* ui) { ui->mOpenWebPagePushButton->click(); });
    }
    QCOMPARE(StatusLine(w), QStringLiteral("No web browser opened http://10.0.0.5."));
}

void TestNetwork::disableAuthentication_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("passwordReset");
    // 0 none, 1 the authentication write, 2 the password write.
    QTest::addColumn<int>("refusedWrite");
    QTest::addColumn<QString>("result");
    QTest::newRow("converter") << "0x10662000" << true << 0
                               << "Authentication disabled and password reset to factory default.";
    // This model's box does not mention the password and no reset happens, so only the
    // authentication write is made.
    QTest::newRow("colour processor") << "0x10922400" << false << 0 << "Authentication disabled.";
    QTest::newRow("authentication write refused")
        << "0x10662000" << true << 1 << "Could not disable authentication.";
    QTest::newRow("password write refused")
        << "0x10662000" << true << 2
        << "Authentication disabled, but the password could not be reset to the factory default.";
}

void TestNetwork::disableAuthentication()
{
    QFETCH(QString, model);
    QFETCH(bool, passwordReset);
    QFETCH(int, refusedWrite);
    QFETCH(QString, result);
    devsim::DeviceOptions options = OptionsFor(devsim::ModelTable::find(model.toStdString()), "SN-AUTH");
    // The device starts with authentication on and a known password, so whether the password was
    // reset can be checked.
    options.identity.authentication = 1;
    options.identity.password = "secret";
    MainWindow& w = Connected(options);
    // Only rows that refuse a write add a fault. Row value 0 leaves every write accepted.
    if (refusedWrite > 0) {
        Device().addFault({devsim::FaultKind::Refuse, "PSNM", 1, "UNSUPCMD", {}, 0, 0, 0, refusedWrite - 1});
    }
    DialogAnswerer answerer;
    Access::withPanel(w, [](auto* ui) {
        QTRY_COMPARE(ui->mInfoAuthenticationLineEdit->text(), QStringLiteral("Enabled"));
        QTRY_VERIFY_WITH_TIMEOUT(ui->mInfoDisableAuthenticationPushButton->isEnabled(), 30000);
        ui->mInfoDisableAuthenticationPushButton->click();
    });
    // The box that asks first mentions the password exactly when the model resets it.
    QVERIFY(answerer.textOf(QStringLiteral("Authentication Settings")).contains(QStringLiteral("password")) ==
            passwordReset);
    QCOMPARE(answerer.textOf(QStringLiteral("Web Access Authentication")), result);
    // Only a refused authentication write leaves authentication on. A refused password write still
    // disables it.
    const bool disabled = refusedWrite != 1;
    QCOMPARE(Device().value("eParamID_Authentication")->toInt(), disabled ? 0U : 1U);
    // The password differs from "secret" only when the model resets it and no write was refused.
    QCOMPARE(Device().value("eParamID_SystemPassword")->toText() != "secret",
             passwordReset && refusedWrite == 0);
    // The panel must follow the device, showing Disabled with the button off, or Enabled with the
    // button still on.
    Access::withPanel(w, [disabled](auto* ui) {
        QTRY_COMPARE(ui->mInfoAuthenticationLineEdit->text(),
                     disabled ? QStringLiteral("Disabled") : QStringLiteral("Enabled"));
        QTRY_COMPARE(ui->mInfoDisableAuthenticationPushButton->isEnabled(), !disabled);
    });
}

void TestNetwork::confirmedWritesReachOnlyTheConfirmedDevice_data()
{
    // Each row names the action, the title of its confirmation box, whether device B is replaced
    // behind the box, and the status line expected afterwards.
    QTest::addColumn<Confirmed>("action");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QString>("status");
    // The status for a box confirmed while a scan runs.
    const QString scanning = QStringLiteral("Changing Module data disabled while looking for devices.");
    // The status for a box confirmed after SN-B, the device the box was for, has gone.
    const QString gone = QStringLiteral("Nothing was written: SN-B is no longer the connected device.");
    QTest::newRow("DHCP apply while a scan runs")
        << Confirmed::DhcpApply << "Network Change Confirmation" << false << scanning;
    QTest::newRow("disable authentication while a scan runs")
        << Confirmed::DisableAuthentication << "Authentication Settings" << false << scanning;
    QTest::newRow("network change after the device was replaced")
        << Confirmed::StaticChange << "Network Change Confirmation" << true << gone;
    QTest::newRow("factory reset after the device was replaced")
        << Confirmed::FactoryReset << "Confirm Factory Reset" << true << gone;
}

// Two devices, A and B. While the confirmation box is open either a scan runs (the box was for A,
// the scan is slow on B) or the device shown, B, is unplugged and the program connects A behind
// the box. Nothing is written to either device, and the status line says why.
void TestNetwork::confirmedWritesReachOnlyTheConfirmedDevice()
{
    QFETCH(Confirmed, action);
    QFETCH(QString, title);
    QFETCH(bool, replaced);
    QFETCH(QString, status);
    // Both devices share one model and have authentication on, so the disable button is usable on
    // whichever one is shown.
    devsim::DeviceOptions options = OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-A", "Studio A");
    options.identity.authentication = 1;
    devsim::SimulatedDevice& a = PlugDevice(options);
    options.identity.serial = "SN-B";
    options.identity.name = "Studio B";
    devsim::SimulatedDevice& b = PlugDevice(options);
    // B was plugged in last, so the last entry holds its port, which replaced rows unplug.
    const int portB = mDevices.back().port;
    const QString shown = replaced ? QStringLiteral("SN-B") : QStringLiteral("SN-A");
    // The stored serial picks the device the window connects to first: SN-B for replaced rows,
    // SN-A for scan rows.
    Preferences()->setValue("mLastConnectedSerialNumber", shown);
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, shown));
    Access::withPanel(w, [](auto* ui) {
        QTRY_VERIFY_WITH_TIMEOUT(ui->mNetworkConfigApplyPushButton->isEnabled(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(ui->mInfoDisableAuthenticationPushButton->isEnabled(), 30000);
    });
    DialogAnswerer answerer;
    if (replaced) {
        // Runs while the box is open: B is unplugged and the window must reconnect to A before the
        // box is answered.
        answerer.whileOpen[title] = [this, &w, portB] {
            mBed->unplug(portB);
            QVERIFY(WaitConnected(w, QStringLiteral("SN-A")));
        };
    } else {
        // A delay fault on B slows its answers, so the scan started from inside the box is still
        // running when the box is answered.
        b.addFault({devsim::FaultKind::Delay, "", -1, "", {}, 500});
        answerer.whileOpen[title] = [&w] {
            // Starting a refresh from inside the box begins the scan, and the discover thread must
            // be running at that point.
            Access::refresh(w);
            QVERIFY(Access::discoverThread(w)->isRunning());
        };
    }
    // Marks on both devices, so any write from the confirmed action, to either one, is caught.
    const size_t markA = a.writes().size();
    const size_t markB = b.writes().size();
    switch (action) {
    case Confirmed::DhcpApply:
        Access::withPanel(w, [](auto* ui) {
            ui->mModeComboBox->setCurrentIndex(0);
            emit ui->mModeComboBox->activated(0);
            QTRY_VERIFY_WITH_TIMEOUT(ui->mNetworkConfigApplyPushButton->isEnabled(), 30000);
            ui->mNetworkConfigApplyPushButton->click();
        });
        break;
    case Confirmed::DisableAuthentication:
        Access::withPanel(w, [](auto* ui) { ui->mInfoDisableAuthenticationPushButton->click(); });
        break;
    case Confirmed::StaticChange:
        Access::withPanel(w, [](auto* ui) {
            ui->mIpAddressLineEdit->setText(QStringLiteral("192.168.1.10"));
            ui->mSubnetMaskLineEdit->setText(QStringLiteral("255.255.255.0"));
            ui->mGatewayIpLineEdit->setText(QStringLiteral("192.168.1.1"));
            ui->mNetworkConfigApplyPushButton->click();
        });
        break;
    case Confirmed::FactoryReset:
        // The revert call brings up the factory-reset box.
        Access::revert(w);
        break;
    }
    // The box was shown and confirmed, yet the status line gives the reason nothing was written
    // and no DHCP wait was started.
    QVERIFY(answerer.sawTitle(title));
    QCOMPARE(StatusLine(w), status);
    QVERIFY(!Access::dhcpThread(w)->isRunning());
    // SN-A is connected at the end, and neither device received any write after its mark.
    QVERIFY(WaitConnected(w, QStringLiteral("SN-A")));
    QVERIFY(WritesSince(a, markA).empty());
    QVERIFY(WritesSince(b, markB).empty());
}

void TestNetwork::staticApplyOnADeviceLosingAnswers_data()
{
    // The same two rows as staticChangeInEachStyle, one for each parameter style.
    staticChangeInEachStyle_data();
}

// A device that loses every fifth answer: an Apply makes more requests than that, so one of them
// loses its answer whatever the count stood at. The device ends with the new address in use.
void TestNetwork::staticApplyOnADeviceLosingAnswers()
{
    QFETCH(bool, numbered);
    const devsim::ModelInfo* model =
        FindModel([numbered](const devsim::ModelInfo& m) { return m.enetd == numbered; });
    QVERIFY(model);
    MainWindow& w = Connected(OptionsFor(model, "SN-LOSSY"));
    DialogAnswerer answerer;
    Access::withPanel(w, [](auto* ui) {
        QTRY_COMPARE(ui->mModeComboBox->currentIndex(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(ui->mNetworkConfigApplyPushButton->isEnabled(), 30000);
    });
    // The answer loss starts only once the panel is ready, so connecting is not affected by it.
    LoseEveryNthAnswer(Device(), 5, 1000);
    const size_t mark = Device().writes().size();
    Access::withPanel(w, [](auto* ui) {
        ui->mIpAddressLineEdit->setText(QStringLiteral("10.6.6.6"));
        ui->mSubnetMaskLineEdit->setText(QStringLiteral("255.255.255.0"));
        ui->mGatewayIpLineEdit->setText(QStringLiteral("10.6.6.1"));
        ui->mNetworkConfigApplyPushButton->click();
    });
    QVERIFY(answerer.sawTitle(QStringLiteral("Network Change Confirmation")));
    const devsim::InterfaceParams control = devsim::ParamDefaults::interfaceParams(0);
    // Numbered-style devices report the new address and gateway as in use directly.
    if (numbered) {
        QCOMPARE(Device().value(control.addressInUse)->toText(), std::string("10.6.6.6"));
        QCOMPARE(Device().value(control.gatewayInUse)->toText(), std::string("10.6.6.1"));
        return;
    }
    // One address per device, in use in the static mode once committed after it was written.
    QCOMPARE(Device().value(devsim::names::kStaticAddress)->toInt(), 0x0A060606U);
    // The address-mode parameter must hold 2, the value the test device has when static, as in
    // changeOnTheDeviceWhileTheBoxIsOpenIsNotWrittenOver.
    QCOMPARE(Device().value(control.addressMode)->toInt(), 2U);
    const std::vector<devsim::WriteRecord> writes = WritesSince(Device(), mark);
    // Returns the 1-based position, counted from the front, of the last accepted write to the
    // named key, or -1 if there is none. For writes [X, Y, X] and key X, found is rbegin, and rend
    // minus rbegin gives 3.
    const auto last = [&writes](const char* name) {
        const auto found = std::find_if(writes.rbegin(), writes.rend(), [name](const devsim::WriteRecord& r) {
            return r.accepted && r.key == devsim::ParamKey(name);
        });
        return found == writes.rend() ? -1 : int(writes.rend() - found);
    };
    QVERIFY(last(devsim::names::kStaticAddress) > 0);
    // The network command must come after the last accepted address write, or the new address
    // would not take effect.
    QVERIFY2(last(devsim::names::kNetworkCommand) > last(devsim::names::kStaticAddress),
             "no commit after the address was written");
}

void TestNetwork::changeOnTheDeviceWhileTheBoxIsOpenIsNotWrittenOver_data()
{
    // true switches the device to DHCP behind the box. Both rows change the configured gateway.
    QTest::addColumn<bool>("toDhcp"); // else the configured gateway changes
    QTest::newRow("switched to DHCP") << true;
    QTest::newRow("configured gateway changed") << false;
}

// A static device, an untouched Apply; while the confirmation box is open the device changes what
// the box lists (as by its web page), and the user presses Return: nothing of the box is written
// over the change, and the status line says why.
void TestNetwork::changeOnTheDeviceWhileTheBoxIsOpenIsNotWrittenOver()
{
    QFETCH(bool, toDhcp);
    const devsim::ModelInfo* model =
        FindModel([](const devsim::ModelInfo& m) { return m.enetd && m.mediaInterfaces == 0; });
    QVERIFY(model);
    devsim::SimulatedDevice& device = PlugDevice(OptionsFor(model, "SN-UNDER-BOX"));
    MakeStatic(device);
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-UNDER-BOX")));
    Access::withPanel(w, [](auto* ui) {
        // Waits for the address the static set-up leaves on the device, so the box will list the
        // device's values as they were before the change.
        QTRY_COMPARE_WITH_TIMEOUT(ui->mIpAddressLineEdit->text(), QStringLiteral("10.20.30.40"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(ui->mNetworkConfigApplyPushButton->isEnabled(), 60000);
    });
    const devsim::InterfaceParams& params = devsim::ParamDefaults::interfaceParams(0);
    const QString title = QStringLiteral("Network Change Confirmation");
    DialogAnswerer answerer;
    // Runs while the box is open, changing on the device exactly what the box lists. For the DHCP
    // row it also sets mode 1 and a new address in use.
    answerer.whileOpen[title] = [&] {
        if (toDhcp) {
            device.setValue(devsim::ParamKey(params.addressMode), 1U);
            device.setValue(devsim::ParamKey(params.addressInUse), std::string("192.0.2.77"));
        }
        device.setValue(devsim::ParamKey(params.gateway), std::string("10.0.0.254"));
    };
    const size_t mark = device.writes().size();
    Access::withPanel(w, [](auto* ui) { ui->mNetworkConfigApplyPushButton->click(); });
    QCOMPARE(answerer.countOf(title), 1);
    QVERIFY2(answerer.textOf(title).contains(QStringLiteral("Gateway: 10.0.0.1")),
             qPrintable(answerer.textOf(title)));
    QVERIFY(!Access::dhcpThread(w)->isRunning());
    const std::vector<devsim::WriteRecord> writes = WritesSince(device, mark);
    // On failure the message names the key of the first write made.
    QVERIFY2(writes.empty(), writes.empty() ? "" : ("wrote " + writes.front().key.text()).c_str());
    // The device keeps its own changes: mode 1 or 2, matching the row, and the gateway 10.0.0.254.
    QCOMPARE(device.value(devsim::ParamKey(params.addressMode))->toInt(), toDhcp ? 1U : 2U);
    QCOMPARE(device.value(devsim::ParamKey(params.gateway))->toText(), std::string("10.0.0.254"));
    // The status line gives the reason nothing was written, and says the tab now shows the
    // device's settings.
    QCOMPARE(StatusLine(w), QStringLiteral("Nothing was written: the device's network settings changed while "
                                           "the box was open. The tab shows them now."));
}

ORV_APP_TEST_MAIN(TestNetwork)
#include "tst_network.moc"

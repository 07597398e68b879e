// The window on the USB test bed keeps what it shows fresh or says it is late: a value that lost
// one answer is shown again within seconds beside a read that never answers, panel reads that
// timed out are asked again on their own, a device that answers is never given up for the reads it
// never answers, and the USB plate says only what is known.
#include "AppTestSupport.h"

#include "ParamDefaults.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using Access = MainWindowTestAccess;

namespace {

const QString kLosingAnswers = QStringLiteral("The device is losing answers; values may be late.");
const QString kNotAnswering =
    QStringLiteral("The device is not answering. Choose Refresh or plug it in again to try again.");

QString StatusLine(MainWindow& w)
{
    return Access::form(w).mGlobalStatusLabel->text();
}

template <class Get> QString PanelText(MainWindow& w, Get get)
{
    QString text;
    Access::withPanel(w, [&](auto* ui) { text = get(ui); });
    return text;
}

QString MacShown(MainWindow& w)
{
    return PanelText(w, [](auto* ui) { return ui->mMacAddressLineEdit->text(); });
}

QString VersionShown(MainWindow& w)
{
    return PanelText(w, [](auto* ui) { return ui->mUpdateCurrVersionLineEdit->text(); });
}

QString CaptionShown(MainWindow& w)
{
    return PanelText(w, [](auto* ui) { return ui->mImageSerialNumberLabel->text(); });
}

// Every request about one interface's parameters goes unanswered.
void SilenceInterface(devsim::SimulatedDevice& device, int netIf)
{
    const devsim::InterfaceParams& p = devsim::ParamDefaults::interfaceParams(netIf);
    for (const char* name : {p.addressMode, p.mac, p.linkUp, p.speedActual, p.dhcpState}) {
        device.addFault({devsim::FaultKind::Silence, "PGNM", -1, "", {}, 0, 0, 0, 0, name});
    }
    for (uint32_t number : {p.address, p.addressInUse, p.mask, p.maskInUse, p.gateway, p.gatewayInUse, p.upnp,
                            p.commit, p.speedWrite}) {
        device.addFault({devsim::FaultKind::Silence, "PGID", -1, "", {}, 0, 0, number});
    }
}

} // namespace

class TestFreshness : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void init() { SetUpBed(); }
    void cleanup() { TearDownBed(); }
    void lostAnswerBesideNeverAnsweredReadIsShownSoonAndSaidLate();
    void panelVersionSilentAtFirstIsShownOnceAnswered();
    void serialLostTwiceIsReadAgainAndTheHeldClaimReleased();
    void deviceWithAnInterfaceNeverAnsweringIsPolledOn();
    void deviceLosingEveryNthAnswerShowsEveryValue_data();
    void deviceLosingEveryNthAnswerShowsEveryValue();
    void usbPlateSaysWhatIsKnown();
    void statusLineSaysNothingOfThePreviousDeviceWhileAnotherConnects();
};

// A PELMORA that never answers its link-state read; its MAC address changes and the next answer
// to its read is lost. The new address shows within seconds, and the status line says values are
// late from the loss until it does; the read that never answered shows nothing, and says nothing.
void TestFreshness::lostAnswerBesideNeverAnsweredReadIsShownSoonAndSaidLate()
{
    devsim::SimulatedDevice& device =
        PlugDevice(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-LATE", "Studio A"));
    const devsim::InterfaceParams& control = devsim::ParamDefaults::interfaceParams(0);
    device.addFault({devsim::FaultKind::Silence, "PGNM", -1, "", {}, 0, 0, 0, 0, control.linkUp});
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-LATE")));
    QVERIFY(WaitNameSettable(w));
    QVERIFY(QTest::qWaitFor([&w] { return StatusLine(w) == QStringLiteral("Connected to module"); }, 30000));

    const QString mac = QStringLiteral("00:11:22:33:44:99");
    bool saidLate = false;
    QString lapse;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const bool late = StatusLine(w) == kLosingAnswers;
        if (saidLate && !late && MacShown(w) != mac && lapse.isEmpty()) {
            lapse = StatusLine(w);
        }
        saidLate = saidLate || late;
    });
    watch.start(5);
    device.setValue(devsim::ParamKey(control.mac), mac.toStdString());
    device.addFault({devsim::FaultKind::Silence, "PGNM", 1, "", {}, 0, 0, 0, 0, control.mac});
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(QTest::qWaitFor([&w, &mac] { return MacShown(w) == mac; }, 30000),
             qPrintable(QStringLiteral("still %1").arg(MacShown(w))));
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QStringLiteral("shown after %1 ms").arg(clock.elapsed())));
    QVERIFY(saidLate);
    QVERIFY2(lapse.isEmpty(), qPrintable(QStringLiteral("said meanwhile: %1").arg(lapse)));
    // Once every value shown was answered again the text goes.
    QVERIFY2(QTest::qWaitFor([&w] { return StatusLine(w) == QStringLiteral("Connected to module"); }, 15000),
             qPrintable(StatusLine(w)));
    QCOMPARE(PanelText(w, [](auto* ui) { return ui->mImageLanStatusLabel->text(); }), QString());
}

// The firmware version read is silent for the connection's first 25 s, then answered: the update
// tab and the caption show it soon after, though no polled value changed meanwhile.
void TestFreshness::panelVersionSilentAtFirstIsShownOnceAnswered()
{
    devsim::SimulatedDevice& device =
        PlugDevice(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-VERSION", "Studio A"));
    device.setValue(devsim::ParamKey(devsim::ids::kFirmwareVersion), std::string("3.2.5.1"));
    device.setValue(devsim::ParamKey(devsim::names::kSwVersion),
                    devsim::ParamDefaults::dottedToInt("3.2.5.1"));
    device.addFault({devsim::FaultKind::Silence, "PGID", -1, "", {}, 0, 0, devsim::ids::kFirmwareVersion});
    device.addFault({devsim::FaultKind::Silence, "PGNM", -1, "", {}, 0, 0, 0, 0, devsim::names::kSwVersion});
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-VERSION")));
    // The device's silence is its own, on its clock: it answers the version after 25 s.
    // What was shown is taken as it starts to answer: the poll may read it in the same turn.
    bool answering = false;
    QString shownWhileSilent;
    QElapsedTimer clock;
    QTimer::singleShot(25000, [&] {
        shownWhileSilent = VersionShown(w);
        device.clearFaults();
        clock.start();
        answering = true;
    });
    QVERIFY(QTest::qWaitFor([&answering] { return answering; }, 40000));
    QCOMPARE(shownWhileSilent, QString());
    QVERIFY2(QTest::qWaitFor([&w] { return VersionShown(w) == QStringLiteral("3.2.5.1"); }, 60000),
             qPrintable(QStringLiteral("version shown: '%1'").arg(VersionShown(w))));
    QVERIFY2(clock.elapsed() < 40000, qPrintable(QStringLiteral("shown after %1 ms").arg(clock.elapsed())));
    QVERIFY2(CaptionShown(w) == QStringLiteral("Version: 3.2.5.1  Sn: SN-VERSION"),
             qPrintable(CaptionShown(w)));
}

// A second device whose update claim is held, chosen while its serial number's answers are lost
// twice: once the number is read the caption and the list entry name it, and the claim is given
// back.
void TestFreshness::serialLostTwiceIsReadAgainAndTheHeldClaimReleased()
{
    const devsim::ModelInfo* pelmora = devsim::ModelTable::find("0x10662000");
    MainWindow& w = Connected(OptionsFor(pelmora, "SN-FIRST", "Studio A"));
    devsim::SimulatedDevice& held = PlugDevice(OptionsFor(pelmora, "SN-HELD", "Studio B"));
    const int index = WaitChoosable(w, "SN-HELD");
    QVERIFY(index >= 0);
    QVERIFY(held.waitUntilIdle(60000));
    QVERIFY(UploadClaim::Record(QStringLiteral("SN-HELD")));
    held.setValue(devsim::ParamKey(devsim::ids::kUploadRequest), uint32_t(1));
    held.addFault(
        {devsim::FaultKind::Silence, "PGNM", 2, "", {}, 0, 0, 0, 0, devsim::names::kFormattedSerial});
    Choose(w, index);

    QVERIFY2(QTest::qWaitFor([&w] { return CaptionShown(w).endsWith(QStringLiteral("Sn: SN-HELD")); }, 60000),
             qPrintable(CaptionShown(w)));
    QTRY_COMPARE_WITH_TIMEOUT(Access::form(w).mGlobalDeviceComboBox->currentText(),
                              QStringLiteral("Studio B - SN-HELD"), 30000);
    QVERIFY(QTest::qWaitFor([] { return !UploadClaim::IsPending(QStringLiteral("SN-HELD")); }, 30000));
    QCOMPARE(held.value(devsim::ParamKey(devsim::ids::kUploadRequest))->toInt(), 0U);
    QCOMPARE(Access::lastSerial(w), QStringLiteral("SN-HELD"));
}

// A TALVEK-25 whose second media interface never answers, everything else answered at once: it is
// polled on for a minute and never given up.
void TestFreshness::deviceWithAnInterfaceNeverAnsweringIsPolledOn()
{
    devsim::SimulatedDevice& device =
        PlugDevice(OptionsFor(devsim::ModelTable::find("0x11033300"), "SN-TWO-OF-3", "Studio A"));
    SilenceInterface(device, 2);
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-TWO-OF-3")));
    bool givenUp = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { givenUp = givenUp || StatusLine(w) == kNotAnswering; });
    watch.start(10);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!QTest::qWaitFor([&givenUp] { return givenUp; }, 60000));
    QVERIFY(clock.elapsed() >= 60000);
    const size_t asked = device.commands().size();
    QVERIFY(QTest::qWaitFor([&] { return device.commands().size() > asked + 20; }, 30000));
    QVERIFY(!givenUp);
    QVERIFY(Access::statusTimer(w)->isActive());
    QCOMPARE(PanelText(w, [](auto* ui) { return ui->mImageLanStatusLabel->text(); }),
             QStringLiteral("Connected"));
}

void TestFreshness::deviceLosingEveryNthAnswerShowsEveryValue_data()
{
    QTest::addColumn<int>("every");
    QTest::newRow("every 5th") << 5;
    QTest::newRow("every 7th") << 7;
}

// A PELMORA that loses every 5th (7th) answer from the start: whichever reads the losses fall on,
// every value of its panel is shown within a minute, and none is left empty for good.
void TestFreshness::deviceLosingEveryNthAnswerShowsEveryValue()
{
    QFETCH(int, every);
    devsim::SimulatedDevice& device =
        PlugDevice(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-LOSSY", "Studio A"));
    LoseEveryNthAnswer(device, every, 3000);
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-LOSSY")));
    const auto unshown = [&w] {
        QStringList empty;
        Access::withPanel(w, [&empty](auto* ui) {
            const std::pair<const char*, QString> shown[] = {
                {"name", ui->mInfoNameLineEdit->text()},
                {"type", ui->mInfoTypeLineEdit->text()},
                {"authentication", ui->mInfoAuthenticationLineEdit->text()},
                {"version", ui->mUpdateCurrVersionLineEdit->text()},
                {"MAC", ui->mMacAddressLineEdit->text()},
                {"address edit", ui->mIpAddressLineEdit->text()},
                {"mask edit", ui->mSubnetMaskLineEdit->text()},
                {"gateway edit", ui->mGatewayIpLineEdit->text()},
                {"mode", ui->mModeStatus->text()},
                {"address", ui->mIpAddressStatus->text()},
                {"mask", ui->mSubnetMaskStatus->text()},
                {"gateway", ui->mGatewayIpStatus->text()},
                {"UPnP", ui->mUPnPEnableStatus->text()},
                {"link", ui->mImageLanStatusLabel->text()},
                {"caption", ui->mImageSerialNumberLabel->text().endsWith(QStringLiteral("Sn: SN-LOSSY"))
                                ? QStringLiteral("whole")
                                : QString()},
            };
            for (const auto& [what, text] : shown) {
                if (text.isEmpty()) {
                    empty << QString::fromLatin1(what);
                }
            }
        });
        return empty;
    };
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(QTest::qWaitFor([&] { return unshown().isEmpty(); }, 60000),
             qPrintable(
                 QStringLiteral("after %1 ms not shown: %2").arg(clock.elapsed()).arg(unshown().join(", "))));
    QVERIFY(Access::statusTimer(w)->isActive());
}

// The USB plate: empty until a device is connected, "Connected" while it is, "No answer" once it
// is given up; never the form's design text beside "No answer".
void TestFreshness::usbPlateSaysWhatIsKnown()
{
    const auto usbPlate = [](MainWindow& w) {
        QString text;
        Access::withPanel(w, [&text](auto* ui) {
            if constexpr (requires { ui->mPelmoraImageUSBStatusLabel; }) {
                text = ui->mPelmoraImageUSBStatusLabel->text();
            } else {
                text = ui->mImageUSBStatusLabel->text();
            }
        });
        return text;
    };
    MainWindow& w = Connected(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-PLATE", "Studio A"));
    QVERIFY(WaitNameSettable(w));
    QCOMPARE(usbPlate(w), QStringLiteral("Connected"));
    Device().addFault({devsim::FaultKind::Silence, "", -1});
    QVERIFY(QTest::qWaitFor([&w] { return StatusLine(w) == kNotAnswering; }, 60000));
    QCOMPARE(PanelText(w, [](auto* ui) { return ui->mImageLanStatusLabel->text(); }),
             QStringLiteral("No answer"));
    QCOMPARE(usbPlate(w), QStringLiteral("No answer"));
    // Gone from the bed: nothing is known of a device.
    Device().clearFaults();
    mBed->unplug(mDevices.back().port);
    QVERIFY(QTest::qWaitFor([&w] { return Access::form(w).mGlobalDeviceComboBox->count() == 0; }, 60000));
    QVERIFY(QTest::qWaitFor([&w] { return w.ScanSettled(); }, 60000));
    QCOMPARE(usbPlate(w), QString());
}

// A second device, slow to answer, chosen while the first is connected: until it is connected the
// status line does not say the first one's "Connected to module".
void TestFreshness::statusLineSaysNothingOfThePreviousDeviceWhileAnotherConnects()
{
    const devsim::ModelInfo* pelmora = devsim::ModelTable::find("0x10662000");
    MainWindow& w = Connected(OptionsFor(pelmora, "SN-BEFORE", "Studio A"));
    QVERIFY(WaitNameSettable(w));
    QVERIFY(QTest::qWaitFor([&w] { return StatusLine(w) == QStringLiteral("Connected to module"); }, 30000));
    devsim::SimulatedDevice& slow = PlugDevice(OptionsFor(pelmora, "SN-SLOW", "Studio B"));
    const int index = WaitChoosable(w, "SN-SLOW");
    QVERIFY(index >= 0);
    QVERIFY(slow.waitUntilIdle(60000));
    slow.addFault({devsim::FaultKind::Delay, "", -1, "", {}, 300});
    QString stale;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!Access::engine(w)->IsConnected() && StatusLine(w) == QStringLiteral("Connected to module")) {
            stale = StatusLine(w);
        }
    });
    Choose(w, index);
    watch.start(5);
    QVERIFY(WaitConnected(w, QStringLiteral("SN-SLOW")));
    watch.stop();
    QVERIFY2(stale.isEmpty(), "the previous device's connection was said while another was connected");
}

ORV_APP_TEST_MAIN(TestFreshness)
#include "tst_freshness.moc"

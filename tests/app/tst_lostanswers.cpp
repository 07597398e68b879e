// A user's action on a device that loses answers or falls silent, against simulated devices on the
// USB test bed: every read of the action is asked again after a lost answer, so the action ends as
// it would on a sound line; a device that falls silent in the middle of it holds the window for no
// longer than a lost request and the probe that finds it silent.
#include "AppTestSupport.h"
#include "UpdateTestSupport.h"

#include "ParamDefaults.h"
#include "product_features.h"

#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using Access = MainWindowTestAccess;

namespace {

const char* const kPelmora = "0x10662000";
const QString kConfirmation = QStringLiteral("Network Change Confirmation");

// The answers lost: the `first`-th from now (0 is the next one), then every fifth after it.
void LoseEveryFifthAnswerFrom(devsim::SimulatedDevice& device, int first, int faults)
{
    for (int k = 0; k < faults; ++k) {
        device.addFault({devsim::FaultKind::Silence, "", 1, "", {}, 0, 0, 0, first + 5 * k});
    }
}

// The control interface's settings, configured and in use alike, as a static device holds them.
void SetAddresses(devsim::SimulatedDevice& device, const char* address, const char* mask, const char* gateway)
{
    const devsim::InterfaceParams control = devsim::ParamDefaults::interfaceParams(0);
    for (const auto& [key, value] :
         {std::pair{control.address, address}, std::pair{control.addressInUse, address},
          std::pair{control.mask, mask}, std::pair{control.maskInUse, mask},
          std::pair{control.gateway, gateway}, std::pair{control.gatewayInUse, gateway}}) {
        device.setValue(devsim::ParamKey(key), std::string(value));
    }
}

// The last write the device took of that parameter: its position, or -1.
int LastTaken(const std::vector<devsim::WriteRecord>& writes, const devsim::ParamKey& key)
{
    const auto found = std::find_if(writes.rbegin(), writes.rend(), [&key](const devsim::WriteRecord& r) {
        return r.accepted && r.key == key;
    });
    return found == writes.rend() ? -1 : int(writes.rend() - found);
}

enum class Action
{
    UntouchedApply,
    DisableAuthentication,
    Rename,
};

} // namespace

Q_DECLARE_METATYPE(Action)

class TestLostAnswers : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void init() { SetUpBed(); }
    void cleanup() { TearDownBed(); }
    void deviceSilentFromTheApplyConfirmationKeepsTheWindowServed();
    void untouchedApplyOnADeviceLosingEveryFifthAnswer();
    void actionsCompleteWithAnswersLostAtRandom_data();
    void actionsCompleteWithAnswersLostAtRandom();
    void commitQuestionOpenWithASilentDevice();

private:
    // A PELMORA whose control interface is static at 10.7.7.7, connected, its edits filled.
    MainWindow& StaticPelmora(const char* serial, int authentication = 0);
};

MainWindow& TestLostAnswers::StaticPelmora(const char* serial, int authentication)
{
    devsim::DeviceOptions options = OptionsFor(devsim::ModelTable::find(kPelmora), serial, "Studio A");
    options.identity.authentication = authentication;
    devsim::SimulatedDevice& device = PlugDevice(options);
    SetAddresses(device, "10.7.7.7", "255.255.255.0", "10.7.7.1");
    MainWindow& w = OpenWindow();
    [&] { QVERIFY(WaitConnected(w, QString::fromLatin1(serial))); }();
    Access::withPanel(w, [](auto* ui) {
        QTRY_COMPARE_WITH_TIMEOUT(ui->mIpAddressLineEdit->text(), QStringLiteral("10.7.7.7"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(ui->mNetworkConfigApplyPushButton->isEnabled(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(ui->mInfoSetNamePushButton->isEnabled(), 30000);
    });
    return w;
}

// The device answers the Apply's reads and then nothing from the moment its confirmation is
// answered: the write's request times out and the probe that follows finds the device silent, and
// that is all the window waits for in one stretch, until the device is given up on. Each hunt for
// an answer is about 2 s whatever the machine; the rest of the stretch is the machine's own work.
void TestLostAnswers::deviceSilentFromTheApplyConfirmationKeepsTheWindowServed()
{
    MainWindow& w = StaticPelmora("SN-SILENT");
    DialogAnswerer answerer;
    answerer.whileOpen[kConfirmation] = [this] { Device().addFault({devsim::FaultKind::Silence, "", -1}); };
    const EventLoopGap gap = LongestEventLoopGapAndTimeOuts([&w] {
        Access::withPanel(w, [](auto* ui) {
            ui->mIpAddressLineEdit->setText(QStringLiteral("10.7.7.8"));
            ui->mNetworkConfigApplyPushButton->click();
        });
        (void)QTest::qWaitFor([&w] { return Access::connection(w).GivenUp(); }, 90000);
    });
    QVERIFY(answerer.sawTitle(kConfirmation));
    QVERIFY2(Access::connection(w).GivenUp(), qPrintable(StatusLine(w)));
    qInfo("longest gap %lld ms, %d time-outs in it", gap.ms, gap.timeOuts);
    QVERIFY2(gap.timeOuts <= 2, qPrintable(QStringLiteral("%1 time-outs in one gap").arg(gap.timeOuts)));
    QVERIFY2(gap.ms < 2 * 2000 + kLooseGapFactor * 400,
             qPrintable(QStringLiteral("longest gap %1 ms").arg(gap.ms)));
    // What the user typed is kept for another try.
    Access::withPanel(w,
                      [](auto* ui) { QCOMPARE(ui->mIpAddressLineEdit->text(), QStringLiteral("10.7.7.8")); });
}

// The device changed its mask and gateway since the panel was filled, and the Apply's reads of
// what the user did not touch meet a lost answer: the read is asked again, the box shows what the
// device holds, and the change is written and committed.
void TestLostAnswers::untouchedApplyOnADeviceLosingEveryFifthAnswer()
{
    MainWindow& w = StaticPelmora("SN-FIFTH");
    SetAddresses(Device(), "10.7.7.7", "255.255.0.0", "10.7.0.254");
    DialogAnswerer answerer;
    const size_t mark = Device().writes().size();
    // The Apply's second read (the address) is the first answer lost.
    LoseEveryFifthAnswerFrom(Device(), 1, 400);
    Access::withPanel(w, [](auto* ui) { ui->mNetworkConfigApplyPushButton->click(); });

    QVERIFY2(answerer.sawTitle(kConfirmation), qPrintable(StatusLine(w)));
    const QString box = answerer.textOf(kConfirmation);
    for (const char* line :
         {"Address Type: Static", "IP Address: 10.7.7.7", "Netmask: 255.255.0.0", "Gateway: 10.7.0.254"}) {
        QVERIFY2(box.contains(QLatin1String(line)), qPrintable(box));
    }
    const std::vector<devsim::WriteRecord> writes = WritesSince(Device(), mark);
    const devsim::InterfaceParams control = devsim::ParamDefaults::interfaceParams(0);
    QVERIFY(LastTaken(writes, control.address) > 0);
    QVERIFY2(LastTaken(writes, control.commit) > LastTaken(writes, control.address),
             "no commit after the address was written");
    QCOMPARE(Device().value(control.maskInUse)->toText(), std::string("255.255.0.0"));
    QVERIFY(!StatusLine(w).contains(QStringLiteral("did not answer")));
}

// Each seed loses one of the action's reads (found from the seeds' first draws): the Apply's re-reads
// and the authentication read before the box, the name read after the rename's write. The action
// asks it again and ends as on a sound line.
void TestLostAnswers::actionsCompleteWithAnswersLostAtRandom_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<unsigned>("seed");
    for (unsigned seed : {2U, 4U, 11U}) {
        QTest::addRow("untouched Apply, seed %u", seed) << Action::UntouchedApply << seed;
    }
    for (unsigned seed : {7U, 11U, 19U}) {
        QTest::addRow("disable authentication, seed %u", seed) << Action::DisableAuthentication << seed;
    }
    for (unsigned seed : {2U, 8U, 17U}) {
        QTest::addRow("rename, seed %u", seed) << Action::Rename << seed;
    }
}

void TestLostAnswers::actionsCompleteWithAnswersLostAtRandom()
{
    QFETCH(Action, action);
    QFETCH(unsigned, seed);
    MainWindow& w = StaticPelmora("SN-RANDOM", action == Action::DisableAuthentication ? 1 : 0);
    if (action == Action::DisableAuthentication) {
        Access::withPanel(w, [](auto* ui) {
            QTRY_COMPARE_WITH_TIMEOUT(ui->mInfoAuthenticationLineEdit->text(), QStringLiteral("Enabled"),
                                      30000);
            QTRY_VERIFY_WITH_TIMEOUT(ui->mInfoDisableAuthenticationPushButton->isEnabled(), 30000);
        });
    }
    DialogAnswerer answerer;
    const size_t mark = Device().writes().size();
    LoseAnswersAtRandom(Device(), 5, seed, 4000);
    switch (action) {
    case Action::UntouchedApply: {
        Access::withPanel(w, [](auto* ui) { ui->mNetworkConfigApplyPushButton->click(); });
        QVERIFY2(answerer.sawTitle(kConfirmation), qPrintable(StatusLine(w)));
        const std::vector<devsim::WriteRecord> writes = WritesSince(Device(), mark);
        const devsim::InterfaceParams control = devsim::ParamDefaults::interfaceParams(0);
        QVERIFY2(LastTaken(writes, control.commit) > LastTaken(writes, control.address),
                 qPrintable(StatusLine(w)));
        break;
    }
    case Action::DisableAuthentication:
        Access::withPanel(w, [](auto* ui) { ui->mInfoDisableAuthenticationPushButton->click(); });
        QCOMPARE(answerer.textOf(QStringLiteral("Web Access Authentication")),
                 QStringLiteral("Authentication disabled and password reset to factory default."));
        QCOMPARE(Device().value("eParamID_Authentication")->toInt(), 0U);
        break;
    case Action::Rename:
        Access::withPanel(w, [](auto* ui) {
            ui->mInfoNameLineEdit->setText(QStringLiteral("Edit Bay 3"));
            ui->mInfoSetNamePushButton->click();
        });
        QCOMPARE(Device().value(devsim::ids::kName)->toText(), std::string("Edit Bay 3"));
        QCOMPARE(Access::form(w).mGlobalDeviceComboBox->currentText(),
                 QStringLiteral("Edit Bay 3 - SN-RANDOM"));
        break;
    }
    QVERIFY2(!StatusLine(w).contains(QStringLiteral("did not answer")), qPrintable(StatusLine(w)));
}

// The device stops answering while the commit question is open, and the question is declined: the
// window handles its events while the question is read and while the decline gives the device its
// claim back, which costs no more than one request's hunt and the probe's.
void TestLostAnswers::commitQuestionOpenWithASilentDevice()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString image = folder.filePath(QStringLiteral("image.orvs"));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, '\x5A'));
    }
    const devsim::ModelInfo* model = FindModel(
        [](const devsim::ModelInfo& m) { return CProductFeatures::canUpdateOverUSB(m.boardId) && m.enetd; });
    MainWindow& w = Connected(OptionsFor(model, "SN-COMMIT"));
    DialogAnswerer answerer;
    answerer.fileToChoose = image;
    const QString question = QStringLiteral("Confirm Update");
    answerer.answers[question] = QMessageBox::Cancel;
    answerer.whileOpen[question] = [this] { Device().addFault({devsim::FaultKind::Silence, "", -1}); };
    Access::withPanel(w,
                      [](auto* ui) { QTRY_VERIFY_WITH_TIMEOUT(ui->mUpdatePushButton->isEnabled(), 30000); });
    const EventLoopGap gap = LongestEventLoopGapAndTimeOuts([&] {
        Access::withPanel(w, [](auto* ui) { ui->mUpdatePushButton->click(); });
        (void)QTest::qWaitFor([&] { return answerer.sawTitle(question) && ChainIdle(w); }, 180000);
    });
    QVERIFY(answerer.sawTitle(question));
    QVERIFY(ChainIdle(w));
    qInfo("longest gap %lld ms, %d time-outs in it", gap.ms, gap.timeOuts);
    QVERIFY2(gap.timeOuts <= 2, qPrintable(QStringLiteral("%1 time-outs in one gap").arg(gap.timeOuts)));
    QVERIFY2(gap.ms < 2 * 2000 + kLooseGapFactor * 400,
             qPrintable(QStringLiteral("longest gap %1 ms").arg(gap.ms)));
}

ORV_APP_TEST_MAIN(TestLostAnswers)
#include "tst_lostanswers.moc"

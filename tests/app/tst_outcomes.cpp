// What the window tells when something the user or the scan asked for does not happen: a write the
// device refused, a device on the bus that answers no scan, a port another copy of the program
// holds. Each is said on the status line, never shown as nothing, "no devices" or a remedy that
// would cut the other copy off.
#include "AppTestSupport.h"
#include "MacSerialIF.h"
#include "ParamDefaults.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QtTest>

using Access = MainWindowTestAccess;

namespace {

const QString kNotAnswering =
    QStringLiteral("The device is not answering. Choose Refresh or plug it in again to try again.");
const QString kRefusedWrite = QStringLiteral("Changing Module data failed with error ");
// Long enough to read a line of the status bar.
constexpr qint64 kReadableMs = 5000;

QString StatusLine(MainWindow& w)
{
    return Access::form(w).mGlobalStatusLabel->text();
}

// Another copy of the program holding a port: the transport opened the way the program opens it.
class OtherCopy : public MacSerialIF
{
public:
    explicit OtherCopy(const std::string& node) { SetPortList({QString::fromStdString(node)}); }
};

// How long the status line kept `text`, watched for at most `span` ms.
qint64 HeldFor(MainWindow& w, const QString& text, qint64 span)
{
    QElapsedTimer shown;
    shown.start();
    qint64 replacedAfter = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (replacedAfter < 0 && StatusLine(w) != text) {
            replacedAfter = shown.elapsed();
        }
    });
    watch.start(5);
    (void)QTest::qWaitFor([&] { return replacedAfter >= 0; }, int(span));
    return replacedAfter < 0 ? shown.elapsed() : replacedAfter;
}

} // namespace

class TestOutcomes : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void init() { SetUpBed(); }
    void cleanup() { TearDownBed(); }
    void refusedWriteIsToldAndStaysReadable_data();
    void refusedWriteIsToldAndStaysReadable();
    void refreshOnASilentDeviceNamesItsPort();
    void portHeldByAnotherCopyIsToldAsBusy();
};

void TestOutcomes::refusedWriteIsToldAndStaysReadable_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("factory reset") << true;
    QTest::newRow("UPnP setting") << false;
}

// The device refuses the write: the status line says the change failed, and keeps saying it
// long enough to be read; a combo the write would have changed shows the device's setting again.
void TestOutcomes::refusedWriteIsToldAndStaysReadable()
{
    QFETCH(bool, reset);
    MainWindow& w = Connected(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-REFUSE"));
    devsim::SimulatedDevice& device = Device();
    DialogAnswerer answerer;
    answerer.answers[QStringLiteral("Confirm Factory Reset")] = QMessageBox::Reset;
    const uint32_t refused =
        reset ? devsim::ids::kFactoryReset : devsim::ParamDefaults::interfaceParams(0).upnp;
    device.addFault({devsim::FaultKind::Refuse, "PSID", -1, "UNSUPCMD", {}, 0, 0, refused});
    int upnpShown = -1;
    Access::withPanel(w, [&upnpShown](auto* ui) {
        QTRY_VERIFY_WITH_TIMEOUT(ui->mUPnPEnableComboBox->isEnabled(), 60000);
        upnpShown = ui->mUPnPEnableComboBox->currentIndex();
    });
    // On a busy machine the port can appear after the hot-plug watch began: the device then
    // arrives once more, and the action that meets its scan is refused and asked again.
    QVERIFY(QTest::qWaitFor(
        [&] {
            Access::form(w).mGlobalStatusLabel->clear();
            if (reset) {
                Access::revert(w);
            } else {
                Access::withPanel(w, [upnpShown](auto* ui) {
                    emit ui->mUPnPEnableComboBox->activated(upnpShown == 0 ? 1 : 0);
                });
            }
            return !StatusLine(w).endsWith(QStringLiteral("while looking for devices."));
        },
        30000));
    const QString said = StatusLine(w);
    QVERIFY2(said.startsWith(kRefusedWrite), qPrintable(said));
    const qint64 held = HeldFor(w, said, kReadableMs);
    QVERIFY2(held >= kReadableMs,
             qPrintable(QStringLiteral("replaced after %1 ms by %2").arg(held).arg(StatusLine(w))));
    Access::withPanel(w, [upnpShown](auto* ui) {
        QTRY_COMPARE_WITH_TIMEOUT(ui->mUPnPEnableComboBox->currentIndex(), upnpShown, 30000);
    });
}

// A device given up as silent is still on the bus when Refresh is chosen: the scan that finds it
// silent names its port as not answering, not "no devices found".
void TestOutcomes::refreshOnASilentDeviceNamesItsPort()
{
    MainWindow& w = Connected(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-SILENT"));
    devsim::SimulatedDevice& device = Device();
    device.addFault({devsim::FaultKind::Silence, "", -1});
    QTRY_COMPARE_WITH_TIMEOUT(StatusLine(w), kNotAnswering, 60000);
    Access::refresh(w);
    const QString expected =
        DiscoverThread::SilentPortText(QString::fromStdString(mBed->devNode(mDevices.back().port)));
    QVERIFY(QTest::qWaitFor([&w] { return w.ScanSettled() && StatusLine(w) != kNotAnswering; }, 120000));
    QCOMPARE(StatusLine(w), expected);
    QCOMPARE(Access::form(w).mGlobalDeviceComboBox->count(), 0);
}

// Another copy of the program holds the device's port (the tests run as root, whom the terminal's
// exclusive use lets in): the window says the port is in use, never to unplug the device, and
// sends nothing on the line. Once the other copy lets go, Refresh connects.
void TestOutcomes::portHeldByAnotherCopyIsToldAsBusy()
{
    devsim::SimulatedDevice& device =
        PlugDevice(OptionsFor(devsim::ModelTable::find("0x10662000"), "SN-HELD"));
    const std::string node = mBed->devNode(mDevices.back().port);
    OtherCopy other(node);
    QVERIFY(other.OpenSerialPort(0));
    MainWindow& w = OpenWindow();
    QVERIFY(WaitForFirstScan(w));
    QTRY_VERIFY_WITH_TIMEOUT(w.ScanSettled(), 60000);
    const QString said = StatusLine(w);
    QVERIFY2(said.startsWith(QString::fromStdString(node) + QStringLiteral(" is busy: ")), qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("unplug")), qPrintable(said));
    QVERIFY(device.commands().empty());
    QVERIFY(!Access::engine(w)->IsConnected());

    other.CloseSerialPort();
    Access::refresh(w);
    QVERIFY(WaitConnected(w, QStringLiteral("SN-HELD")));
}

ORV_APP_TEST_MAIN(TestOutcomes)
#include "tst_outcomes.moc"

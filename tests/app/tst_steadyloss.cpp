// A device that loses its answers on a steady pattern: every change of a polled value on the
// device is shown within a bound, change after change, whichever reads the losses fall on; and a
// device that loses every second answer from its plug-in is connected.
//
// Each row takes minutes: ctest runs them as tests of their own (ORV_STEADY_LOSS_ROW names the
// one row a run makes), so they run side by side.
#include "AppTestSupport.h"

#include "ParamDefaults.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using Access = MainWindowTestAccess;

namespace {

const char* const kPelmora = "0x10662000";
const char* const kTalvek25 = "0x11033300";

// What the device is set to in one change.
struct Values
{
    bool authentication = false;
    bool upnp = true;
    bool dhcp = true;
    bool linkUp = true;
};

void SetOnDevice(devsim::SimulatedDevice& device, int netIfs, const Values& values)
{
    device.setValue(devsim::ParamKey(devsim::names::kAuthentication), values.authentication ? 1U : 0U);
    for (int netIf = 0; netIf < netIfs; ++netIf) {
        const devsim::InterfaceParams& p = devsim::ParamDefaults::interfaceParams(netIf);
        device.setValue(devsim::ParamKey(p.upnp), values.upnp ? 1U : 0U);
        device.setValue(devsim::ParamKey(p.linkUp), values.linkUp ? 1U : 0U);
        device.setValue(devsim::ParamKey(p.addressMode), values.dhcp ? 1U : 2U);
    }
}

QString OnOff(bool on)
{
    return on ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
}

// What the panel does not show of the values yet: the authentication, the address type and the
// link state of each interface, and the UPnP flag of each interface whose status is on view.
QStringList NotShown(MainWindow& w, int netIfs, const Values& values)
{
    QStringList missing;
    Access::withPanel(w, [&](auto* ui) {
        if (ui->mInfoAuthenticationLineEdit->text() != OnOff(values.authentication)) {
            missing << QStringLiteral("authentication");
        }
        for (int netIf = 0; netIf < netIfs; ++netIf) {
            const Access::LanWidgets lan = Access::lanOf(ui, netIf);
            const QString type = values.dhcp ? QStringLiteral("DHCP") : QStringLiteral("Static");
            if (lan.modeStatus->text() != type) {
                missing << QStringLiteral("type %1").arg(netIf);
            }
            const QString link = values.linkUp ? QStringLiteral("Connected") : QStringLiteral("Disconnected");
            if (lan.linkStatus->text() != link) {
                missing << QStringLiteral("link %1").arg(netIf);
            }
            if (lan.upnpStatus->isVisible() && lan.upnpStatus->text() != OnOff(values.upnp)) {
                missing << QStringLiteral("UPnP %1").arg(netIf);
            }
        }
    });
    return missing;
}

// The run's row: every row when ORV_STEADY_LOSS_ROW is not set.
bool RowRuns(const char* row)
{
    const QByteArray only = qgetenv("ORV_STEADY_LOSS_ROW");
    return only.isEmpty() || only == row;
}

} // namespace

class TestSteadyLoss : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void init() { SetUpBed(); }
    void cleanup() { TearDownBed(); }
    void everyChangeShownWithinBound_data();
    void everyChangeShownWithinBound();
    void deviceLosingEverySecondAnswerIsConnected();
};

void TestSteadyLoss::everyChangeShownWithinBound_data()
{
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<int>("every");
    // A round of such a device is the link's resync, n - 2 answered reads and the lost one, about
    // 2.3 s in all (the lost answer's time-out). A change is shown once every read it touches came
    // round, behind the other reads the last change brought (the panel's refresh, and after a type
    // change the edits' reads of each interface): one round each for every 3rd answer lost (within
    // about 60 s on a PELMORA, 110 s on a TALVEK-25 with all three types changed), and a third of
    // that for every 5th.
    QTest::addColumn<int>("boundMs");
    // Every 2nd answer lost: after the resync's answered heartbeat the next answer is always lost,
    // so the poll shifts its phase by a heartbeat whose answer is the lost one; a round then reads
    // one value for two time-outs, and the change is shown within a few minutes.
    // Where a change meets the poll's losses varies: the quicker rows make more changes.
    QTest::addColumn<int>("changes");
    struct Row
    {
        const char* name;
        const char* model;
        int every;
        int boundMs;
        int changes;
    };
    const Row rows[] = {
        {"PELMORA every 5th", kPelmora, 5, 25000, 3},    {"PELMORA every 3rd", kPelmora, 3, 60000, 2},
        {"TALVEK-25 every 5th", kTalvek25, 5, 45000, 3}, {"TALVEK-25 every 3rd", kTalvek25, 3, 110000, 2},
        {"PELMORA every 2nd", kPelmora, 2, 180000, 1},
    };
    for (const Row& row : rows) {
        if (RowRuns(row.name)) {
            QTest::newRow(row.name) << QByteArray(row.model) << row.every << row.boundMs << row.changes;
        }
    }
}

// Connected and polled, the device starts losing every n-th answer; its authentication, UPnP,
// address type and link state are changed on it, back and forth: each change is shown whole within
// the bound, and the device is not given up on. Before the change the window was at a steady state
// of the loss.
void TestSteadyLoss::everyChangeShownWithinBound()
{
    if (!QTest::currentDataTag()) {
        QSKIP("another row's run");
    }
    QFETCH(QByteArray, model);
    QFETCH(int, every);
    QFETCH(int, boundMs);
    QFETCH(int, changes);
    devsim::SimulatedDevice& device =
        PlugDevice(OptionsFor(devsim::ModelTable::find(model.constData()), "SN-STEADY", "Studio A"));
    const int netIfs = 1 + devsim::ModelTable::find(model.constData())->mediaInterfaces;
    const Values before{false, true, true, true};
    SetOnDevice(device, netIfs, before);
    MainWindow& w = OpenWindow();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-STEADY")));
    QVERIFY(WaitNameSettable(w));
    QVERIFY2(QTest::qWaitFor([&] { return NotShown(w, netIfs, before).isEmpty(); }, 30000),
             qPrintable(NotShown(w, netIfs, before).join(QStringLiteral(", "))));
    LoseEveryNthAnswer(device, every, 5000);
    // Some rounds under the loss first, so the change meets the poll wherever the loss put it.
    const size_t asked = device.commands().size();
    QVERIFY(QTest::qWaitFor([&] { return device.commands().size() >= asked + 30; }, 60000));

    const Values changed{true, false, false, false};
    for (int change = 1; change <= changes; ++change) {
        const Values& values = change % 2 == 1 ? changed : before;
        SetOnDevice(device, netIfs, values);
        QElapsedTimer clock;
        clock.start();
        // The wait is longer than the bound, so a late showing says how late it was.
        const bool shown =
            QTest::qWaitFor([&] { return NotShown(w, netIfs, values).isEmpty(); }, boundMs + boundMs / 2);
        QVERIFY2(shown && clock.elapsed() <= boundMs,
                 qPrintable(QStringLiteral("after %1 ms not shown: %2")
                                .arg(clock.elapsed())
                                .arg(NotShown(w, netIfs, values).join(QStringLiteral(", ")))));
        qInfo("change shown after %lld ms", clock.elapsed());
        QVERIFY(Access::statusTimer(w)->isActive());
    }
}

// A PELMORA that loses every second answer from its plug-in (heartbeats and trials count as
// answers too): the window connects it within about a minute.
void TestSteadyLoss::deviceLosingEverySecondAnswerIsConnected()
{
    if (!RowRuns("every second from plug-in")) {
        QSKIP("another row's run");
    }
    const devsim::ModelInfo* pelmora = devsim::ModelTable::find(kPelmora);
    devsim::SimulatedDevice& device = PlugDevice(OptionsFor(pelmora, "SN-HALF", "Studio A"));
    LoseEveryNthAnswer(device, 2, 5000);
    MainWindow& w = OpenWindow();
    // Connected at some moment: the poll of such a device may give it up later, as the give-up
    // rule says of a device that answers only the link's heartbeats.
    bool connected = false;
    QObject::connect(&Access::connection(w), &ConnectionState::PhaseChanged, &w,
                     [&connected](ConnectionState::Phase, ConnectionState::Phase to) {
                         connected = connected || to == ConnectionState::Phase::FirstPoll;
                     });
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(QTest::qWaitFor([&connected] { return connected; }, 90000),
             qPrintable(Access::form(w).mGlobalStatusLabel->text()));
    QVERIFY2(clock.elapsed() <= 60000,
             qPrintable(QStringLiteral("connected after %1 ms").arg(clock.elapsed())));
    QCOMPARE(Access::engine(w)->GetBoardID(), CProductID::ORVBoardID_t(pelmora->boardId));
}

ORV_APP_TEST_MAIN(TestSteadyLoss)
#include "tst_steadyloss.moc"

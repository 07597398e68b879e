// The program's own discovery, transport and hot-plug code against simulated devices that the USB
// test bed makes look like the family's USB serial devices. Runs under umockdev-wrapper.
#include "CCommProtocol.h"
#include "CProgressIF.h"
#include "MacIF.h"
#include "MacSerialIF.h"
#include "SimulatedDevice.h"
#include "UsbTestBed.h"

#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

using P = CCommProtocol;

class NoProgress : public CProgressIF
{
public:
    void SetProgress(float) override {}
    float GetProgress() override { return 0.0f; }
};

devsim::DeviceOptions Options(const char* model, const char* serial)
{
    devsim::DeviceOptions options;
    options.model = devsim::ModelTable::find(model);
    options.identity.serial = serial;
    return options;
}

P::ePktType_t PacketType(const char* chars)
{
    return P::ePktType_t(qFromLittleEndian<uint32_t>(chars));
}

// One command without payload and its answer.
eResult_t Ask(CCommProtocol& protocol, const char* command, QByteArray& value)
{
    P::pkt record{P::ePktNVLD, 0, nullptr, 0};
    protocol.buildPkt(record, PacketType(command));
    protocol.writePkt(record);
    const eResult_t result = protocol.recvPkt(record.type, value, kAnyParamID);
    protocol.disposePkt(record);
    return result;
}

} // namespace

class TestHotPlug : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void portListFollowsPlugAndUnplug();
    void exchangesFramesThroughPort();
    void plugAndUnplugBecomeSignals();
    void replugsOnOnePortGiveOneRemovalEach();
    void unplugMidRequestIsDisconnected();
    void deviceSettlingArrivesWithItsTty_data();
    void deviceSettlingArrivesWithItsTty();
    void portTakenOverAndOverWhileUnplugged();

private:
    // Kept until the test's end: the bed follows the devices plugged into it.
    devsim::SimulatedDevice* NewDevice(const char* model, const char* serial);
    int Plug(devsim::SimulatedDevice& device, const char* serial);

    // Created before any code under test opens a udev monitor.
    std::unique_ptr<UsbTestBed> mBed;
    std::vector<std::unique_ptr<devsim::SimulatedDevice>> mDevices;
    std::vector<int> mPorts;
};

void TestHotPlug::initTestCase()
{
    mBed = std::make_unique<UsbTestBed>();
}

void TestHotPlug::cleanup()
{
    for (int port : mPorts) {
        mBed->unplug(port);
    }
    mPorts.clear();
}

// The bed holds on to every device it was given until it goes itself.
void TestHotPlug::cleanupTestCase()
{
    mBed.reset();
    mDevices.clear();
}

int TestHotPlug::Plug(devsim::SimulatedDevice& device, const char* serial)
{
    const int port = mBed->plug(device, serial);
    mPorts.push_back(port);
    return port;
}

devsim::SimulatedDevice* TestHotPlug::NewDevice(const char* model, const char* serial)
{
    mDevices.push_back(std::make_unique<devsim::SimulatedDevice>(Options(model, serial)));
    return mDevices.back()->start() ? mDevices.back().get() : nullptr;
}

void TestHotPlug::portListFollowsPlugAndUnplug()
{
    devsim::SimulatedDevice* first = NewDevice("PELMORA", "SN0001");
    devsim::SimulatedDevice* second = NewDevice("DRUMEL", "SN0002");
    QVERIFY(first && second);
    MacSerialIF serial;
    QCOMPARE(serial.QuerySerialPorts(), QStringList());

    const int firstPort = Plug(*first, "SN0001");
    const int secondPort = Plug(*second, "SN0002");
    QCOMPARE(serial.QuerySerialPorts(), QStringList({QString::fromStdString(mBed->devNode(firstPort)),
                                                     QString::fromStdString(mBed->devNode(secondPort))}));
    mBed->unplug(firstPort);
    QCOMPARE(serial.QuerySerialPorts(), QStringList({QString::fromStdString(mBed->devNode(secondPort))}));
    QVERIFY(mBed->replug(firstPort));
    QCOMPARE(serial.GetSerialPortCount(), 1);
    QCOMPARE(serial.QuerySerialPorts().size(), 2);
}

void TestHotPlug::exchangesFramesThroughPort()
{
    devsim::SimulatedDevice* device = NewDevice("PELMORA", "SN0001");
    QVERIFY(device);
    QVERIFY(Plug(*device, "SN0001") >= 0);

    MacSerialIF serial;
    QCOMPARE(serial.QuerySerialPorts().size(), 1);
    QVERIFY(serial.OpenSerialPort(0));
    NoProgress progress;
    CCommProtocol protocol(serial, progress, nullptr);
    QByteArray identity;
    QCOMPARE(Ask(protocol, "HURU", identity), eResultOK);
    QCOMPARE(identity, QByteArray("PELMORA"));
    QByteArray nothing;
    QCOMPARE(Ask(protocol, "YUHU", nothing), eResultOK);
    serial.CloseSerialPort();
    QVERIFY(!serial.IsOpen());
    QVERIFY(device->commands().size() >= 2);
}

void TestHotPlug::plugAndUnplugBecomeSignals()
{
    devsim::SimulatedDevice* device = NewDevice("PELMORA", "SN0001");
    QVERIFY(device);
    MacIF host;
    QStringList events;
    connect(&host, &CAppIF::DeviceAddedSignal, this, [&events] { events << "added"; });
    connect(&host, &CAppIF::DeviceRemovedSignal, this, [&events] { events << "removed"; });

    const int port = Plug(*device, "SN0001");
    QTRY_COMPARE_WITH_TIMEOUT(events, QStringList({"added"}), 10000);
    mBed->unplug(port);
    QTRY_COMPARE_WITH_TIMEOUT(events, QStringList({"added", "removed"}), 10000);
    QVERIFY(mBed->replug(port));
    QTRY_COMPARE_WITH_TIMEOUT(events, QStringList({"added", "removed", "added"}), 10000);
}

// Every device that comes back at a port (a replug, a reboot) used to leave one more removal
// behind: the n-th unplug gave n removals, one per second. Each signal is awaited before the next
// step, since a quick replug's arrival wait may run inside the removal's.
void TestHotPlug::replugsOnOnePortGiveOneRemovalEach()
{
    devsim::SimulatedDevice* device = NewDevice("PELMORA", "SN0001");
    QVERIFY(device);
    MacIF host;
    QSignalSpy added(&host, &CAppIF::DeviceAddedSignal);
    QSignalSpy removed(&host, &CAppIF::DeviceRemovedSignal);
    const int port = Plug(*device, "SN0001");
    for (int cycle = 1; cycle <= 5; ++cycle) {
        if (cycle > 1) {
            QVERIFY(mBed->replug(port));
        }
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), cycle, 10000);
        mBed->unplug(port);
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), cycle, 10000);
        QTest::qWait(1500);
        QCOMPARE(removed.count(), cycle);
        QCOMPARE(added.count(), cycle);
    }
}

// The reader sees the hang-up at once instead of waiting out its header time-out.
void TestHotPlug::unplugMidRequestIsDisconnected()
{
    devsim::SimulatedDevice* device = NewDevice("PELMORA", "SN0001");
    QVERIFY(device);
    const int port = Plug(*device, "SN0001");
    devsim::Fault slowAnswer{devsim::FaultKind::Delay, "HURU", 1};
    slowAnswer.ms = 30000;
    device->addFault(slowAnswer);

    MacSerialIF serial;
    serial.QuerySerialPorts();
    QVERIFY(serial.OpenSerialPort(0));
    NoProgress progress;
    CCommProtocol protocol(serial, progress, nullptr);

    // Pulled once the device has the request in hand and is taking its time over the answer.
    std::thread unplugger([this, device, port] {
        device->waitFor([](devsim::DeviceCore& core) { return !core.commands().empty(); }, 10000);
        mBed->unplug(port);
    });
    QByteArray identity;
    const eResult_t result = Ask(protocol, "HURU", identity);
    unplugger.join();
    QCOMPARE(enumToString(result), enumToString(eResultDisconnected));
    QVERIFY(identity.isEmpty());
    serial.CloseSerialPort();
}

void TestHotPlug::deviceSettlingArrivesWithItsTty_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("ttyAfterMs");

    // Plugged in just before start-up: its USB device is there when the host interface installs its
    // notifier, its interface and tty come a moment later, and no add of the USB device follows.
    QTest::newRow("settling at start-up") << false << 100;
    // Plugged in while the program runs: the add of its USB device comes long before its tty.
    QTest::newRow("running program, tty 2.5 s after the USB node") << true << 2500;
}

// A device whose tty comes after its USB device arrives like any device plugged in (the arrival
// wait, then the signal) once its tty is there, so the scan that follows finds it; it arrives once,
// and its removal is heard once.
void TestHotPlug::deviceSettlingArrivesWithItsTty()
{
    QFETCH(bool, running);
    QFETCH(int, ttyAfterMs);

    devsim::SimulatedDevice* device = NewDevice("PELMORA", "SN0001");
    QVERIFY(device);
    std::unique_ptr<MacIF> host;
    if (running)
        host = std::make_unique<MacIF>();
    const int port = mBed->plugSettling(*device, "SN0001");
    QVERIFY(port >= 0);
    mPorts.push_back(port);
    if (!running)
        host = std::make_unique<MacIF>();
    QSignalSpy added(host.get(), &CAppIF::DeviceAddedSignal);
    QSignalSpy removed(host.get(), &CAppIF::DeviceRemovedSignal);
    MacSerialIF serial;
    QCOMPARE(serial.QuerySerialPorts(), QStringList());

    QTest::qWait(ttyAfterMs);
    QCOMPARE(added.count(), 0);
    QVERIFY(mBed->settle(port));
    QVERIFY(added.wait(10000));
    QCOMPARE(serial.QuerySerialPorts(), QStringList({QString::fromStdString(mBed->devNode(port))}));
    QVERIFY(serial.OpenSerialPort(0));
    NoProgress progress;
    CCommProtocol protocol(serial, progress, nullptr);
    QByteArray identity;
    QCOMPARE(Ask(protocol, "HURU", identity), eResultOK);
    QCOMPARE(identity, QByteArray("PELMORA"));
    serial.CloseSerialPort();

    mBed->unplug(port);
    QVERIFY(removed.wait(10000));
    QTest::qWait(1500);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(added.count(), 1);
}

// A thread opens the port and takes it (TIOCEXCL) over and over, as a scan does, while the device
// is unplugged and plugged again: the open succeeds, and what follows it on a device that is gone
// fails with EIO. The process goes on, however the calls fall against the unplug, well past the
// fifty opens of a vanished node after which the test bed used to end it.
void TestHotPlug::portTakenOverAndOverWhileUnplugged()
{
    devsim::SimulatedDevice* device = NewDevice("PELMORA", "SN0001");
    QVERIFY(device);
    const int port = Plug(*device, "SN0001");
    const std::string node = mBed->devNode(port);

    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::atomic<int> gone{0};
    std::atomic<int> failedOpens{0};
    // What a failed open met, and what the bed was doing then: "errno during unplug|replug|plugged|away".
    std::mutex failuresMutex;
    QStringList openFailures;
    std::atomic<const char*> bedDoing{"plugged"};
    std::set<int> otherErrors;
    std::thread opener([&] {
        while (!done) {
            const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) {
                const int error = errno;
                ++failedOpens;
                const std::lock_guard lock(failuresMutex);
                openFailures << QStringLiteral("%1 during %2")
                                    .arg(QString::fromLatin1(strerrorname_np(error)),
                                         QLatin1String(bedDoing.load()));
                continue;
            }
            if (ioctl(fd, TIOCEXCL) == 0) {
                ++taken;
                ioctl(fd, TIOCNXCL);
            } else if (errno == EIO) {
                ++gone;
            } else {
                otherErrors.insert(errno);
            }
            ::close(fd);
        }
    });
    // Each unplug lasts until the thread has met the device gone at least once (or 10 s). The
    // event loop runs meanwhile: the hot-plug notifiers of the rows before still read their
    // udev monitors, and umockdev ends the process when one of them is full.
    constexpr int kGoneOpens = 60;
    for (int cycle = 0; cycle < 300 && gone < kGoneOpens; ++cycle) {
        bedDoing = "unplug";
        mBed->unplug(port);
        bedDoing = "away";
        const int before = gone;
        (void)QTest::qWaitFor([&] { return gone > before; }, 10000);
        const int takenBefore = taken;
        bedDoing = "replug";
        const bool back = mBed->replug(port);
        bedDoing = "plugged";
        if (!back) {
            break;
        }
        // And each plug lasts until the thread has taken the device that is back (or 10 s).
        (void)QTest::qWaitFor([&] { return taken > takenBefore; }, 10000);
    }
    done = true;
    opener.join();
    QVERIFY2(gone >= kGoneOpens, qPrintable(QStringLiteral("%1 opens met the device gone").arg(gone.load())));
    QVERIFY(taken > 0);
    QVERIFY2(failedOpens == 0, qPrintable(openFailures.join(QStringLiteral(", "))));
    QCOMPARE(otherErrors, std::set<int>());

    // The device is back and answers as before.
    MacSerialIF serial;
    QCOMPARE(serial.QuerySerialPorts().size(), 1);
    QVERIFY(serial.OpenSerialPort(0));
    NoProgress progress;
    CCommProtocol protocol(serial, progress, nullptr);
    QByteArray identity;
    QCOMPARE(Ask(protocol, "HURU", identity), eResultOK);
    QCOMPARE(identity, QByteArray("PELMORA"));
}

QTEST_GUILESS_MAIN(TestHotPlug)
#include "tst_hotplug.moc"

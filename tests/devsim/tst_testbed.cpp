// The USB test bed seen the way the program sees devices: libudev enumeration of the family's
// tty devices, a udev monitor for arrival and removal, the node opened with TIOCEXCL, the hang-up
// of an open node on unplug, the same name on replug, several devices at once, and a rebooting
// device that leaves and comes back by itself. Runs under umockdev-wrapper.
#include "PtyClient.h"
#include "SimulatedDevice.h"
#include "UsbTestBed.h"

#include <QTest>
#include <libudev.h>
#include <poll.h>
#include <sys/ioctl.h>

namespace {

// One matching tty as enumeration reports it. serial is empty when the USB parent has no serial
// attribute.
struct Found
{
    std::string node;
    std::string serial;
};

// The family's tty devices, as the program's discovery finds them.
std::vector<Found> enumerateFamily()
{
    std::vector<Found> out;
    udev* u = udev_new();
    udev_enumerate* e = udev_enumerate_new(u);
    udev_enumerate_add_match_subsystem(e, "tty");
    udev_enumerate_scan_devices(e);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e))
    {
        udev_device* tty = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        // Walks up from the tty to the whole USB device. A tty without one gets null here, so
        // vendor and product stay null and the entry is skipped.
        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
        const char* vendor = usb ? udev_device_get_sysattr_value(usb, "idVendor") : nullptr;
        const char* product = usb ? udev_device_get_sysattr_value(usb, "idProduct") : nullptr;
        const char* node = udev_device_get_devnode(tty);
        // Only entries with a device node and a USB parent carrying exactly this vendor and
        // product ID text are kept.
        if (vendor && product && node && std::string(vendor) == "1f6a" && std::string(product) == "15ab") {
            const char* serial = udev_device_get_sysattr_value(usb, "serial");
            out.push_back({node, serial ? serial : ""});
        }
        // The parent returned by the lookup is tied to tty, so only tty is unreferenced, and usb
        // is not used past this point.
        udev_device_unref(tty);
    }
    udev_enumerate_unref(e);
    udev_unref(u);
    // Sorted by node path as text so callers can index the results. /dev/ttyACM0 comes before
    // /dev/ttyACM1, but as plain text ttyACM10 would also sort before ttyACM2.
    std::sort(out.begin(), out.end(), [](const Found& a, const Found& b) { return a.node < b.node; });
    return out;
}

// Listens to udev netlink events for tty devices and whole USB devices, so tests can check which
// arrivals and removals happened and in what order.
class Monitor
{
public:
    Monitor()
        : mUdev(udev_new())
        , mMonitor(udev_monitor_new_from_netlink(mUdev, "udev"))
    {
        udev_monitor_filter_add_match_subsystem_devtype(mMonitor, "tty", nullptr);
        udev_monitor_filter_add_match_subsystem_devtype(mMonitor, "usb", "usb_device");
        // Receiving starts in the constructor, so only events sent after the Monitor exists are
        // seen. The tests therefore build it before plugging.
        udev_monitor_enable_receiving(mMonitor);
    }
    ~Monitor()
    {
        udev_monitor_unref(mMonitor);
        udev_unref(mUdev);
    }
    // Events as "action subsystem sysname", until `last` has been seen or time runs out.
    QStringList until(const QString& last, int timeoutMs = 5000)
    {
        QStringList events;
        QElapsedTimer timer;
        timer.start();
        // Stops as soon as the exact text `last` is in the list, so events queued after it wait
        // for the next call. With the default timeout it gives up after 5000 ms and returns
        // whatever it has.
        while (timer.elapsed() < timeoutMs && !events.contains(last)) {
            pollfd in{udev_monitor_get_fd(mMonitor), POLLIN, 0};
            // Polls in 100 ms slices so the deadline is rechecked even when no event arrives. A
            // timeout or a poll error simply loops.
            if (poll(&in, 1, 100) <= 0) {
                continue;
            }
            udev_device* d = udev_monitor_receive_device(mMonitor);
            if (d == nullptr) {
                continue;
            }
            // Produces entries such as "add tty ttyACM0" or "remove usb 1-1", which the tests look
            // up by exact text.
            events << QStringLiteral("%1 %2 %3")
                          .arg(QString::fromLatin1(udev_device_get_action(d)),
                               QString::fromLatin1(udev_device_get_subsystem(d)),
                               QString::fromLatin1(udev_device_get_sysname(d)));
            udev_device_unref(d);
        }
        return events;
    }

private:
    udev* mUdev;
    udev_monitor* mMonitor;
};

// Update timings are cut to 300, 0 and 1 ms, so the reboot test finishes well inside its 2000 and
// 3000 ms waits.
devsim::DeviceOptions optionsFor(const char* model, const char* serial)
{
    devsim::DeviceOptions options;
    options.model = devsim::ModelTable::find(model);
    options.identity.serial = serial;
    options.update.rebootDelayMs = 300;
    options.update.verifyDelayMs = 0;
    options.update.commitDurationMs = 1;
    return options;
}

// Opens a separate client on the node and sends HURU. It returns the answer payload as text, or an
// empty string when no answer comes.
std::string productOf(const std::string& node)
{
    PtyClient client(node);
    auto answer = client.request("HURU");
    return answer ? std::string(answer->payload.begin(), answer->payload.end()) : std::string();
}

} // namespace

class TestTestBed : public QObject
{
    Q_OBJECT

private slots:
    void enumeratesSeveralDevices();
    void plugUnplugReplug();
    void rebootLeavesAndComesBack();
};

void TestTestBed::enumeratesSeveralDevices()
{
    UsbTestBed bed;
    devsim::SimulatedDevice first(optionsFor("PELMORA", "SN-A"));
    devsim::SimulatedDevice second(optionsFor("DRUMEL", "SN-B"));
    QVERIFY(first.start() && second.start());
    // plug returns the port index in plug order, 0 then 1, and the nodes follow the same order.
    QCOMPARE(bed.plug(first, "SN-A"), 0);
    QCOMPARE(bed.plug(second, "SN-B"), 1);

    const std::vector<Found> found = enumerateFamily();
    QCOMPARE(found.size(), size_t(2));
    QCOMPARE(found[0].node, std::string("/dev/ttyACM0"));
    QCOMPARE(found[0].serial, std::string("SN-A"));
    QCOMPARE(found[1].node, std::string("/dev/ttyACM1"));
    QCOMPARE(found[1].serial, std::string("SN-B"));
    // Each node reaches the device plugged on it, and the product answer tells the two devices
    // apart.
    QCOMPARE(productOf(found[0].node), std::string("PELMORA"));
    QCOMPARE(productOf(found[1].node), std::string("DRUMEL"));

    // After port 0 is unplugged, only the second device is listed, still with its own serial.
    bed.unplug(0);
    QCOMPARE(enumerateFamily().size(), size_t(1));
    QCOMPARE(enumerateFamily()[0].serial, std::string("SN-B"));
    bed.unplug(1);
}

void TestTestBed::plugUnplugReplug()
{
    UsbTestBed bed;
    // Built before plugging, so the add events of the first plug are not missed.
    Monitor monitor;
    devsim::SimulatedDevice device(optionsFor("TALVEK-25", "SN-C"));
    QVERIFY(device.start());

    const int port = bed.plug(device, "SN-C");
    // Waiting for the tty add also collects the whole-device add on bus path 1-1, which arrives
    // earlier in the same stream.
    QVERIFY(monitor.until("add tty ttyACM0").contains("add usb 1-1"));

    PtyClient client(bed.devNode(port));
    QVERIFY(client.isOpen());
    // TIOCEXCL makes the open node exclusive, as the program does. The hang-up check below then
    // runs on that exclusive descriptor.
    QCOMPARE(ioctl(client.fd(), TIOCEXCL), 0);
    QVERIFY(client.request("YUHU"));

    bed.unplug(port);
    bool hungUp = false;
    // Reads for up to 2000 ms. The unplug has to hang up the open node, not just leave it silent.
    client.readRaw(2000, &hungUp);
    QVERIFY(hungUp);
    const QStringList removal = monitor.until("remove usb 1-1");
    QVERIFY(removal.indexOf("remove tty ttyACM0") >= 0);
    // On removal, the tty is reported before its USB parent.
    QVERIFY(removal.indexOf("remove tty ttyACM0") < removal.indexOf("remove usb 1-1"));
    QVERIFY(enumerateFamily().empty());

    // Replug reuses the same port, and the same node name ttyACM0 comes back.
    QVERIFY(bed.replug(port));
    QVERIFY(monitor.until("add tty ttyACM0").contains("add tty ttyACM0"));
    QCOMPARE(enumerateFamily().size(), size_t(1));
    QCOMPARE(productOf(bed.devNode(port)), std::string("RAVELT"));
}

void TestTestBed::rebootLeavesAndComesBack()
{
    UsbTestBed bed;
    Monitor monitor;
    devsim::SimulatedDevice device(optionsFor("PELMORA", "SN-D"));
    QVERIFY(device.start());
    const int port = bed.plug(device, "SN-D");
    // Drains the plug's add events so the later wait sees only the reboot's own removal and
    // arrival.
    monitor.until("add tty ttyACM0");

    devsim::ReceivedFile image;
    image.content = devsim::Bytes(10, 1);
    image.complete = true;
    // A complete received file of ten bytes, each 1, is handed to the device core from the test
    // thread.
    device.withCore([&image](devsim::DeviceCore& core) { core.fileReceived(image); });
    {
        // The client lives only in this scope, so it is gone before the node reappears and a fresh
        // client opens it.
        PtyClient client(bed.devNode(port));
        QVERIFY(
            client.request("PSID", PtyClient::concat(PtyClient::word(0x20D), PtyClient::text("/x.orvs"))));
        QVERIFY(
            device.waitFor([](devsim::DeviceCore& c) { return c.store().intValue(0x208, 1) == 0; }, 2000));
        QVERIFY(client.request("PSID", PtyClient::concat(PtyClient::word(0x209), PtyClient::word(1))));
        QVERIFY(device.waitFor([](devsim::DeviceCore& c) { return c.store().intValue(0x20A) == 3; }, 2000));
        auto reboot = client.request("PSID", PtyClient::concat(PtyClient::word(0x20C), PtyClient::word(1)));
        QVERIFY(reboot);
        bool hungUp = false;
        // 3000 ms leaves room for the 300 ms reboot delay set in optionsFor.
        client.readRaw(3000, &hungUp);
        QVERIFY(hungUp);
    }
    // The device leaves and returns on its own, with no unplug or replug from the test, and the
    // tty removal comes before the new add.
    const QStringList events = monitor.until("add tty ttyACM0");
    QVERIFY(events.indexOf("remove tty ttyACM0") >= 0);
    QVERIFY(events.indexOf("remove tty ttyACM0") < events.indexOf("add tty ttyACM0"));
    // The port still counts as plugged across the reboot.
    QVERIFY(bed.isPlugged(port));

    PtyClient again(bed.devNode(port));
    auto version = again.request("PGID", PtyClient::word(0x201));
    QVERIFY(version);
    // The comparison skips the first 12 payload bytes and drops the final byte before reading the
    // version text.
    QCOMPARE(std::string(version->payload.begin() + 12, version->payload.end() - 1), std::string("3.2.0.1"));
}

QTEST_GUILESS_MAIN(TestTestBed)
#include "tst_testbed.moc"

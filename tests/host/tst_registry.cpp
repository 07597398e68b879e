// The registry layer and the notifiers over udev, on devices described to a umockdev test bed:
// which ttys count as the family's ports, location IDs, and what each notifier tells its client when
// devices are present at installation, plugged and unplugged. Runs under umockdev-wrapper.
// glib names a field "signals", which Qt defines as a word of its own: glib comes first.
#include <umockdev.h>

#include "DebugLineCapture.h"
#include "DeviceNotifier.h"
#include "FerunNotifier.h"
#include "LumetNotifier.h"
#include "MacIF.h"
#include "MacSerialIF.h"
#include "PnpReports.h"
#include "USBDeviceInterface.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

struct UsbDeviceSpec
{
    QString name; // kernel name, "<bus>-<ports>"
    QString vendor;
    QString product;
    QString tty;    // empty: no serial port
    QString driver; // empty: not bound
};

QString DevicePath(const UsbDeviceSpec& spec)
{
    return QString("/devices/pci0000:00/0000:00:14.0/usb%1/%2").arg(spec.name.section('-', 0, 0), spec.name);
}

QString Describe(const UsbDeviceSpec& spec)
{
    const QString device = DevicePath(spec);
    const QString interface = device + "/" + spec.name + ":1.0";
    QString text = QString("P: %1\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
                           "A: idVendor=%2\nA: idProduct=%3\nA: busnum=%4\nA: devpath=%5\n"
                           "A: serial=S%6\nA: product=Device %6\n")
                       .arg(device, spec.vendor, spec.product, spec.name.section('-', 0, 0),
                            spec.name.section('-', 1), spec.name);
    if (!spec.driver.isEmpty()) {
        text += QString("L: driver=../../../../../bus/usb/drivers/%1\n").arg(spec.driver);
    }
    text += QString("\nP: %1\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n").arg(interface);
    if (!spec.tty.isEmpty()) {
        text += QString("\nP: %1/tty/%2\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/%2\n").arg(interface, spec.tty);
    }
    return text;
}

// The device's syspaths from the bottom up.
QStringList SysPaths(const UsbDeviceSpec& spec)
{
    const QString device = "/sys" + DevicePath(spec);
    const QString interface = device + "/" + spec.name + ":1.0";
    QStringList paths;
    if (!spec.tty.isEmpty()) {
        paths << interface + "/tty/" + spec.tty;
    }
    return paths << interface << device;
}

const UsbDeviceSpec kFamily{"1-3", "1f6a", "15ab", "ttyACM0", {}};
const UsbDeviceSpec kFamilyDeep{"2-1.4.2", "1f6a", "15ab", "ttyACM2", {}};
const UsbDeviceSpec kFamilyNoTty{"1-5", "1f6a", "15ab", {}, {}};
const UsbDeviceSpec kFamilyLater{"1-7", "1f6a", "15ab", "ttyACM7", {}};
// Another maker's device that happens to carry the family's product number: only its vendor tells
// it apart.
const UsbDeviceSpec kOtherVendor{"1-2", "0403", "15ab", "ttyUSB0", {}};
const UsbDeviceSpec kOtherProduct{"1-4", "1f6a", "1234", "ttyACM1", {}};
const UsbDeviceSpec kDriverBound{"1-6", "1f6a", "0001", {}, "com_orv_iokit_kdx4"};
// Plugged and unplugged after the changes a test looks at, to learn that their events have all
// been handled (TestRegistry::ToldBeforeMarker).
const UsbDeviceSpec kMarker{"3-2", "1f6a", "15ab", "ttyACM9", {}};
// The marker of the notifier of devices the family's driver has bound.
const UsbDeviceSpec kDriverMarker{"3-3", "1f6a", "0001", {}, "com_orv_iokit_kdx4"};

CFMutableDictionaryRef FamilyMatching()
{
    CFMutableDictionaryRef matching = IOServiceMatching("IOUSBHostDevice");
    for (const auto& [key, value] : {std::pair{"idVendor", 0x1F6A}, std::pair{"idProduct", 0x15AB}}) {
        CFNumberRef number = CFNumberCreate(value);
        CFDictionarySetValue(matching, key, number);
        CFRelease(number);
    }
    return matching;
}

// Not a message of any notifier: the marker's arrival and removal were not both heard, last.
constexpr unsigned long kMarkerNotHeard = ~0UL;

// Messages a notifier gave its client, in order.
struct ClientLog
{
    static void Callback(unsigned long message, void* refcon)
    {
        static_cast<ClientLog*>(refcon)->messages.push_back(message);
    }
    size_t Count(unsigned long message) const
    {
        return std::count(messages.begin(), messages.end(), message);
    }
    std::vector<unsigned long> messages;
};

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void portListHoldsOnlyFamilyTtys();
    void locationIdFromBusAndPorts_data();
    void locationIdFromBusAndPorts();
    void plugInOnlyForUsbDevices();
    void emptyBatchIsReportedToNoClient();
    void baseNotifierReportsBatchesAndRemovals();
    void familyNotifierReportsEachDevice();
    void presentDevicesReachNoClient();
    void settlingDeviceArrivesOnce_data();
    void settlingDeviceArrivesOnce();
    void replugsOnOnePortLeaveOneRemovalEach_data();
    void replugsOnOnePortLeaveOneRemovalEach();
    void uninstallSilencesNotifier();
    void retiredInterestHearsNoReplug();
    void driverNotifierSeesArrivalAndTermination();
    void hostInterfaceSignalsPlugAndUnplug();
    void hostInterfaceAnnouncesNoDevicePresentAtStart();
    void hostInterfaceGoneHearsNothing();

private:
    void Plug(const UsbDeviceSpec& spec);
    void Unplug(const UsbDeviceSpec& spec);
    // What the notifier had told its client by the time the changes made before this call have all
    // been handled; a value no notifier sends (kMarkerNotHeard) last when that could not be learnt.
    // The driver notifier tells a removal twice (the general-interest kIOMessageServiceIsTerminated,
    // then kORVDeviceRemoved): its marker is kDriverMarker, with both.
    std::vector<unsigned long> ToldBeforeMarker(const ClientLog& log, const UsbDeviceSpec& marker = kMarker);
    // As ToldBeforeMarker for the host interface, which tells a client by its signals: the
    // arrivals it had signalled by the time the changes made before this call have all been
    // handled, or -1 when that could not be learnt. Its removals are not looked at.
    int ArrivalsBeforeMarker(QSignalSpy& added);

    UMockdevTestbed* mBed = nullptr;
    std::vector<UsbDeviceSpec> mPlugged;
};

void TestRegistry::initTestCase()
{
    mBed = umockdev_testbed_new();
    QVERIFY(umockdev_in_mock_environment());
}

void TestRegistry::cleanupTestCase()
{
    g_object_unref(mBed);
}

void TestRegistry::cleanup()
{
    while (!mPlugged.empty()) {
        Unplug(mPlugged.back());
    }
    QCoreApplication::processEvents();
}

void TestRegistry::Plug(const UsbDeviceSpec& spec)
{
    GError* error = nullptr;
    const bool added = umockdev_testbed_add_from_string(mBed, Describe(spec).toUtf8().constData(), &error);
    if (!added) {
        qWarning("test bed refused a device: %s", error ? error->message : "?");
        g_clear_error(&error);
    }
    QVERIFY(added);
    mPlugged.push_back(spec);
}

// The bed neither removes children nor announces removals by itself: bottom up, event first.
void TestRegistry::Unplug(const UsbDeviceSpec& spec)
{
    for (const QString& path : SysPaths(spec)) {
        umockdev_testbed_uevent(mBed, path.toUtf8().constData(), "remove");
        umockdev_testbed_remove_device(mBed, path.toUtf8().constData());
    }
    std::erase_if(mPlugged, [&spec](const UsbDeviceSpec& plugged) { return plugged.name == spec.name; });
}

// The bed's events reach a notifier in the order they were sent, each handled as it comes. So once
// the marker, plugged and then unplugged after the changes, has arrived and gone, whatever those
// changes would have made the notifier tell its client has been told: every change is ruled out
// over the whole span in which its message could come, however slow the machine. The marker's own
// two messages come last and are taken off.
std::vector<unsigned long> TestRegistry::ToldBeforeMarker(const ClientLog& log, const UsbDeviceSpec& marker)
{
    constexpr int kBoundMs = 30000;
    // The marker's own messages, in the order they come.
    std::vector<unsigned long> own{kORVDeviceInitialOpen, kIOMessageServiceIsTerminated};
    if (!marker.driver.isEmpty()) {
        own.push_back(kORVDeviceRemoved);
    }
    std::vector<unsigned long> told;
    const size_t arrivals = log.Count(kORVDeviceInitialOpen);
    Plug(marker);
    const bool arrived =
        QTest::qWaitFor([&log, arrivals] { return log.Count(kORVDeviceInitialOpen) > arrivals; }, kBoundMs);
    std::map<unsigned long, size_t> before;
    for (unsigned long message : own) {
        before[message] = log.Count(message);
    }
    Unplug(marker);
    const bool gone = arrived && QTest::qWaitFor(
                                     [&log, &before, &own] {
                                         return std::all_of(own.begin() + 1, own.end(), [&](unsigned long m) {
                                             return log.Count(m) > before[m];
                                         });
                                     },
                                     kBoundMs);
    told = log.messages;
    if (!gone || told.size() < own.size() ||
        !std::equal(own.begin(), own.end(), told.end() - long(own.size()))) {
        told.push_back(kMarkerNotHeard);
        return told;
    }
    told.resize(told.size() - own.size());
    return told;
}

// The host interface waits kArrivalSettleMs after an arrival in a nested event loop; an arrival
// heard before the marker's waits around the marker's own wait and is signalled as soon as it
// ends, before control is back here: once the marker's arrival is signalled, every earlier one is.
int TestRegistry::ArrivalsBeforeMarker(QSignalSpy& added)
{
    constexpr int kBoundMs = 30000;
    const int before = added.count();
    Plug(kFamilyLater);
    const bool arrived = QTest::qWaitFor([&added, before] { return added.count() > before; }, kBoundMs);
    const int told = added.count();
    Unplug(kFamilyLater);
    return arrived ? told - 1 : -1;
}

void TestRegistry::portListHoldsOnlyFamilyTtys()
{
    for (const UsbDeviceSpec& spec : {kOtherVendor, kFamily, kOtherProduct, kFamilyNoTty, kFamilyDeep}) {
        Plug(spec);
    }
    GError* error = nullptr;
    QVERIFY(umockdev_testbed_add_from_string(
        mBed, "P: /devices/platform/serial8250/tty/ttyS0\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/ttyS0\n",
        &error));

    MacSerialIF serial;
    QCOMPARE(serial.QuerySerialPorts(), QStringList({"/dev/ttyACM0", "/dev/ttyACM2"}));
    QCOMPARE(serial.GetSerialPortCount(), 2);
    umockdev_testbed_remove_device(mBed, "/sys/devices/platform/serial8250/tty/ttyS0");

    Unplug(kFamily);
    QCOMPARE(serial.QuerySerialPorts(), QStringList({"/dev/ttyACM2"}));
}

void TestRegistry::locationIdFromBusAndPorts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("location");
    QTest::newRow("root port") << "1-3" << 0x01300000u;
    QTest::newRow("behind two hubs") << "2-1.4.2" << 0x02142000u;
}

void TestRegistry::locationIdFromBusAndPorts()
{
    QFETCH(QString, name);
    QFETCH(uint, location);
    Plug({name, "1f6a", "15ab", {}, {}});
    CFMutableDictionaryRef matching = FamilyMatching();
    std::vector<io_service_t> services = IOServiceCopyMatching(matching);
    CFRelease(matching);
    QCOMPARE(services.size(), size_t(1));

    IOCFPlugInInterface* plugin = nullptr;
    int32_t score = -1;
    QCOMPARE(IOCreatePlugInInterfaceForService(services[0], kIOUSBDeviceUserClientTypeID,
                                               kIOCFPlugInInterfaceID, &plugin, &score),
             kIOReturnSuccess);
    IOUSBDeviceInterface* device = nullptr;
    QCOMPARE(plugin->QueryInterface(kIOUSBDeviceInterfaceID, &device), S_OK);
    uint32_t found = 0;
    QCOMPARE(device->GetLocationID(&found), kIOReturnSuccess);
    QCOMPARE(found, location);
    CFRelease(device);
    CFRelease(plugin);
    IOObjectRelease(services[0]);
}

void TestRegistry::plugInOnlyForUsbDevices()
{
    Plug(kFamily);
    CFMutableDictionaryRef serialPorts = IOServiceMatching("IOSerialBSDClient");
    std::vector<io_service_t> ttys = IOServiceCopyMatching(serialPorts);
    CFRelease(serialPorts);
    QCOMPARE(ttys.size(), size_t(1));
    IOCFPlugInInterface* plugin = nullptr;
    QCOMPARE(IOCreatePlugInInterfaceForService(ttys[0], kIOUSBDeviceUserClientTypeID, kIOCFPlugInInterfaceID,
                                               &plugin, nullptr),
             kIOReturnUnsupported);
    QVERIFY(!plugin);
    IOObjectRelease(ttys[0]);
}

void TestRegistry::emptyBatchIsReportedToNoClient()
{
    PnpReports reports;
    QVERIFY(reports.IsOpen());
    Plug(kOtherProduct);
    ClientLog log;
    DeviceNotifier notifier(&ClientLog::Callback, &log);
    CFMutableDictionaryRef matching = FamilyMatching();
    const uint64_t mark = reports.Mark();
    QVERIFY(!notifier.Install(matching));
    CFRelease(matching);
    // What the installation reported, before the marker adds its own.
    const std::vector<PnpReports::Line> installed = reports.Since(mark);
    QCOMPARE(ToldBeforeMarker(log), std::vector<unsigned long>());

    const std::string self = DeviceNotifier::InstanceText(&notifier);
    const std::string callback =
        DeviceNotifier::InstanceText(reinterpret_cast<const void*>(&ClientLog::Callback));
    std::vector<std::pair<int32_t, std::string>> lines;
    for (const PnpReports::Line& line : installed) {
        lines.emplace_back(line.severity, line.text);
    }
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {7, self + ": Install: On entry: deviceInterestList.size=0, deviceMatchList.size=0"},
        {6, self + ": DeviceAdded: Device added, calling DeviceClientCallback " + callback},
        {6,
         self + ": Install: On exit: callback installed, deviceInterestList.size=0, deviceMatchList.size=1"},
    };
    QCOMPARE(lines, expected);
}

// The devices present at installation are the installer's to find: they are armed for their
// removal but announced to no one. A device plugged in later without its tty yet is still settling:
// it waits for its tty.
void TestRegistry::baseNotifierReportsBatchesAndRemovals()
{
    Plug(kFamily);
    Plug(kFamilyDeep);
    ClientLog log;
    DeviceNotifier notifier(&ClientLog::Callback, &log);
    CFMutableDictionaryRef matching = FamilyMatching();
    QVERIFY(notifier.Install(matching));
    CFRelease(matching);
    QCOMPARE(ToldBeforeMarker(log), std::vector<unsigned long>());
    log.messages.clear();

    Plug(kFamilyNoTty);
    Plug(kOtherProduct);
    QCOMPARE(ToldBeforeMarker(log), std::vector<unsigned long>());
    log.messages.clear();
    Plug(kFamilyLater);
    QTRY_COMPARE(log.Count(kORVDeviceInitialOpen), size_t(1));

    Unplug(kFamilyDeep);
    QTRY_COMPARE(log.Count(kIOMessageServiceIsTerminated), size_t(1));
    Unplug(kOtherProduct);
    QCOMPARE(ToldBeforeMarker(log),
             std::vector<unsigned long>({kORVDeviceInitialOpen, kIOMessageServiceIsTerminated}));
}

// Its general-interest objects are filed with the matches, so a successful Install answers false.
void TestRegistry::familyNotifierReportsEachDevice()
{
    Plug(kFamily);
    Plug(kFamilyDeep);
    Plug(kOtherVendor);
    ClientLog log;
    LumetNotifier notifier(&ClientLog::Callback, &log);
    QVERIFY(!notifier.Install(nullptr));

    Unplug(kFamily);
    QTRY_COMPARE(log.Count(kIOMessageServiceIsTerminated), size_t(1));
    Plug(kFamily);
    QTRY_COMPARE(log.Count(kORVDeviceInitialOpen), size_t(1));
    Unplug(kFamilyDeep);
    QTRY_COMPARE(log.Count(kIOMessageServiceIsTerminated), size_t(2));
    QCOMPARE(log.messages.size(), size_t(3));
}

// Nothing is queued for the event loop either.
void TestRegistry::presentDevicesReachNoClient()
{
    Plug(kFamily);
    ClientLog log;
    LumetNotifier notifier(&ClientLog::Callback, &log);
    notifier.Install(nullptr);
    QCOMPARE(ToldBeforeMarker(log), std::vector<unsigned long>());
}

void TestRegistry::settlingDeviceArrivesOnce_data()
{
    QTest::addColumn<bool>("ownAddFirst");
    QTest::newRow("tty first") << false;
    QTest::newRow("own add first") << true;
}

// A family device without its serial port is still settling, whether present at installation or
// announced by its own add (which may come late): it arrives once, when its tty is added, and its
// removal is heard once.
void TestRegistry::settlingDeviceArrivesOnce()
{
    QFETCH(bool, ownAddFirst);
    Plug(kFamilyNoTty);
    ClientLog log;
    LumetNotifier notifier(&ClientLog::Callback, &log);
    notifier.Install(nullptr);
    QCOMPARE(ToldBeforeMarker(log), std::vector<unsigned long>());
    log.messages.clear();

    const QByteArray device = ("/sys" + DevicePath(kFamilyNoTty)).toUtf8();
    const QString ttyPath = DevicePath(kFamilyNoTty) + "/" + kFamilyNoTty.name + ":1.0/tty/ttyACM5";
    const QByteArray tty = ("/sys" + ttyPath).toUtf8();
    const auto addTty = [this, &ttyPath] {
        const QByteArray text =
            QString("P: %1\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/ttyACM5\n").arg(ttyPath).toUtf8();
        QVERIFY(umockdev_testbed_add_from_string(mBed, text.constData(), nullptr));
    };
    if (ownAddFirst) {
        umockdev_testbed_uevent(mBed, device.constData(), "add");
        QCOMPARE(ToldBeforeMarker(log), std::vector<unsigned long>());
        log.messages.clear();
        addTty();
        QTRY_COMPARE(log.Count(kORVDeviceInitialOpen), size_t(1));
    } else {
        addTty();
        QTRY_COMPARE(log.Count(kORVDeviceInitialOpen), size_t(1));
        umockdev_testbed_uevent(mBed, device.constData(), "add");
    }
    QCOMPARE(ToldBeforeMarker(log), std::vector<unsigned long>{kORVDeviceInitialOpen});
    log.messages.clear();

    umockdev_testbed_uevent(mBed, tty.constData(), "remove");
    umockdev_testbed_remove_device(mBed, tty.constData());
    Unplug(kFamilyNoTty);
    QTRY_COMPARE(log.Count(kIOMessageServiceIsTerminated), size_t(1));
    QCOMPARE(ToldBeforeMarker(log), std::vector<unsigned long>{kIOMessageServiceIsTerminated});
}

void TestRegistry::replugsOnOnePortLeaveOneRemovalEach_data()
{
    QTest::addColumn<bool>("family");
    QTest::newRow("base notifier") << false;
    QTest::newRow("family notifier") << true;
}

// A terminated device's notification is retired and leaves the notifier's lists: the n-th unplug
// at a port is one removal, not n, and the lists are back to the matched notification alone.
void TestRegistry::replugsOnOnePortLeaveOneRemovalEach()
{
    QFETCH(bool, family);
    PnpReports reports;
    QVERIFY(reports.IsOpen());
    ClientLog log;
    std::unique_ptr<DeviceNotifier> notifier =
        family ? std::make_unique<LumetNotifier>(&ClientLog::Callback, &log)
               : std::make_unique<DeviceNotifier>(&ClientLog::Callback, &log);
    CFMutableDictionaryRef matching = FamilyMatching();
    notifier->Install(matching);
    CFRelease(matching);
    for (size_t cycle = 1; cycle <= 5; ++cycle) {
        Plug(kFamily);
        QTRY_COMPARE(log.Count(kORVDeviceInitialOpen), cycle);
        Unplug(kFamily);
        QTRY_COMPARE(log.Count(kIOMessageServiceIsTerminated), cycle);
    }
    QCOMPARE(ToldBeforeMarker(log).size(), size_t(10));

    const uint64_t mark = reports.Mark();
    notifier->Uninstall();
    const std::vector<PnpReports::Line> lines = reports.Since(mark);
    QVERIFY(!lines.empty());
    QVERIFY2(lines.front().text.ends_with(": Uninstall: On entry: m_deviceInterestList.size()=0, "
                                          "m_deviceMatchList.size()=1"),
             lines.front().text.c_str());
}

void TestRegistry::uninstallSilencesNotifier()
{
    Plug(kFamily);
    ClientLog log;
    LumetNotifier notifier(&ClientLog::Callback, &log);
    // A notifier still installed hears the same events from a monitor of its own, whose socket
    // becomes readable only after the uninstalled one's would have: once it has heard the marker,
    // whatever would reach the uninstalled notifier has been handled.
    ClientLog witnessLog;
    LumetNotifier witness(&ClientLog::Callback, &witnessLog);
    notifier.Install(nullptr);
    witness.Install(nullptr);
    notifier.Uninstall();
    notifier.Uninstall();
    Unplug(kFamily);
    Plug(kFamilyDeep);
    QCOMPARE(ToldBeforeMarker(witnessLog),
             std::vector<unsigned long>({kIOMessageServiceIsTerminated, kORVDeviceInitialOpen}));
    QVERIFY(log.messages.empty());
}

// A general-interest notification is retired by its service's termination: while its owner still
// holds it, a device plugged in again at the same path is a new service, which it does not follow.
void TestRegistry::retiredInterestHearsNoReplug()
{
    Plug(kFamily);
    CFMutableDictionaryRef matching = FamilyMatching();
    std::vector<io_service_t> services = IOServiceCopyMatching(matching);
    CFRelease(matching);
    QCOMPARE(services.size(), size_t(1));
    IONotificationPortRef port = IONotificationPortCreate(MACH_PORT_NULL);
    QVERIFY(port);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(port),
                       kCFRunLoopDefaultMode);
    std::vector<natural_t> heard;
    const IOServiceInterestCallback callback = [](void* refcon, io_service_t, natural_t message, void*) {
        static_cast<std::vector<natural_t>*>(refcon)->push_back(message);
    };
    io_object_t interest = nullptr;
    const kern_return_t armed =
        IOServiceAddInterestNotification(port, services[0], kIOGeneralInterest, callback, &heard, &interest);
    IOObjectRelease(services[0]);
    QCOMPARE(armed, KERN_SUCCESS);
    // The witness's monitor comes after the port's: once it has heard the marker, the port has
    // handled every change made before it.
    ClientLog witnessLog;
    LumetNotifier witness(&ClientLog::Callback, &witnessLog);
    witness.Install(nullptr);

    // Each change is heard before the next: the bed's sockets queue only a few events.
    Unplug(kFamily);
    QTRY_COMPARE(heard.size(), size_t(1));
    Plug(kFamily);
    QTRY_COMPARE(witnessLog.Count(kORVDeviceInitialOpen), size_t(1));
    Unplug(kFamily);
    QCOMPARE(ToldBeforeMarker(witnessLog),
             std::vector<unsigned long>(
                 {kIOMessageServiceIsTerminated, kORVDeviceInitialOpen, kIOMessageServiceIsTerminated}));
    QCOMPARE(heard, std::vector<natural_t>{kIOMessageServiceIsTerminated});
    QVERIFY(IONotificationIsRetired(interest));
    IOObjectRelease(interest);
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(port),
                          kCFRunLoopDefaultMode);
    IONotificationPortDestroy(port);
}

void TestRegistry::driverNotifierSeesArrivalAndTermination()
{
    Plug(kDriverBound);
    Plug(kFamily);
    ClientLog log;
    FerunNotifier notifier(&ClientLog::Callback, &log);
    QVERIFY(notifier.Install(nullptr));
    QCOMPARE(ToldBeforeMarker(log, kDriverMarker), std::vector<unsigned long>());
    log.messages.clear();

    Unplug(kDriverBound);
    QTRY_COMPARE(log.Count(kORVDeviceRemoved), size_t(1));
    QCOMPARE(log.Count(kIOMessageServiceIsTerminated), size_t(1));
    Plug(kDriverBound);
    QTRY_COMPARE(log.Count(kORVDeviceInitialOpen), size_t(1));
    Unplug(kFamily);
    QCOMPARE(ToldBeforeMarker(log, kDriverMarker).size(), size_t(3));
}

void TestRegistry::hostInterfaceSignalsPlugAndUnplug()
{
    MacIF host;
    QSignalSpy added(&host, &CAppIF::DeviceAddedSignal);
    QSignalSpy removed(&host, &CAppIF::DeviceRemovedSignal);
    QCOMPARE(added.count(), 0);

    Plug(kFamily);
    QVERIFY(added.wait(10000));
    QCOMPARE(removed.count(), 0);
    Unplug(kFamily);
    QVERIFY(removed.wait(10000));
    QCOMPARE(added.count(), 1);

    Plug(kOtherVendor);
    Plug(kOtherProduct);
    QCOMPARE(ArrivalsBeforeMarker(added), 1);
}

// A device already there when the interface is built is left to the first scan: no arrival wait
// and no signal, but its removal is heard.
void TestRegistry::hostInterfaceAnnouncesNoDevicePresentAtStart()
{
    Plug(kFamily);
    // An arrival told while the interface is built would be signalled before any spy could see it:
    // its callback's own line says whether one reached the interface.
    auto debug = std::make_unique<DebugLineCapture>();
    MacIF host;
    QCOMPARE(debug->linesWith({"DeviceNotifierCallback"}), QStringList());
    debug.reset();
    QSignalSpy added(&host, &CAppIF::DeviceAddedSignal);
    QSignalSpy removed(&host, &CAppIF::DeviceRemovedSignal);
    QCOMPARE(ArrivalsBeforeMarker(added), 0);
    added.clear();
    QVERIFY(removed.wait(10000));
    removed.clear();
    Unplug(kFamily);
    QVERIFY(removed.wait(10000));
    QCOMPARE(added.count(), 0);
}

// The notifier outlives the interface; its events must not reach the interface that is gone.
void TestRegistry::hostInterfaceGoneHearsNothing()
{
    auto host = std::make_unique<MacIF>();
    // Its notifier's monitor comes second: the gone interface's notifier has handled each event
    // by the time the witness has signalled it.
    MacIF witness;
    QSignalSpy witnessAdded(&witness, &CAppIF::DeviceAddedSignal);
    QSignalSpy witnessRemoved(&witness, &CAppIF::DeviceRemovedSignal);
    host.reset();
    Plug(kFamily);
    QVERIFY(witnessAdded.wait(30000));
    Unplug(kFamily);
    QVERIFY(witnessRemoved.wait(30000));
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"

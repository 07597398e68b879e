#include "UsbTestBed.h"

#include "SimulatedDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/netlink.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>
#include <utility>

// Which descriptors on which node may still reach their line. Each time a node is pointed at a
// device's pty it gets a new generation; a descriptor (an ioctl client) keeps the generation its
// node had when it was opened, and reaches the line only while that is still the node's own.
struct UsbTestBed::Gate
{
    std::mutex mutex;
    // Node (/dev/ttyACM<n>) -> its generation while it leads to a device; absent while away.
    std::map<std::string, guint64> live;
    guint64 lastGeneration = 0;

    void setLive(const std::string& node, bool isLive)
    {
        std::lock_guard lock(mutex);
        if (isLive) {
            live[node] = ++lastGeneration;
        } else {
            live.erase(node);
        }
    }
    guint64 generation(const std::string& node)
    {
        std::lock_guard lock(mutex);
        auto it = live.find(node);
        return it == live.end() ? 0 : it->second;
    }
};

namespace {

constexpr const char* kGenerationKey = "orv-line-generation";

bool reachesLine(UsbTestBed::Gate* gate, UMockdevIoctlClient* client)
{
    const guint64 opened =
        guint64(reinterpret_cast<guintptr>(g_object_get_data(G_OBJECT(client), kGenerationKey)));
    return opened != 0 && opened == gate->generation(umockdev_ioctl_client_get_devnode(client));
}

// An ioctl on a line that is still there runs on the real pty (TIOCEXCL, termios calls, flushes);
// on a port whose device is gone it fails with EIO, as on a real port that was unplugged.
gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    if (!reachesLine(static_cast<UsbTestBed::Gate*>(data), client)) {
        umockdev_ioctl_client_complete(client, -1, EIO);
        return TRUE;
    }
    int error = 0;
    GError* failure = nullptr;
    const int result = umockdev_ioctl_client_execute(client, &error, &failure);
    if (failure != nullptr) {
        g_error_free(failure);
    }
    umockdev_ioctl_client_complete(client, result, error);
    return TRUE;
}

// Reads and writes on a line that is still there are left to the real pty (FALSE).
gboolean onReadOrWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    if (reachesLine(static_cast<UsbTestBed::Gate*>(data), client)) {
        return FALSE;
    }
    umockdev_ioctl_client_complete(client, -1, EIO);
    return TRUE;
}

// A descriptor opened on a node: it keeps the line the node led to then.
void onClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    auto* gate = static_cast<UsbTestBed::Gate*>(data);
    const std::string node = umockdev_ioctl_client_get_devnode(client);
    g_object_set_data(G_OBJECT(client), kGenerationKey,
                      reinterpret_cast<gpointer>(guintptr(gate->generation(node))));
}

// umockdev's preload library turns a /dev path into the bed's and opens what it leads to under one
// lock of its own, taken by every open in the process. Null when the library is not loaded.
pthread_mutex_t* OpenPathLock()
{
    static pthread_mutex_t* const lock = [] {
        auto* found = static_cast<pthread_mutex_t*>(dlsym(RTLD_DEFAULT, "trap_path_lock"));
        if (found == nullptr) {
            std::fprintf(stderr,
                         "UsbTestBed: umockdev's open lock was not found (not under umockdev-wrapper?): "
                         "an open racing an unplug may meet the device's line being closed\n");
        }
        return found;
    }();
    return lock;
}

// Returns once no open that began before the call is still on its way: each has its descriptor on
// whatever the path led to when it looked (or has failed), and every later open reads the path as it
// is now. The lock is held for no more than that open's own time.
void AwaitOpensUnderWay()
{
    if (pthread_mutex_t* lock = OpenPathLock()) {
        pthread_mutex_lock(lock);
        pthread_mutex_unlock(lock);
    }
}

std::string busPath(int port)
{
    return "1-" + std::to_string(port + 1);
}

// umockdev keeps two tables of kDescriptorSlots each: descriptors opened on /dev nodes (a failed
// open keeps its slot for good) and uevent netlink sockets (a udev monitor's, until closed).
enum class SlotTable
{
    DeviceNodes,
    UeventSockets,
};

void SpendOneSlot(SlotTable table)
{
    if (table == SlotTable::DeviceNodes) {
        open("/dev/orv-testbed-room-probe", O_RDONLY);
        return;
    }
    const int uevents = socket(AF_NETLINK, SOCK_RAW, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 2;
    bind(uevents, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

// The child of a room measurement: spends its copy of one of umockdev's tables one slot at a time,
// a byte to the parent for each, until umockdev aborts it. It was forked from a process with
// threads: nothing else runs in it.
//
// A failed open of a /dev path takes its slot when it reaches the bed's default ioctl socket. The
// child has a bed root of its own (`root`), with a socket nobody serves, so that its opens and its
// abort never reach the server of the test process's bed, which would take them for a broken
// client and end the test process.
[[noreturn]] void SpendSlotsAndReport(int report, const std::string& root, SlotTable table)
{
    std::signal(SIGABRT, SIG_DFL); // a test framework's crash report is for the test process
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    close(STDERR_FILENO); // umockdev's word on the abort is the parent's to put
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/ioctl/_default", root.c_str());
    const int unserved = socket(AF_UNIX, SOCK_STREAM, 0);
    if (unserved < 0 || bind(unserved, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(unserved, 4 * UsbTestBed::kDescriptorSlots) != 0) {
        _exit(3);
    }
    setenv("UMOCKDEV_DIR", root.c_str(), 1);
    for (int spent = 0; spent <= UsbTestBed::kDescriptorSlots; ++spent) {
        SpendOneSlot(table);
        if (write(report, "x", 1) != 1) {
            _exit(2);
        }
    }
    _exit(0); // never aborted: no umockdev here, nothing to spend
}

// A failed open reached umockdev's slot count: the number of bytes the child sent before it was
// aborted. -1 when it ended otherwise, or was ended after the time bound (a lock held by another
// thread at the fork would hang it).
int MeasureRoomOnce(SlotTable table)
{
    char folder[] = "/tmp/orv-testbed-room-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return -1;
    }
    const std::string root = folder;
    std::error_code error;
    std::filesystem::create_directory(root + "/ioctl", error);
    int report[2];
    if (error || pipe2(report, O_CLOEXEC) != 0) {
        std::filesystem::remove_all(root, error);
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        SpendSlotsAndReport(report[1], root, table);
    }
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        std::filesystem::remove_all(root, error);
        return -1;
    }
    int sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd in{report[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&in, 1, int(left.count())) <= 0) {
            kill(child, SIGKILL);
            break;
        }
        char bytes[64];
        const ssize_t got = read(report[0], bytes, sizeof bytes);
        if (got <= 0) {
            break;
        }
        sent += int(got);
    }
    close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::filesystem::remove_all(root, error);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return UsbTestBed::kDescriptorSlots + 1; // more than umockdev could ever track
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT ? sent : -1;
}

} // namespace

int UsbTestBed::descriptorRoom()
{
    int room = kDescriptorSlots + 1;
    for (const SlotTable table : {SlotTable::DeviceNodes, SlotTable::UeventSockets}) {
        int measured = -1;
        for (int attempt = 0; attempt < 3 && measured < 0; ++attempt) {
            measured = MeasureRoomOnce(table);
        }
        if (measured < 0) {
            return -1;
        }
        room = std::min(room, measured);
    }
    return room;
}

std::string UsbTestBed::descriptorShortfall(int room, int slots)
{
    if (room < 0) {
        std::fprintf(stderr, "UsbTestBed: the room in umockdev's descriptor slots could not be measured\n");
        return {};
    }
    if (room >= slots) {
        return {};
    }
    return "the USB test bed is out of room in this process: umockdev tracks at most " +
           std::to_string(kDescriptorSlots) + " descriptors per process and ends it at the next, " +
           std::to_string(room) + " are left and a test may need " + std::to_string(slots) +
           ". Run the rest of this program's test functions in a process of their own (as "
           "tst_app_update_2 runs part of tst_app_update).";
}

UsbTestBed::UsbTestBed()
    : mLife(std::make_shared<Life>())
    , mBed(umockdev_testbed_new())
    , mGate(new Gate)
{
    mLife->bed = this;
    gchar* root = umockdev_testbed_get_root_dir(mBed);
    mRoot = root;
    g_free(root);
    mHandler = umockdev_ioctl_base_new();
    g_signal_connect(mHandler, "handle-ioctl", G_CALLBACK(onIoctl), mGate);
    g_signal_connect(mHandler, "handle-read", G_CALLBACK(onReadOrWrite), mGate);
    g_signal_connect(mHandler, "handle-write", G_CALLBACK(onReadOrWrite), mGate);
    g_signal_connect(mHandler, "client-connected", G_CALLBACK(onClientConnected), mGate);
}

UsbTestBed::~UsbTestBed()
{
    {
        std::lock_guard life(mLife->mutex);
        mLife->bed = nullptr;
    }
    std::lock_guard lock(mMutex);
    for (auto& [number, port] : mPorts) {
        if (port.plugged) {
            removeDevices(number, port);
        } else if (port.live) {
            takeNodeAway(number, port);
        }
    }
    // The program has closed every port by now (the fixtures end it before the bed): a port
    // still open when the handler goes would end the program at its next call.
    for (auto& [number, port] : mPorts) {
        closeLine(port.idle);
    }
    g_object_unref(mHandler);
    g_object_unref(mBed);
    delete mGate;
}

std::string UsbTestBed::devNode(int port) const
{
    return "/dev/ttyACM" + std::to_string(port);
}

std::string UsbTestBed::nodeLink(int port) const
{
    return mRoot + devNode(port);
}

std::string UsbTestBed::usbSysPath(int port) const
{
    std::lock_guard lock(mMutex);
    auto it = mPorts.find(port);
    return it == mPorts.end() ? std::string() : it->second.usb;
}

std::string UsbTestBed::ttySysPath(int port) const
{
    std::lock_guard lock(mMutex);
    auto it = mPorts.find(port);
    return it == mPorts.end() ? std::string() : it->second.tty;
}

bool UsbTestBed::isPlugged(int port) const
{
    std::lock_guard lock(mMutex);
    auto it = mPorts.find(port);
    return it != mPorts.end() && it->second.plugged;
}

int UsbTestBed::plug(devsim::SimulatedDevice& device, const std::string& serial)
{
    const int port = plugTerminal(device.slavePath(), serial);
    if (port >= 0) {
        std::lock_guard lock(mMutex);
        mPorts[port].device = &device;
        follow(port, device);
    }
    return port;
}

int UsbTestBed::newPort(const std::string& slavePath, const std::string& serial)
{
    int port = 0;
    while (mPorts.count(port) != 0) {
        ++port;
    }
    Port& p = mPorts[port];
    p.serial = serial;
    p.slavePath = slavePath;
    return port;
}

int UsbTestBed::plugTerminal(const std::string& slavePath, const std::string& serial)
{
    std::lock_guard lock(mMutex);
    const int port = newPort(slavePath, serial);
    if (!addDevices(port, mPorts[port])) {
        mPorts.erase(port);
        return -1;
    }
    return port;
}

int UsbTestBed::plugSettling(devsim::SimulatedDevice& device, const std::string& serial)
{
    std::lock_guard lock(mMutex);
    const int port = newPort(device.slavePath(), serial);
    if (!addUsbDevice(port, mPorts[port])) {
        mPorts.erase(port);
        return -1;
    }
    mPorts[port].device = &device;
    follow(port, device);
    return port;
}

bool UsbTestBed::settle(int port)
{
    std::lock_guard lock(mMutex);
    auto it = mPorts.find(port);
    return it != mPorts.end() && !it->second.usb.empty() && !it->second.plugged &&
           addPortDevices(port, it->second);
}

bool UsbTestBed::addDevices(int port, Port& p)
{
    return addUsbDevice(port, p) && addPortDevices(port, p);
}

bool UsbTestBed::addUsbDevice(int port, Port& p)
{
    if (p.slavePath.empty()) {
        return false;
    }
    const std::string bus = busPath(port);
    const std::string devnum = std::to_string(port + 2);
    // The port on the root hub, from which the host derives the device's location ID.
    const std::string devpath = std::to_string(port + 1);
    gchar* usb = umockdev_testbed_add_device(
        mBed, "usb", bus.c_str(), nullptr,
        // attributes
        "idVendor", kVendorId, "idProduct", kProductId, "serial", p.serial.c_str(), "manufacturer", "ORV",
        "product", "ORV device", "busnum", "1", "devnum", devnum.c_str(), "devpath", devpath.c_str(), nullptr,
        // properties
        "DEVTYPE", "usb_device", "ID_VENDOR_ID", kVendorId, "ID_MODEL_ID", kProductId, "ID_SERIAL_SHORT",
        p.serial.c_str(), "BUSNUM", "001", nullptr);
    if (usb == nullptr) {
        return false;
    }
    p.usb = usb;
    g_free(usb);
    return true;
}

bool UsbTestBed::pointNode(int port, const std::string& target)
{
    const std::string link = nodeLink(port);
    const std::string next = link + ".next";
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(link).parent_path(), ignored);
    unlink(next.c_str());
    return symlink(target.c_str(), next.c_str()) == 0 && rename(next.c_str(), link.c_str()) == 0;
}

void UsbTestBed::closeLine(Line& line)
{
    // Closing the master hangs the line up for any descriptor still open on it.
    for (int* fd : {&line.master, &line.slave}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

void UsbTestBed::takeNodeAway(int port, Port& p)
{
    if (!p.live) {
        return;
    }
    // A new empty line for each time away: one a program opened while the device was away
    // (and made exclusive, had a call slipped through) never stands in for the next one.
    Line lastIdle = std::exchange(p.idle, Line{});
    char name[128] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&p.idle.master, &p.idle.slave, name, &raw, nullptr) == 0) {
        fcntl(p.idle.master, F_SETFD, FD_CLOEXEC);
        fcntl(p.idle.slave, F_SETFD, FD_CLOEXEC);
        pointNode(port, name);
    } else {
        std::fprintf(stderr, "UsbTestBed: no pty for the empty line of %s\n", devNode(port).c_str());
    }
    mGate->setLive(devNode(port), false);
    p.live = false;
    // An open that read the node a moment ago may still be on its way to the device's line, or to
    // the empty line from before the last replug. Neither closes under it: the device closes its
    // own line after this returns, and the last empty line goes only now.
    AwaitOpensUnderWay();
    closeLine(lastIdle);
}

bool UsbTestBed::addPortDevices(int port, Port& p)
{
    const std::string bus = busPath(port);
    const std::string interfaceName = bus + ":1.0";
    gchar* interface = umockdev_testbed_add_device(mBed, "usb", interfaceName.c_str(), p.usb.c_str(),
                                                   "bInterfaceNumber", "00", "bInterfaceClass", "02", nullptr,
                                                   "DEVTYPE", "usb_interface", "INTERFACE", "2/2/1", nullptr);
    p.interface = interface != nullptr ? interface : "";
    g_free(interface);

    // The node first, so that the tty's add event finds it in place; then the line is the device's.
    // The empty line stays open until the next time away: an open that found the node pointing at
    // it a moment ago still gets a descriptor (whose calls the gate fails, as the device was away
    // when it was opened), not an error from a line being torn down.
    const std::string node = devNode(port);
    if (!pointNode(port, p.slavePath)) {
        return false;
    }
    mGate->setLive(node, true);
    p.live = true;
    if (!p.handlerAttached) {
        // Once per node for the bed's life: umockdev refuses a second attach, and a detach cuts
        // off descriptors that are being opened at that moment.
        p.handlerAttached = umockdev_testbed_attach_ioctl(mBed, node.c_str(), mHandler, nullptr);
    }
    const std::string ttyName = "ttyACM" + std::to_string(port);
    gchar* tty = umockdev_testbed_add_device(
        mBed, "tty", ttyName.c_str(), p.interface.c_str(), "dev", "166:0", nullptr, "DEVNAME", node.c_str(),
        "MAJOR", "166", "MINOR", std::to_string(port).c_str(), "ID_VENDOR_ID", kVendorId, "ID_MODEL_ID",
        kProductId, "ID_SERIAL_SHORT", p.serial.c_str(), nullptr);
    p.tty = tty != nullptr ? tty : "";
    g_free(tty);
    p.plugged = !p.tty.empty();
    return p.plugged;
}

void UsbTestBed::removeDevices(int port, Port& p)
{
    takeNodeAway(port, p);
    // umockdev sends no remove event and leaves the children: remove bottom-up, events first.
    for (const std::string* syspath : {&p.tty, &p.interface, &p.usb}) {
        if (syspath->empty()) {
            continue;
        }
        umockdev_testbed_uevent(mBed, syspath->c_str(), "remove");
        if (syspath == &p.tty) {
            // Without its "dev" attribute umockdev leaves the node alone (it stays, see above);
            // the rest of what it would have removed for the node goes here.
            const std::string devFile = mRoot + *syspath + "/dev";
            unlink((mRoot + "/sys/dev/char/166:0").c_str());
            unlink((mRoot + "/dev/.node/ttyACM" + std::to_string(port)).c_str());
            unlink(devFile.c_str());
        }
        umockdev_testbed_remove_device(mBed, syspath->c_str());
    }
    p.plugged = false;
}

void UsbTestBed::unplug(int port)
{
    devsim::SimulatedDevice* device = nullptr;
    {
        std::lock_guard lock(mMutex);
        auto it = mPorts.find(port);
        if (it == mPorts.end() || !it->second.plugged) {
            return;
        }
        device = it->second.device;
        // From here on the program's calls on the port fail, as the device's tty hangs up.
        takeNodeAway(port, it->second);
    }
    if (device != nullptr) {
        device->hangUp();
    }
    std::lock_guard lock(mMutex);
    Port& p = mPorts[port];
    if (p.plugged) {
        removeDevices(port, p);
    }
}

bool UsbTestBed::replug(int port)
{
    devsim::SimulatedDevice* device = nullptr;
    {
        std::lock_guard lock(mMutex);
        auto it = mPorts.find(port);
        if (it == mPorts.end() || it->second.plugged) {
            return false;
        }
        device = it->second.device;
    }
    if (device != nullptr && !device->comeBack()) {
        return false;
    }
    std::lock_guard lock(mMutex);
    Port& p = mPorts[port];
    if (p.plugged) {
        return true;
    }
    if (device != nullptr) {
        p.slavePath = device->slavePath();
    }
    return addDevices(port, p);
}

void UsbTestBed::follow(int port, devsim::SimulatedDevice& device)
{
    // The listener reaches the bed through mLife: a device that outlives the bed finds it gone.
    device.setLinkListener(
        [life = mLife, port](devsim::SimulatedDevice::LinkEvent event, const std::string& slavePath) {
            std::lock_guard lock(life->mutex);
            if (life->bed != nullptr) {
                life->bed->onLinkEvent(port, int(event), slavePath);
            }
        });
}

void UsbTestBed::onLinkEvent(int port, int event, const std::string& slavePath)
{
    using Event = devsim::SimulatedDevice::LinkEvent;
    std::lock_guard lock(mMutex);
    Port& p = mPorts[port];
    if (Event(event) == Event::Leaving && p.plugged) {
        takeNodeAway(port, p);
    } else if (Event(event) == Event::HungUp && p.plugged) {
        removeDevices(port, p);
    } else if (Event(event) == Event::Back && !p.plugged) {
        p.slavePath = slavePath;
        addDevices(port, p);
    }
}

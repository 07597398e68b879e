// The USB test bed: makes simulated devices appear to the code under test as USB serial devices
// of the family (vendor 1f6a, product 15ab), through umockdev. Each port is a usb_device with a
// serial number, its interface, and a ttyACM<n> child whose node /dev/ttyACM<n> is the simulated
// device's pseudo-terminal; libudev enumeration and a udev monitor see them, and plug, unplug and
// replug send the add and remove events a real device would.
//
//   UsbTestBed bed;                       // first: before the code under test opens a udev monitor
//   devsim::SimulatedDevice device(options);
//   device.start();
//   int port = bed.plug(device, "SN0001");   // /dev/ttyACM0
//   bed.unplug(port);                     // remove events, and the program's open tty hangs up
//   bed.replug(port);                     // back under the same name
//
// The test process must run under umockdev-wrapper. A device plugged with plug() is followed: when
// it hangs up by itself (a reboot, a hang-up fault) its port is unplugged, and when it comes back
// its port is plugged again under the same name. Devices and bed may end in either order; unplug()
// and replug() need the port's device alive.
//
// Unplugging never ends the program under test, whatever its threads are doing on the port. The
// bed answers every call on a node (ioctl, read, write) through one handler attached for the bed's
// life, and a node, once made, stays in place until the bed goes. While its device is away, and
// for every descriptor opened before the device last went, each call fails with EIO: the node
// leads to an empty pseudo-terminal of the bed's, so opening it succeeds and the first call after
// the open (TIOCEXCL) fails. An open that races an unplug or a replug gets a descriptor on the line
// the node led to before or after it, never an error: a line the node has left is closed only once
// no open can still be on its way to it. A real port whose device is gone fails the open itself (ENOENT); the
// bed cannot, because under umockdev every failed open of a /dev path costs the process one of a
// fixed number of descriptor slots, for good. The bed goes only after the program has closed
// every port (a call on a port still open then would end the program): fixtures end the program
// under test, then unplug, then end the bed.
//
// The slots are umockdev's, per process: its preload library tracks at most kDescriptorSlots
// descriptors on /dev nodes (each open on a node it serves, until closed, and each failed open of
// a /dev path, for good) and as many uevent sockets (each udev monitor's, until closed), and aborts
// the process at the first one more in either, whichever test is running. A process that opens
// many windows on beds runs out: descriptorRoom() measures what is left, and descriptorShortfall()
// says so before a test starts rather than at the abort.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace devsim {
class SimulatedDevice;
}

struct _UMockdevTestbed;
struct _UMockdevIoctlBase;

class UsbTestBed
{
public:
    static constexpr const char* kVendorId = "1f6a";
    static constexpr const char* kProductId = "15ab";
    static constexpr int kDescriptorSlots = 50;

    UsbTestBed();
    ~UsbTestBed();
    UsbTestBed(const UsbTestBed&) = delete;
    UsbTestBed& operator=(const UsbTestBed&) = delete;

    // Returns the port number n (the node is /dev/ttyACM<n>), or -1.
    int plug(devsim::SimulatedDevice& device, const std::string& serial);
    // A port whose node is any pseudo-terminal slave, with no simulated device behind it.
    int plugTerminal(const std::string& slavePath, const std::string& serial);
    // A device still settling: its USB device alone, as just after it was plugged in, until
    // settle() adds its interface and tty. Returns the port number, or -1.
    int plugSettling(devsim::SimulatedDevice& device, const std::string& serial);
    bool settle(int port);
    void unplug(int port);
    bool replug(int port);

    std::string devNode(int port) const;
    std::string usbSysPath(int port) const;
    std::string ttySysPath(int port) const;
    bool isPlugged(int port) const;

    // How many more descriptors (of the fuller table) this process can open on a bed before umockdev
    // ends it; -1 when
    // that could not be measured, more than kDescriptorSlots outside umockdev-wrapper. Measured in
    // a child process, which spends its own copy of the slots, so this process keeps all of its
    // room.
    static int descriptorRoom();
    // Empty when a room (as descriptorRoom measured it; -1 passes) holds `slots` more descriptors;
    // otherwise what is short and what to do about it.
    static std::string descriptorShortfall(int room, int slots);

    // Which descriptors may still reach their line; shared with the handler, which runs on
    // umockdev's own thread.
    struct Gate;

private:
    // A pseudo-terminal of the bed's own, both ends.
    struct Line
    {
        int master = -1;
        int slave = -1;
    };
    struct Port
    {
        devsim::SimulatedDevice* device = nullptr;
        std::string serial;
        std::string slavePath;
        std::string usb, interface, tty;
        bool plugged = false;
        // The node leads to the device's pty (false: to the empty line below).
        bool live = false;
        bool handlerAttached = false;
        // The empty line the node leads to while the device is away.
        Line idle;
    };
    bool addDevices(int port, Port& p);
    bool addUsbDevice(int port, Port& p);
    bool addPortDevices(int port, Port& p);
    int newPort(const std::string& slavePath, const std::string& serial);
    void removeDevices(int port, Port& p);
    // Points the node at `target` in one step (no moment without a node).
    bool pointNode(int port, const std::string& target);
    // The node leads to an empty line, and every descriptor opened on the port so far fails.
    void takeNodeAway(int port, Port& p);
    static void closeLine(Line& line);
    void follow(int port, devsim::SimulatedDevice& device);
    void onLinkEvent(int port, int event, const std::string& slavePath);

    // What a device's listener reaches; cut off when the bed goes, so a device may outlive it.
    struct Life
    {
        std::mutex mutex;
        UsbTestBed* bed = nullptr;
    };
    std::shared_ptr<Life> mLife;
    std::string nodeLink(int port) const;

    mutable std::recursive_mutex mMutex;
    _UMockdevTestbed* mBed = nullptr;
    _UMockdevIoctlBase* mHandler = nullptr;
    Gate* mGate = nullptr;
    std::string mRoot;
    std::map<int, Port> mPorts;
};

#include "UsbTestBed.h"

#include "SimulatedDevice.h"

#include <cstdio>
#include <filesystem>
#include <umockdev.h>
#include <unistd.h>

namespace {

// Every ioctl of the program (TIOCEXCL, the termios calls, flushes) goes to the real pty.
gboolean passThrough(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer)
{
    int error = 0;
    GError* failure = nullptr;
    const int result = umockdev_ioctl_client_execute(client, &error, &failure);
    if (failure != nullptr) {
        g_error_free(failure);
    }
    umockdev_ioctl_client_complete(client, result, error);
    return TRUE;
}

std::string busPath(int port)
{
    return "1-" + std::to_string(port + 1);
}

} // namespace

UsbTestBed::UsbTestBed()
    : mLife(std::make_shared<Life>())
    , mBed(umockdev_testbed_new())
{
    mLife->bed = this;
    gchar* root = umockdev_testbed_get_root_dir(mBed);
    mRoot = root;
    g_free(root);
    mHandler = umockdev_ioctl_base_new();
    g_signal_connect(mHandler, "handle-ioctl", G_CALLBACK(passThrough), nullptr);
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
        }
    }
    g_object_unref(mHandler);
    g_object_unref(mBed);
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

bool UsbTestBed::addPortDevices(int port, Port& p)
{
    const std::string bus = busPath(port);
    const std::string interfaceName = bus + ":1.0";
    gchar* interface = umockdev_testbed_add_device(mBed, "usb", interfaceName.c_str(), p.usb.c_str(),
                                                   "bInterfaceNumber", "00", "bInterfaceClass", "02", nullptr,
                                                   "DEVTYPE", "usb_interface", "INTERFACE", "2/2/1", nullptr);
    p.interface = interface != nullptr ? interface : "";
    g_free(interface);

    // The node first, so that the tty's add event finds it in place.
    const std::string link = nodeLink(port);
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    unlink(link.c_str());
    if (symlink(p.slavePath.c_str(), link.c_str()) != 0) {
        return false;
    }
    const std::string ttyName = "ttyACM" + std::to_string(port);
    const std::string node = devNode(port);
    gchar* tty = umockdev_testbed_add_device(
        mBed, "tty", ttyName.c_str(), p.interface.c_str(), "dev", "166:0", nullptr, "DEVNAME", node.c_str(),
        "MAJOR", "166", "MINOR", std::to_string(port).c_str(), "ID_VENDOR_ID", kVendorId, "ID_MODEL_ID",
        kProductId, "ID_SERIAL_SHORT", p.serial.c_str(), nullptr);
    p.tty = tty != nullptr ? tty : "";
    g_free(tty);
    umockdev_testbed_attach_ioctl(mBed, node.c_str(), mHandler, nullptr);
    p.plugged = !p.tty.empty();
    return p.plugged;
}

void UsbTestBed::removeDevices(int port, Port& p)
{
    // umockdev sends no remove event and leaves the children: remove bottom-up, events first.
    umockdev_testbed_detach_ioctl(mBed, devNode(port).c_str(), nullptr);
    for (const std::string* syspath : {&p.tty, &p.interface, &p.usb}) {
        if (!syspath->empty()) {
            umockdev_testbed_uevent(mBed, syspath->c_str(), "remove");
            umockdev_testbed_remove_device(mBed, syspath->c_str());
        }
    }
    unlink(nodeLink(port).c_str());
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
    }
    // The tty hangs up as the device goes, before the remove events arrive.
    if (device != nullptr) {
        device->hangUp();
    }
    std::lock_guard lock(mMutex);
    removeDevices(port, mPorts[port]);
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
    if (device != nullptr) {
        p.slavePath = device->slavePath();
    }
    return addDevices(port, p);
}

void UsbTestBed::follow(int port, devsim::SimulatedDevice& device)
{
    device.setLinkListener(
        [this, port](devsim::SimulatedDevice::LinkEvent event, const std::string& slavePath) {
            std::lock_guard lock(mMutex);
            Port& p = mPorts[port];
            if (event == devsim::SimulatedDevice::LinkEvent::HungUp && p.plugged) {
                removeDevices(port, p);
            } else if (event == devsim::SimulatedDevice::LinkEvent::Back && !p.plugged) {
                p.slavePath = slavePath;
                addDevices(port, p);
            }
        });
}

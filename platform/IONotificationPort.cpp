/*
 * Turns udev monitor events into matched, terminated and general-interest callbacks. Each armed
 * notification is filed in the port's registry under a serial id. Dispatch reads every pending
 * event. The Handle methods first update the notifications' state and collect ids, then look each
 * id up again before calling back, so a callback may release notifications or destroy the port.
 * mAlive lets a running dispatch see that the port was destroyed during a callback. A USB device
 * with no tty yet waits in a notification's settling set until a tty beneath it is added.
 */
#include "IONotificationPort.h"

#include "CFRunLoopSource.h"
#include "IORegistry.h"

#include <QThread>

#include <libudev.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// One armed notification, filed with its port under a serial number so that a callback that
// disarms others (or destroys the port) never leaves the dispatch loop with a dangling pointer.
class Registration
{
public:
    // Virtual, so the port can tell the concrete kind with dynamic_cast.
    virtual ~Registration() = default;
    // Zero until filed. Ids start at 1 and only grow, so an id is never given to a second
    // registration.
    uint64_t mId = 0;
    // Null before filing, after Withdraw, and after the port is destroyed; the destructors
    // withdraw only while it is set.
    IONotificationPortRef mPort = nullptr;
};

class InterestNotification;

} // namespace

class IONotificationPort
{
public:
    IONotificationPort(udev* context, udev_monitor* monitor);
    ~IONotificationPort();

    CFRunLoopSourceRef Source() { return &mSource; }
    void File(Registration* registration);
    void Withdraw(Registration* registration);
    void Dispatch();

private:
    void HandleAdd(io_service_t service);
    void HandleSettled(io_service_t port);
    void HandleRemove(io_service_t service);
    void Retire(InterestNotification* interest);
    Registration* Find(uint64_t id) const;

    // The port owns one reference to each of these and drops both in its destructor, the monitor
    // first.
    udev* mContext;
    udev_monitor* mMonitor;
    CFRunLoopSource mSource;
    // Not owning: each registration is deleted by its own reference count and withdraws itself on
    // the way.
    std::map<uint64_t, Registration*> mRegistrations;
    uint64_t mNextId = 1;
    // Destroyed together with the port. Handlers hold weak_ptr copies and stop once those expire.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

namespace {

// Whether a tty is the service or one of its descendants.
bool HasSerialPort(io_service_t service)
{
    udev_device* device = static_cast<IOService*>(service)->Device();
    udev_enumerate* ports = udev_enumerate_new(udev_device_get_udev(device));
    udev_enumerate_add_match_subsystem(ports, "tty");
    udev_enumerate_add_match_parent(ports, device);
    udev_enumerate_scan_devices(ports);
    // Only whether the enumeration found any tty matters; the list itself is not read.
    const bool found = udev_enumerate_get_list_entry(ports) != nullptr;
    udev_enumerate_unref(ports);
    return found;
}

// Whether the dictionary matches USB devices, which carry a serial port once they have settled.
bool MatchesUsbDevices(CFDictionaryRef matching)
{
    // A dictionary without a string IOProviderClass never counts as one for USB devices.
    const CFStringRef providerClass = CFCastString(CFDictionaryGetValue(matching, "IOProviderClass"));
    return providerClass &&
           (providerClass->Text() == "IOUSBHostDevice" || providerClass->Text() == "IOUSBDevice");
}

bool IsSerialPort(io_service_t service)
{
    const char* subsystem = udev_device_get_subsystem(static_cast<IOService*>(service)->Device());
    return subsystem && std::strcmp(subsystem, "tty") == 0;
}

class MatchingNotification final : public IOIterator, public Registration
{
public:
    // The iterator base is built with true, so each appended service is yielded once and read
    // entries are dropped at the next Append.
    MatchingNotification(bool terminated, CFDictionaryRef matching, IOServiceMatchingCallback callback,
                         void* refcon)
        : IOIterator(true)
        , mTerminated(terminated)
        , mMatching(matching)
        , mCallback(callback)
        , mRefcon(refcon)
    {}
    // Runs at the last release of the iterator. Withdrawing first keeps the port from dispatching
    // to freed memory. The matching reference consumed at arming is given back here.
    ~MatchingNotification() override
    {
        if (mPort) {
            mPort->Withdraw(this);
        }
        CFRelease(mMatching);
    }
    // Passes the notification itself as the iterator, so the callback reads the newly appended
    // services from it.
    void Notify() { mCallback(mRefcon, this); }

    // True for kIOTerminatedNotification, false for kIOMatchedNotification.
    const bool mTerminated;
    CFDictionaryRef mMatching;
    IOServiceMatchingCallback mCallback;
    void* mRefcon;
    std::set<std::string> mPresent; // sysfs paths of matching services seen and not yet removed
    // Of a matched notification: matching USB devices without a serial port yet, present at arming
    // or added since.
    std::set<std::string> mSettling;
};

class InterestNotification final : public IOObject, public Registration
{
public:
    InterestNotification(io_service_t service, IOServiceInterestCallback callback, void* refcon)
        : mService(service)
        , mCallback(callback)
        , mRefcon(refcon)
    {
        // Holds a reference to the service, so its sysfs path stays readable until the
        // notification is released.
        IOObjectRetain(mService);
    }
    ~InterestNotification() override
    {
        if (mPort) {
            mPort->Withdraw(this);
        }
        IOObjectRelease(mService);
    }
    const std::string& SysPath() const { return static_cast<IOService*>(mService)->SysPath(); }
    void Notify(natural_t message) { mCallback(mRefcon, mService, message, nullptr); }

    io_service_t mService;
    // Set by Retire, after the notification has left the registry.
    bool mRetired = false;
    IOServiceInterestCallback mCallback;
    void* mRefcon;
};

} // namespace

IONotificationPort::IONotificationPort(udev* context, udev_monitor* monitor)
    : mContext(context)
    , mMonitor(monitor)
    , mSource(udev_monitor_get_fd(monitor))
{
    // The connection's context object is mSource, a member, so the connection ends when the port
    // is destroyed.
    QObject::connect(&mSource, &CFRunLoopSource::Signalled, &mSource, [this] { Dispatch(); });
}

// Registrations can outlive the port. Their mPort is cleared, so a later release does not call
// Withdraw on a freed port.
IONotificationPort::~IONotificationPort()
{
    *mAlive = false;
    for (auto& [id, registration] : mRegistrations) {
        registration->mPort = nullptr;
    }
    udev_monitor_unref(mMonitor);
    udev_unref(mContext);
}

void IONotificationPort::File(Registration* registration)
{
    // Because ids only grow, finding an id again after a callback means the same registration is
    // still filed.
    registration->mId = mNextId++;
    registration->mPort = this;
    mRegistrations[registration->mId] = registration;
}

void IONotificationPort::Withdraw(Registration* registration)
{
    mRegistrations.erase(registration->mId);
    registration->mPort = nullptr;
}

Registration* IONotificationPort::Find(uint64_t id) const
{
    const auto it = mRegistrations.find(id);
    return it == mRegistrations.end() ? nullptr : it->second;
}

void IONotificationPort::Dispatch()
{
    // The weak copy is taken before any callback. If a callback destroys the port, this copy stays
    // readable while the members are gone.
    const std::weak_ptr<bool> alive = mAlive;
    // All queued events are drained on each activation; receive returns null once none is left.
    while (udev_device* device = udev_monitor_receive_device(mMonitor)) {
        const std::string action = udev_device_get_action(device) ? udev_device_get_action(device) : "";
        // The service takes over the device reference from receive. The release below frees it
        // unless a notification appended it.
        auto* service = new IOService(device);
        if (action == "add") {
            HandleAdd(service);
            // The add of a tty also completes any settling USB device above it. This is skipped if
            // an add callback destroyed the port.
            if (!alive.expired() && IsSerialPort(service)) {
                HandleSettled(service);
            }
        } else if (action == "remove") {
            HandleRemove(service);
        }
        IOObjectRelease(service);
        if (alive.expired()) {
            return;
        }
    }
}

void IONotificationPort::HandleAdd(io_service_t service)
{
    const std::weak_ptr<bool> alive = mAlive;
    const std::string& path = static_cast<IOService*>(service)->SysPath();
    std::vector<uint64_t> matched;
    for (auto& [id, registration] : mRegistrations) {
        auto* notification = dynamic_cast<MatchingNotification*>(registration);
        // A path already present is not announced a second time by a repeated add.
        if (!notification || notification->mPresent.count(path) ||
            !static_cast<IOService*>(service)->Matches(notification->mMatching)) {
            continue;
        }
        // Its interface and tty are still to come: the add of its first tty announces it, once.
        if (!notification->mTerminated && MatchesUsbDevices(notification->mMatching) &&
            !HasSerialPort(service)) {
            notification->mSettling.insert(path);
            continue;
        }
        notification->mPresent.insert(path);
        notification->mSettling.erase(path);
        // Terminated notifications only record presence here; they fire on remove.
        if (!notification->mTerminated) {
            notification->Append(service);
            matched.push_back(id);
        }
    }
    // Callbacks run only after the loop, since a callback may release registrations and invalidate
    // the map iterator. Each id is looked up again and skipped if it is gone.
    for (uint64_t id : matched) {
        if (alive.expired()) {
            return;
        }
        if (auto* notification = dynamic_cast<MatchingNotification*>(Find(id))) {
            notification->Notify();
        }
    }
}

// A device without a serial port when it was first seen (at arming, or at its own add), its
// interface and tty still to come, is announced as matched by the add of its first tty.
void IONotificationPort::HandleSettled(io_service_t port)
{
    const std::weak_ptr<bool> alive = mAlive;
    std::vector<uint64_t> settled;
    // Every ancestor of the tty is tried, because the USB device may sit several levels up. Each
    // CreateParent returns an owned reference.
    for (IOService* ancestor = static_cast<IOService*>(port)->CreateParent(); ancestor;) {
        for (auto& [id, registration] : mRegistrations) {
            auto* notification = dynamic_cast<MatchingNotification*>(registration);
            // erase returns 1 only while the path is still settling, so each device is announced
            // once, by its first tty.
            if (notification && notification->mSettling.erase(ancestor->SysPath())) {
                notification->mPresent.insert(ancestor->SysPath());
                notification->Append(ancestor);
                settled.push_back(id);
            }
        }
        // The next parent is taken before this one is released, because it is read from this one's
        // device.
        IOService* parent = ancestor->CreateParent();
        IOObjectRelease(ancestor);
        ancestor = parent;
    }
    for (uint64_t id : settled) {
        if (alive.expired()) {
            return;
        }
        if (auto* notification = dynamic_cast<MatchingNotification*>(Find(id))) {
            notification->Notify();
        }
    }
}

// A terminated service's notification never fires again: it leaves the port before its last
// message goes out, so a device that comes back at the same path is a new service with a new
// notification. The owner may release the object from inside the callback.
void IONotificationPort::Retire(InterestNotification* interest)
{
    // Withdrawn before the callback, so an event dispatched during it cannot find this
    // notification again.
    Withdraw(interest);
    interest->mRetired = true;
    // The extra reference keeps the object alive while its callback runs, even if the callback
    // releases the owner's reference.
    IOObjectRetain(interest);
    interest->Notify(kIOMessageServiceIsTerminated);
    IOObjectRelease(interest);
}

void IONotificationPort::HandleRemove(io_service_t service)
{
    const std::weak_ptr<bool> alive = mAlive;
    const std::string& path = static_cast<IOService*>(service)->SysPath();
    std::vector<uint64_t> interested;
    std::vector<uint64_t> terminated;
    for (auto& [id, registration] : mRegistrations) {
        if (auto* interest = dynamic_cast<InterestNotification*>(registration)) {
            if (interest->SysPath() == path) {
                interested.push_back(id);
            }
        } else if (auto* notification = dynamic_cast<MatchingNotification*>(registration)) {
            // A device removed while still settling leaves that set without ever having been
            // announced.
            notification->mSettling.erase(path);
            // Only a terminated notification that saw the device while present reports it; a
            // matched one just forgets the path.
            if (notification->mPresent.erase(path) && notification->mTerminated) {
                notification->Append(service);
                terminated.push_back(id);
            }
        }
    }
    // Interest notifications are all retired before any terminated notification fires.
    for (uint64_t id : interested) {
        if (alive.expired()) {
            return;
        }
        if (auto* interest = dynamic_cast<InterestNotification*>(Find(id))) {
            Retire(interest);
        }
    }
    for (uint64_t id : terminated) {
        if (alive.expired()) {
            return;
        }
        if (auto* notification = dynamic_cast<MatchingNotification*>(Find(id))) {
            notification->Notify();
        }
    }
}

IONotificationPortRef IONotificationPortCreate(mach_port_t /*masterPort*/)
{
    udev* context = udev_new();
    // The "udev" source delivers events after udev has processed them, rather than raw kernel
    // events.
    udev_monitor* monitor = context ? udev_monitor_new_from_netlink(context, "udev") : nullptr;
    if (!monitor || udev_monitor_enable_receiving(monitor) < 0) {
        // Both unref calls accept null, so either point of failure is cleaned up here.
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return new IONotificationPort(context, monitor);
}

void IONotificationPortDestroy(IONotificationPortRef port)
{
    // Registrations stay alive; the destructor only cuts their link to the port.
    delete port;
}

CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef port)
{
    return port ? port->Source() : nullptr;
}

CFRunLoopRef CFRunLoopGetCurrent()
{
    // The run loop is the current Qt thread. Add and Remove ignore it and attach or detach on the
    // calling thread.
    return QThread::currentThread();
}

void CFRunLoopAddSource(CFRunLoopRef /*runLoop*/, CFRunLoopSourceRef source, CFRunLoopMode /*mode*/)
{
    if (source) {
        source->Attach();
    }
}

void CFRunLoopRemoveSource(CFRunLoopRef /*runLoop*/, CFRunLoopSourceRef source, CFRunLoopMode /*mode*/)
{
    if (source) {
        source->Detach();
    }
}

bool IONotificationIsRetired(io_object_t notification)
{
    // Any other object, including null, gives false.
    const auto* interest = dynamic_cast<InterestNotification*>(notification);
    return interest && interest->mRetired;
}

kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef port, const char* notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refcon, io_iterator_t* notification)
{
    const bool matched = notificationType && std::strcmp(notificationType, kIOMatchedNotification) == 0;
    const bool terminated = notificationType && std::strcmp(notificationType, kIOTerminatedNotification) == 0;
    // The matching reference is consumed on every path, including a bad argument.
    if (!port || !matching || !callback || !notification || !(matched || terminated)) {
        CFRelease(matching);
        return kIOReturnBadArgument;
    }
    auto* registration = new MatchingNotification(terminated, matching, callback, refcon);
    // The initial scan seeds mPresent, so a later add of the same path is not reported. Only
    // matched notifications queue these services for reading, and USB devices with no tty yet go
    // to mSettling instead.
    for (io_service_t service : IOServiceCopyMatching(matching)) {
        const std::string& path = static_cast<IOService*>(service)->SysPath();
        if (matched && MatchesUsbDevices(matching) && !HasSerialPort(service)) {
            registration->mSettling.insert(path);
        } else {
            registration->mPresent.insert(path);
            if (matched) {
                registration->Append(service);
            }
        }
        IOObjectRelease(service);
    }
    port->File(registration);
    *notification = registration;
    return KERN_SUCCESS;
}

kern_return_t IOServiceAddInterestNotification(IONotificationPortRef port, io_service_t service,
                                               const char* interestType, IOServiceInterestCallback callback,
                                               void* refcon, io_object_t* notification)
{
    // Only a registry service is accepted, since its removal is later matched on its sysfs path.
    if (!port || !dynamic_cast<IOService*>(service) || !callback || !notification || !interestType ||
        std::strcmp(interestType, kIOGeneralInterest) != 0) {
        return kIOReturnBadArgument;
    }
    // There is no initial scan or callback; the notification fires only when its device is
    // removed.
    auto* registration = new InterestNotification(service, callback, refcon);
    port->File(registration);
    *notification = registration;
    return KERN_SUCCESS;
}

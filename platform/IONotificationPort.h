// Notification ports: matched, terminated and general-interest notifications of registry services,
// fed by a udev monitor ("udev" source). The port's run-loop source is a socket notifier on the
// monitor, added to the event loop of the thread that calls CFRunLoopAddSource; every callback
// runs there.
//
// An "add" of a matching device is a matched notification. A matching USB device present at arming
// that has no serial port yet (its interface and tty are still to come) is not in
// the matched notification's first batch: the add of its first tty brings it, as an arrival, since
// no add of the device itself follows. A "remove" is matched by the device's
// sysfs path, since its attributes are gone by then: it sends kIOMessageServiceIsTerminated to each
// general-interest notification of that device, which retires it, and feeds the terminated
// notifications that saw the device while it was present.
#pragma once

#include "CFTypes.h"
#include "IOTypes.h"

class QThread;
class IONotificationPort;
class CFRunLoopSource;

using IONotificationPortRef = IONotificationPort*;
using CFRunLoopRef = QThread*;
using CFRunLoopSourceRef = CFRunLoopSource*;
using CFRunLoopMode = const char*;

inline constexpr CFRunLoopMode kCFRunLoopDefaultMode = "kCFRunLoopDefaultMode";

using IOServiceMatchingCallback = void (*)(void* refcon, io_iterator_t iterator);
using IOServiceInterestCallback = void (*)(void* refcon, io_service_t service, natural_t messageType,
                                           void* messageArgument);

// Null when the udev monitor cannot be opened.
IONotificationPortRef IONotificationPortCreate(mach_port_t masterPort);
// Disarms every notification still armed on the port.
void IONotificationPortDestroy(IONotificationPortRef port);
CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef port);

CFRunLoopRef CFRunLoopGetCurrent();
// The source must be added on the thread whose run loop it joins.
void CFRunLoopAddSource(CFRunLoopRef runLoop, CFRunLoopSourceRef source, CFRunLoopMode mode);
void CFRunLoopRemoveSource(CFRunLoopRef runLoop, CFRunLoopSourceRef source, CFRunLoopMode mode);

// Consumes one reference to matching. kIOMatchedNotification: the iterator starts with the
// services present now, but for USB devices without a serial port yet, which follow when their
// tty is added;
// kIOTerminatedNotification: it starts empty. Releasing the iterator
// disarms the notification.
kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef port, const char* notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refcon, io_iterator_t* notification);
// kIOGeneralInterest only. Releasing the notification object disarms it. Once it has delivered
// kIOMessageServiceIsTerminated it is retired: disarmed for good, the object only waiting to be
// released.
kern_return_t IOServiceAddInterestNotification(IONotificationPortRef port, io_service_t service,
                                               const char* interestType, IOServiceInterestCallback callback,
                                               void* refcon, io_object_t* notification);
// Whether the object is a general-interest notification that has been retired.
bool IONotificationIsRetired(io_object_t notification);

// Basic types, return codes and message codes of the device registry layer. The values are the
// ones the notifier and the host interface test for and print; the layer itself maps them onto
// udev.
#pragma once

#include <cstdint>

using kern_return_t = int32_t;
using IOReturn = kern_return_t;
using natural_t = uint32_t;
using mach_port_t = uint32_t;
using IOOptionBits = uint32_t;
using HRESULT = int32_t;

// A registry name; the registry cuts longer names.
using io_name_t = char[128];

class IOObject;
using io_object_t = IOObject*;
using io_registry_entry_t = io_object_t;
using io_service_t = io_object_t;
using io_iterator_t = io_object_t;

constexpr mach_port_t MACH_PORT_NULL = 0;
constexpr mach_port_t kIOMasterPortDefault = 0;

constexpr kern_return_t KERN_SUCCESS = 0;
constexpr IOReturn kIOReturnSuccess = 0;
constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xE00002BC);
constexpr IOReturn kIOReturnNoMemory = static_cast<IOReturn>(0xE00002BD);
constexpr IOReturn kIOReturnNoResources = static_cast<IOReturn>(0xE00002BE);
constexpr IOReturn kIOReturnNoDevice = static_cast<IOReturn>(0xE00002C0);
constexpr IOReturn kIOReturnBadArgument = static_cast<IOReturn>(0xE00002C2);
constexpr IOReturn kIOReturnUnsupported = static_cast<IOReturn>(0xE00002C7);
constexpr IOReturn kIOReturnNotFound = static_cast<IOReturn>(0xE00002F0);

// General-interest messages.
constexpr natural_t kIOMessageServiceIsTerminated = 0xE0000010;
constexpr natural_t kIOMessageServiceIsSuspended = 0xE0000020;
constexpr natural_t kIOMessageServiceIsResumed = 0xE0000030;
constexpr natural_t kIOMessageServiceIsRequestingClose = 0xE0000100;
constexpr natural_t kIOMessageServiceIsAttemptingOpen = 0xE0000101;
constexpr natural_t kIOMessageServiceWasClosed = 0xE0000110;
constexpr natural_t kIOMessageServiceBusyStateChange = 0xE0000120;
constexpr natural_t kIOMessageCanDevicePowerOff = 0xE0000200;
constexpr natural_t kIOMessageDeviceWillPowerOff = 0xE0000210;
constexpr natural_t kIOMessageDeviceWillNotPowerOff = 0xE0000220;
constexpr natural_t kIOMessageDeviceHasPoweredOn = 0xE0000230;
constexpr natural_t kIOMessageCanSystemPowerOff = 0xE0000240;
constexpr natural_t kIOMessageSystemWillPowerOff = 0xE0000250;
constexpr natural_t kIOMessageSystemWillNotPowerOff = 0xE0000260;
constexpr natural_t kIOMessageCanSystemSleep = 0xE0000270;
constexpr natural_t kIOMessageSystemWillSleep = 0xE0000280;
constexpr natural_t kIOMessageSystemWillNotSleep = 0xE0000290;
constexpr natural_t kIOMessageSystemHasPoweredOn = 0xE0000300;

// Notification types and planes.
inline constexpr const char* kIOMatchedNotification = "IOServiceMatched";
inline constexpr const char* kIOTerminatedNotification = "IOServiceTerminate";
inline constexpr const char* kIOGeneralInterest = "IOGeneralInterest";
inline constexpr const char* kIOServicePlane = "IOService";

// Registry search options.
constexpr IOOptionBits kIORegistryIterateRecursively = 0x00000001;
constexpr IOOptionBits kIORegistryIterateParents = 0x00000002;

// The name of a return code, or an empty text for a code that has none.
const char* IOReturnName(IOReturn code);

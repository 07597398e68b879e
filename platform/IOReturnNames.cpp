// Names of the common return codes 0xE00002BC to 0xE00002F0, indexed by code - first code.
#include "IOTypes.h"

#include <array>

namespace {

// The code that sits at index 0 of kNames.
constexpr uint32_t kFirstNamedCode = 0xE00002BC;

// The 53 entries cover 0xE00002BC through 0xE00002F0 in order. Their positions must match the
// codes in IOTypes.h; for example kIOReturnUnsupported is at index 11.
constexpr std::array<const char*, 0x2F0 - 0x2BC + 1> kNames = {
    "kIOReturnError",
    "kIOReturnNoMemory",
    "kIOReturnNoResources",
    "kIOReturnIPCError",
    "kIOReturnNoDevice",
    "kIOReturnNotPrivileged",
    "kIOReturnBadArgument",
    "kIOReturnLockedRead",
    "kIOReturnLockedWrite",
    "kIOReturnExclusiveAccess",
    "kIOReturnBadMessageID",
    "kIOReturnUnsupported",
    "kIOReturnVMError",
    "kIOReturnInternalError",
    "kIOReturnIOError",
    "",
    "kIOReturnCannotLock",
    "kIOReturnNotOpen",
    "kIOReturnNotReadable",
    "kIOReturnNotWritable",
    "kIOReturnNotAligned",
    "kIOReturnBadMedia",
    "kIOReturnStillOpen",
    "kIOReturnRLDError",
    "kIOReturnDMAError",
    "kIOReturnBusy",
    "kIOReturnTimeout",
    "kIOReturnOffline",
    "kIOReturnNotReady",
    "kIOReturnNotAttached",
    "kIOReturnNoChannels",
    "kIOReturnNoSpace",
    "",
    "kIOReturnPortExists",
    "kIOReturnCannotWire",
    "kIOReturnNoInterrupt",
    "kIOReturnNoFrames",
    "kIOReturnMessageTooLarge",
    "kIOReturnNotPermitted",
    "kIOReturnNoPower",
    "kIOReturnNoMedia",
    "kIOReturnUnformattedMedia",
    "kIOReturnUnsupportedMode",
    "kIOReturnUnderrun",
    "kIOReturnOverrun",
    "kIOReturnDeviceError",
    "kIOReturnNoCompletion",
    "kIOReturnAborted",
    "kIOReturnNoBandwidth",
    "kIOReturnNotResponding",
    "kIOReturnIsoTooOld",
    "kIOReturnIsoTooNew",
    "kIOReturnNotFound",
};

} // namespace

const char* IOReturnName(IOReturn code)
{
    // Unsigned subtraction makes codes below the first named one wrap to huge indices. For
    // example, 0xE00002BB gives 0xFFFFFFFF, so a single bounds check rejects codes on both sides.
    // kIOReturnNoDevice, 0xE00002C0, gives index 4.
    const uint32_t index = static_cast<uint32_t>(code) - kFirstNamedCode;
    return index < kNames.size() ? kNames[index] : "";
}

// The report facility's module state, opening and closing of the shared area, destinations and names.
#include "ORVDebug.h"

#include "ORVAtomic.h"
#include "ORVAutoLock.h"
#include "ORVDebugArea.h"
#include "ORVLock.h"
#include "ORVMemory.h"
#include "ORVString.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>

namespace orv::debugarea {

// Function-local static, so each process has exactly one Mapping. Open, Close and
// SetClientReferenceCount change it under the module lock, while the report path reads it without
// that lock.
Mapping& mapping()
{
    static Mapping instance;
    return instance;
}

// Takes the smallest of three limits: the header's claimed capacity, the records that fit in the
// bytes actually mapped, and the compiled maximum of 256. For example, a mapping of
// kSizeWithoutStats plus 720 bytes holds 720 / 72 = 10 records, so the result is 10 even if the
// header says 256. The static_asserts give 18432 bytes for 256 stats, which is 72 bytes per
// record.
uint32_t statsCapacity(const Area* area)
{
    const size_t mapped = mapping().size.load();
    // A mapping too short to reach the stats array counts as zero records. This check also keeps
    // the subtraction from wrapping.
    const size_t recordsMapped =
        mapped > kSizeWithoutStats ? (mapped - kSizeWithoutStats) / sizeof(ORVDebugStat) : 0;
    return static_cast<uint32_t>(
        std::min<size_t>(area->header.statsCapacity, std::min<size_t>(recordsMapped, kStatsCapacity)));
}

} // namespace orv::debugarea

using namespace orv::debugarea;

namespace {

constexpr const char* kDefaultAreaName = "orv-shm-debug";
// Initial destination mask that initialise writes for unit 1 on a freshly created area.
constexpr uint32_t kUnit1InitialMask = 2;
// GetGroupString and GroupName label only units 0 to 84. The other units up to kUnitCount can
// still have destinations but have no name.
constexpr int32_t kLabelledUnits = 85;

// Per-process state guarded by its own lock, not stored in the shared area. Labels stay empty
// until the first successful Open.
struct Module
{
    ORVLock lock{"ORVDebug"};
    std::string areaName = kDefaultAreaName;
    std::vector<std::string> labels;
};

Module& module()
{
    static Module instance;
    return instance;
}

constexpr size_t kSeverityCount = 8;

// Index is the severity value, 0 to 7. The names are built once on first call, and callers keep
// references to them.
const std::string* severityNames()
{
    static const std::string names[kSeverityCount] = {"emergency", "alert",  "assert", "error",
                                                      "warning",   "notice", "info",   "debug"};
    return names;
}

// Each entry's position is its unit number, so inserting an entry renumbers every later label. The
// table has 61 entries, for units 0 to 60.
constexpr const char* kUnitLabels[] = {
    "ORV_DebugUnit_Unknown",
    "ORV_DebugUnit_Critical",
    "ORV_DebugUnit_DriverGeneric",
    "ORV_DebugUnit_ServiceGeneric",
    "ORV_DebugUnit_UserGeneric",
    "ORV_DebugUnit_VideoGeneric",
    "ORV_DebugUnit_AudioGeneric",
    "ORV_DebugUnit_TimecodeGeneric",
    "ORV_DebugUnit_AncGeneric",
    "ORV_DebugUnit_RoutingGeneric",
    "ORV_DebugUnit_StatsGeneric",
    "ORV_DebugUnit_Enumeration",
    "ORV_DebugUnit_Application",
    "ORV_DebugUnit_QuickTime",
    "ORV_DebugUnit_ControlPanel",
    "ORV_DebugUnit_Watcher",
    "ORV_DebugUnit_Plugins",
    "ORV_DebugUnit_CCLine21Decode",
    "ORV_DebugUnit_CCLine21Encode",
    "ORV_DebugUnit_CC608DataQueue",
    "ORV_DebugUnit_CC608MsgQueue",
    "ORV_DebugUnit_CC608Decode",
    "ORV_DebugUnit_CC608DecodeChannel",
    "ORV_DebugUnit_CC608DecodeScreen",
    "ORV_DebugUnit_CC608Encode",
    "ORV_DebugUnit_CC708Decode",
    "ORV_DebugUnit_CC708Service",
    "ORV_DebugUnit_CC708ServiceBlockQueue",
    "ORV_DebugUnit_CC708Window",
    "ORV_DebugUnit_CC708Encode",
    "ORV_DebugUnit_CCFont",
    "ORV_DebugUnit_SMPTEAnc",
    "ORV_DebugUnit_ORVAncData",
    "ORV_DebugUnit_ORVAncList",
    "ORV_DebugUnit_Testing",
    "ORV_DebugUnit_PnP",
    "ORV_DebugUnit_Persistence",
    "ORV_DebugUnit_Avid",
    "ORV_DebugUnit_DriverInterface",
    "ORV_DebugUnit_Stelvane",
    "ORV_DebugUnit_NMOS",
    "ORV_DebugUnit_App_DiskRead",
    "ORV_DebugUnit_App_DiskWrite",
    "ORV_DebugUnit_App_Decode",
    "ORV_DebugUnit_App_Encode",
    "ORV_DebugUnit_App_DMA",
    "ORV_DebugUnit_App_Screen",
    "ORV_DebugUnit_App_User1",
    "ORV_DebugUnit_App_User2",
    "ORV_DebugUnit_Anc2110Xmit",
    "ORV_DebugUnit_Anc2110Rcv",
    "ORV_DebugUnit_DemoPlayout",
    "ORV_DebugUnit_DemoCapture",
    "ORV_DebugUnit_CSC",
    "ORV_DebugUnit_LUT",
    "ORV_DebugUnit_Cables",
    "ORV_DebugUnit_RPCServer",
    "ORV_DebugUnit_RPCClient",
    "ORV_DebugUnit_Firmware",
    "ORV_DebugUnit_App_Alloc",
    "ORV_DebugUnit_Stream",
};

// Units 61 to 84 get generated names such as "ORV_DebugUnit_Unused_61", which makes 85 labels in
// all.
void rebuildLabels(std::vector<std::string>& labels)
{
    labels.assign(std::begin(kUnitLabels), std::end(kUnitLabels));
    for (int32_t unit = static_cast<int32_t>(labels.size()); unit < kLabelledUnits; ++unit)
        labels.push_back("ORV_DebugUnit_Unused_" + orv::to_string(unit));
}

// Sets up a new area; writes stay within the mapping, which may be shorter than the full layout.
void initialise(Area* area, size_t mappedSize)
{
    // The clamp keeps writes inside a mapping shorter than kFullSize. Open has already rejected
    // any mapping shorter than kSizeWithoutStats.
    const size_t end = std::min(mappedSize, kFullSize);
    auto* bytes = reinterpret_cast<unsigned char*>(area);
    // Clearing starts at writeIndex, so magic and version are not cleared. They are written just
    // below.
    std::memset(bytes + offsetof(Header, writeIndex), 0, end - offsetof(Header, writeIndex));

    Header& header = area->header;
    std::memcpy(header.magic, "GUBD", sizeof header.magic);
    // A non-zero version is what later Opens take as already initialised. A different non-zero
    // version makes them refuse the area.
    header.version = kVersion;
    header.ringCapacity = kRingCapacity;
    header.textCapacity = kStringCapacity;
    header.fileNameCapacity = kStringCapacity;
    header.unitCount = kUnitCount;
    // For a full mapping this gives 18432 / 72 = 256 records. A mapping ending exactly at
    // kSizeWithoutStats gives 0, so the area has no stats.
    const size_t recordsMapped = (end - kSizeWithoutStats) / sizeof(ORVDebugStat);
    header.statsCapacity = static_cast<uint32_t>(std::min<size_t>(recordsMapped, kStatsCapacity));
    // On a fresh area, unit 1 is the only unit with a non-zero mask. Reports for every other unit
    // are counted as ignored until Enable or SetDestination is called.
    area->destinations[1] = kUnit1InitialMask;
}

void unmap(void* memory)
{
    // The pointer is cleared before the memory is freed. After this point, new openArea calls in
    // this process return null instead of a soon-invalid address.
    mapping().area.store(nullptr, std::memory_order_release);
    mapping().size.store(0);
    ORVMemory::FreeShared(memory);
}

// The area is checked before the range. A closed facility therefore reports ORV_STATUS_INITIALIZE
// even for a bad unit. A negative unit wraps through the cast, for example -1 becomes 4294967295,
// which is at least 65536, so it returns ORV_STATUS_RANGE.
ORVStatus checkUnit(int32_t unit, Area*& area)
{
    area = openArea();
    if (area == nullptr)
        return ORV_STATUS_INITIALIZE;
    if (static_cast<uint32_t>(unit) >= kUnitCount)
        return ORV_STATUS_RANGE;
    return ORV_STATUS_SUCCESS;
}

} // namespace

ORVStatus ORVDebug::Open(bool incrementRefCount)
{
    Module& state = module();
    ORVAutoLock guard(&state.lock);
    // An Open while already open returns success without touching clientCount, even when
    // incrementRefCount is true.
    if (openArea() != nullptr)
        return ORV_STATUS_SUCCESS;

    // The size is passed by address and read back. The checks below accept any mapping of at least
    // kSizeWithoutStats bytes.
    size_t size = kFullSize;
    void* memory = ORVMemory::AllocateShared(&size, state.areaName.c_str());
    if (memory == nullptr || memory == MAP_FAILED)
        return ORV_STATUS_FAIL;
    if (size < kSizeWithoutStats) {
        ORVMemory::FreeShared(memory);
        return ORV_STATUS_FAIL;
    }

    auto* area = static_cast<Area*>(memory);
    // Version 0 means no process has set up the area yet. Any other version that is not kVersion
    // has a layout this code does not know, so the area is unmapped.
    if (area->header.version == 0) {
        initialise(area, size);
    } else if (area->header.version != kVersion) {
        ORVMemory::FreeShared(memory);
        return ORV_STATUS_FAIL;
    }

    // The size is stored before the area pointer is published with release ordering. A thread that
    // acquires a non-null area therefore also sees the size.
    mapping().size.store(size);
    mapping().area.store(area, std::memory_order_release);
    // report_common stores nothing while clientCount is below 1. At least one Open(true) somewhere
    // is needed before any report is kept.
    if (incrementRefCount)
        ORVAtomic::Increment(&area->header.clientCount);
    rebuildLabels(state.labels);
    return ORV_STATUS_SUCCESS;
}

// Unmaps this process whatever the count is. When decrementRefCount is set and the decremented
// count falls below 1, the count is pinned to 0.
ORVStatus ORVDebug::Close(bool decrementRefCount)
{
    ORVAutoLock guard(&module().lock);
    Area* area = openArea();
    if (area == nullptr)
        return ORV_STATUS_SUCCESS;
    if (decrementRefCount && ORVAtomic::Decrement(&area->header.clientCount) < 1)
        area->header.clientCount = 0;
    unmap(area);
    return ORV_STATUS_SUCCESS;
}

bool ORVDebug::IsOpen()
{
    return openArea() != nullptr;
}

uint32_t ORVDebug::Version()
{
    const Area* area = openArea();
    return area ? area->header.version : 0;
}

// Reports kSizeWithoutStats when there are no usable stats records. Otherwise it reports the
// mapped size, capped at the full layout.
uint32_t ORVDebug::TotalBytes()
{
    const Area* area = openArea();
    if (area == nullptr)
        return 0;
    if (statsCapacity(area) == 0)
        return static_cast<uint32_t>(kSizeWithoutStats);
    return static_cast<uint32_t>(std::min(kFullSize, mapping().size.load()));
}

bool ORVDebug::HasStats()
{
    const Area* area = openArea();
    return area != nullptr && statsCapacity(area) != 0;
}

uint32_t ORVDebug::MessageRingCapacity()
{
    const Area* area = openArea();
    // The header's value is capped at 4096, the ring size that kSlotMask assumes.
    return area ? std::min(area->header.ringCapacity, kRingCapacity) : 0;
}

ORVStatus ORVDebug::GetClientReferenceCount(int32_t& count)
{
    // The count is zeroed first, so a closed facility yields 0 as well as ORV_STATUS_INITIALIZE.
    count = 0;
    const Area* area = openArea();
    if (area == nullptr)
        return ORV_STATUS_INITIALIZE;
    count = area->header.clientCount;
    return ORV_STATUS_SUCCESS;
}

ORVStatus ORVDebug::SetClientReferenceCount(int32_t count)
{
    ORVAutoLock guard(&module().lock);
    Area* area = openArea();
    if (area == nullptr)
        return ORV_STATUS_INITIALIZE;
    area->header.clientCount = count;
    // A count of zero or less also unmaps this process. Because clientCount lives in the shared
    // area, reports in every process stop being stored.
    if (count <= 0)
        unmap(area);
    return ORV_STATUS_SUCCESS;
}

void* ORVDebug::GetPrivateDataLoc()
{
    ORVAutoLock guard(&module().lock);
    return openArea();
}

size_t ORVDebug::GetPrivateDataLen()
{
    ORVAutoLock guard(&module().lock);
    return openArea() ? std::min(kFullSize, mapping().size.load()) : 0;
}

bool ORVDebug::IsDebugBuild()
{
    return false;
}

std::string ORVDebug::AreaName()
{
    ORVAutoLock guard(&module().lock);
    return module().areaName;
}

// Takes effect only at the next Open that maps. While an area is open, Open returns early and the
// new name is not used.
void ORVDebug::SetAreaName(const std::string& name)
{
    ORVAutoLock guard(&module().lock);
    module().areaName = name;
}

ORVStatus ORVDebug::Enable(int32_t unit, uint32_t destination)
{
    Area* area = nullptr;
    const ORVStatus status = checkUnit(unit, area);
    if (status == ORV_STATUS_SUCCESS)
        area->destinations[unit] |= destination;
    return status;
}

ORVStatus ORVDebug::Disable(int32_t unit, uint32_t destination)
{
    Area* area = nullptr;
    const ORVStatus status = checkUnit(unit, area);
    if (status == ORV_STATUS_SUCCESS)
        area->destinations[unit] &= ~destination;
    return status;
}

ORVStatus ORVDebug::SetDestination(int32_t unit, uint32_t destination)
{
    Area* area = nullptr;
    const ORVStatus status = checkUnit(unit, area);
    if (status == ORV_STATUS_SUCCESS)
        area->destinations[unit] = destination;
    return status;
}

ORVStatus ORVDebug::GetDestination(int32_t unit, uint32_t& destination)
{
    Area* area = nullptr;
    const ORVStatus status = checkUnit(unit, area);
    if (status == ORV_STATUS_SUCCESS)
        destination = area->destinations[unit];
    return status;
}

// False when the area is closed, when the unit is out of range, or when the mask is zero.
bool ORVDebug::IsActive(int32_t unit)
{
    Area* area = nullptr;
    return checkUnit(unit, area) == ORV_STATUS_SUCCESS && area->destinations[unit] != 0;
}

const char* ORVDebug::GetSeverityString(int32_t severity)
{
    // The unsigned cast also sends negative severities to the range-error text.
    if (static_cast<uint32_t>(severity) >= kSeverityCount)
        return "severity range error";
    return severityNames()[severity].c_str();
}

const std::string& ORVDebug::SeverityName(int32_t severity)
{
    // Out-of-range severities get a reference to this static empty string, so the returned
    // reference is always valid.
    static const std::string empty;
    if (static_cast<uint32_t>(severity) >= kSeverityCount)
        return empty;
    return severityNames()[severity];
}

// Before the first Open the label list is empty, so every unit returns "index range error". Units
// 85 and above return it even while open.
const char* ORVDebug::GetGroupString(int32_t unit)
{
    const std::vector<std::string>& labels = module().labels;
    if (unit < 0 || static_cast<size_t>(unit) >= labels.size())
        return "index range error";
    if (labels[unit].empty())
        return "no label";
    return labels[unit].c_str();
}

const std::string& ORVDebug::GroupName(int32_t unit)
{
    // Static strings keep the returned reference valid after the call.
    static const std::string badIndex = "<bad index>";
    static const std::string emptyLabel = "<empty>";
    const std::vector<std::string>& labels = module().labels;
    if (unit < 0 || static_cast<size_t>(unit) >= labels.size())
        return badIndex;
    if (labels[unit].empty())
        return emptyLabel;
    return labels[unit];
}

// The statistics records of the shared debug area, addressed by key.
#include "ORVDebug.h"

#include "ORVAtomic.h"
#include "ORVDebugArea.h"
#include "ORVDebugStat.h"

#include <cstring>
#include <iomanip>
#include <iostream>

using namespace orv::debugarea;

namespace {

// Allocation bits are packed 64 to a word in header.statsMap. For example, key 70 is bit 6 of word
// 1.
constexpr uint32_t kBitsPerWord = 64;
// Increments of this key also write the record to standard error.
constexpr uint32_t kDumpedKey = 11;
// 16 words are the first 64 of the record's 72 bytes: min, max, count, the first reserved word,
// the timestamp and samples 0 to 9.
constexpr size_t kDumpedWords = 16;

uint64_t keyBit(uint32_t key)
{
    return uint64_t(1) << (key % kBitsPerWord);
}

bool isAllocated(Area* area, uint32_t key)
{
    // Acquire load, paired with the acq_rel read-modify-writes of the same word in StatAllocate
    // and StatFree.
    return (__atomic_load_n(&area->header.statsMap[key / kBitsPerWord], __ATOMIC_ACQUIRE) & keyBit(key)) != 0;
}

ORVStatus checkKey(uint32_t key, Area*& area)
{
    area = openArea();
    if (area == nullptr)
        return ORV_STATUS_INITIALIZE;
    // Keys at or past the area's capacity get ORV_STATUS_RANGE before any map word is touched.
    if (key >= statsCapacity(area))
        return ORV_STATUS_RANGE;
    return ORV_STATUS_SUCCESS;
}

// The record of an allocated key, or null with the reason in status.
ORVDebugStat* allocatedRecord(uint32_t key, ORVStatus& status)
{
    Area* area = nullptr;
    status = checkKey(key, area);
    if (status != ORV_STATUS_SUCCESS)
        return nullptr;
    // An unallocated key gives ORV_STATUS_FAIL, which is distinct from the range and open errors.
    if (!isAllocated(area, key)) {
        status = ORV_STATUS_FAIL;
        return nullptr;
    }
    return &area->stats[key];
}

void dumpRecord(const ORVDebugStat& record)
{
    uint32_t words[kDumpedWords];
    std::memcpy(words, &record, sizeof words);
    for (const uint32_t word : words) {
        // The stream's format flags and fill are restored after each word, so later writers to
        // cerr keep their own settings.
        const std::ios_base::fmtflags flags = std::cerr.flags();
        const char fill = std::cerr.fill();
        std::cerr << ' ' << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << word;
        std::cerr.flags(flags);
        std::cerr.fill(fill);
    }
    std::cerr << '\n';
    std::cerr.flush();
}

template <typename Keys> ORVStatus collectKeys(Keys& keys, uint32_t& changeCount)
{
    keys.clear();
    changeCount = 0;
    Area* area = openArea();
    if (area == nullptr)
        return ORV_STATUS_INITIALIZE;
    const uint32_t capacity = statsCapacity(area);
    // An area with no statistics capacity reports ORV_STATUS_FEATURE rather than an empty key
    // list.
    if (capacity == 0)
        return ORV_STATUS_FEATURE;
    for (uint32_t key = 0; key < capacity; ++key) {
        if (isAllocated(area, key))
            keys.insert(keys.end(), key);
    }
    // The change count is read after the scan. The caller can compare it with a later
    // StatGetSequenceNum to see whether keys were allocated or freed since.
    changeCount = area->header.statsChangeCount;
    return ORV_STATUS_SUCCESS;
}

} // namespace

uint32_t ORVDebug::StatsCapacity()
{
    const Area* area = openArea();
    return area ? statsCapacity(area) : 0;
}

ORVStatus ORVDebug::StatAllocate(uint32_t key)
{
    Area* area = nullptr;
    const ORVStatus status = checkKey(key, area);
    if (status != ORV_STATUS_SUCCESS)
        return status;
    // fetch_or both sets the bit and returns the old word. Of two callers claiming the same key,
    // only one sees the bit clear and succeeds.
    const uint64_t before =
        __atomic_fetch_or(&area->header.statsMap[key / kBitsPerWord], keyBit(key), __ATOMIC_ACQ_REL);
    if ((before & keyBit(key)) != 0)
        return ORV_STATUS_FAIL;
    ORVAtomic::Increment(&area->header.statsChangeCount);
    // The record is reset only after the bit is claimed, so a key that was already allocated keeps
    // its data.
    area->stats[key].Reset();
    return ORV_STATUS_SUCCESS;
}

ORVStatus ORVDebug::StatFree(uint32_t key)
{
    ORVStatus status = ORV_STATUS_SUCCESS;
    ORVDebugStat* record = allocatedRecord(key, status);
    if (record == nullptr)
        return status;
    // The record is cleared while the key is still allocated, before its bit is dropped.
    record->Reset();
    Area* area = openArea();
    __atomic_fetch_and(&area->header.statsMap[key / kBitsPerWord], ~keyBit(key), __ATOMIC_ACQ_REL);
    ORVAtomic::Increment(&area->header.statsChangeCount);
    return ORV_STATUS_SUCCESS;
}

ORVStatus ORVDebug::StatReset(uint32_t key)
{
    ORVStatus status = ORV_STATUS_SUCCESS;
    if (ORVDebugStat* record = allocatedRecord(key, status))
        record->Reset();
    return status;
}

bool ORVDebug::StatIsAllocated(uint32_t key)
{
    Area* area = nullptr;
    return checkKey(key, area) == ORV_STATUS_SUCCESS && isAllocated(area, key);
}

ORVStatus ORVDebug::StatTimerStart(uint32_t key)
{
    ORVStatus status = ORV_STATUS_SUCCESS;
    if (ORVDebugStat* record = allocatedRecord(key, status))
        record->Start();
    return status;
}

ORVStatus ORVDebug::StatTimerStop(uint32_t key)
{
    ORVStatus status = ORV_STATUS_SUCCESS;
    if (ORVDebugStat* record = allocatedRecord(key, status))
        record->Stop();
    return status;
}

ORVStatus ORVDebug::StatCounterIncrement(uint32_t key, uint32_t n)
{
    ORVStatus status = ORV_STATUS_SUCCESS;
    ORVDebugStat* record = allocatedRecord(key, status);
    if (record == nullptr)
        return status;
    // Counts wrap on overflow here. An n of 0 leaves the count and the timestamp untouched, but
    // key 11 is still dumped.
    if (n > 0)
        record->IncrementCount(n, true);
    if (key == kDumpedKey)
        dumpRecord(*record);
    return ORV_STATUS_SUCCESS;
}

ORVStatus ORVDebug::StatSetValue(uint32_t key, uint32_t value)
{
    ORVStatus status = ORV_STATUS_SUCCESS;
    if (ORVDebugStat* record = allocatedRecord(key, status))
        record->SetValue(value);
    return status;
}

ORVStatus ORVDebug::StatGetInfo(uint32_t key, ORVDebugStat& out)
{
    ORVStatus status = ORV_STATUS_SUCCESS;
    const ORVDebugStat* record = allocatedRecord(key, status);
    if (record != nullptr)
        std::memcpy(static_cast<void*>(&out), record, offsetof(ORVDebugStat, fReserved2));
    return status;
}

ORVStatus ORVDebug::StatGetKeys(std::vector<uint32_t>& keys, uint32_t& changeCount)
{
    return collectKeys(keys, changeCount);
}

ORVStatus ORVDebug::StatGetKeys(std::set<uint32_t>& keys, uint32_t& changeCount)
{
    return collectKeys(keys, changeCount);
}

ORVStatus ORVDebug::StatGetSequenceNum(uint32_t& changeCount)
{
    changeCount = 0;
    const Area* area = openArea();
    if (area == nullptr)
        return ORV_STATUS_INITIALIZE;
    if (statsCapacity(area) == 0)
        return ORV_STATUS_FEATURE;
    changeCount = area->header.statsChangeCount;
    return ORV_STATUS_SUCCESS;
}

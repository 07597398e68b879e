// Layout of the shared debug area and the module state that the report facility's sources share.
// All fields are little-endian in the processor's natural alignment; the offsets are fixed because
// other processes, of other builds, map the same area.
#pragma once

#include "ORVDebugStat.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orv::debugarea {

constexpr uint32_t kVersion = 110;
constexpr uint32_t kRingCapacity = 4096;
constexpr uint64_t kSlotMask = kRingCapacity - 1;
constexpr uint32_t kStringCapacity = 512;
constexpr uint32_t kUnitCount = 65536;
constexpr uint32_t kStatsCapacity = 256;
constexpr uint32_t kStatsMapWords = 4;

struct Header
{
    char magic[4];
    uint32_t version;
    unsigned long long writeIndex; // updated through ORVAtomic
    int32_t clientCount;
    uint32_t ringCapacity;
    uint32_t textCapacity;
    uint32_t fileNameCapacity;
    uint32_t unitCount;
    uint32_t reserved0;
    unsigned long long messagesAccepted;
    unsigned long long messagesIgnored;
    uint32_t statsCapacity;
    uint32_t statsChangeCount;
    uint64_t statsMap[kStatsMapWords];
    uint8_t reserved1[472];
};

struct Message
{
    unsigned long long sequence; // written last, when the message is complete
    uint64_t timeMicroseconds;
    int64_t wallClockSeconds;
    int32_t unit;
    uint32_t destination;
    int32_t severity;
    int32_t lineNumber;
    uint64_t processId;
    uint64_t threadId;
    char fileName[kStringCapacity];
    char text[kStringCapacity];
};

struct Area
{
    Header header;
    uint32_t destinations[kUnitCount];
    Message ring[kRingCapacity];
    ORVDebugStat stats[kStatsCapacity];
};

static_assert(sizeof(Header) == 568);
static_assert(sizeof(Message) == 1080);
static_assert(offsetof(Header, writeIndex) == 8);
static_assert(offsetof(Header, messagesAccepted) == 40);
static_assert(offsetof(Header, statsCapacity) == 56);
static_assert(offsetof(Header, statsMap) == 64);
static_assert(offsetof(Area, destinations) == 568);
static_assert(offsetof(Area, ring) == 262712);
static_assert(offsetof(Area, stats) == 4686392);
static_assert(sizeof(Area) == 4704824);

constexpr size_t kSizeWithoutStats = offsetof(Area, stats);
constexpr size_t kFullSize = sizeof(Area);

// The mapping of this process: null while the area is not open. The report path reads it without a
// lock, so it is atomic; the size is what the mapping actually holds.
struct Mapping
{
    std::atomic<Area*> area{nullptr};
    std::atomic<size_t> size{0};
};

Mapping& mapping();

inline Area* openArea()
{
    return mapping().area.load(std::memory_order_acquire);
}

// The statistics capacity of the header, clamped to the records the mapping holds.
uint32_t statsCapacity(const Area* area);

// Microseconds of the system counter: (c / f) * 1e6 + ((c mod f) * 1e6) / f.
uint64_t nowMicroseconds();

} // namespace orv::debugarea

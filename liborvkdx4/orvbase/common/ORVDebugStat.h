// One statistics record: a timer, counter or sampled value. Records of this layout (72 bytes) sit in
// the statistics block of the shared debug area, so the type holds plain data only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class ORVDebugStat
{
public:
    static constexpr size_t kSampleCount = 11;

    void Start();
    bool Stop();
    void SetValue(uint32_t value);
    bool IncrementCount(uint32_t n = 1, bool allowWrap = false);
    bool DecrementCount(uint32_t n = 1, bool allowWrap = false);
    uint64_t Sum(size_t n) const;
    uint32_t Minimum(size_t n) const;
    uint32_t Maximum(size_t n) const;
    double Average() const;
    bool operator==(const ORVDebugStat& other) const;

    // Resets every field but the reserved words.
    void Reset();
    // Records one sample: into the ring of the last samples, the minimum, the maximum and the count.
    void RecordSample(uint32_t value);

    static std::string StatKeyName(int key);
    static bool SetStatKeyName(int key, const std::string& name);
    static std::vector<int32_t> NamedStatKeys();

    uint32_t fMinimum = 0xFFFFFFFF;
    uint32_t fMaximum = 0;
    uint32_t fCount = 0;
    uint32_t fReserved1 = 0;
    uint64_t fLastTimestamp = 0; // microseconds of the system counter; 0: no timer started
    uint32_t fSamples[kSampleCount] = {};
    uint32_t fReserved2 = 0;
};

static_assert(sizeof(ORVDebugStat) == 72, "statistics records are 72 bytes in the shared area");

std::ostream& operator<<(std::ostream& stream, const ORVDebugStat& stat);

/*
 * Keeps one statistics record that acts as a timer, a counter or a set of sampled values, plus a
 * process-wide table that gives keys printable names. Start stamps the time, and Stop turns the
 * elapsed microseconds into a sample. SetValue records a sample directly. Both paths go through
 * RecordSample, which writes the ring slot chosen by the count, updates the extremes and stamps
 * the time. The counter methods change fCount atomically and also stamp the time, so fCount serves
 * both as the sample count and as a plain counter. The name table is loaded with default names on
 * first use, and every access to it holds its lock.
 */
#include "ORVDebugStat.h"

#include "ORVAtomic.h"
#include "ORVAutoLock.h"
#include "ORVDebugArea.h"
#include "ORVLock.h"

#include <algorithm>
#include <map>

namespace {

// Name table shared by the static name methods. filled records whether the defaults were loaded,
// so they load once even if some are erased later.
struct KeyNames
{
    ORVLock lock{"ORVDebugStat"};
    std::map<int, std::string> names;
    bool filled = false;
};

// Default names. Each name's index in this array becomes its key, so reordering entries changes
// which key gets which name.
constexpr const char* kDefaultKeyNames[] = {
    "RdReg",
    "WrReg",
    "WaitForInt1",
    "WaitForInt2",
    "WaitForInt3",
    "WaitForInt4",
    "WaitForInt5",
    "WaitForInt6",
    "WaitForInt7",
    "WaitForInt8",
    "WaitForIntOut",
    "WaitForIntUartRx1",
    "WaitForIntUartTx1",
    "WaitForIntUartRx2",
    "WaitForIntUartTx2",
    "WaitForInt",
    "GetIntCount",
    "DMAXfer",
    "DMAXferEx",
    "DMAXferP2P",
    "Stelv",
    "StelvXfer",
    "KDX4Msg",
    "HEVCMsg",
    "SVXferRPCEnc",
    "SVXferRPCDec",
};

// The names, filled with the default names on first use; the caller holds the lock.
std::map<int, std::string>& filledNames(KeyNames& keyNames)
{
    // Loaded only once. After SetStatKeyName erases a default, the default is not put back,
    // because filled stays true.
    if (!keyNames.filled) {
        for (int key = 0; key < static_cast<int>(std::size(kDefaultKeyNames)); ++key)
            keyNames.names.emplace(key, kDefaultKeyNames[key]);
        keyNames.filled = true;
    }
    return keyNames.names;
}

KeyNames& keyNames()
{
    // A function-local static is built on the first call, so the lock exists before any name
    // method uses it.
    static KeyNames instance;
    return instance;
}

} // namespace

void ORVDebugStat::Reset()
{
    // The minimum starts at the largest value so that the first sample always replaces it.
    fMinimum = 0xFFFFFFFF;
    fMaximum = 0;
    fCount = 0;
    fLastTimestamp = 0;
    std::fill(std::begin(fSamples), std::end(fSamples), 0u);
}

void ORVDebugStat::RecordSample(uint32_t value)
{
    // The slot is chosen before the count is raised. With fCount 12 and 11 slots, the sample lands
    // in slot 1, overwriting the oldest.
    fSamples[fCount % kSampleCount] = value;
    fMinimum = std::min(fMinimum, value);
    fMaximum = std::max(fMaximum, value);
    ORVAtomic::Increment(&fCount);
    fLastTimestamp = orv::debugarea::nowMicroseconds();
}

void ORVDebugStat::Start()
{
    fLastTimestamp = orv::debugarea::nowMicroseconds();
}

bool ORVDebugStat::Stop()
{
    // A timestamp of 0 means no timer was started, so there is no interval to record.
    if (fLastTimestamp == 0)
        return false;
    const uint64_t now = orv::debugarea::nowMicroseconds();
    // A clock that has not moved past the start gives no sample, rather than a zero or wrapped
    // interval.
    if (now <= fLastTimestamp)
        return false;
    RecordSample(static_cast<uint32_t>(now - fLastTimestamp));
    return true;
}

void ORVDebugStat::SetValue(uint32_t value)
{
    RecordSample(value);
}

bool ORVDebugStat::IncrementCount(uint32_t n, bool allowWrap)
{
    if (n == 0)
        return false;
    if (allowWrap) {
        __atomic_add_fetch(&fCount, n, __ATOMIC_SEQ_CST);
    } else {
        // Refused as a whole when the count would pass its largest value.
        uint32_t count = __atomic_load_n(&fCount, __ATOMIC_SEQ_CST);
        do {
            // The test is written as a subtraction so that the test itself cannot overflow. With
            // count 0xFFFFFFF0 and n 0x20, 0x20 is greater than 0x0F, so the increment is refused.
            // A failed exchange reloads count and the test runs again.
            if (n > 0xFFFFFFFFu - count)
                return false;
        } while (!__atomic_compare_exchange_n(&fCount, &count, count + n, false, __ATOMIC_SEQ_CST,
                                              __ATOMIC_SEQ_CST));
    }
    fLastTimestamp = orv::debugarea::nowMicroseconds();
    return true;
}

bool ORVDebugStat::DecrementCount(uint32_t n, bool allowWrap)
{
    if (n == 0)
        return false;
    if (allowWrap) {
        __atomic_sub_fetch(&fCount, n, __ATOMIC_SEQ_CST);
    } else {
        // Refused as a whole when the count would fall below 0.
        uint32_t count = __atomic_load_n(&fCount, __ATOMIC_SEQ_CST);
        do {
            // With count 5 and n 7 the decrement is refused and fCount stays 5. A failed exchange
            // reloads count and the test repeats.
            if (n > count)
                return false;
        } while (!__atomic_compare_exchange_n(&fCount, &count, count - n, false, __ATOMIC_SEQ_CST,
                                              __ATOMIC_SEQ_CST));
    }
    fLastTimestamp = orv::debugarea::nowMicroseconds();
    return true;
}

uint64_t ORVDebugStat::Sum(size_t n) const
{
    // Reads slots 0 to n-1 in array order. Once the ring has wrapped, that is not the order in
    // which the samples arrived.
    const size_t samples = std::min(n, kSampleCount);
    uint64_t sum = 0;
    for (size_t i = 0; i < samples; ++i)
        sum += fSamples[i];
    return sum;
}

uint32_t ORVDebugStat::Minimum(size_t n) const
{
    const size_t samples = std::min(n, kSampleCount);
    // With n 0 no slot is read and the largest value is returned.
    uint32_t least = 0xFFFFFFFF;
    for (size_t i = 0; i < samples; ++i)
        least = std::min(least, fSamples[i]);
    return least;
}

uint32_t ORVDebugStat::Maximum(size_t n) const
{
    const size_t samples = std::min(n, kSampleCount);
    uint32_t greatest = 0;
    for (size_t i = 0; i < samples; ++i)
        greatest = std::max(greatest, fSamples[i]);
    return greatest;
}

double ORVDebugStat::Average() const
{
    if (fCount == 0)
        return 0.0;
    if (fCount == 1)
        return fSamples[0];
    // Averages only the slots in use. After 4 samples summing 40 the result is 10; after 20
    // samples only the 11 held slots count.
    const size_t samples = std::min<size_t>(fCount, kSampleCount);
    return static_cast<double>(Sum(samples)) / static_cast<double>(samples);
}

bool ORVDebugStat::operator==(const ORVDebugStat& other) const
{
    if (this == &other)
        return true;
    // The reserved words take no part in equality.
    return fCount == other.fCount && fLastTimestamp == other.fLastTimestamp &&
           std::equal(std::begin(fSamples), std::end(fSamples), std::begin(other.fSamples)) &&
           fMinimum == other.fMinimum && fMaximum == other.fMaximum;
}

std::string ORVDebugStat::StatKeyName(int key)
{
    KeyNames& state = keyNames();
    // The lock guards both the lazy fill and the lookup.
    ORVAutoLock guard(&state.lock);
    const std::map<int, std::string>& names = filledNames(state);
    const auto found = names.find(key);
    return found == names.end() ? std::string() : found->second;
}

bool ORVDebugStat::SetStatKeyName(int key, const std::string& name)
{
    KeyNames& state = keyNames();
    ORVAutoLock guard(&state.lock);
    std::map<int, std::string>& names = filledNames(state);
    // An empty name removes the key, whether it is a default or not. Any other name is added or
    // replaces the current one.
    if (name.empty())
        names.erase(key);
    else
        names[key] = name;
    return true;
}

std::vector<int32_t> ORVDebugStat::NamedStatKeys()
{
    KeyNames& state = keyNames();
    ORVAutoLock guard(&state.lock);
    std::vector<int32_t> keys;
    // std::map iterates in ascending key order, so the keys come back sorted.
    for (const auto& [key, name] : filledNames(state))
        keys.push_back(key);
    return keys;
}

std::ostream& operator<<(std::ostream& stream, const ORVDebugStat& stat)
{
    // Prints min, average, max, count and the last timestamp in microseconds.
    stream << stat.fMinimum << " (min), " << stat.Average() << " (avg), " << stat.fMaximum << " (max), "
           << stat.fCount << " (cnt), " << stat.fLastTimestamp;
    return stream;
}

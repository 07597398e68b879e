// The foundation library's diagnostics channel. Reports go into a ring of message slots inside the
// named shared area "orv-shm-debug", which every process using the library may map at once. A report
// is stored only while the area is open in the reporting process, a client is registered and the
// unit's destination mask is non-zero; otherwise it costs one test.
#pragma once

#include "ORVStatus.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class ORVDebugStat;

class ORVDebug
{
public:
    ORVDebug() = delete;

    // Opening and closing.
    static ORVStatus Open(bool incrementRefCount = false);
    static ORVStatus Close(bool decrementRefCount = false);
    static bool IsOpen();
    static uint32_t Version();
    static uint32_t TotalBytes();
    static bool HasStats();
    static uint32_t MessageRingCapacity();
    static ORVStatus GetClientReferenceCount(int32_t& count);
    static ORVStatus SetClientReferenceCount(int32_t count);
    static void* GetPrivateDataLoc();
    static size_t GetPrivateDataLen();
    static bool IsDebugBuild();

    // The name of the shared area. Tests and diagnostics tools may choose another one before the
    // first Open; the program keeps the default "orv-shm-debug".
    static std::string AreaName();
    static void SetAreaName(const std::string& name);

    // Destinations.
    static ORVStatus Enable(int32_t unit, uint32_t destination);
    static ORVStatus Disable(int32_t unit, uint32_t destination);
    static ORVStatus SetDestination(int32_t unit, uint32_t destination);
    static ORVStatus GetDestination(int32_t unit, uint32_t& destination);
    static bool IsActive(int32_t unit);

    // Reporting: a printf-style format and its arguments, or a ready text. A null format stores
    // "no message", a null file name "unknown".
    static void Report(int32_t unit, int32_t severity, const char* fileName, int32_t lineNumber,
                       const char* format, ...) __attribute__((format(printf, 5, 6)));
    static void Report(int32_t unit, int32_t severity, const char* fileName, int32_t lineNumber,
                       const std::string& message);
    static void AssertWithMessage(const char* fileName, int32_t lineNumber, const std::string& message);
    static uint64_t DebugTime();

    // Reading the ring by sequence number.
    static ORVStatus GetMessageSequenceNumber(uint64_t sequence, uint64_t& out);
    static ORVStatus GetMessageGroup(uint64_t sequence, int32_t& out);
    static ORVStatus GetMessageDestination(uint64_t sequence, uint32_t& out);
    static ORVStatus GetMessageTime(uint64_t sequence, uint64_t& out);
    static ORVStatus GetMessageWallClockTime(uint64_t sequence, int64_t& out);
    static ORVStatus GetMessageLineNumber(uint64_t sequence, int32_t& out);
    static ORVStatus GetMessageSeverity(uint64_t sequence, int32_t& out);
    static ORVStatus GetProcessId(uint64_t sequence, uint64_t& out);
    static ORVStatus GetThreadId(uint64_t sequence, uint64_t& out);
    static ORVStatus GetMessageFileName(uint64_t sequence, std::string& out);
    static ORVStatus GetMessageText(uint64_t sequence, std::string& out);
    static ORVStatus GetMessageFileName(uint64_t sequence, const char** out);
    static ORVStatus GetMessageText(uint64_t sequence, const char** out);

    // Counters.
    static ORVStatus GetSequenceNumber(uint64_t& out);
    static ORVStatus GetMessagesAccepted(uint64_t& out);
    static ORVStatus GetMessagesIgnored(uint64_t& out);

    // Names.
    static const char* GetSeverityString(int32_t severity);
    static const std::string& SeverityName(int32_t severity);
    static const char* GetGroupString(int32_t unit);
    static const std::string& GroupName(int32_t unit);

    // State file of the destination masks.
    static ORVStatus SaveState(const std::string& path);
    static ORVStatus RestoreState(const std::string& path);

    // Statistics records in the area.
    static uint32_t StatsCapacity();
    static ORVStatus StatAllocate(uint32_t key);
    static ORVStatus StatFree(uint32_t key);
    static ORVStatus StatReset(uint32_t key);
    static bool StatIsAllocated(uint32_t key);
    static ORVStatus StatTimerStart(uint32_t key);
    static ORVStatus StatTimerStop(uint32_t key);
    static ORVStatus StatCounterIncrement(uint32_t key, uint32_t n = 1);
    static ORVStatus StatSetValue(uint32_t key, uint32_t value);
    static ORVStatus StatGetInfo(uint32_t key, ORVDebugStat& out);
    static ORVStatus StatGetKeys(std::vector<uint32_t>& keys, uint32_t& changeCount);
    static ORVStatus StatGetKeys(std::set<uint32_t>& keys, uint32_t& changeCount);
    static ORVStatus StatGetSequenceNum(uint32_t& changeCount);

private:
    static bool report_common(int32_t unit, int32_t severity, const char* fileName, int32_t lineNumber,
                              uint64_t& sequence, int32_t& slot);
};

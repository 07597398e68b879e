// The report path and the readers of the message ring. The report path takes no lock: a slot is
// reserved by the atomic increment of the write index and published by the atomic exchange of its
// sequence number, so a reader never takes a half-written message for a complete one.
#include "ORVDebug.h"

#include "ORVAtomic.h"
#include "ORVDebugArea.h"
#include "ORVProcess.h"
#include "ORVString.h"
#include "ORVThread.h"
#include "ORVTime.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace orv::debugarea {

// Splitting the counter into whole seconds and remainder avoids the overflow that counter *
// 1000000 could cause. With frequency 3 and counter 10: 3 * 1000000 + (1 * 1000000) / 3 = 3333333.
// A frequency of zero or less returns 0 instead of dividing.
uint64_t nowMicroseconds()
{
    const auto counter = static_cast<int64_t>(ORVTime::GetSystemCounter());
    const auto frequency = static_cast<int64_t>(ORVTime::GetSystemFrequency());
    if (frequency <= 0)
        return 0;
    return static_cast<uint64_t>((counter / frequency) * 1000000 +
                                 ((counter % frequency) * 1000000) / frequency);
}

} // namespace orv::debugarea

using namespace orv::debugarea;

namespace {

constexpr int32_t kWarning = 4;
// Severities above 7 are replaced with 4 (warning) in report_common. Negative severities are
// replaced too, because the unsigned cast makes them large.
constexpr int32_t kHighestSeverity = 7;

// Another process may have left a field without its NUL; the last byte of the field ends it.
const char* terminated(char (&field)[kStringCapacity])
{
    // This writes into the shared area, so the repair is also seen by other processes that map it.
    if (field[kStringCapacity - 1] != '\0')
        field[kStringCapacity - 1] = '\0';
    return field;
}

// The sequence is stored last, after every other field, so a slot's sequence matches only once its
// message is complete. messagesAccepted counts only published messages.
void publish(Area* area, Message& message, uint64_t sequence)
{
    ORVAtomic::Exchange(&message.sequence, sequence);
    ORVAtomic::Increment(&area->header.messagesAccepted);
}

// Rejects only sequences beyond writeIndex. An older sequence whose slot has since been reused
// yields the newer message. For example, 5 and 4101 share slot 5 because 4101 & 4095 = 5.
// Comparing GetMessageSequenceNumber with the requested sequence shows whether the slot still
// holds it.
template <typename Read> ORVStatus readMessage(uint64_t sequence, Read read)
{
    Area* area = openArea();
    if (area == nullptr)
        return ORV_STATUS_INITIALIZE;
    if (sequence > area->header.writeIndex)
        return ORV_STATUS_RANGE;
    read(area->ring[sequence & kSlotMask]);
    return ORV_STATUS_SUCCESS;
}

// The pointer forms answer ORV_STATUS_NULL for a null out, tested after the area and the range.
template <typename Read> ORVStatus readPointer(uint64_t sequence, const char** out, Read read)
{
    const ORVStatus status = readMessage(sequence, [&](Message& message) {
        if (out != nullptr)
            *out = read(message);
    });
    if (status == ORV_STATUS_SUCCESS && out == nullptr)
        return ORV_STATUS_NULL;
    return status;
}

template <typename Field> ORVStatus readCounter(uint64_t& out, Field field)
{
    const Area* area = openArea();
    if (area == nullptr)
        return ORV_STATUS_INITIALIZE;
    // field is a pointer to a Header member, so one body serves writeIndex, messagesAccepted and
    // messagesIgnored.
    out = area->header.*field;
    return ORV_STATUS_SUCCESS;
}

} // namespace

// Fills every field except text and sequence. It hands back the sequence and slot so the caller
// can write the text and then publish. It returns false without counting when the area is closed
// or no client is registered. Only a zero destination mask counts as ignored.
bool ORVDebug::report_common(int32_t unit, int32_t severity, const char* fileName, int32_t lineNumber,
                             uint64_t& sequence, int32_t& slot)
{
    Area* area = openArea();
    if (area == nullptr || area->header.clientCount < 1)
        return false;
    if (static_cast<uint32_t>(unit) >= kUnitCount)
        unit = 0;
    const uint32_t destination = area->destinations[unit];
    if (destination == 0) {
        ORVAtomic::Increment(&area->header.messagesIgnored);
        return false;
    }
    if (static_cast<uint32_t>(severity) > kHighestSeverity)
        severity = kWarning;
    if (fileName == nullptr)
        fileName = "unknown";

    // The atomic increment gives each concurrent reporter its own sequence and therefore its own
    // slot. For example, 4097 & 4095 = 1, so sequence 4097 lands in slot 1.
    sequence = ORVAtomic::Increment(&area->header.writeIndex);
    slot = static_cast<int32_t>(sequence & kSlotMask);

    Message& message = area->ring[slot];
    message.unit = unit;
    message.destination = destination;
    message.timeMicroseconds = nowMicroseconds();
    message.wallClockSeconds = static_cast<int64_t>(time(nullptr));
    // File names longer than 511 bytes are truncated to fit the 512-byte field.
    orv::safer_strncpy(message.fileName, fileName, kStringCapacity - 1, kStringCapacity);
    message.lineNumber = lineNumber;
    message.severity = severity;
    message.processId = ORVProcess::GetPid();
    message.threadId = ORVThread::GetThreadId();
    return true;
}

void ORVDebug::Report(int32_t unit, int32_t severity, const char* fileName, int32_t lineNumber,
                      const char* format, ...)
{
    if (openArea() == nullptr)
        return;
    uint64_t sequence = 0;
    int32_t slot = 0;
    if (!report_common(unit, severity, fileName, lineNumber, sequence, slot))
        return;

    // The area is read again because Close may have cleared the mapping after report_common
    // returned.
    Area* area = openArea();
    if (area == nullptr)
        return;
    Message& message = area->ring[slot];
    if (format == nullptr) {
        orv::safer_strncpy(message.text, "no message", kStringCapacity - 1, kStringCapacity);
    } else {
        va_list arguments;
        va_start(arguments, format);
        // vsnprintf writes at most 511 characters plus the terminating NUL, so longer formatted
        // text is cut.
        vsnprintf(message.text, kStringCapacity, format, arguments);
        va_end(arguments);
    }
    publish(area, message, sequence);
}

void ORVDebug::Report(int32_t unit, int32_t severity, const char* fileName, int32_t lineNumber,
                      const std::string& message)
{
    if (openArea() == nullptr)
        return;
    uint64_t sequence = 0;
    int32_t slot = 0;
    if (!report_common(unit, severity, fileName, lineNumber, sequence, slot))
        return;

    Area* area = openArea();
    if (area == nullptr)
        return;
    Message& stored = area->ring[slot];
    orv::safer_strncpy(stored.text, message.c_str(), message.size() + 1, kStringCapacity);
    publish(area, stored, sequence);
}

void ORVDebug::AssertWithMessage(const char*, int32_t, const std::string&) {}

uint64_t ORVDebug::DebugTime()
{
    return nowMicroseconds();
}

ORVStatus ORVDebug::GetMessageSequenceNumber(uint64_t sequence, uint64_t& out)
{
    return readMessage(sequence, [&](const Message& message) { out = message.sequence; });
}

ORVStatus ORVDebug::GetMessageGroup(uint64_t sequence, int32_t& out)
{
    return readMessage(sequence, [&](const Message& message) { out = message.unit; });
}

ORVStatus ORVDebug::GetMessageDestination(uint64_t sequence, uint32_t& out)
{
    return readMessage(sequence, [&](const Message& message) { out = message.destination; });
}

ORVStatus ORVDebug::GetMessageTime(uint64_t sequence, uint64_t& out)
{
    return readMessage(sequence, [&](const Message& message) { out = message.timeMicroseconds; });
}

ORVStatus ORVDebug::GetMessageWallClockTime(uint64_t sequence, int64_t& out)
{
    return readMessage(sequence, [&](const Message& message) { out = message.wallClockSeconds; });
}

ORVStatus ORVDebug::GetMessageLineNumber(uint64_t sequence, int32_t& out)
{
    return readMessage(sequence, [&](const Message& message) { out = message.lineNumber; });
}

ORVStatus ORVDebug::GetMessageSeverity(uint64_t sequence, int32_t& out)
{
    return readMessage(sequence, [&](const Message& message) { out = message.severity; });
}

ORVStatus ORVDebug::GetProcessId(uint64_t sequence, uint64_t& out)
{
    return readMessage(sequence, [&](const Message& message) { out = message.processId; });
}

ORVStatus ORVDebug::GetThreadId(uint64_t sequence, uint64_t& out)
{
    return readMessage(sequence, [&](const Message& message) { out = message.threadId; });
}

ORVStatus ORVDebug::GetMessageFileName(uint64_t sequence, std::string& out)
{
    // The string is cleared first, so a failed read leaves it empty rather than stale.
    out.clear();
    return readMessage(sequence, [&](Message& message) { out = terminated(message.fileName); });
}

ORVStatus ORVDebug::GetMessageText(uint64_t sequence, std::string& out)
{
    out.clear();
    return readMessage(sequence, [&](Message& message) { out = terminated(message.text); });
}

// The returned pointer points into the shared area. It stays valid only while this process keeps
// the area open, and its text changes when the slot is reused.
ORVStatus ORVDebug::GetMessageFileName(uint64_t sequence, const char** out)
{
    return readPointer(sequence, out, [](Message& message) { return terminated(message.fileName); });
}

ORVStatus ORVDebug::GetMessageText(uint64_t sequence, const char** out)
{
    return readPointer(sequence, out, [](Message& message) { return terminated(message.text); });
}

ORVStatus ORVDebug::GetSequenceNumber(uint64_t& out)
{
    return readCounter(out, &Header::writeIndex);
}

ORVStatus ORVDebug::GetMessagesAccepted(uint64_t& out)
{
    return readCounter(out, &Header::messagesAccepted);
}

ORVStatus ORVDebug::GetMessagesIgnored(uint64_t& out)
{
    return readCounter(out, &Header::messagesIgnored);
}

/*
 * Turns an ORVStatus code into text through a fixed table that pairs each listed code with its
 * enumerator name and a short phrase for people. ORVStatusToString walks the table in order and
 * returns the first entry whose code matches. A code missing from the table falls through to a
 * fixed marker string.
 */
#include "ORVStatus.h"

namespace {

// One table row: the code, its enumerator spelling and its short text.
struct StatusText
{
    ORVStatus status;
    const char* name;
    const char* shortText;
};

// Row order does not change any result as long as each code appears once. A new enumerator needs a
// row here, or it prints as the bad-code marker.
constexpr StatusText kStatusTexts[] = {
    {ORV_STATUS_TRUE, "ORV_STATUS_TRUE", "True"},
    {ORV_STATUS_SUCCESS, "ORV_STATUS_SUCCESS", "Success"},
    {ORV_STATUS_FAIL, "ORV_STATUS_FAIL", "Failed"},
    {ORV_STATUS_UNKNOWN, "ORV_STATUS_UNKNOWN", "Unknown Error"},
    {ORV_STATUS_TIMEOUT, "ORV_STATUS_TIMEOUT", "Timed Out"},
    {ORV_STATUS_RANGE, "ORV_STATUS_RANGE", "Out Of Range"},
    {ORV_STATUS_INITIALIZE, "ORV_STATUS_INITIALIZE", "Initialize"},
    {ORV_STATUS_NULL, "ORV_STATUS_NULL", "Null"},
    {ORV_STATUS_OPEN, "ORV_STATUS_OPEN", "Not Open"},
    {ORV_STATUS_IO, "ORV_STATUS_IO", "I/O Error"},
    {ORV_STATUS_DISABLED, "ORV_STATUS_DISABLED", "Disabled"},
    {ORV_STATUS_BUSY, "ORV_STATUS_BUSY", "Busy"},
    {ORV_STATUS_BAD_PARAM, "ORV_STATUS_BAD_PARAM", "Bad Param"},
    {ORV_STATUS_FEATURE, "ORV_STATUS_FEATURE", "Feature"},
    {ORV_STATUS_UNSUPPORTED, "ORV_STATUS_UNSUPPORTED", "Unsupported"},
    {ORV_STATUS_READONLY, "ORV_STATUS_READONLY", "Read-Only"},
    {ORV_STATUS_WRITEONLY, "ORV_STATUS_WRITEONLY", "Write-Only"},
    {ORV_STATUS_MEMORY, "ORV_STATUS_MEMORY", "Out Of Memory"},
    {ORV_STATUS_ALIGN, "ORV_STATUS_ALIGN", "Misaligned"},
    {ORV_STATUS_FLUSH, "ORV_STATUS_FLUSH", "Flush"},
    {ORV_STATUS_NOINPUT, "ORV_STATUS_NOINPUT", "No Input"},
    {ORV_STATUS_SURPRISE_REMOVAL, "ORV_STATUS_SURPRISE_REMOVAL", "Surprise Removal"},
    {ORV_STATUS_NOT_FOUND, "ORV_STATUS_NOT_FOUND", "Not Found"},
    {ORV_STATUS_NOBUFFER, "ORV_STATUS_NOBUFFER", "No Buffer"},
    {ORV_STATUS_INVALID_TIME, "ORV_STATUS_INVALID_TIME", "Invalid Time"},
    {ORV_STATUS_NOSTREAM, "ORV_STATUS_NOSTREAM", "No Stream"},
    {ORV_STATUS_TIMEEXPIRED, "ORV_STATUS_TIMEEXPIRED", "Time Expired"},
    {ORV_STATUS_BADBUFFERCOUNT, "ORV_STATUS_BADBUFFERCOUNT", "Bad Buffer Count"},
    {ORV_STATUS_BADBUFFERSIZE, "ORV_STATUS_BADBUFFERSIZE", "Bad Buffer Size"},
    {ORV_STATUS_STREAMCONFLICT, "ORV_STATUS_STREAMCONFLICT", "Stream Conflict"},
    {ORV_STATUS_NOTINITIALIZED, "ORV_STATUS_NOTINITIALIZED", "Uninitialized"},
    {ORV_STATUS_STREAMRUNNING, "ORV_STATUS_STREAMRUNNING", "Stream Running"},
    {ORV_STATUS_REBOOT, "ORV_STATUS_REBOOT", "Reboot"},
    {ORV_STATUS_POWER_CYCLE, "ORV_STATUS_POWER_CYCLE", "Power Cycle"},
};

} // namespace

std::string ORVStatusToString(ORVStatus status, bool shortText)
{
    // Linear search over 34 rows. The texts are string literals, and each call builds a new
    // std::string from the one it returns.
    for (const StatusText& entry : kStatusTexts) {
        if (entry.status == status)
            return shortText ? entry.shortText : entry.name;
    }
    // Reached by a value cast from outside the listed codes, such as -50.
    return "<bad ORVStatus>";
}

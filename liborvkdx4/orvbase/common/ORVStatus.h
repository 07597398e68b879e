// Result code of the foundation library: 0 success, 1 a "true" answer, negative values errors.
#pragma once

#include <cstdint>
#include <string>

enum ORVStatus : int32_t
{
    ORV_STATUS_TRUE = 1,
    ORV_STATUS_SUCCESS = 0,
    ORV_STATUS_FAIL = -1,
    ORV_STATUS_UNKNOWN = -2,
    ORV_STATUS_TIMEOUT = -3,
    ORV_STATUS_RANGE = -4,
    ORV_STATUS_INITIALIZE = -5,
    ORV_STATUS_NULL = -6,
    ORV_STATUS_OPEN = -7,
    ORV_STATUS_IO = -8,
    ORV_STATUS_DISABLED = -9,
    ORV_STATUS_BUSY = -10,
    ORV_STATUS_BAD_PARAM = -11,
    ORV_STATUS_FEATURE = -12,
    ORV_STATUS_UNSUPPORTED = -13,
    ORV_STATUS_READONLY = -14,
    ORV_STATUS_WRITEONLY = -15,
    ORV_STATUS_MEMORY = -16,
    ORV_STATUS_ALIGN = -17,
    ORV_STATUS_FLUSH = -18,
    ORV_STATUS_NOINPUT = -19,
    ORV_STATUS_SURPRISE_REMOVAL = -20,
    ORV_STATUS_NOT_FOUND = -21,
    ORV_STATUS_NOBUFFER = -100,
    ORV_STATUS_INVALID_TIME = -101,
    ORV_STATUS_NOSTREAM = -102,
    ORV_STATUS_TIMEEXPIRED = -103,
    ORV_STATUS_BADBUFFERCOUNT = -104,
    ORV_STATUS_BADBUFFERSIZE = -105,
    ORV_STATUS_STREAMCONFLICT = -106,
    ORV_STATUS_NOTINITIALIZED = -107,
    ORV_STATUS_STREAMRUNNING = -108,
    ORV_STATUS_REBOOT = -109,
    ORV_STATUS_POWER_CYCLE = -110,
};

// The short text for people (shortText true) or the enumerator's name; "<bad ORVStatus>" for a code
// that has no entry.
std::string ORVStatusToString(ORVStatus status, bool shortText);

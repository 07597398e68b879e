/*
 * Supplies the shared monotonic clock as one function-local static instance that reads
 * CLOCK_MONOTONIC and folds seconds and nanoseconds into milliseconds.
 */
#include "Clock.h"

#include <time.h>

namespace devsim {

namespace {

class MonotonicClock final : public Clock
{
public:
    int64_t nowMs() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
};

} // namespace

Clock& Clock::monotonic()
{
    static MonotonicClock clock;
    return clock;
}

} // namespace devsim

/*
 * Reads CLOCK_MONOTONIC as a nanosecond counter and derives its frequency from a 1/1 timebase,
 * computed once. The second, millisecond, microsecond and nanosecond readings divide the counter
 * by that frequency in double precision and then scale the result. The sleeps convert their
 * argument to nanoseconds and sleep through nanosleep, resuming after signal interruptions.
 */
#include "ORVTime.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000ULL;

// Returns 0.0 instead of dividing by a zero frequency. For example, a counter of 2,500,000,000 at
// 1,000,000,000 Hz with factor 1e3 gives 2500 milliseconds.
double counterScaled(double factor)
{
    const uint64_t frequency = ORVTime::GetSystemFrequency();
    if (frequency == 0)
        return 0.0;
    return static_cast<double>(ORVTime::GetSystemCounter()) / static_cast<double>(frequency) * factor;
}

// nanosleep is a cancellation point. A thread cancelled here unwinds straight out of this frame,
// which the address sanitizer's runtime cannot follow when the frame holds instrumented locals.
__attribute__((no_sanitize("address"))) void sleepFor(uint64_t nanoseconds)
{
    timespec remaining{static_cast<time_t>(nanoseconds / kNanosecondsPerSecond),
                       static_cast<long>(nanoseconds % kNanosecondsPerSecond)};
    // nanosleep writes the unslept time back into remaining, so after a signal the loop sleeps
    // only the rest; any other error ends the sleep early.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace

ORVTime::Timebase ORVTime::GetTimebase()
{
    // The counter is CLOCK_MONOTONIC in nanoseconds.
    return Timebase{1, 1};
}

uint64_t ORVTime::FrequencyFromTimebase(uint32_t numerator, uint32_t denominator)
{
    if (denominator == 0)
        return 0;
    // With 1/1 this gives 1 * 10^9 / 1 = 10^9, so the frequency is 10^18 / 10^9 = 10^9 ticks per
    // second; kNanosecondsPerSecond widens the numerator to 64 bits before the multiplication.
    const uint64_t nanosecondsPerGigaTick = numerator * kNanosecondsPerSecond / denominator;
    if (nanosecondsPerGigaTick == 0)
        return 0;
    return 1000000000000000000ULL / nanosecondsPerGigaTick;
}

uint64_t ORVTime::GetSystemCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * kNanosecondsPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t ORVTime::GetSystemFrequency()
{
    // Computed on the first call only; C++ runs this initialization once, even when several
    // threads call at the same time.
    static const uint64_t frequency = [] {
        const Timebase timebase = GetTimebase();
        return FrequencyFromTimebase(timebase.numerator, timebase.denominator);
    }();
    return frequency;
}

uint64_t ORVTime::GetSystemTime()
{
    static const Timebase timebase = GetTimebase();
    if (timebase.denominator == 0)
        return 0;
    // With the 1/1 timebase this returns the counter unchanged, in nanoseconds.
    return GetSystemCounter() * timebase.numerator / timebase.denominator;
}

double ORVTime::GetSystemSeconds()
{
    return counterScaled(1.0);
}

uint64_t ORVTime::GetSystemMilliseconds()
{
    return static_cast<uint64_t>(counterScaled(1e3));
}

uint64_t ORVTime::GetSystemMicroseconds()
{
    return static_cast<uint64_t>(counterScaled(1e6));
}

uint64_t ORVTime::GetSystemNanoseconds()
{
    return static_cast<uint64_t>(counterScaled(1e9));
}

void ORVTime::Sleep(int32_t milliseconds)
{
    // Zero and negative durations return at once. Widening before the multiplication keeps, for
    // example, 3000 ms (3,000,000,000 ns) from overflowing a 32-bit int.
    if (milliseconds > 0)
        sleepFor(static_cast<uint64_t>(milliseconds) * 1000000ULL);
}

void ORVTime::SleepInMicroseconds(int32_t microseconds)
{
    if (microseconds > 0)
        sleepFor(static_cast<uint64_t>(microseconds) * 1000ULL);
}

void ORVTime::SleepInNanoseconds(uint64_t nanoseconds)
{
    if (nanoseconds > 0)
        sleepFor(nanoseconds);
}

// The monotonic system counter, its frequency, conversions and sleeps.
#pragma once

#include <cstdint>

class ORVTime
{
public:
    static uint64_t GetSystemCounter();
    static uint64_t GetSystemFrequency();
    static uint64_t GetSystemTime();
    static double GetSystemSeconds();
    static uint64_t GetSystemMilliseconds();
    static uint64_t GetSystemMicroseconds();
    static uint64_t GetSystemNanoseconds();

    static void Sleep(int32_t milliseconds);
    static void SleepInMicroseconds(int32_t microseconds);
    static void SleepInNanoseconds(uint64_t nanoseconds);

    // Counter ticks per second for a counter-to-nanoseconds ratio of numerator / denominator:
    // 10^18 / (numerator * 10^9 / denominator) in unsigned 64-bit integers; 0 when the ratio rounds
    // to 0 or the denominator is 0.
    static uint64_t FrequencyFromTimebase(uint32_t numerator, uint32_t denominator);

    struct Timebase
    {
        uint32_t numerator;
        uint32_t denominator;
    };
    // The counter-to-nanoseconds ratio of the platform counter (1/1 on this platform).
    static Timebase GetTimebase();
};

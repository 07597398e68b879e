// The time the device's behaviour follows: the monotonic clock, or a clock a test moves by hand.
#pragma once

#include <atomic>
#include <cstdint>

namespace devsim {

class Clock
{
public:
    virtual ~Clock() = default;
    virtual int64_t nowMs() const = 0;
    static Clock& monotonic();
};

class ManualClock final : public Clock
{
public:
    int64_t nowMs() const override { return mNow.load(); }
    void advance(int64_t ms) { mNow += ms; }

private:
    std::atomic<int64_t> mNow{0};
};

} // namespace devsim

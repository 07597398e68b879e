// Atomic exchange, increment and decrement with full ordering. On shared memory they work between
// processes as well as between threads.
#pragma once

class ORVAtomic
{
public:
    static int Exchange(int volatile* target, int value);
    static unsigned int Exchange(unsigned int volatile* target, unsigned int value);
    static long long Exchange(long long volatile* target, long long value);
    static unsigned long long Exchange(unsigned long long volatile* target, unsigned long long value);
    static void* Exchange(void* volatile* target, void* value);

    // Each returns the new value.
    static int Increment(int volatile* target);
    static int Decrement(int volatile* target);
    static unsigned int Increment(unsigned int volatile* target);
    static unsigned int Decrement(unsigned int volatile* target);
    static long long Increment(long long volatile* target);
    static long long Decrement(long long volatile* target);
    static unsigned long long Increment(unsigned long long volatile* target);
    static unsigned long long Decrement(unsigned long long volatile* target);
};

/*
 * Wraps the compiler's __atomic builtins with sequentially consistent ordering for several integer
 * widths and for pointers. Exchange stores value and returns what target held before. Increment
 * and Decrement return the value after the change.
 */
#include "ORVAtomic.h"

namespace {

template <typename T> T exchange(T volatile* target, T value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

template <typename T> T increment(T volatile* target)
{
    // add_fetch rather than fetch_add yields the new value: a counter at 5 returns 6.
    return __atomic_add_fetch(target, T(1), __ATOMIC_SEQ_CST);
}

template <typename T> T decrement(T volatile* target)
{
    // Unsigned types wrap: decrementing an unsigned int at 0 stores and returns UINT_MAX.
    return __atomic_sub_fetch(target, T(1), __ATOMIC_SEQ_CST);
}

} // namespace

int ORVAtomic::Exchange(int volatile* target, int value)
{
    return exchange(target, value);
}

unsigned int ORVAtomic::Exchange(unsigned int volatile* target, unsigned int value)
{
    return exchange(target, value);
}

long long ORVAtomic::Exchange(long long volatile* target, long long value)
{
    return exchange(target, value);
}

unsigned long long ORVAtomic::Exchange(unsigned long long volatile* target, unsigned long long value)
{
    return exchange(target, value);
}

void* ORVAtomic::Exchange(void* volatile* target, void* value)
{
    // Only the pointer itself is swapped; nothing it points to is touched.
    return exchange(target, value);
}

int ORVAtomic::Increment(int volatile* target)
{
    return increment(target);
}

int ORVAtomic::Decrement(int volatile* target)
{
    return decrement(target);
}

unsigned int ORVAtomic::Increment(unsigned int volatile* target)
{
    return increment(target);
}

unsigned int ORVAtomic::Decrement(unsigned int volatile* target)
{
    return decrement(target);
}

long long ORVAtomic::Increment(long long volatile* target)
{
    return increment(target);
}

long long ORVAtomic::Decrement(long long volatile* target)
{
    return decrement(target);
}

unsigned long long ORVAtomic::Increment(unsigned long long volatile* target)
{
    return increment(target);
}

unsigned long long ORVAtomic::Decrement(unsigned long long volatile* target)
{
    return decrement(target);
}

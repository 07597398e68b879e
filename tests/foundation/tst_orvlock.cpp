/*
 * Tests the lock, the scoped guard and the atomic helpers, probing from a second thread.
 * lockFromOtherThread makes one Lock attempt on a new std::thread and joins it, so each probe
 * shows whether the calling thread's hold blocks another thread. A successful probe unlocks before
 * it returns, so probes never leave the lock held. The tests cover timeouts, recursive locking,
 * copies that get separate mutexes, locking bound to a scope, and atomic exchange and counting on
 * several integer widths and a pointer.
 */
#include "ORVAtomic.h"
#include "ORVAutoLock.h"
#include "ORVLock.h"

#include <QTest>

#include <functional>
#include <thread>

class TestOrvLock : public QObject
{
    Q_OBJECT

private slots:
    void timeOutsAgainstAnotherThread_data();
    void timeOutsAgainstAnotherThread();
    void recursion();
    void copyHasItsOwnMutex();
    void autoLockHoldsForItsScope();
    void atomics();

private:
    // The result of lock.Lock(timeoutMs) asked from another thread.
    static ORVStatus lockFromOtherThread(ORVLock& lock, uint32_t timeoutMs);
};

ORVStatus TestOrvLock::lockFromOtherThread(ORVLock& lock, uint32_t timeoutMs)
{
    // result is captured by reference, and the join before returning both publishes the thread's
    // write and keeps the reference valid.
    ORVStatus result = ORV_STATUS_UNKNOWN;
    std::thread other([&] {
        result = lock.Lock(timeoutMs);
        if (result == ORV_STATUS_SUCCESS)
            lock.Unlock();
    });
    other.join();
    return result;
}

void TestOrvLock::timeOutsAgainstAnotherThread_data()
{
    QTest::addColumn<uint32_t>("timeoutMs");

    QTest::newRow("no wait") << 0u;
    QTest::newRow("short wait") << 20u;
}

void TestOrvLock::timeOutsAgainstAnotherThread()
{
    QFETCH(uint32_t, timeoutMs);

    ORVLock lock("held");
    QCOMPARE(lock.Lock(), ORV_STATUS_SUCCESS);
    // While this thread holds the lock, a probe waiting 0 or 20 ms must time out.
    QCOMPARE(lockFromOtherThread(lock, timeoutMs), ORV_STATUS_TIMEOUT);
    QCOMPARE(lock.Unlock(), ORV_STATUS_SUCCESS);
    QCOMPARE(lockFromOtherThread(lock, timeoutMs), ORV_STATUS_SUCCESS);
}

void TestOrvLock::recursion()
{
    ORVLock lock;
    QVERIFY(lock.HasMutex());
    QCOMPARE(lock.Lock(ORVLock::kWaitForever), ORV_STATUS_SUCCESS);
    // Lock is recursive: the owner may take it again, even with a zero timeout, and each Lock
    // needs its own Unlock.
    QCOMPARE(lock.Lock(0), ORV_STATUS_SUCCESS);
    QCOMPARE(lock.Unlock(), ORV_STATUS_SUCCESS);
    // One level is still held.
    QCOMPARE(lockFromOtherThread(lock, 0), ORV_STATUS_TIMEOUT);
    QCOMPARE(lock.Unlock(), ORV_STATUS_SUCCESS);
    QCOMPARE(lockFromOtherThread(lock, 0), ORV_STATUS_SUCCESS);
}

void TestOrvLock::copyHasItsOwnMutex()
{
    ORVLock original("original");
    // Copy construction gives the copy a mutex of its own, so holding the copy leaves the original
    // free.
    ORVLock copy(original);
    QCOMPARE(copy.Lock(), ORV_STATUS_SUCCESS);
    QCOMPARE(lockFromOtherThread(original, 0), ORV_STATUS_SUCCESS);
    QCOMPARE(lockFromOtherThread(copy, 0), ORV_STATUS_TIMEOUT);
    copy.Unlock();

    ORVLock assigned;
    // Assignment keeps the two mutexes separate as well.
    assigned = original;
    QCOMPARE(original.Lock(), ORV_STATUS_SUCCESS);
    QCOMPARE(lockFromOtherThread(assigned, 0), ORV_STATUS_SUCCESS);
    original.Unlock();
}

void TestOrvLock::autoLockHoldsForItsScope()
{
    ORVLock lock;
    {
        ORVAutoLock guard(&lock);
        QCOMPARE(lockFromOtherThread(lock, 0), ORV_STATUS_TIMEOUT);
    }
    QCOMPARE(lockFromOtherThread(lock, 0), ORV_STATUS_SUCCESS);
    // A guard over a null lock can be built and destroyed.
    ORVAutoLock nothing(nullptr);
}

void TestOrvLock::atomics()
{
    int volatile value = 5;
    QCOMPARE(ORVAtomic::Exchange(&value, 9), 5);
    QCOMPARE(ORVAtomic::Increment(&value), 10);
    QCOMPARE(ORVAtomic::Decrement(&value), 9);

    unsigned int volatile counter = 0;
    // Increment and Decrement return the new value and Exchange returns the old one. An unsigned 0
    // decrements to 0xFFFFFFFF and increments back to 0.
    QCOMPARE(ORVAtomic::Decrement(&counter), 0xFFFFFFFFu);
    QCOMPARE(ORVAtomic::Increment(&counter), 0u);

    unsigned long long volatile wide = 0xFFFFFFFFULL;
    // The 64-bit overload carries past 32 bits.
    QCOMPARE(ORVAtomic::Increment(&wide), 0x100000000ULL);
    long long volatile signedWide = 0;
    QCOMPARE(ORVAtomic::Decrement(&signedWide), -1LL);
    QCOMPARE(ORVAtomic::Exchange(&signedWide, 7LL), -1LL);

    int target = 0;
    void* volatile pointer = nullptr;
    QCOMPARE(ORVAtomic::Exchange(&pointer, &target), nullptr);
    QCOMPARE(pointer, static_cast<void*>(&target));

    // Increments from several threads are not lost.
    unsigned int volatile shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                ORVAtomic::Increment(&shared);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Four threads of 10000 increments each must add up to exactly 40000.
    QCOMPARE(shared, 40000u);
}

QTEST_APPLESS_MAIN(TestOrvLock)
#include "tst_orvlock.moc"

// The thread object's life: start, end, start again, stop with and without co-operation, cancel,
// priorities and the bounded destructor.
#include "ORVThread.h"
#include "ORVTime.h"

#include <QProcess>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <pthread.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// A thread whose steps count their calls; ThreadLoop ends the thread at once.
class CountingThread : public ORVThread
{
public:
    ~CountingThread() override { Stop(1000); }

    ORVStatus ThreadInit() override
    {
        ++inits;
        return initResult;
    }
    bool ThreadLoop() override
    {
        ++loops;
        return false;
    }
    ORVStatus ThreadFlush() override
    {
        ++flushes;
        return ORV_STATUS_SUCCESS;
    }

    ORVStatus initResult = ORV_STATUS_SUCCESS;
    std::atomic<int> inits{0};
    std::atomic<int> loops{0};
    std::atomic<int> flushes{0};
};

// What an attached function sees and signals.
struct Probe
{
    QSemaphore started;
    QSemaphore release;
    QSemaphore finished;
    std::atomic<ORVThread*> owner{nullptr};
    std::atomic<bool> sawTerminate{false};
    std::atomic<bool> unwound{false};
    std::atomic<bool> spin{true};
    std::atomic<int> policy{-1};
    std::atomic<int> schedulingPriority{-1};
    std::atomic<int> nameResult{1};
    std::atomic<int> nullNameResult{1};
    char name[16] = {};
};

// Sets a flag when the stack of a cancelled thread is unwound through it.
struct UnwindWitness
{
    std::atomic<bool>& flag;
    ~UnwindWitness() { flag = true; }
};

void untilTerminate(ORVThread* owner, void* context)
{
    auto* probe = static_cast<Probe*>(context);
    probe->owner = owner;
    int policy = 0;
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &policy, &parameters);
    probe->policy = policy;
    probe->schedulingPriority = parameters.sched_priority;
    probe->nameResult = owner->SetThreadName("orv-worker-with-a-long-name");
    probe->nullNameResult = owner->SetThreadName(nullptr);
    pthread_getname_np(pthread_self(), probe->name, sizeof probe->name);
    probe->started.release();
    while (!owner->Terminate())
        ORVTime::Sleep(1);
    probe->sawTerminate = true;
}

void throwing(ORVThread*, void* context)
{
    static_cast<Probe*>(context)->started.release();
    throw std::runtime_error("thread function failed");
}

void throwingNonStandard(ORVThread*, void*)
{
    throw 42;
}

// Ignores Terminate and waits for the test, in a cancellation point.
void waitForRelease(ORVThread*, void* context)
{
    auto* probe = static_cast<Probe*>(context);
    const UnwindWitness witness{probe->unwound};
    probe->started.release();
    probe->release.acquire();
    probe->finished.release();
}

// Ignores Terminate and sleeps until cancelled.
void sleepUntilCancelled(ORVThread*, void* context)
{
    auto* probe = static_cast<Probe*>(context);
    const UnwindWitness witness{probe->unwound};
    probe->started.release();
    for (;;)
        ORVTime::Sleep(1000);
}

// Ignores Terminate and cancellation alike: it reaches no cancellation point until the test lets it go.
void spinUntilReleased(ORVThread*, void* context)
{
    auto* probe = static_cast<Probe*>(context);
    int oldState = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState);
    probe->started.release();
    while (probe->spin.load()) {
    }
    probe->finished.release();
}

// Releases a semaphore when its thread has ended: thread-local objects are destroyed only after
// the thread's stack is unwound and its entry function has returned.
struct ThreadEndWitness
{
    QSemaphore* ended = nullptr;
    ~ThreadEndWitness()
    {
        if (ended != nullptr)
            ended->release();
    }
};
thread_local ThreadEndWitness tThreadEnd;

// Ignores Stop and cancellation until the test lets it go, then reaches a cancellation point with
// the cancellation still pending. Cancellation unwinds straight out of this frame, which the address
// sanitizer's runtime cannot follow when the frame holds instrumented locals.
__attribute__((no_sanitize("address"))) void spinThenReachCancellationPoint(ORVThread*, void* context)
{
    auto* probe = static_cast<Probe*>(context);
    tThreadEnd.ended = &probe->finished;
    int oldState = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState);
    probe->started.release();
    while (probe->spin.load()) {
    }
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &oldState);
    pthread_testcancel();
}

// Gives up on a thread (the destructor cancels it, cannot wait for it and detaches it), then lets
// it reach its cancellation point. Exit code 0 when the thread ended; a process that aborts instead
// dies by its signal.
constexpr char kAbandonChild[] = "ORV_TEST_ABANDON_THEN_CANCEL";

int AbandonThenCancel()
{
    static Probe probe;
    auto* thread = new ORVThread;
    thread->Attach(&spinThenReachCancellationPoint, &probe);
    // Bounds for a loaded machine, where a new thread may wait seconds for its first turn.
    if (thread->Start() != ORV_STATUS_SUCCESS || !probe.started.tryAcquire(1, 60000))
        return 2;
    delete thread;
    probe.spin = false;
    return probe.finished.tryAcquire(1, 60000) ? 0 : 3;
}

} // namespace

class TestOrvThread : public QObject
{
    Q_OBJECT

private slots:
    void neverStarted();
    void startEndAndStartAgain();
    void failedInitSkipsLoopAndFlush();
    void attachedFunctionSeesTerminate();
    void throwingThreadFunction_data();
    void throwingThreadFunction();
    void boundedStop();
    void killCancelsTheTargetThread();
    void priorities();
    void destructorCancelsAThreadThatIgnoresStop();
    void destructorLeavesAnUnstoppableThreadItsState();
    void abandonedThreadEndsAtItsCancellationPoint();
    void threadIds();
};

void TestOrvThread::neverStarted()
{
    CountingThread thread;
    QVERIFY(!thread.Active());
    QVERIFY(!thread.IsCurrentThread());
    QVERIFY(!thread.Terminate());
    QCOMPARE(thread.Stop(1000), ORV_STATUS_SUCCESS);
    QCOMPARE(thread.Kill(0), ORV_STATUS_SUCCESS);
    QCOMPARE(thread.SetRealTime(ORV_THREAD_REALTIME_POLICY_FIFO, 10), ORV_STATUS_FAIL);
    QCOMPARE(thread.inits.load(), 0);
}

void TestOrvThread::startEndAndStartAgain()
{
    CountingThread thread;
    QCOMPARE(thread.Start(), ORV_STATUS_SUCCESS);
    QTRY_VERIFY(!thread.Active());
    QCOMPARE(thread.inits.load(), 1);
    QCOMPARE(thread.loops.load(), 1);
    QCOMPARE(thread.flushes.load(), 1);

    // The thread has ended but has not been joined: a second Start runs it again.
    QCOMPARE(thread.Start(), ORV_STATUS_SUCCESS);
    QTRY_VERIFY(!thread.Active());
    QCOMPARE(thread.inits.load(), 2);
    QCOMPARE(thread.flushes.load(), 2);

    QCOMPARE(thread.Stop(1000), ORV_STATUS_SUCCESS);
    QVERIFY(!thread.Active());
    QCOMPARE(thread.Start(), ORV_STATUS_SUCCESS);
    QCOMPARE(thread.Stop(1000), ORV_STATUS_SUCCESS);
    QCOMPARE(thread.inits.load(), 3);
}

void TestOrvThread::failedInitSkipsLoopAndFlush()
{
    CountingThread thread;
    thread.initResult = ORV_STATUS_FAIL;
    QCOMPARE(thread.Start(), ORV_STATUS_SUCCESS);
    QTRY_VERIFY(!thread.Active());
    QCOMPARE(thread.Stop(1000), ORV_STATUS_SUCCESS);
    QCOMPARE(thread.inits.load(), 1);
    QCOMPARE(thread.loops.load(), 0);
    QCOMPARE(thread.flushes.load(), 0);
}

void TestOrvThread::attachedFunctionSeesTerminate()
{
    Probe probe;
    CountingThread thread;
    QCOMPARE(thread.Attach(&untilTerminate, &probe), ORV_STATUS_SUCCESS);
    QCOMPARE(thread.Start(), ORV_STATUS_SUCCESS);
    QVERIFY(probe.started.tryAcquire(1, 5000));
    QVERIFY(thread.Active());
    QVERIFY(!thread.IsCurrentThread());
    QCOMPARE(thread.Start(), ORV_STATUS_SUCCESS);

    QCOMPARE(thread.Stop(5000), ORV_STATUS_SUCCESS);
    QVERIFY(probe.sawTerminate.load());
    QVERIFY(thread.Terminate());
    QCOMPARE(probe.owner.load(), static_cast<ORVThread*>(&thread));
    QCOMPARE(thread.inits.load(), 0);
    QVERIFY(!thread.Active());
}

void TestOrvThread::throwingThreadFunction_data()
{
    QTest::addColumn<bool>("standardException");

    QTest::newRow("std::exception") << true;
    QTest::newRow("other exception") << false;
}

void TestOrvThread::throwingThreadFunction()
{
    QFETCH(bool, standardException);

    Probe probe;
    CountingThread thread;
    thread.Attach(standardException ? &throwing : &throwingNonStandard, &probe);
    QCOMPARE(thread.Start(), ORV_STATUS_SUCCESS);
    QTRY_VERIFY(!thread.Active());
    QCOMPARE(thread.Stop(60000), ORV_STATUS_SUCCESS);
}

void TestOrvThread::boundedStop()
{
    Probe probe;
    CountingThread thread;
    thread.Attach(&waitForRelease, &probe);
    QCOMPARE(thread.Start(), ORV_STATUS_SUCCESS);
    QVERIFY(probe.started.tryAcquire(1, 5000));

    QCOMPARE(thread.Stop(20), ORV_STATUS_FAIL);
    QVERIFY(thread.Active());
    QVERIFY(thread.Terminate());

    probe.release.release();
    QCOMPARE(thread.Stop(5000), ORV_STATUS_SUCCESS);
    QVERIFY(!thread.Active());
    QVERIFY(probe.finished.tryAcquire(1));
}

void TestOrvThread::killCancelsTheTargetThread()
{
    Probe probe;
    CountingThread thread;
    thread.Attach(&sleepUntilCancelled, &probe);
    QCOMPARE(thread.Start(), ORV_STATUS_SUCCESS);
    QVERIFY(probe.started.tryAcquire(1, 5000));

    QCOMPARE(thread.Kill(0), ORV_STATUS_SUCCESS);
    // The caller's own cancellation settings are untouched.
    int type = -1;
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &type);
    QCOMPARE(type, int(PTHREAD_CANCEL_DEFERRED));

    QCOMPARE(thread.Stop(5000), ORV_STATUS_SUCCESS);
    QVERIFY(probe.unwound.load());
    QVERIFY(!thread.Active());
}

void TestOrvThread::priorities()
{
    Probe probe;
    CountingThread thread;
    QCOMPARE(thread.SetPriority(static_cast<ORVThreadPriority>(0)), ORV_STATUS_RANGE);
    QCOMPARE(thread.SetPriority(static_cast<ORVThreadPriority>(6)), ORV_STATUS_RANGE);
    QCOMPARE(thread.GetPriority(nullptr), ORV_STATUS_INITIALIZE);
    ORVThreadPriority priority = ORV_THREAD_PRIORITY_LOW;
    QCOMPARE(thread.GetPriority(&priority), ORV_STATUS_SUCCESS);
    QCOMPARE(priority, ORV_THREAD_PRIORITY_NORMAL);

    QCOMPARE(thread.SetPriority(ORV_THREAD_PRIORITY_HIGH), ORV_STATUS_SUCCESS);
    thread.Attach(&untilTerminate, &probe);
    // Under the normal policy the platform allows only scheduling priority 0: the thread starts with it.
    QCOMPARE(thread.Start(), ORV_STATUS_SUCCESS);
    QVERIFY(probe.started.tryAcquire(1, 5000));
    QCOMPARE(thread.GetPriority(&priority), ORV_STATUS_SUCCESS);
    QCOMPARE(priority, ORV_THREAD_PRIORITY_HIGH);
    QCOMPARE(probe.policy.load(), int(SCHED_OTHER));
    QCOMPARE(probe.schedulingPriority.load(), 0);

    for (ORVThreadPriority p : {ORV_THREAD_PRIORITY_LOW, ORV_THREAD_PRIORITY_TIME_CRITICAL,
                                ORV_THREAD_PRIORITY_ABOVE_NORMAL, ORV_THREAD_PRIORITY_NORMAL})
        QCOMPARE(thread.SetPriority(p), ORV_STATUS_SUCCESS);
    QCOMPARE(thread.SetPriority(static_cast<ORVThreadPriority>(7)), ORV_STATUS_RANGE);
    QCOMPARE(thread.GetPriority(&priority), ORV_STATUS_SUCCESS);
    QCOMPARE(priority, ORV_THREAD_PRIORITY_NORMAL);

    // Names are cut to what the platform holds.
    QCOMPARE(probe.nameResult.load(), int(ORV_STATUS_SUCCESS));
    QCOMPARE(probe.nullNameResult.load(), int(ORV_STATUS_FAIL));
    QCOMPARE(QString(probe.name), QStringLiteral("orv-worker-with"));
    QCOMPARE(thread.Stop(5000), ORV_STATUS_SUCCESS);
}

void TestOrvThread::destructorCancelsAThreadThatIgnoresStop()
{
    Probe probe;
    auto* thread = new ORVThread;
    thread->Attach(&sleepUntilCancelled, &probe);
    QCOMPARE(thread->Start(), ORV_STATUS_SUCCESS);
    QVERIFY(probe.started.tryAcquire(1, 5000));
    QCOMPARE(thread->Stop(10), ORV_STATUS_FAIL);

    // Stop without limit gives up after a bounded wait; the destructor then cancels the thread.
    delete thread;
    QVERIFY(probe.unwound.load());
}

void TestOrvThread::destructorLeavesAnUnstoppableThreadItsState()
{
    // The abandoned thread is never joined, so what it touches outlives the test.
    static Probe probe;
    auto* thread = new ORVThread;
    thread->Attach(&spinUntilReleased, &probe);
    QCOMPARE(thread->Start(), ORV_STATUS_SUCCESS);
    QVERIFY(probe.started.tryAcquire(1, 5000));

    // Neither Stop nor cancellation ends it: the destructor returns and the thread keeps what it
    // still uses (checked by the sanitizer build when the thread signals its end below).
    delete thread;
    probe.spin = false;
    QVERIFY(probe.finished.tryAcquire(1, 5000));
}

void TestOrvThread::abandonedThreadEndsAtItsCancellationPoint()
{
    // In a child process, so that a regression fails this test instead of ending the test program.
    // The child is this program started afresh, not a fork: threads that earlier tests left
    // running could hold the allocator's lock at a fork, and the forked child would wait on it.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kAbandonChild), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(60000));
    QVERIFY(child.waitForFinished(180000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, "the child died by a signal");
    QCOMPARE(child.exitCode(), 0);
}

void TestOrvThread::threadIds()
{
    const uint64_t mine = ORVThread::GetThreadId();
    QCOMPARE(mine, static_cast<uint64_t>(gettid()));
    uint64_t other = 0;
    std::thread worker([&] { other = ORVThread::GetThreadId(); });
    worker.join();
    QVERIFY(other != 0);
    QVERIFY(other != mine);
}

int main(int argc, char** argv)
{
    // The child of abandonedThreadEndsAtItsCancellationPoint: an abort is the answer there, so
    // the test library's crash handler stays out.
    if (qEnvironmentVariableIsSet(kAbandonChild))
        return AbandonThenCancel();
    QCoreApplication app(argc, argv);
    TestOrvThread test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_orvthread.moc"

/*
 * Runs an ORVThread on a POSIX thread and manages its start, stop, cancellation and priority.
 * Start hands the new thread a heap-allocated shared reference to the run state. ThreadProcStatic
 * runs the attached function or the owner's ThreadRun and, however it leaves, marks the run state
 * exited and broadcasts its condition. Stop sets the terminate flag, waits on that condition until
 * a monotonic deadline and then joins; the destructor escalates from Stop to cancellation to
 * detaching. Start, Stop, Kill and SetPriority serialize on mLock, while the flags shared with the
 * thread are atomics.
 */
#include "ORVThreadImpl.h"

#include "ORVAutoLock.h"
#include "ORVDebug.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cxxabi.h>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kSource = "liborvkdx4/orvbase/system/linux/threadimpl";
constexpr int kUnit = 0;
constexpr int kError = 3;
constexpr int kInfo = 6;
// Each thread is created with a stack of 1 MiB (1048576 bytes).
constexpr size_t kStackSize = 1048576;
// Linux thread names hold 15 characters and the NUL.
constexpr size_t kThreadNameLength = 15;

// Scheduling priority per ORVThreadPriority (index = priority); clamped to the range of the thread's
// current policy, which is 0 to 0 for the normal policy.
constexpr int kSchedulingPriority[] = {0, -10, 0, 10, 19, 5};

// For example, timeoutMs 2500 adds 2 s and 500,000,000 ns; if the clock read 700,000,000 ns, the
// sum 1,200,000,000 ns carries into 1 more second with 200,000,000 ns left.
timespec monotonicDeadline(uint32_t timeoutMs)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

} // namespace

// Shared by the object and each thread it started: mRun and the thread's heap reference each keep
// it alive, so whichever lets go last destroys the mutex and the condition.
struct ORVThreadImpl::RunState
{
    explicit RunState(ORVThread* owner);
    ~RunState();

    ORVThread* owner;
    ORVThreadFunction function = nullptr;
    void* context = nullptr;
    std::atomic<bool> terminate{false};
    std::atomic<bool> exited{false};
    pthread_mutex_t exitMutex;
    pthread_cond_t exitCondition;
    // These record whether each init succeeded, so the destructor destroys only what was
    // initialized.
    bool mutexReady = false;
    bool conditionReady = false;
};

ORVThreadImpl::RunState::RunState(ORVThread* owner_)
    : owner(owner_)
{
    int error = pthread_mutex_init(&exitMutex, nullptr);
    if (error != 0)
        ORVDebug::Report(kUnit, kError, kSource, __LINE__, "ORVThreadImpl(%p) mutex init reported error %d",
                         static_cast<void*>(owner), error);
    mutexReady = error == 0;

    // Stop's deadline is on the monotonic clock, so the condition waits on that clock too.
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    error = pthread_cond_init(&exitCondition, &attributes);
    pthread_condattr_destroy(&attributes);
    if (error != 0)
        ORVDebug::Report(kUnit, kError, kSource, __LINE__, "ORVThreadImpl(%p) cond init reported error %d",
                         static_cast<void*>(owner), error);
    conditionReady = error == 0;
}

ORVThreadImpl::RunState::~RunState()
{
    if (mutexReady) {
        const int error = pthread_mutex_destroy(&exitMutex);
        if (error != 0)
            ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                             "~ORVThreadImpl(%p) mutex destroy reported error %d", static_cast<void*>(owner),
                             error);
    }
    if (conditionReady) {
        const int error = pthread_cond_destroy(&exitCondition);
        if (error != 0)
            ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                             "~ORVThreadImpl(%p) cond destroy reported error %d", static_cast<void*>(owner),
                             error);
    }
}

namespace {

// Tells Stop that the thread function has returned, also when it ends by an exception or by
// cancellation (whose unwinding runs this destructor).
class ExitSignal
{
public:
    explicit ExitSignal(ORVThreadImpl::RunState& run)
        : mRun(run)
    {}
    ~ExitSignal();

private:
    ORVThreadImpl::RunState& mRun;
};

// exited is stored before the mutex is taken, and the broadcast happens under the mutex. A Stop
// that read exited as false while holding the mutex is therefore already waiting, with the mutex
// released, before this broadcast can run, so the wake-up is not lost.
ExitSignal::~ExitSignal()
{
    void* owner = static_cast<void*>(mRun.owner);
    mRun.exited.store(true);
    int error = pthread_mutex_lock(&mRun.exitMutex);
    if (error != 0) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                         "ORVThread(%p)::ThreadProcStatic error %d locking exit mutex", owner, error);
        // Without the mutex there is no broadcast, but exited is already set. A later Active or
        // Stop sees the end, and a waiting Stop finds it when its deadline passes.
        return;
    }
    error = pthread_cond_broadcast(&mRun.exitCondition);
    if (error != 0)
        ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                         "ORVThread(%p)::ThreadProcStatic error %d signaling cond variable", owner, error);
    error = pthread_mutex_unlock(&mRun.exitMutex);
    if (error != 0)
        ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                         "ORVThread(%p)::ThreadProcStatic error %d unlocking exit mutex", owner, error);
}

} // namespace

// The run state is created once with the object and kept across restarts; Start resets its flags
// on each run.
ORVThreadImpl::ORVThreadImpl(ORVThread* owner)
    : mOwner(owner)
    , mLock("ORVThreadImpl")
    , mRun(std::make_shared<RunState>(owner))
{}

// Four outcomes: with no thread, nothing happens; on the worker itself, which cannot join itself,
// the thread is detached; a Stop within kUnlimitedStopWaitMs ends it normally; otherwise the
// thread is cancelled, waited for kCancelWaitMs more, and detached if still running.
ORVThreadImpl::~ORVThreadImpl()
{
    if (!hasThread())
        return;
    if (IsCurrentThread()) {
        abandonThread();
        return;
    }
    if (Stop(ORVThread::kWaitForever) == ORV_STATUS_SUCCESS)
        return;
    Kill(0);
    if (Stop(kCancelWaitMs) != ORV_STATUS_SUCCESS)
        abandonThread();
}

// The forced unwind of cancellation carries no object, so catching it by its type binds a reference
// to null; the undefined-behaviour sanitizer's null check would end the process there.
__attribute__((no_sanitize("null"))) void* ORVThreadImpl::ThreadProcStatic(void* run)
{
    // The unique_ptr deletes the heap reference when this function returns. Because it is declared
    // before exitSignal, it is destroyed after it, so the run state outlives the exit signal even
    // when the object has already dropped mRun.
    const std::unique_ptr<std::shared_ptr<RunState>> reference(static_cast<std::shared_ptr<RunState>*>(run));
    RunState& state = **reference;
    const ExitSignal exitSignal(state);
    try {
        if (state.function != nullptr)
            state.function(state.owner, state.context);
        else
            state.owner->ThreadRun();
    } catch (abi::__forced_unwind&) {
        // Cancellation unwinds the thread's stack; it must go on, or the process aborts.
        throw;
    } catch (...) {
        // Any other exception is reported and swallowed, so it never leaves the thread's start
        // function, where it would end the process; exitSignal still marks the thread exited.
        ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                         "ORVThread(%p)::ThreadProcStatic exception in thread function",
                         static_cast<void*>(state.owner));
    }
    return nullptr;
}

bool ORVThreadImpl::threadExited() const
{
    return mRun->exited.load();
}

ORVStatus ORVThreadImpl::join()
{
    const int error = pthread_join(mHandle, nullptr);
    // The handle flag is cleared whether or not the join succeeded, so a failed join is not
    // retried on the same handle.
    mHasHandle.store(false);
    if (error != 0) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__, "ORVThread(%p)::Stop error %d from pthread_join",
                         static_cast<void*>(mOwner), error);
        return ORV_STATUS_FAIL;
    }
    return ORV_STATUS_SUCCESS;
}

// The thread could not be stopped: it keeps its own reference to the run state, and nobody will join it.
void ORVThreadImpl::abandonThread()
{
    // Clearing the handle flag after detaching makes later Stop, Kill, Active and IsCurrentThread
    // calls act as if no thread existed.
    pthread_detach(mHandle);
    mHasHandle.store(false);
    ORVDebug::Report(kUnit, kError, kSource, __LINE__, "~ORVThreadImpl(%p) thread did not end; left running",
                     static_cast<void*>(mOwner));
}

ORVStatus ORVThreadImpl::Start()
{
    ORVAutoLock guard(&mLock);
    // A thread that is still running makes Start succeed without doing anything. One that has
    // ended but was not joined is reaped first, so mHandle can be reused.
    if (hasThread()) {
        if (!threadExited())
            return ORV_STATUS_SUCCESS;
        join();
    }

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                         "ORVThreadImpl::Start(%p) error setting thread attributes",
                         static_cast<void*>(mOwner));
        return ORV_STATUS_FAIL;
    }
    if (pthread_attr_setstacksize(&attributes, kStackSize) != 0 ||
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE) != 0) {
        pthread_attr_destroy(&attributes);
        ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                         "ORVThreadImpl::Start(%p) error setting thread attributes",
                         static_cast<void*>(mOwner));
        return ORV_STATUS_FAIL;
    }

    // These writes happen before pthread_create, which orders them before anything the new thread
    // reads; a restart also clears the previous run's terminate request.
    mRun->terminate.store(false);
    mRun->exited.store(false);
    mRun->function = mFunction;
    mRun->context = mContext;
    // The thread owns this extra reference and deletes it when it exits. If creation fails, nobody
    // else will, so it is deleted here.
    auto* reference = new std::shared_ptr<RunState>(mRun);
    const int error = pthread_create(&mHandle, &attributes, &ORVThreadImpl::ThreadProcStatic, reference);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete reference;
        ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                         "ORVThreadImpl::Start(%p) error %d creating thread", static_cast<void*>(mOwner),
                         error);
        return ORV_STATUS_FAIL;
    }
    // The flag is set only after creation succeeded, so a failed Start leaves no handle for Stop
    // or Kill to touch.
    mHasHandle.store(true);

    // The thread runs whatever the scheduler makes of its priority; a refusal has been reported.
    applyPriority();
    return ORV_STATUS_SUCCESS;
}

ORVStatus ORVThreadImpl::Stop(uint32_t timeoutMs)
{
    ORVAutoLock guard(&mLock);
    if (!hasThread())
        return ORV_STATUS_SUCCESS;
    // A thread that has already ended is only joined, whatever the timeout.
    if (threadExited())
        return join();
    if (IsCurrentThread()) {
        // A thread cannot wait for its own end; it learns of the request through Terminate.
        mRun->terminate.store(true);
        return ORV_STATUS_FAIL;
    }

    // The mutex is held while exited is tested, and pthread_cond_timedwait releases it while
    // waiting, which pairs with ExitSignal's broadcast under the same mutex.
    int error = pthread_mutex_lock(&mRun->exitMutex);
    if (error != 0) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                         "ORVThreadImpl::Stop(%p) error %d locking exit mutex", static_cast<void*>(mOwner),
                         error);
        return ORV_STATUS_FAIL;
    }

    // kWaitForever becomes kUnlimitedStopWaitMs (5000 ms). A timeoutMs of 0 gives a deadline that
    // has already passed, so the wait returns ETIMEDOUT at once.
    const timespec deadline =
        monotonicDeadline(timeoutMs == ORVThread::kWaitForever ? kUnlimitedStopWaitMs : timeoutMs);
    mRun->terminate.store(true);
    int waitError = 0;
    // The loop ends when the thread exits, or on any error from the wait, ETIMEDOUT included; a
    // spurious wake-up only waits again.
    while (!threadExited() && waitError == 0)
        waitError = pthread_cond_timedwait(&mRun->exitCondition, &mRun->exitMutex, &deadline);

    // The terminate flag stays set, so a thread that ends later is joined by the next Stop.
    if (!threadExited()) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                         "ORVThread(%p)::Stop pthread_cond_timedwait returned error %d",
                         static_cast<void*>(mOwner), waitError);
        error = pthread_mutex_unlock(&mRun->exitMutex);
        if (error != 0)
            ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                             "ORVThread(%p)::Stop error %d unlocking timeout mutex",
                             static_cast<void*>(mOwner), error);
        // The handle stays, for a later Stop or Kill.
        return ORV_STATUS_FAIL;
    }

    ORVStatus result = ORV_STATUS_SUCCESS;
    error = pthread_mutex_unlock(&mRun->exitMutex);
    if (error != 0) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                         "ORVThread(%p)::Stop error %d unlocking exit mutex", static_cast<void*>(mOwner),
                         error);
        result = ORV_STATUS_FAIL;
    }
    // join runs after the mutex is released, and it runs even if the unlock failed.
    if (join() != ORV_STATUS_SUCCESS)
        result = ORV_STATUS_FAIL;
    return result;
}

ORVStatus ORVThreadImpl::Kill(uint32_t)
{
    ORVAutoLock guard(&mLock);
    // Without a running thread there is nothing to cancel. Cancellation takes effect at the
    // thread's next cancellation point, such as the nanosleep behind the ORVTime sleeps.
    if (!Active())
        return ORV_STATUS_SUCCESS;
    const int error = pthread_cancel(mHandle);
    if (error != 0) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__, "ORVThread(%p)::Kill error %d from pthread_cancel",
                         static_cast<void*>(mOwner), error);
        return ORV_STATUS_FAIL;
    }
    return ORV_STATUS_SUCCESS;
}

bool ORVThreadImpl::Active()
{
    return hasThread() && !threadExited();
}

bool ORVThreadImpl::IsCurrentThread()
{
    // mHandle is compared only while a handle is held.
    return hasThread() && pthread_equal(pthread_self(), mHandle) != 0;
}

ORVStatus ORVThreadImpl::SetPriority(ORVThreadPriority priority)
{
    ORVAutoLock guard(&mLock);
    // Values outside 1 to 5 would index past kSchedulingPriority, so they are refused with
    // ORV_STATUS_RANGE and the stored priority is kept.
    if (priority < ORV_THREAD_PRIORITY_LOW || priority > ORV_THREAD_PRIORITY_ABOVE_NORMAL) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                         "ORVThread(%p)::SetPriority: bad thread priority %d", static_cast<void*>(mOwner),
                         static_cast<int>(priority));
        return ORV_STATUS_RANGE;
    }
    mPriority = priority;
    // With no running thread the priority is only stored; Start applies it once the thread exists.
    if (!Active())
        return ORV_STATUS_SUCCESS;
    return applyPriority();
}

// Keeps the thread's current scheduling policy and changes only its priority, within that policy's
// range.
ORVStatus ORVThreadImpl::applyPriority()
{
    int policy = 0;
    sched_param parameters{};
    int error = pthread_getschedparam(mHandle, &policy, &parameters);
    if (error != 0) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                         "ORVThread(%p)::SetPriority: error %d getting sched param",
                         static_cast<void*>(mOwner), error);
        return ORV_STATUS_FAIL;
    }
    const int lowest = sched_get_priority_min(policy);
    const int highest = sched_get_priority_max(policy);
    // Under SCHED_FIFO (1 to 99), LOW's -10 becomes 1 and HIGH's 10 stays 10; under the normal
    // policy (0 to 0) every value becomes 0. std::max keeps the upper bound at or above the lower
    // one, which std::clamp requires.
    parameters.sched_priority = std::clamp(kSchedulingPriority[mPriority], lowest, std::max(lowest, highest));
    error = pthread_setschedparam(mHandle, policy, &parameters);
    if (error != 0) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                         "ORVThread(%p)::SetPriority: error %d setting sched param",
                         static_cast<void*>(mOwner), error);
        return ORV_STATUS_FAIL;
    }
    if (mPriority == ORV_THREAD_PRIORITY_TIME_CRITICAL)
        ORVDebug::Report(kUnit, kInfo, kSource, __LINE__,
                         "ORVThread(%p)::SetPriority: no time-constraint policy on this platform; "
                         "scheduling priority %d applied",
                         static_cast<void*>(mOwner), parameters.sched_priority);
    return ORV_STATUS_SUCCESS;
}

ORVStatus ORVThreadImpl::GetPriority(ORVThreadPriority* priority)
{
    // A null pointer returns ORV_STATUS_INITIALIZE. Otherwise the stored value is reported, even
    // before a thread runs or after a refused apply, because SetPriority stores it first.
    if (priority == nullptr)
        return ORV_STATUS_INITIALIZE;
    *priority = mPriority;
    return ORV_STATUS_SUCCESS;
}

ORVStatus ORVThreadImpl::SetRealTime(ORVThreadRealTimePolicy, int)
{
    return ORV_STATUS_FAIL;
}

bool ORVThreadImpl::Terminate()
{
    // Reads the run state rather than the owner; Start clears the flag and Stop sets it.
    return mRun->terminate.load();
}

ORVStatus ORVThreadImpl::Attach(ORVThreadFunction function, void* context)
{
    // Takes effect at the next Start, which copies the function and context into the run state; a
    // null function selects the owner's ThreadRun.
    mFunction = function;
    mContext = context;
    return ORV_STATUS_SUCCESS;
}

ORVStatus ORVThreadImpl::SetThreadName(const char* name)
{
    if (name == nullptr)
        return ORV_STATUS_FAIL;
    // Truncates to fit the platform limit; for example, the 18-character "ORVDecoderWorker01"
    // becomes "ORVDecoderWorke".
    const std::string platformName = std::string(name).substr(0, kThreadNameLength);
    // Always names the calling thread, not the worker, so naming the worker requires calling this
    // from the worker itself.
    return pthread_setname_np(pthread_self(), platformName.c_str()) == 0 ? ORV_STATUS_SUCCESS
                                                                         : ORV_STATUS_FAIL;
}

uint64_t ORVThreadImpl::GetThreadId()
{
    // Returns the kernel thread id of the caller, not of the worker this object started.
    return static_cast<uint64_t>(gettid());
}

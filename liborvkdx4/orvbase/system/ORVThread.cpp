/*
 * Forwards the thread object's calls to its platform implementation and supplies the default steps
 * of the thread's run. The implementation is allocated without throwing, so it may be null. Every
 * forwarding call then returns a fixed result instead: failure for calls that start or configure
 * the thread, success for Stop and Kill, which have nothing to end, and true from Terminate, so a
 * loop that polls it ends.
 */
#include "ORVThread.h"

#include "ORVDebug.h"
#include "ORVThreadImpl.h"
#include "ORVTime.h"

#include <new>

ORVThread::ORVThread()
    : mImpl(new (std::nothrow) ORVThreadImpl(this))
{}

ORVThread::~ORVThread()
{
    delete mImpl;
}

ORVStatus ORVThread::Start()
{
    return mImpl ? mImpl->Start() : ORV_STATUS_FAIL;
}

ORVStatus ORVThread::Stop(uint32_t timeoutMs)
{
    return mImpl ? mImpl->Stop(timeoutMs) : ORV_STATUS_SUCCESS;
}

ORVStatus ORVThread::Kill(uint32_t exitCode)
{
    return mImpl ? mImpl->Kill(exitCode) : ORV_STATUS_SUCCESS;
}

bool ORVThread::Active()
{
    return mImpl ? mImpl->Active() : false;
}

bool ORVThread::IsCurrentThread()
{
    return mImpl ? mImpl->IsCurrentThread() : false;
}

ORVStatus ORVThread::SetPriority(ORVThreadPriority priority)
{
    return mImpl ? mImpl->SetPriority(priority) : ORV_STATUS_FAIL;
}

ORVStatus ORVThread::GetPriority(ORVThreadPriority* priority)
{
    return mImpl ? mImpl->GetPriority(priority) : ORV_STATUS_FAIL;
}

ORVStatus ORVThread::SetRealTime(ORVThreadRealTimePolicy, int)
{
    return ORV_STATUS_FAIL;
}

ORVStatus ORVThread::ThreadRun()
{
    const ORVStatus init = ThreadInit();
    // A negative init status ends the run at once, and neither ThreadLoop nor ThreadFlush is
    // called.
    if (init < 0)
        return init;
    while (!Terminate()) {
        if (!ThreadLoop())
            break;
    }
    return ThreadFlush();
}

ORVStatus ORVThread::ThreadInit()
{
    return ORV_STATUS_SUCCESS;
}

bool ORVThread::ThreadLoop()
{
    ORVDebug::Report(0, 4, "liborvkdx4/orvbase/system/thread", __LINE__,
                     "ORVThread::ThreadLoop\t looping doing nothing");
    // The default loop sleeps one second per pass, so it notices a Stop request within about a
    // second, well inside Stop's bounded wait.
    ORVTime::Sleep(1000);
    return true;
}

ORVStatus ORVThread::ThreadFlush()
{
    return ORV_STATUS_SUCCESS;
}

bool ORVThread::Terminate()
{
    return mImpl ? mImpl->Terminate() : true;
}

ORVStatus ORVThread::Attach(ORVThreadFunction function, void* context)
{
    return mImpl ? mImpl->Attach(function, context) : ORV_STATUS_FAIL;
}

ORVStatus ORVThread::SetThreadName(const char* name)
{
    return mImpl ? mImpl->SetThreadName(name) : ORV_STATUS_FAIL;
}

uint64_t ORVThread::GetThreadId()
{
    // Static and independent of mImpl, so it answers even when the implementation could not be
    // allocated.
    return ORVThreadImpl::GetThreadId();
}

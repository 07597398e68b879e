/*
 * Forwards each call to the static functions of ORVProcessImpl; the impl object is created and
 * deleted with this object, but no call uses it.
 */
#include "ORVProcess.h"

#include "ORVProcessImpl.h"

ORVProcess::ORVProcess()
    : mImpl(new ORVProcessImpl)
{}

ORVProcess::~ORVProcess()
{
    delete mImpl;
}

uint64_t ORVProcess::GetPid()
{
    return ORVProcessImpl::GetPid();
}

bool ORVProcess::IsValid(uint64_t pid)
{
    return ORVProcessImpl::IsValid(pid);
}

bool ORVProcess::Activate(uint64_t pid)
{
    return ORVProcessImpl::Activate(pid);
}

bool ORVProcess::Activate(const char* title)
{
    return ORVProcessImpl::Activate(title);
}

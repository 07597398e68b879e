#include "ORVProcessImpl.h"

#include <csignal>
#include <limits>
#include <sys/types.h>
#include <unistd.h>

uint64_t ORVProcessImpl::GetPid()
{
    return static_cast<uint64_t>(getpid());
}

bool ORVProcessImpl::IsValid(uint64_t pid)
{
    // 0 and values that turn negative as a pid_t name process groups or every process, not one process.
    if (pid == 0 || pid > static_cast<uint64_t>(std::numeric_limits<pid_t>::max()))
        return false;
    return kill(static_cast<pid_t>(pid), 0) == 0;
}

bool ORVProcessImpl::Activate(uint64_t)
{
    return false;
}

bool ORVProcessImpl::Activate(const char*)
{
    return false;
}

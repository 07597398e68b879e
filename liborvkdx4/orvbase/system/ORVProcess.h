// The calling process's id and the liveness of another process.
#pragma once

#include <cstdint>

class ORVProcessImpl;

class ORVProcess
{
public:
    ORVProcess();
    virtual ~ORVProcess();

    ORVProcess(const ORVProcess&) = delete;
    ORVProcess& operator=(const ORVProcess&) = delete;

    static uint64_t GetPid();
    // True when a process of that id exists and may be signalled.
    static bool IsValid(uint64_t pid);
    static bool Activate(uint64_t pid);
    static bool Activate(const char* title);

private:
    ORVProcessImpl* mImpl;
};

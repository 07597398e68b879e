// The platform part of ORVProcess.
#pragma once

#include <cstdint>

// Apart from the destructor, every member is static, so ORVProcess calls them without using an
// instance.
class ORVProcessImpl
{
public:
    virtual ~ORVProcessImpl() = default;

    static uint64_t GetPid();
    static bool IsValid(uint64_t pid);
    static bool Activate(uint64_t pid);
    static bool Activate(const char* title);
};

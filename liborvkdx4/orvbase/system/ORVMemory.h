// Heap, aligned and named shared-memory allocation. Shared regions are kept in a process-wide,
// reference-counted list: a name is mapped once per process however often it is allocated.
#pragma once

#include <cstddef>

class ORVMemory
{
public:
    ORVMemory() = default;
    virtual ~ORVMemory() = default;

    static void* Allocate(size_t size);
    static void Free(void* memory);
    static void* AllocateAligned(size_t size, size_t alignment);
    static void FreeAligned(void* memory);

    // Maps the named shared-memory object, created readable and writable by the owner only when
    // missing. *size is the size asked for and receives the size mapped; a name mapped already in
    // this process returns its region (and size) again. Null on failure.
    static void* AllocateShared(size_t* size, const char* name, bool unused = false);
    // Releases one reference; the last one unmaps the region. The object itself stays in the system.
    static void FreeShared(void* memory);
};

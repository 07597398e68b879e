/*
 * Wraps malloc, posix_memalign and free so that zero sizes and null pointers are reported instead
 * of passed on, and keeps a process-wide table of named shared-memory mappings. AllocateShared and
 * FreeShared hold the table's ORVLock for their whole run. The first call for a name opens or
 * creates the object, sizes it and maps it; later calls only count another user and return the
 * same address. FreeShared unmaps and closes the region when the count reaches zero.
 */
#include "ORVMemory.h"

#include "ORVAutoLock.h"
#include "ORVDebug.h"
#include "ORVLock.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kSource = "liborvkdx4/orvbase/system/memory";
// Fixed page size used to round shared sizes up; it is not queried from the system.
constexpr size_t kPageSize = 4096;
constexpr int kUnit = 0;
constexpr int kError = 3;

struct SharedRegion
{
    std::string name;
    void* address;
    size_t size;
    // AllocateShared calls for this name in this process that FreeShared has not yet matched.
    int32_t referenceCount;
    // Kept open until the last FreeShared for the region.
    int descriptor;
};

struct SharedRegions
{
    ORVLock lock{"ORVMemory"};
    std::vector<SharedRegion> regions;
};

SharedRegions& sharedRegions()
{
    // Built on first use, lock included, so the table exists before any shared call touches it.
    static SharedRegions instance;
    return instance;
}

SharedRegion* findByName(std::vector<SharedRegion>& regions, const char* name)
{
    for (SharedRegion& region : regions) {
        if (region.name == name)
            return &region;
    }
    return nullptr;
}

// The length to map for an object of currentSize when roundedSize was asked for, or 0 after a failure
// that has been logged.
size_t lengthToMap(int descriptor, size_t roundedSize, bool& truncated)
{
    struct stat info
    {};
    if (fstat(descriptor, &info) != 0)
        return roundedSize;
    // An object that already has a size maps at most that much: an existing 8192-byte object with
    // a request rounded to 12288 maps 8192.
    if (info.st_size != 0)
        return std::min(static_cast<size_t>(info.st_size), roundedSize);
    // A new, empty object is grown to the rounded size; sizes that off_t cannot hold are refused
    // before ftruncate.
    if (roundedSize > static_cast<size_t>(std::numeric_limits<off_t>::max()) ||
        ftruncate(descriptor, static_cast<off_t>(roundedSize)) != 0) {
        syslog(LOG_ERR, "ORVMemory::AllocateShared -- ftruncate failed\n");
        return 0;
    }
    // Recorded only so an mmap failure report can tell whether this call set the size.
    truncated = true;
    return roundedSize;
}

void logMapFailure(const char* name, int descriptor, size_t length, bool truncated, int error)
{
    const std::string line = std::string("ORVMemory::AllocateShared: 'mmap' failed, '") + name +
                             "' fd=" + std::to_string(descriptor) + " size=" + std::to_string(length) +
                             " trunc=" + (truncated ? "Y" : "N") + " errno=" + std::to_string(error) +
                             " -- " + strerror(error);
    syslog(LOG_ERR, "%s\n", line.c_str());
}

} // namespace

void* ORVMemory::Allocate(size_t size)
{
    // A zero size returns null with a report rather than reaching malloc.
    if (size == 0) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__, "ORVMemory::Allocate\t size is 0");
        return nullptr;
    }
    void* memory = std::malloc(size);
    if (memory == nullptr)
        ORVDebug::Report(kUnit, kError, kSource, __LINE__, "ORVMemory::Allocate\t allocation failed");
    return memory;
}

void ORVMemory::Free(void* memory)
{
    if (memory == nullptr) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__, "ORVMemory::Free\t memory address is NULL");
        return;
    }
    std::free(memory);
}

void* ORVMemory::AllocateAligned(size_t size, size_t alignment)
{
    if (size == 0) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__, "ORVMemory::AllocateAligned\tsize is 0");
        return nullptr;
    }
    // The platform takes powers of two that are multiples of a pointer's size; anything else is refused
    // here rather than handed to it.
    const bool alignmentAccepted =
        alignment != 0 && alignment % sizeof(void*) == 0 && (alignment & (alignment - 1)) == 0;
    void* memory = nullptr;
    // Examples on a 64-bit build: 16 passes; 24 fails as it is not a power of two; 4 fails as it
    // is not a multiple of 8.
    if (!alignmentAccepted || posix_memalign(&memory, alignment, size) != 0) {
        // size and alignment are narrowed to int32_t to match the %d fields of the report.
        ORVDebug::Report(kUnit, kError, kSource, __LINE__,
                         "ORVMemory::AllocateAligned\tallocation failed size=%d alignment=%d",
                         static_cast<int32_t>(size), static_cast<int32_t>(alignment));
        return nullptr;
    }
    return memory;
}

void ORVMemory::FreeAligned(void* memory)
{
    if (memory == nullptr) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__, "ORVMemory::FreeAligned\tmemory address is NULL");
        return;
    }
    std::free(memory);
}

void* ORVMemory::AllocateShared(size_t* size, const char* name, bool)
{
    SharedRegions& shared = sharedRegions();
    // The lock is taken before validation, and the guard releases it on every return below.
    ORVAutoLock guard(&shared.lock);

    if (size == nullptr) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__, "ORVMemory::AllocateShared  size is NULL");
        return nullptr;
    }
    if (*size == 0) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__, "ORVMemory::AllocateShared  size is 0");
        return nullptr;
    }
    if (name == nullptr) {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__, "ORVMemory::AllocateShared  share name is NULL");
        return nullptr;
    }
    if (name[0] == '\0') {
        ORVDebug::Report(kUnit, kError, kSource, __LINE__, "ORVMemory::AllocateShared  share name is empty");
        return nullptr;
    }

    // A name already in the table is shared: the count grows and *size is overwritten with the
    // mapped size, e.g. a 100-byte request on an 8192-byte region returns 8192.
    if (SharedRegion* region = findByName(shared.regions, name)) {
        region->referenceCount++;
        *size = region->size;
        return region->address;
    }

    // Refused before rounding, since adding kPageSize - 1 to a larger value would wrap.
    if (*size > std::numeric_limits<size_t>::max() - (kPageSize - 1)) {
        syslog(LOG_ERR, "ORVMemory::AllocateShared -- ftruncate failed\n");
        return nullptr;
    }
    // Rounds up to whole pages: 5000 becomes 8192, and 4096 stays 4096.
    const size_t roundedSize = (*size + kPageSize - 1) / kPageSize * kPageSize;

    // Without O_EXCL, an existing object of this name, including one made by another process, is
    // opened rather than recreated; access is for the owner only.
    const int descriptor = shm_open(name, O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) {
        syslog(LOG_ERR, "ORVMemory::AllocateShared -- shm_open failed");
        return nullptr;
    }

    bool truncated = false;
    const size_t length = lengthToMap(descriptor, roundedSize, truncated);
    if (length == 0) {
        close(descriptor);
        return nullptr;
    }

    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (address == MAP_FAILED) {
        // errno is read before close can change it.
        logMapFailure(name, descriptor, length, truncated, errno);
        close(descriptor);
        return nullptr;
    }

    // The table stores the mapped length, which later users of the name receive as their size.
    shared.regions.push_back(SharedRegion{name, address, length, 1, descriptor});
    *size = length;
    return address;
}

void ORVMemory::FreeShared(void* memory)
{
    SharedRegions& shared = sharedRegions();
    ORVAutoLock guard(&shared.lock);

    for (auto it = shared.regions.begin(); it != shared.regions.end(); ++it) {
        if (it->address != memory)
            continue;
        // Post-decrement: a count of 2 drops to 1 and keeps the mapping, while a count of 1 drops
        // to 0 and falls through to unmap.
        if (it->referenceCount-- > 1)
            return;
        munmap(it->address, it->size);
        close(it->descriptor);
        // The name is not unlinked, so a later AllocateShared for it reopens the object with its
        // existing size; erase invalidates it, hence the immediate return.
        shared.regions.erase(it);
        return;
    }
    // Reached when the address did not come from AllocateShared or its region was already freed.
    ORVDebug::Report(kUnit, kError, kSource, __LINE__, "ORVMemory::FreeShared  memory not found");
}

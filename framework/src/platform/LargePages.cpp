#include "platform/LargePages.h"

#include <cstdint>
#include <sys/mman.h>

void* AllocateLargePageRegion(bool huge)
{
    // Twice the size is mapped so that an aligned region lies inside; the rest is unmapped.
    const size_t mapped = 2 * kLargePageBytes;
    void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return nullptr;
    const uintptr_t first = reinterpret_cast<uintptr_t>(start);
    const uintptr_t aligned = (first + kLargePageBytes - 1) & ~(uintptr_t(kLargePageBytes) - 1);
    if (aligned > first)
        munmap(start, aligned - first);
    const uintptr_t end = first + mapped;
    if (end > aligned + kLargePageBytes)
        munmap(reinterpret_cast<void*>(aligned + kLargePageBytes), end - aligned - kLargePageBytes);
    void* region = reinterpret_cast<void*>(aligned);
    // Only advice: without it the region still works in small pages.
    if (huge)
        madvise(region, kLargePageBytes, MADV_HUGEPAGE);
    return region;
}

void FreeLargePageRegion(void* region)
{
    if (region != nullptr)
        munmap(region, kLargePageBytes);
}

#include "platform/LargePages.h"

#include "core/Poison.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace
{
size_t WholeLargePages(size_t bytes)
{
    return (bytes + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
}

// size bytes (whole large pages) aligned to a large page.
void* MapAligned(size_t size, bool huge)
{
    // A large page more is mapped so that an aligned block lies inside; the rest is unmapped.
    const size_t mapped = size + kLargePageBytes;
    void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return nullptr;
    const uintptr_t first = reinterpret_cast<uintptr_t>(start);
    const uintptr_t aligned = (first + kLargePageBytes - 1) & ~(uintptr_t(kLargePageBytes) - 1);
    if (aligned > first)
        munmap(start, aligned - first);
    const uintptr_t end = first + mapped;
    if (end > aligned + size)
        munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    void* block = reinterpret_cast<void*>(aligned);
    // Only advice: without it the block still works in small pages.
    if (huge)
        madvise(block, size, MADV_HUGEPAGE);
    return block;
}
} // namespace

void* AllocateLargePageRegion(bool huge)
{
    return MapAligned(kLargePageBytes, huge);
}

void FreeLargePageRegion(void* region)
{
    if (region != nullptr)
        munmap(region, kLargePageBytes);
}

void* AllocateLargePages(size_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kLargePageBytes)
        return nullptr;
#if defined(__SANITIZE_ADDRESS__)
    // From the heap, where AddressSanitizer watches it, with the rest of its last page poisoned:
    // a write past the block is caught as it would be past a block of its own size.
    void* block = std::aligned_alloc(kLargePageBytes, WholeLargePages(bytes));
    if (block != nullptr)
    {
        std::memset(block, 0, bytes);
        CANTILUNE_POISON(static_cast<char*>(block) + bytes, WholeLargePages(bytes) - bytes);
    }
    return block;
#else
    return MapAligned(WholeLargePages(bytes), true);
#endif
}

void FreeLargePages(void* block, size_t bytes)
{
    if (block == nullptr)
        return;
#if defined(__SANITIZE_ADDRESS__)
    CANTILUNE_UNPOISON(static_cast<char*>(block) + bytes, WholeLargePages(bytes) - bytes);
    std::free(block);
#else
    munmap(block, WholeLargePages(bytes));
#endif
}

/*
 * Serves milliseconds from the monotonic clock or a replacement source, unless a ClsFrameTick
 * holds the calling thread at one value.
 */
#include "platform/TickCount.h"

#include <atomic>
#include <ctime>

namespace
{
std::atomic<TickCountSource> tickSource{nullptr};
// The tick a ClsFrameTick holds on this thread.
thread_local bool tickHeld = false;
thread_local uint64_t heldTick = 0;

uint64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 s and 345678901 ns give 2345.
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}
} // namespace

uint64_t GetTickCountMs()
{
    if (tickHeld)
        return heldTick;
    TickCountSource source = tickSource.load(std::memory_order_acquire);
    return source != nullptr ? source() : MonotonicMs();
}

void SetTickCountSource(TickCountSource source)
{
    tickSource.store(source, std::memory_order_release);
}

ClsFrameTick::ClsFrameTick() : outer_(tickHeld)
{
    if (!tickHeld)
    {
        // Read before tickHeld is set; the other way round it would return the old heldTick.
        heldTick = GetTickCountMs();
        tickHeld = true;
    }
}

ClsFrameTick::~ClsFrameTick()
{
    // Only the outermost object releases the tick.
    tickHeld = outer_;
}

#include "platform/TickCount.h"

#include <atomic>
#include <ctime>

namespace
{
std::atomic<TickCountSource> tickSource{nullptr};

uint64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}
} // namespace

uint64_t GetTickCountMs()
{
    TickCountSource source = tickSource.load(std::memory_order_acquire);
    return source != nullptr ? source() : MonotonicMs();
}

void SetTickCountSource(TickCountSource source)
{
    tickSource.store(source, std::memory_order_release);
}

#include "support/PinnedClock.h"

#include "platform/TickCount.h"

#include <atomic>

namespace
{
std::atomic<uint64_t> pinnedNow{0};

uint64_t PinnedTick()
{
    return pinnedNow.load();
}
} // namespace

PinnedClock::PinnedClock(uint64_t start)
{
    pinnedNow.store(start);
    SetTickCountSource(PinnedTick);
}

PinnedClock::~PinnedClock()
{
    SetTickCountSource(nullptr);
}

void PinnedClock::Set(uint64_t now)
{
    pinnedNow.store(now);
}

void PinnedClock::Advance(uint64_t milliseconds)
{
    pinnedNow.fetch_add(milliseconds);
}

uint64_t PinnedClock::Now() const
{
    return pinnedNow.load();
}

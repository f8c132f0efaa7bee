/*
 * Checks the tick count across a real sleep, then with a fixed source in its place.
 */
#include "platform/TickCount.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
uint64_t FixedClock()
{
    return 123456789012ull;
}
} // namespace

TEST(TickCountTest, MonotonicMillisecondsAndReplaceable)
{
    uint64_t first = GetTickCountMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint64_t second = GetTickCountMs();
    // The 20 ms sleep may read as 15 on a coarse clock.
    EXPECT_GE(second, first + 15);
    EXPECT_LT(second, first + 60000);

    SetTickCountSource(FixedClock);
    EXPECT_EQ(GetTickCountMs(), 123456789012ull);
    // Without this, later tests in the same process would still read the fixed time.
    SetTickCountSource(nullptr);
    EXPECT_GE(GetTickCountMs(), second);
}

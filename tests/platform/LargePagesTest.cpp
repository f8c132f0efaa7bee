// Blocks of whole huge pages for what is written all over as soon as it is made (a window's
// frame): zero-filled, aligned to a huge page, and as long as asked for.
#include "platform/LargePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(LargePagesTest, ABlockIsZeroAlignedAndWritableToItsEnd)
{
    for (size_t bytes : {size_t(1), size_t(4096), kLargePageBytes, kLargePageBytes + 1, size_t(1400 * 1000 * 4)})
    {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(AllocateLargePages(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLargePageBytes, 0u);
        bool zero = true;
        for (size_t i = 0; i < bytes; i += 1009)
            zero = zero && block[i] == 0;
        EXPECT_TRUE(zero && block[bytes - 1] == 0);
        std::memset(block, 0xA5, bytes);
        EXPECT_EQ(block[bytes - 1], 0xA5);
        FreeLargePages(block, bytes);
    }
    EXPECT_EQ(AllocateLargePages(0), nullptr);
    FreeLargePages(nullptr, 100);
}

// The pool that a large library's songs and arrangements take their memory from: blocks carved
// from large regions, kept when given back.
#include "core/SlabPool.h"
#include "support/PoolThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
bool Aligned(const void* block)
{
    return reinterpret_cast<std::uintptr_t>(block) % __STDCPP_DEFAULT_NEW_ALIGNMENT__ == 0;
}
} // namespace

TEST(SlabPoolTest, BlocksBeyondOneRegionAreAlignedApartAndKeepWhatIsWrittenInThem)
{
    // Odd sizes are rounded up so that every block stays aligned as operator new aligns.
    for (size_t size : {size_t(1), size_t(20), size_t(72), size_t(344)})
    {
        ClsSlabPool pool(size);
        // More blocks than one 2 MiB region holds.
        const size_t count = 2 * 1024 * 1024 / std::max<size_t>(size, 16) + 100;
        std::vector<unsigned char*> blocks;
        for (size_t i = 0; i < count; ++i)
        {
            auto* block = static_cast<unsigned char*>(pool.Allocate(size));
            ASSERT_NE(block, nullptr);
            ASSERT_TRUE(Aligned(block)) << size;
            std::memset(block, static_cast<int>(i % 251), size);
            blocks.push_back(block);
        }
        for (size_t i = 0; i < count; ++i)
        {
            for (size_t b = 0; b < size; ++b)
                ASSERT_EQ(blocks[i][b], i % 251) << size << " block " << i;
        }
        std::vector<unsigned char*> sorted = blocks;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 1; i < sorted.size(); ++i)
            ASSERT_GE(sorted[i] - sorted[i - 1], static_cast<std::ptrdiff_t>(size)) << size;
        for (unsigned char* block : blocks)
            pool.Free(block, size);
        EXPECT_EQ(pool.KeptCount(), count);
    }
}

TEST(SlabPoolTest, BlocksGivenBackAreHandedOutAgainAndOtherSizesGoToTheHeap)
{
    ClsSlabPool pool(64);
    void* first = pool.Allocate(64);
    void* second = pool.Allocate(64);
    pool.Free(first, 64);
    pool.Free(second, 64);
    EXPECT_EQ(pool.KeptCount(), 2u);
    // The block let go last is handed out first.
    EXPECT_EQ(pool.Allocate(64), second);
    EXPECT_EQ(pool.Allocate(64), first);
    EXPECT_EQ(pool.KeptCount(), 0u);

    // Another size (a derived class) is never kept.
    void* other = pool.Allocate(200);
    std::memset(other, 1, 200);
    pool.Free(other, 200);
    EXPECT_EQ(pool.KeptCount(), 0u);
    pool.Free(nullptr, 64);
    EXPECT_EQ(pool.KeptCount(), 0u);
    pool.Free(first, 64);
    pool.Free(second, 64);
}

TEST(SlabPoolTest, ThreadsTakingAndGivingBackNeverShareABlock)
{
    ClsSlabPool pool(48);
    EXPECT_TRUE(ThreadsNeverShareABlock(pool, 48));
    // Four threads held at most 32 blocks each at once.
    EXPECT_LE(pool.KeptCount(), 128u);
}

namespace
{
class Pooled : public ClsSlabPooled<Pooled>
{
public:
    virtual ~Pooled() = default;
    int64_t value = 1;
};

// Larger than its base: its objects go to the heap, and are deleted through the base.
class Larger final : public Pooled
{
public:
    char more[100] = {};
};
} // namespace

TEST(SlabPoolTest, AClassOfItsOwnPoolGetsItsBlocksBackAndALargerDerivedClassUsesTheHeap)
{
    const size_t kept = Pooled::Pool().KeptCount();
    auto* first = new Pooled;
    EXPECT_EQ(first->value, 1);
    delete first;
    EXPECT_EQ(Pooled::Pool().KeptCount(), kept + 1);
    auto* second = new Pooled;
    EXPECT_EQ(second->value, 1);
    EXPECT_EQ(Pooled::Pool().KeptCount(), kept);

    Pooled* larger = new Larger;
    EXPECT_EQ(larger->value, 1);
    delete larger;
    EXPECT_EQ(Pooled::Pool().KeptCount(), kept);
    delete second;
    EXPECT_EQ(Pooled::Pool().KeptCount(), kept + 1);
}

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// The leak checker does not look inside memory the pool maps for itself: what a live pooled
// object owns on the heap (a song's title) was reported as leaked when the program ended.
TEST(SlabPoolTest, WhatALivePooledObjectOwnsIsNotTakenForALeak)
{
    struct Owner : ClsSlabPooled<Owner>
    {
        char* owned = nullptr;
    };
    static Owner* held = nullptr;
    held = new Owner;
    held->owned = new char[33];
    std::strcpy(held->owned, "Lanterns in the Valley");
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    delete[] held->owned;
    delete held;
    held = nullptr;
}
#endif

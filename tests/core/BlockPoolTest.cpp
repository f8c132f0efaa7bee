// The pool of same-size blocks that long lists' rows take their memory from.
#include "core/BlockPool.h"
#include "support/PoolThreads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(BlockPoolTest, BlocksOfItsSizeComeBackUpToTheLimitAndOthersGoToTheHeap)
{
    ClsBlockPool pool(64, 2);
    void* first = pool.Allocate(64);
    void* second = pool.Allocate(64);
    void* third = pool.Allocate(64);
    ASSERT_NE(first, nullptr);
    std::memset(first, 1, 64);
    pool.Free(first, 64);
    pool.Free(second, 64);
    // Full: the third goes back to the heap.
    pool.Free(third, 64);
    EXPECT_EQ(pool.KeptCount(), 2u);
    // The block let go last is handed out first.
    EXPECT_EQ(pool.Allocate(64), second);
    EXPECT_EQ(pool.Allocate(64), first);
    EXPECT_EQ(pool.KeptCount(), 0u);

    // Another size (a derived class) is never kept.
    void* other = pool.Allocate(80);
    pool.Free(other, 80);
    EXPECT_EQ(pool.KeptCount(), 0u);
    pool.Free(nullptr, 64);
    EXPECT_EQ(pool.KeptCount(), 0u);

    pool.Free(first, 64);
    pool.Free(second, 64);
    pool.Trim();
    EXPECT_EQ(pool.KeptCount(), 0u);
}

TEST(BlockPoolTest, ThreadsTakingAndGivingBackNeverShareABlock)
{
    ClsBlockPool pool(48, 64);
    EXPECT_TRUE(ThreadsNeverShareABlock(pool, 48));
    EXPECT_LE(pool.KeptCount(), 64u);
}

namespace
{
class Pooled : public ClsPooled<Pooled, 4>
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

TEST(BlockPoolTest, AClassOfItsOwnPoolGetsItsBlocksBackAndALargerDerivedClassUsesTheHeap)
{
    Pooled::Pool().Trim();
    auto* first = new Pooled;
    const auto firstAddress = reinterpret_cast<std::uintptr_t>(first);
    delete first;
    EXPECT_EQ(Pooled::Pool().KeptCount(), 1u);
    auto* second = new Pooled;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second), firstAddress);
    EXPECT_EQ(second->value, 1);
    EXPECT_EQ(Pooled::Pool().KeptCount(), 0u);

    Pooled* larger = new Larger;
    delete larger;
    EXPECT_EQ(Pooled::Pool().KeptCount(), 0u);
    delete second;
    Pooled::Pool().Trim();
}

#include "core/SlabPool.h"

#include "core/Poison.h"
#include "platform/LargePages.h"

#include <cstring>
#include <new>

namespace
{
constexpr size_t kAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

size_t RoundUp(size_t size)
{
    return (size + kAlignment - 1) / kAlignment * kAlignment;
}
} // namespace

ClsSlabPool::ClsSlabPool(size_t blockSize) : blockSize_(RoundUp(blockSize < sizeof(FreeBlock) ? sizeof(FreeBlock) : blockSize))
{
}

ClsSlabPool::~ClsSlabPool()
{
    for (void* region : regions_)
    {
        CANTILUNE_UNPOISON(region, kLargePageBytes);
        CANTILUNE_UNSCAN_REGION(region, kLargePageBytes);
        FreeLargePageRegion(region);
    }
}

void* ClsSlabPool::Allocate(size_t size)
{
    if (RoundUp(size) != blockSize_)
        return ::operator new(size);
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (kept_ != nullptr)
        {
            FreeBlock* block = kept_;
            CANTILUNE_UNPOISON(block, blockSize_);
            kept_ = block->next;
            --keptCount_;
            return block;
        }
        if (left_ < blockSize_ && blockSize_ <= kLargePageBytes)
        {
            // The first region is taken in small pages: a pool that never fills it (a small
            // library) uses no more memory than the heap would.
            void* region = AllocateLargePageRegion(!regions_.empty());
            if (region != nullptr)
            {
                CANTILUNE_SCAN_REGION(region, kLargePageBytes);
                regions_.push_back(region);
                cursor_ = static_cast<char*>(region);
                left_ = kLargePageBytes;
            }
        }
        if (left_ >= blockSize_)
        {
            void* block = cursor_;
            cursor_ += blockSize_;
            left_ -= blockSize_;
            return block;
        }
    }
    // Without a region the heap serves the block; given back, it is kept like any other.
    return ::operator new(blockSize_);
}

void ClsSlabPool::Free(void* block, size_t size)
{
    if (block == nullptr)
        return;
    if (RoundUp(size) != blockSize_)
    {
        ::operator delete(block);
        return;
    }
    std::lock_guard<std::mutex> hold(lock_);
#if defined(__SANITIZE_ADDRESS__)
    // What a deleted object pointed to must not look owned to the leak checker.
    std::memset(block, 0, blockSize_);
#endif
    FreeBlock* kept = static_cast<FreeBlock*>(block);
    kept->next = kept_;
    kept_ = kept;
    ++keptCount_;
    CANTILUNE_POISON(block, blockSize_);
}

size_t ClsSlabPool::KeptCount() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return keptCount_;
}

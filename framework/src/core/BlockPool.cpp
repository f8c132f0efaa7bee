/*
 * Freed blocks of the pool's size go onto a stack under the mutex, and the next request of that
 * size takes the newest one back. Other sizes, and blocks beyond the limit, go to the heap. A kept
 * block stays poisoned from Free until Allocate or Trim unpoisons it.
 */
#include "core/BlockPool.h"

#include "core/Poison.h"

#include <new>

ClsBlockPool::~ClsBlockPool()
{
    Trim();
}

void* ClsBlockPool::Allocate(size_t size)
{
    if (size == blockSize_)
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!kept_.empty())
        {
            void* block = kept_.back();
            kept_.pop_back();
            CANTILUNE_UNPOISON(block, blockSize_);
            return block;
        }
    }
    return ::operator new(size);
}

void ClsBlockPool::Free(void* block, size_t size)
{
    if (block == nullptr)
        return;
    if (size == blockSize_)
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (kept_.size() < limit_)
        {
            // Trim's swap leaves the vector without capacity, so this runs again at the first Free
            // after it.
            if (kept_.capacity() == 0)
                kept_.reserve(limit_);
            kept_.push_back(block);
            CANTILUNE_POISON(block, blockSize_);
            return;
        }
    }
    ::operator delete(block);
}

void ClsBlockPool::Trim()
{
    std::vector<void*> blocks;
    {
        std::lock_guard<std::mutex> hold(lock_);
        blocks.swap(kept_);
    }
    for (void* block : blocks)
    {
        CANTILUNE_UNPOISON(block, blockSize_);
        ::operator delete(block);
    }
}

size_t ClsBlockPool::KeptCount() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return kept_.size();
}

#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

// Blocks of one size kept for the next object of that size instead of going back to the heap:
// for objects made and let go by the thousand at once, such as a long list's rows when it is
// built again. Given back, those blocks would leave the heap's top free, the heap would return
// the pages to the system, and the next build would fault every page in again. A class takes
// its memory from a pool through its own operator new and delete; a request of another size
// (a derived class) goes to the heap as usual.
//
// At most `limit` blocks are kept; the rest go back to the heap. Kept blocks are marked
// unaddressable for AddressSanitizer, so a use after delete is still caught. Thread-safe.
class ClsBlockPool
{
public:
    ClsBlockPool(size_t blockSize, size_t limit) : blockSize_(blockSize), limit_(limit) {}
    ~ClsBlockPool();
    ClsBlockPool(const ClsBlockPool&) = delete;
    ClsBlockPool& operator=(const ClsBlockPool&) = delete;

    // size bytes, a kept block when size is the pool's; throws std::bad_alloc as operator new.
    void* Allocate(size_t size);
    // Keeps the block (of the size it was allocated with) while there is room, else frees it.
    void Free(void* block, size_t size);
    // Every kept block goes back to the heap.
    void Trim();
    size_t KeptCount() const;

private:
    const size_t blockSize_;
    const size_t limit_;
    mutable std::mutex lock_;
    std::vector<void*> kept_;
};

// Gives a class a pool of its own: objects of the class take their memory from it, keeping at
// most Limit blocks between builds. The pool is made on first use and never destroyed, so that
// objects let go while the program ends still find it.
template <class T, size_t Limit> class ClsPooled
{
public:
    static void* operator new(size_t size) { return Pool().Allocate(size); }
    static void operator delete(void* block, size_t size) { Pool().Free(block, size); }
    static ClsBlockPool& Pool()
    {
        static ClsBlockPool* pool = new ClsBlockPool(sizeof(T), Limit);
        return *pool;
    }
};

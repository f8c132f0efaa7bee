#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

// Blocks of one size carved from large regions that the kernel backs with huge pages, for
// objects made by the ten thousand at once and kept for long: a large library's songs and
// arrangements, read at start-up. Taken from the heap one by one, 50,000 songs wrote over
// thousands of fresh pages, and each page's first write (a page fault) cost more than the
// reading of the song itself. A block given back is kept for the next object of the pool's
// size; the regions are never returned to the system, so the pool's memory stays at the most
// it ever held (a library read again reuses it). The first region is in small pages, so that a
// pool of a few objects costs no more than the heap. A request of another size (a derived
// class) goes to the heap as usual.
//
// Kept blocks are marked unaddressable for AddressSanitizer, so a use after delete is still
// caught. Thread-safe.
class ClsSlabPool
{
public:
    explicit ClsSlabPool(size_t blockSize);
    ~ClsSlabPool();
    ClsSlabPool(const ClsSlabPool&) = delete;
    ClsSlabPool& operator=(const ClsSlabPool&) = delete;

    // size bytes; throws std::bad_alloc as operator new.
    void* Allocate(size_t size);
    // Keeps a block of the pool's size for the next Allocate; frees any other.
    void Free(void* block, size_t size);
    // Blocks given back and not yet handed out again.
    size_t KeptCount() const;

private:
    struct FreeBlock
    {
        FreeBlock* next;
    };

    // The block size rounded up to keep every block aligned as operator new aligns.
    const size_t blockSize_;
    mutable std::mutex lock_;
    FreeBlock* kept_ = nullptr;
    size_t keptCount_ = 0;
    // The unused end of the newest region.
    char* cursor_ = nullptr;
    size_t left_ = 0;
    std::vector<void*> regions_;
};

// Gives a class a slab pool of its own through its operator new and delete. The pool is made on
// first use and never destroyed, so that objects let go while the program ends still find it.
template <class T> class ClsSlabPooled
{
public:
    static void* operator new(size_t size) { return Pool().Allocate(size); }
    static void operator delete(void* block, size_t size) { Pool().Free(block, size); }
    static ClsSlabPool& Pool()
    {
        static ClsSlabPool* pool = new ClsSlabPool(sizeof(T));
        return *pool;
    }
};

#pragma once

#include <cstddef>
#include <cstdint>

// Memory handed out in pieces from a few large blocks and given back all at once: the nodes and
// texts of a parsed JSON tree. It is counted: every container that took memory from it holds a
// reference, so a part moved out of its tree keeps the blocks alive. A piece is never given
// back on its own. Not thread-safe: one thread uses a tree at a time.
class ClsArena
{
public:
    // A new arena with one reference (the caller's).
    static ClsArena* Create();

    void AddRef() { ++references_; }
    // The last release frees every block.
    void Release();

    // size bytes aligned for pointers, 64-bit numbers and doubles, or null when memory ran out.
    void* Allocate(size_t size);
    // A copy of count bytes followed by a terminator, or null.
    char* CopyText(const char* bytes, size_t count);

private:
    struct Block
    {
        Block* next;
    };

    ClsArena() = default;
    ~ClsArena();
    ClsArena(const ClsArena&) = delete;
    ClsArena& operator=(const ClsArena&) = delete;

    Block* blocks_ = nullptr;
    char* cursor_ = nullptr;
    size_t left_ = 0;
    size_t nextBlock_ = 16 * 1024; // the size of the next block; they double up to 1 MiB
    int32_t references_ = 1;
};

#include "core/Arena.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
// Enough for pointers, 64-bit numbers and doubles, all that the arena's users keep in it.
constexpr size_t kAlignment = 8;
constexpr size_t kLargestBlock = 1024 * 1024;

size_t Aligned(size_t size)
{
    return (size + kAlignment - 1) & ~(kAlignment - 1);
}
} // namespace

ClsArena* ClsArena::Create()
{
    return new (std::nothrow) ClsArena();
}

ClsArena::~ClsArena()
{
    while (blocks_ != nullptr)
    {
        Block* next = blocks_->next;
        std::free(blocks_);
        blocks_ = next;
    }
}

void ClsArena::Release()
{
    if (--references_ == 0)
        delete this;
}

void* ClsArena::Allocate(size_t size)
{
    size = Aligned(size == 0 ? 1 : size);
    if (size > left_)
    {
        // Blocks grow with the tree, so a large document costs few of them.
        size_t header = Aligned(sizeof(Block));
        size_t room = nextBlock_ > size ? nextBlock_ : size;
        auto* block = static_cast<Block*>(std::malloc(header + room));
        if (block == nullptr)
            return nullptr;
        block->next = blocks_;
        blocks_ = block;
        cursor_ = reinterpret_cast<char*>(block) + header;
        left_ = room;
        if (nextBlock_ < kLargestBlock)
            nextBlock_ *= 2;
    }
    void* piece = cursor_;
    cursor_ += size;
    left_ -= size;
    return piece;
}

char* ClsArena::CopyText(const char* bytes, size_t count)
{
    auto* text = static_cast<char*>(Allocate(count + 1));
    if (text == nullptr)
        return nullptr;
    std::memcpy(text, bytes, count);
    text[count] = 0;
    return text;
}

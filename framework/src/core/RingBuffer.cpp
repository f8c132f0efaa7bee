/*
 * Moves bytes through a circular buffer with two positions and two flags; the flags tell a full
 * ring from an empty one when the positions are equal. The writer asks for the free span, copies
 * into it and commits; the reader does the same with stored bytes. A commit may not exceed the
 * span just given, since it wraps its position with a single subtraction.
 */
#include "core/RingBuffer.h"

#include <cstdlib>

ClsRingBuffer::~ClsRingBuffer()
{
    std::free(data_);
}

bool ClsRingBuffer::Resize(uint32_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (n == 0)
    {
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
        readPos_ = 0;
        writePos_ = 0;
        return false;
    }
    // The result goes to a separate pointer, so that a failed call leaves data_ holding the old
    // block.
    void* grown = std::realloc(data_, n);
    if (grown == nullptr)
        return false;
    data_ = static_cast<uint8_t*>(grown);
    size_ = n;
    // A position clamped to the end wraps to the start, as every commit does.
    if (readPos_ >= n)
        readPos_ = 0;
    if (writePos_ >= n)
        writePos_ = 0;
    return true;
}

void ClsRingBuffer::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    readPos_ = 0;
    writePos_ = 0;
    empty_ = true;
    full_ = false;
}

uint32_t ClsRingBuffer::GetSize()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
}

uint32_t ClsRingBuffer::GetAvailable()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (full_)
        return size_;
    if (empty_)
        return 0;
    // Wrapped case: size 8, read 6, write 2 gives 2 + 8 - 6 = 4 stored bytes.
    return readPos_ < writePos_ ? writePos_ - readPos_ : writePos_ + size_ - readPos_;
}

void ClsRingBuffer::GetReadableSpan(const uint8_t*& start, uint32_t& length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    start = data_ != nullptr ? data_ + readPos_ : nullptr;
    if (empty_ || size_ == 0)
        length = 0;
    else if (readPos_ < writePos_)
        length = writePos_ - readPos_;
    else
        length = size_ - readPos_; // wrapped, or equal positions of a full ring
}

void ClsRingBuffer::CommitRead(uint32_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A commit of zero must leave here: on a full ring the positions are equal, and going on would
    // mark it empty.
    if (n == 0 || size_ == 0)
        return;
    readPos_ += n;
    if (readPos_ >= size_)
        readPos_ -= size_;
    if (readPos_ == writePos_)
        empty_ = true;
    full_ = false;
}

void ClsRingBuffer::GetWritableSpan(uint8_t*& start, uint32_t& length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    start = data_ != nullptr ? data_ + writePos_ : nullptr;
    if (full_ || size_ == 0)
        length = 0;
    else if (writePos_ < readPos_)
        length = readPos_ - writePos_;
    else
        length = size_ - writePos_; // wrapped, or equal positions of an empty ring
}

void ClsRingBuffer::CommitWrite(uint32_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // On an empty ring a commit of zero would find equal positions and mark it full.
    if (n == 0 || size_ == 0)
        return;
    writePos_ += n;
    if (writePos_ >= size_)
        writePos_ -= size_;
    if (writePos_ == readPos_)
        full_ = true;
    empty_ = false;
}

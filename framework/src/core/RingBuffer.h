#pragma once

#include <cstdint>
#include <mutex>

// A fixed-size circular byte store between exactly one writer thread and one reader thread.
// Queries and position changes take the ring's mutex; the bytes are copied outside it, which is
// safe because the writer only touches free space and the reader only stored bytes. Callers
// move data in at most two steps (the span up to the end, then the wrapped part) and commit
// what they copied.
class ClsRingBuffer
{
public:
    ClsRingBuffer() = default;
    virtual ~ClsRingBuffer();
    ClsRingBuffer(const ClsRingBuffer&) = delete;
    ClsRingBuffer& operator=(const ClsRingBuffer&) = delete;

    // Reallocates to n bytes, keeping the leading bytes and clamping both positions; the
    // empty and full flags stay. Only while neither side holds a span. False for n = 0 (the
    // storage is freed) and when no storage could be had (nothing changes then).
    bool Resize(uint32_t n);
    // Drops every stored byte: both positions back to the start, the ring empty.
    void Clear();
    uint32_t GetSize();
    // Bytes stored.
    uint32_t GetAvailable();
    // Stored bytes that lie contiguously from the read position.
    void GetReadableSpan(const uint8_t*& start, uint32_t& length);
    void CommitRead(uint32_t n);
    // Free bytes that lie contiguously from the write position.
    void GetWritableSpan(uint8_t*& start, uint32_t& length);
    void CommitWrite(uint32_t n);

private:
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    std::mutex mutex_;
    uint32_t writePos_ = 0;
    uint32_t readPos_ = 0;
    bool empty_ = true;
    bool full_ = false;
};

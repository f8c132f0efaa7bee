/*
 * Checks ClsRingBuffer from an empty ring up to a stream between two threads. The ring hands out
 * one contiguous run at a time, so a transfer gets a span, copies, commits the bytes moved and
 * asks again for the part beyond the wrap. The helpers wrap that protocol, and most tests use
 * rings small enough to follow positions by hand. The last test has one thread write and the other
 * read, with no lock around the ring.
 */
#include "core/RingBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace
{
// Writes count bytes through the two-step span protocol; answers the bytes written.
uint32_t WriteBytes(ClsRingBuffer& ring, const uint8_t* bytes, uint32_t count)
{
    uint32_t done = 0;
    // Two rounds cover a ring that nobody else is using: its free space is at most one run up to
    // the end of the storage and one from the start.
    for (int step = 0; step < 2 && done < count; ++step)
    {
        uint8_t* span;
        uint32_t length;
        ring.GetWritableSpan(span, length);
        uint32_t n = std::min(length, count - done);
        // A length of 0 means a full ring or one without storage, so the span must not be touched.
        if (n == 0)
            break;
        std::memcpy(span, bytes + done, n);
        // The commit follows the copy because committed bytes may be taken by a reader on another
        // thread at once.
        ring.CommitWrite(n);
        done += n;
    }
    return done;
}

// Mirrors WriteBytes with at most two readable runs; the answer is below count when the ring runs
// dry.
uint32_t ReadBytes(ClsRingBuffer& ring, uint8_t* bytes, uint32_t count)
{
    uint32_t done = 0;
    for (int step = 0; step < 2 && done < count; ++step)
    {
        const uint8_t* span;
        uint32_t length;
        ring.GetReadableSpan(span, length);
        uint32_t n = std::min(length, count - done);
        if (n == 0)
            break;
        std::memcpy(bytes + done, span, n);
        ring.CommitRead(n);
        done += n;
    }
    return done;
}

// Gives the next contiguous run, not all free space: with 6 bytes written and 4 read in a ring of
// 8 it is 2, though 6 are free.
uint32_t WritableLength(ClsRingBuffer& ring)
{
    uint8_t* span;
    uint32_t length;
    ring.GetWritableSpan(span, length);
    return length;
}

uint32_t ReadableLength(ClsRingBuffer& ring)
{
    const uint8_t* span;
    uint32_t length;
    ring.GetReadableSpan(span, length);
    return length;
}
} // namespace

TEST(RingBufferTest, NewRingHasNoStorage)
{
    ClsRingBuffer ring;
    EXPECT_EQ(ring.GetAvailable(), 0u);
    EXPECT_EQ(WritableLength(ring), 0u);
    EXPECT_EQ(ReadableLength(ring), 0u);
}

TEST(RingBufferTest, FreshRingOfEight)
{
    ClsRingBuffer ring;
    ASSERT_TRUE(ring.Resize(8));
    EXPECT_EQ(WritableLength(ring), 8u);
    EXPECT_EQ(ReadableLength(ring), 0u);
    EXPECT_EQ(ring.GetAvailable(), 0u);
}

TEST(RingBufferTest, FillingWrapsAndMarksFull)
{
    ClsRingBuffer ring;
    ring.Resize(8);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(WriteBytes(ring, bytes, 8), 8u);
    EXPECT_EQ(ring.GetAvailable(), 8u);
    EXPECT_EQ(ReadableLength(ring), 8u);
    EXPECT_EQ(WritableLength(ring), 0u);
    EXPECT_EQ(WriteBytes(ring, bytes, 1), 0u); // nothing fits

    uint8_t out[8] = {};
    EXPECT_EQ(ReadBytes(ring, out, 8), 8u);
    EXPECT_EQ(std::memcmp(out, bytes, 8), 0);
    EXPECT_EQ(ring.GetAvailable(), 0u);
    EXPECT_EQ(WritableLength(ring), 8u);
}

TEST(RingBufferTest, AWriteAcrossTheEndTakesTwoSpans)
{
    ClsRingBuffer ring;
    ring.Resize(8);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    uint8_t out[8] = {};
    WriteBytes(ring, bytes, 6);
    ReadBytes(ring, out, 4);
    EXPECT_EQ(WritableLength(ring), 2u);
    uint8_t* span;
    uint32_t length;
    ring.GetWritableSpan(span, length);
    std::memcpy(span, bytes, 2);
    ring.CommitWrite(2);
    ring.GetWritableSpan(span, length);
    EXPECT_EQ(length, 4u); // wrapped to the start, up to the reader
    std::memcpy(span, bytes + 2, 4);
    ring.CommitWrite(4);
    EXPECT_EQ(ring.GetAvailable(), 8u);
    // The first read span covers positions 4 to 7 (5, 6, 1, 2), the second positions 0 to 3 (3, 4,
    // 5, 6).
    EXPECT_EQ(ReadBytes(ring, out, 8), 8u);
    const uint8_t expected[8] = {5, 6, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(out, expected, 8), 0);
}

TEST(RingBufferTest, ResizeToZeroFreesAndResetsPositions)
{
    ClsRingBuffer ring;
    ring.Resize(8);
    const uint8_t bytes[3] = {1, 2, 3};
    WriteBytes(ring, bytes, 3);
    // False here goes with a ring left without storage, not with one left unchanged.
    EXPECT_FALSE(ring.Resize(0));
    EXPECT_EQ(ring.GetSize(), 0u);
    EXPECT_EQ(WritableLength(ring), 0u);
    ASSERT_TRUE(ring.Resize(8));
    uint8_t* span;
    uint32_t length;
    ring.GetWritableSpan(span, length);
    EXPECT_EQ(length, 8u - 0u); // write position back at 0
}

// A full ring freed and reallocated would otherwise still count itself full.
TEST(RingBufferTest, ClearEmptiesAFullRing)
{
    ClsRingBuffer ring;
    ring.Resize(8);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    WriteBytes(ring, bytes, 8);
    ring.Resize(0);
    ring.Clear();
    ASSERT_TRUE(ring.Resize(8));
    EXPECT_EQ(ring.GetAvailable(), 0u);
    EXPECT_EQ(ReadableLength(ring), 0u);
    EXPECT_EQ(WritableLength(ring), 8u);
}

TEST(RingBufferTest, ResizeKeepsLeadingBytes)
{
    ClsRingBuffer ring;
    ring.Resize(4);
    const uint8_t bytes[3] = {7, 8, 9};
    WriteBytes(ring, bytes, 3);
    ASSERT_TRUE(ring.Resize(16));
    uint8_t out[3] = {};
    EXPECT_EQ(ReadBytes(ring, out, 3), 3u);
    EXPECT_EQ(std::memcmp(out, bytes, 3), 0);
}

// A long stream of pseudo-random bytes crosses between two threads in uneven pieces; the
// reader checks every byte against the same sequence.
TEST(RingBufferTest, CarriesALongStreamBetweenTwoThreadsIntact)
{
    constexpr uint64_t kTotal = 8u * 1024u * 1024u;
    ClsRingBuffer ring;
    ASSERT_TRUE(ring.Resize(4099)); // a size that no piece divides evenly

    auto next = [](uint32_t& state)
    {
        // The sum wraps modulo 2^32; the top byte is taken because the low bits of such a
        // generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    };
    std::thread writer(
        [&]
        {
            uint32_t state = 12345;
            uint32_t sizes = 1;
            uint8_t piece[1500];
            uint64_t sent = 0;
            while (sent < kTotal)
            {
                // Sizes run from 1 to 1499, so they fit the piece: the first is 1 + 10 % 1499 =
                // 11, the next 74. The minimum cuts the last piece so that exactly kTotal bytes
                // are sent.
                uint32_t want = static_cast<uint32_t>(
                    std::min<uint64_t>(1 + (sizes = sizes * 7 + 3) % 1499, kTotal - sent));
                for (uint32_t i = 0; i < want; ++i)
                    piece[i] = next(state);
                uint32_t done = 0;
                while (done < want)
                {
                    uint32_t n = WriteBytes(ring, piece + done, want - done);
                    if (n == 0)
                        std::this_thread::yield();
                    done += n;
                }
                sent += want;
            }
        });

    uint32_t state = 12345;
    uint64_t received = 0;
    // Mismatches are counted, not asserted, inside the loop: an ASSERT would return before the
    // join, and destroying a joinable std::thread ends the program.
    uint64_t mismatches = 0;
    uint8_t piece[997];
    while (received < kTotal)
    {
        uint32_t n = ReadBytes(ring, piece, sizeof piece);
        if (n == 0)
            std::this_thread::yield();
        for (uint32_t i = 0; i < n; ++i)
        {
            if (piece[i] != next(state))
                ++mismatches;
        }
        received += n;
    }
    writer.join();
    EXPECT_EQ(received, kTotal);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(ring.GetAvailable(), 0u);
}

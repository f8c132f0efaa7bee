/*
 * Tests how ClsAudioBuffer takes, clears and lets go of its samples, both in memory it owns and in
 * memory it borrows. Each test builds its own buffer, so their order does not matter. An empty
 * buffer has null samples, zero frames and channels, and owns nothing, whether it came from a zero
 * size or a failed resize.
 */
#include "audio/AudioBuffer.h"

#include <gtest/gtest.h>

#include <limits>

// Failed allocations must come back as null here rather than stop the sanitized test program.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

TEST(AudioBufferTest, ResizeAllocatesZeroedOwnedSamples)
{
    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Resize(2205, 2));
    EXPECT_TRUE(buffer.owns);
    EXPECT_EQ(buffer.frames, 2205);
    EXPECT_EQ(buffer.channels, 2);
    EXPECT_EQ(buffer.SampleCount(), 4410);
    for (int64_t i = 0; i < buffer.SampleCount(); ++i)
        ASSERT_EQ(buffer.samples[i], 0.0f);
    // Index 7 also lies within the smaller 10 x 1 shape, so samples carried over uncleared would
    // show.
    buffer.samples[7] = 1.0f;
    ASSERT_TRUE(buffer.Resize(10, 1));
    EXPECT_EQ(buffer.samples[7], 0.0f) << "a resize starts from silence";
}

TEST(AudioBufferTest, ZeroFramesGiveAnEmptyBufferAndSucceed)
{
    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Resize(100, 2));
    EXPECT_TRUE(buffer.Resize(0, 2));
    EXPECT_EQ(buffer.samples, nullptr);
    EXPECT_EQ(buffer.frames, 0);
    EXPECT_EQ(buffer.channels, 0);
    EXPECT_FALSE(buffer.owns);
}

TEST(AudioBufferTest, FailedAllocationLeavesTheBufferEmpty)
{
    struct Case
    {
        int32_t frames;
        int32_t channels;
    };
    const Case cases[] = {
        {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()}, // far beyond memory
        {-1, 2},
        {10, 0},
        {10, -2},
    };
    for (const Case& c : cases)
    {
        ClsAudioBuffer buffer;
        // Starting with memory held shows that a failed resize also drops the old samples.
        ASSERT_TRUE(buffer.Resize(64, 2));
        EXPECT_FALSE(buffer.Resize(c.frames, c.channels)) << c.frames << " x " << c.channels;
        EXPECT_EQ(buffer.samples, nullptr);
        EXPECT_EQ(buffer.frames, 0);
        EXPECT_EQ(buffer.channels, 0);
        EXPECT_FALSE(buffer.owns);
    }
}

TEST(AudioBufferTest, FitKeepsMemoryWhileTheShapeIsTheSame)
{
    ClsAudioBuffer buffer;
    ASSERT_TRUE(buffer.Fit(2205, 2));
    float* first = buffer.samples;
    // The marker would be lost if a Fit to the same shape cleared the samples.
    buffer.samples[0] = 0.25f;
    ASSERT_TRUE(buffer.Fit(2205, 2));
    EXPECT_EQ(buffer.samples, first);
    EXPECT_EQ(buffer.samples[0], 0.25f);
    ASSERT_TRUE(buffer.Fit(2700, 2));
    EXPECT_EQ(buffer.frames, 2700);
}

TEST(AudioBufferTest, ViewNeverFreesBorrowedSamples)
{
    float ring[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        // Covers ring[2] to ring[7]; Silence(1) keeps frame 0 (3 and 4) and zeroes from ring[4]
        // on.
        ClsAudioBuffer view(ring + 2, 3, 2);
        EXPECT_FALSE(view.owns);
        view.Silence(1);
        view.Free();
        EXPECT_EQ(view.samples, nullptr);
    }
    const float expected[8] = {1, 2, 3, 4, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ring[i], expected[i]) << i;
}

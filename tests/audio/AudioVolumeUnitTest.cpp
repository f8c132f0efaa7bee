/*
 * Checks how the volume unit scales its source's sound and how its gain glides to a target, either
 * by a factor or by a fixed step. Each render first moves the gain by the block's length in time
 * and then applies that one gain to the whole block. When the gain comes within 0.0005 of the
 * target or passes it, it lands on the target exactly and the glide is switched off, with the rate
 * back at 1 or the step at 0. The tests loop until that happens and count the renders.
 */
#include "audio/AudioVolumeUnit.h"
#include "support/TestUnits.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int32_t kBlock = 2205; // 50 ms

class AudioVolumeUnitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(block.Resize(kBlock, 2));
        volume.source = &source;
    }

    // Renders one block; checks that every sample is the source's value times the gain the
    // render settled on.
    bool RenderOnce()
    {
        // The position can stay 0 because the constant source gives 0.5 wherever it is asked.
        bool sound = volume.Render(0, &block);
        for (int64_t i = 0; i < block.SampleCount(); ++i)
            EXPECT_EQ(block.samples[i], volume.gain == 0.0f ? 0.0f : 0.5f * volume.gain) << "sample " << i;
        return sound;
    }

    ConstantUnit source{0.5f};
    ClsAudioVolumeUnit volume;
    ClsAudioBuffer block;
};
} // namespace

TEST_F(AudioVolumeUnitTest, NewUnitPassesSoundUnchanged)
{
    RampUnit ramp;
    volume.source = &ramp;
    ASSERT_TRUE(volume.Render(1000, &block));
    EXPECT_EQ(block.samples[0], ramp.ValueAt(1000));
    // Index 2 * 10 + 1 is the right sample of frame 10, so it must hold the negated ramp at 1000 +
    // 10.
    EXPECT_EQ(block.samples[2 * 10 + 1], -ramp.ValueAt(1010));
}

TEST_F(AudioVolumeUnitTest, MultiplicativeFadeInSnapsOntoTarget)
{
    volume.gain = 0.5f;
    volume.rate = 1.0004f;
    volume.target = 1.0f;
    // The rate applies once per millisecond, so a 50 ms block multiplies the gain by 1.0004 to the
    // 50th, about 1.0202. Working in double and rounding once to float is what lets the check
    // below ask for exact equality.
    const double perBlock = std::pow(static_cast<double>(1.0004f), 50.0);
    int renders = 0;
    while (volume.rate != 1.0f)
    {
        float before = volume.gain;
        ASSERT_TRUE(RenderOnce());
        ++renders;
        float expected = static_cast<float>(perBlock * before);
        // While the rate is still set the gain must be the plain product; once it is cleared, the
        // product must have been close enough to the target, or past it, to snap.
        if (volume.rate != 1.0f)
        {
            EXPECT_EQ(volume.gain, expected);
            EXPECT_LT(volume.gain, 1.0f - 0.0005f);
        }
        else
        {
            EXPECT_GE(expected, 1.0f - 0.0005f) << "snaps only once within 0.0005 below the target";
        }
        // Ends the test if the glide never finishes.
        ASSERT_LT(renders, 100);
    }
    EXPECT_EQ(volume.gain, 1.0f);
    EXPECT_EQ(volume.step, 0.0f);
    // ln 2 / (50 ln 1.0004): 34.7 blocks to double.
    EXPECT_EQ(renders, 35);
}

TEST_F(AudioVolumeUnitTest, MultiplicativeFadeOutEndsInExactSilence)
{
    volume.rate = 1.0f / 1.0004f;
    volume.target = 0.0f;
    int renders = 0;
    while (volume.rate != 1.0f && renders < 1000)
    {
        ASSERT_TRUE(RenderOnce());
        ++renders;
    }
    EXPECT_EQ(volume.gain, 0.0f);
    // About 19 s from full volume to 0.0005.
    EXPECT_NEAR(renders * 0.05, 19.0, 0.1);
    // At gain 0 the unit still answers true, because its source is still giving sound.
    ASSERT_TRUE(volume.Render(0, &block));
    for (int64_t i = 0; i < block.SampleCount(); ++i)
        ASSERT_EQ(block.samples[i], 0.0f);
}

// Zero times any rate stays zero, so such a glide would never end; the first render goes straight
// to the target instead.
TEST_F(AudioVolumeUnitTest, ZeroGainCannotGrowAndSnapsAtOnce)
{
    volume.gain = 0.0f;
    volume.rate = 1.01f;
    volume.target = 0.8f;
    ASSERT_TRUE(RenderOnce());
    EXPECT_EQ(volume.gain, 0.8f);
    EXPECT_EQ(volume.rate, 1.0f);
}

// A step of 0.005 per 10 ms takes two seconds of sound from 0 to 1, whatever the blocks it is
// rendered in: 200 blocks of 10 ms, 40 of 50 ms, 256 of 7.8 ms (the last one snapping).
TEST_F(AudioVolumeUnitTest, AdditiveStepFollowsTheSoundsTimeInAnyBlockLength)
{
    struct Case
    {
        int64_t frames;
        int up;
        int down;
    };
    // 343 frames move the gain by 0.005 * 343 / 441, about 0.00389. After 257 renders it is
    // 0.99944, still more than 0.0005 short, so the 258th finishes; going down by 0.5 takes 128.6
    // steps and so 129 renders.
    for (const Case c : {Case{441, 200, 100}, Case{kBlock, 40, 20}, Case{343, 258, 129}})
    {
        ASSERT_TRUE(block.Resize(c.frames, 2));
        volume.gain = 0.0f;
        volume.step = 0.005f;
        volume.target = 1.0f;
        int renders = 0;
        while (volume.step != 0.0f && renders < 1000)
        {
            ASSERT_TRUE(RenderOnce());
            ++renders;
        }
        // The snap also absorbs float rounding: 200 steps of 0.005 may add up to slightly less
        // than 1 without costing another render.
        EXPECT_EQ(renders, c.up) << c.frames;
        EXPECT_EQ(volume.gain, 1.0f);

        // And back down by a negative step, toward a lower target.
        volume.step = -0.005f;
        volume.target = 0.5f;
        renders = 0;
        while (volume.step != 0.0f && renders < 1000)
        {
            ASSERT_TRUE(RenderOnce());
            ++renders;
        }
        EXPECT_EQ(renders, c.down) << c.frames;
        EXPECT_EQ(volume.gain, 0.5f);
    }
}

TEST_F(AudioVolumeUnitTest, SetLevelStopsAGlide)
{
    volume.rate = 1.01f;
    volume.step = 0.1f;
    volume.SetLevel(0.25f);
    // Rendering shows that the glide is really off, as either the rate or the step would have
    // moved the gain in this block.
    ASSERT_TRUE(RenderOnce());
    EXPECT_EQ(volume.gain, 0.25f);
    EXPECT_EQ(volume.target, 0.25f);
}

TEST_F(AudioVolumeUnitTest, NoSoundBelowGivesFalse)
{
    ClsAudioVolumeUnit lonely;
    // A leftover sample shows that the unit clears the buffer even without a source.
    block.samples[0] = 1.0f;
    EXPECT_FALSE(lonely.Render(0, &block));
    EXPECT_EQ(block.samples[0], 0.0f);
    EXPECT_TRUE(lonely.IsFinished());

    ConstantUnit silent(0.0f, false);
    volume.source = &silent;
    volume.gain = 0.5f;
    EXPECT_FALSE(volume.Render(0, &block));
    // A source that gives no sound for now has not ended; the unit is finished only once its
    // source says so.
    EXPECT_FALSE(volume.IsFinished());
    silent.finished = true;
    EXPECT_TRUE(volume.IsFinished());
    volume.Reset();
    EXPECT_EQ(silent.resets, 1);
}

TEST_F(AudioVolumeUnitTest, TrackVolumeCarriesKindAndLevel)
{
    ClsAudioVolumeUnitEx track;
    track.trackKind = 2;
    track.level = 0.7f;
    track.source = &source;
    track.SetLevel(0.5f);
    ASSERT_TRUE(track.Render(0, &block));
    // 0.5 from the source times the 0.5 set by SetLevel gives 0.25. The level field of 0.7 is
    // carried along but does not scale the sound.
    EXPECT_EQ(block.samples[0], 0.25f);
}

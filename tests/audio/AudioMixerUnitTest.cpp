/*
 * Drives the mixer with stub sources of known output and checks the sum, the clamp, the answer
 * Render gives and when the mixer counts as finished. The stubs count their renders and resets and
 * keep the last position, which shows what the mixer asked of them. Two answers are kept apart
 * throughout: Render tells whether the block has sound, IsFinished whether any more can come.
 * Sources are held by pointer and stay owned by the tests.
 */
#include "audio/AudioMixerUnit.h"
#include "audio/AudioVolumeUnit.h"
#include "support/TestUnits.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The assertion leaves only this helper at the first wrong sample, so a bad block gives one
// failure and the calling test goes on.
void ExpectEverySample(const ClsAudioBuffer& buffer, float value)
{
    for (int64_t i = 0; i < buffer.SampleCount(); ++i)
        ASSERT_EQ(buffer.samples[i], value) << "sample " << i;
}
} // namespace

TEST(AudioMixerUnitTest, SumsAreClampedButALoneSourcePassesUnclamped)
{
    struct Case
    {
        std::vector<float> values;
        float expected;
    };
    // 0.7 + 0.7 = 1.4 is cut to 0.99, while a single 1.2 is copied without any addition and so
    // keeps its value.
    const Case cases[] = {
        {{0.7f, 0.7f}, 0.99f},
        {{-0.7f, -0.7f}, -0.99f},
        {{1.2f}, 1.2f},
        {{-1.5f}, -1.5f},
        {{0.25f, 0.5f}, 0.75f},
        {{0.5f, -0.25f, 0.125f}, 0.375f},
        // Clamping follows every addition, not only the final sum.
        {{0.9f, 0.9f, -0.5f}, 0.49f},
    };
    for (const Case& c : cases)
    {
        std::vector<ConstantUnit> sources;
        sources.reserve(c.values.size());
        ClsAudioMixerUnit mixer;
        for (float value : c.values)
            sources.emplace_back(value);
        // Addresses are taken in a second loop, when the vector has stopped growing and its
        // elements can no longer move.
        for (ConstantUnit& source : sources)
            mixer.AddSource(&source);
        ClsAudioBuffer block;
        ASSERT_TRUE(block.Resize(2205, 2));
        EXPECT_TRUE(mixer.Render(0, &block));
        ExpectEverySample(block, c.expected);
    }
}

TEST(AudioMixerUnitTest, NoSourcesOrOnlyFinishedOnesGiveSilence)
{
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(100, 2));
    ClsAudioMixerUnit empty;
    // Old sound in the block shows that the mixer clears it even when it has nothing to play.
    block.samples[3] = 0.5f;
    EXPECT_FALSE(empty.Render(0, &block));
    ExpectEverySample(block, 0.0f);
    EXPECT_TRUE(empty.IsFinished());

    ConstantUnit first(0.5f), second(0.25f);
    first.finished = second.finished = true;
    ClsAudioMixerUnit mixer;
    mixer.AddSource(&first);
    mixer.AddSource(&second);
    block.samples[3] = 0.5f;
    EXPECT_FALSE(mixer.Render(0, &block));
    ExpectEverySample(block, 0.0f);
    EXPECT_TRUE(mixer.IsFinished());
    EXPECT_EQ(first.renders + second.renders, 0) << "finished sources are skipped";

    // The end is not remembered: the mixer asks its sources again, so one that comes back to life
    // is heard at once.
    second.finished = false;
    EXPECT_FALSE(mixer.IsFinished());
    EXPECT_TRUE(mixer.Render(0, &block));
    ExpectEverySample(block, 0.25f);
}

TEST(AudioMixerUnitTest, SilentSourcesDoNotCountAsSound)
{
    // The second argument makes a source that renders but answers false, meaning no sound. Were it
    // counted as the first source, the loud one would be added to it and clamped to 0.99.
    ConstantUnit quiet(0.0f, false), loud(1.2f);
    ClsAudioMixerUnit mixer;
    mixer.AddSource(&quiet);
    mixer.AddSource(&loud);
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(64, 2));
    // The loud source is the first to produce sound, so it is taken as it is.
    EXPECT_TRUE(mixer.Render(0, &block));
    ExpectEverySample(block, 1.2f);

    ConstantUnit alsoQuiet(0.0f, false);
    ClsAudioMixerUnit silent;
    silent.AddSource(&quiet);
    silent.AddSource(&alsoQuiet);
    EXPECT_FALSE(silent.Render(0, &block));
    ExpectEverySample(block, 0.0f);
    // Silence is not the end: both sources may still play later.
    EXPECT_FALSE(silent.IsFinished());
}

TEST(AudioMixerUnitTest, EverySourceSeesThePositionAndIsReset)
{
    RampUnit ramp;
    ConstantUnit constant(0.0f);
    ClsAudioMixerUnit mixer;
    // Added first, the constant of 0 is the block's first sound, so the ramp arrives through the
    // adding path and must still be unchanged.
    mixer.AddSource(&constant);
    mixer.AddSource(&ramp);
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(1000, 2));
    ASSERT_TRUE(mixer.Render(44100, &block));
    EXPECT_EQ(constant.lastPosition, 44100u);
    EXPECT_FLOAT_EQ(block.samples[0], ramp.ValueAt(44100));
    // Frame 999 is the block's last and its right channel carries the ramp negated, so this checks
    // both the position and the channel order.
    EXPECT_FLOAT_EQ(block.samples[2 * 999 + 1], -ramp.ValueAt(44100 + 999));

    mixer.Reset();
    EXPECT_EQ(constant.resets, 1);

    EXPECT_TRUE(mixer.RemoveSource(&constant));
    EXPECT_FALSE(mixer.RemoveSource(&constant));
    EXPECT_EQ(mixer.GetSources().Count(), 1);
    // The count stays at 1: a removed source is no longer reached by a reset.
    mixer.Reset();
    EXPECT_EQ(constant.resets, 1);
}

TEST(AudioMixerUnitTest, BlockShapeChangesResizeTheScratch)
{
    ConstantUnit a(0.25f), b(0.5f);
    // One mixer serves all the sizes, so its scratch buffer has to follow the block both up and
    // down, from 2205 to 17 to 2700 to 1 frames.
    ClsAudioMixerUnit mixer;
    mixer.AddSource(&a);
    mixer.AddSource(&b);
    for (int32_t frames : {2205, 17, 2700, 1})
    {
        ClsAudioBuffer block;
        ASSERT_TRUE(block.Resize(frames, 2));
        ASSERT_TRUE(mixer.Render(0, &block));
        ExpectEverySample(block, 0.75f);
    }
}

// A hold keeps a mixer whose sources have all ended going, its silence answered as sound, until
// it has rendered up to the held position: a later hold replaces it, and 0 or a reset ends it.
TEST(AudioMixerUnitTest, AHeldMixerRendersSilenceAsSoundUntilThePositionItIsHeldTo)
{
    ConstantUnit ended(0.5f);
    ended.finished = true;
    ClsAudioMixerUnit mixer;
    mixer.AddSource(&ended);
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(100, 2));
    mixer.HoldUntil(250);
    EXPECT_FALSE(mixer.IsFinished());
    struct Step
    {
        uint64_t position;
        bool sound;
        bool finishedAfter;
    };
    // Rendered to 100, to 200, then a block that reaches past 250.
    for (const Step& step : {Step{0, true, false}, Step{100, true, false}, Step{200, true, true}})
    {
        // A stray sample proves that held blocks are really written as silence.
        block.samples[1] = 0.5f;
        EXPECT_EQ(mixer.Render(step.position, &block), step.sound) << "at " << step.position;
        ExpectEverySample(block, 0.0f);
        EXPECT_EQ(mixer.IsFinished(), step.finishedAfter) << "after " << step.position;
    }
    // The block at 200 began before 250 and still answered true, though it ran on to 300. This one
    // begins beyond the hold, so it answers false.
    EXPECT_FALSE(mixer.Render(300, &block));
    EXPECT_EQ(ended.renders, 0) << "an ended source is not asked";

    mixer.HoldUntil(1000);
    EXPECT_FALSE(mixer.IsFinished());
    mixer.HoldUntil(0);
    EXPECT_TRUE(mixer.IsFinished());
    // Held again so that the reset has a hold to end; afterwards even position 0, well before
    // 1000, gives no sound.
    mixer.HoldUntil(1000);
    mixer.Reset();
    EXPECT_TRUE(mixer.IsFinished());
    EXPECT_FALSE(mixer.Render(0, &block));
}

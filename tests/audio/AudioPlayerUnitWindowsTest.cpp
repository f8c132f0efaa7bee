/*
 * Runs the audio output against an offline device that moves on when a test takes a block, so that
 * queueing, positions, stopping and destruction can be checked step by step. Sound goes from a
 * source unit to the output's own thread, which renders it under the graph mutex and queues it on
 * the device as 16-bit blocks. Tests hold that same mutex to change the source or to stop. The
 * thread works at its own pace, so checks on its progress wait with a timeout, and checks that
 * nothing more happens sleep briefly first.
 */
#include "audio/AudioPlayerUnitWindows.h"
#include "audio/OfflineAudioDevice.h"
#include "core/DeploymentSettings.h"
#include "support/TestUnits.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t kBlock = ClsAudioPlayerUnitWindows::BlockFrames;
constexpr int32_t kWait = 10000; // ms: generous, only reached when something is wrong

// What the output must have written for the ramp's frames [first, first + kBlock).
std::vector<int16_t> RampBlock(const RampUnit& ramp, uint64_t first)
{
    // Samples are interleaved, left then right. The right channel is the left one negated, so
    // swapped or merged channels would not match.
    std::vector<float> samples;
    for (int32_t i = 0; i < kBlock; ++i)
    {
        samples.push_back(ramp.ValueAt(first + static_cast<uint64_t>(i)));
        samples.push_back(-ramp.ValueAt(first + static_cast<uint64_t>(i)));
    }
    std::vector<int16_t> pcm(samples.size());
    // Uses the output's own conversion, so a mismatch in a block test points to wrong frames and
    // not to rounding; AudioPcmTest checks the conversion by itself.
    ClsAudioPlayerUnitWindows::ConvertToPcm16(samples.data(), pcm.data(),
                                              static_cast<int64_t>(samples.size()));
    return pcm;
}

class AudioPlayerUnitWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        output.reset(ClsAudioPlayerUnitWindows::Create(&device));
        // A fatal failure here keeps the test body from running on an output that did not open.
        ASSERT_TRUE(output->IsOpen());
        std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
        output->SetSource(&ramp);
    }
    void TearDown() override { output.reset(); }

    // Plays the oldest queued block and returns its samples. It uses EXPECT because a fatal
    // assertion cannot be used in a function that returns a value; on a timeout the caller gets
    // the zero-filled vector.
    std::vector<int16_t> Take()
    {
        std::vector<int16_t> samples(kBlock * 2);
        EXPECT_EQ(device.TakeBlock(samples.data(), kBlock, kWait), kBlock);
        return samples;
    }

    // Stops under the graph mutex, which is released on return so that the output's thread can go
    // on.
    void StopOutput()
    {
        std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
        output->Stop();
    }

    // Sources outlive the output, which may still render them until it is gone.
    ClsOfflineAudioDevice device;
    RampUnit ramp;
    ConstantUnit source{0.5f};
    // Declared last and so destroyed first, while the device and the sources it points to still
    // exist.
    std::unique_ptr<ClsAudioPlayerUnitWindows> output;
};
} // namespace

TEST(AudioPcmTest, FloatsBecomeClampedTruncated16BitSamples)
{
    struct Case
    {
        float in;
        int16_t out;
    };
    // Values are scaled by 32768, cut toward zero and clamped: 0.99 gives 32440.32 and so 32440,
    // -0.99 gives -32440 and not -32441, and 1.0 would give 32768, one more than fits, so it
    // becomes 32767. NaN has no place in the range and becomes 0.
    const Case cases[] = {
        {0.5f, 16384},
        {-0.25f, -8192},
        {0.99f, 32440},
        {-0.99f, -32440},
        {1.0f, 32767},
        {-1.0f, -32768},
        {1.5f, 32767},
        {-7.0f, -32768},
        {0.00002f, 0},
        {-0.00002f, 0},
        {3.0f / 32768.0f, 3},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 32767},
    };
    for (const Case& c : cases)
    {
        // Starts from a value no case expects, so a conversion that writes nothing fails even
        // where 0 is expected.
        int16_t out = 12345;
        ClsAudioPlayerUnitWindows::ConvertToPcm16(&c.in, &out, 1);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST_F(AudioPlayerUnitWindowsTest, PlayQueuesFourBlocksThenOneMoreForEachPlayed)
{
    EXPECT_FALSE(output->IsPlaying());
    EXPECT_EQ(output->GetPosition(), 0u);
    ASSERT_TRUE(output->Play());
    EXPECT_TRUE(output->IsPlaying());
    ASSERT_TRUE(device.WaitForQueued(4, kWait));
    // Gives the thread time to write a fifth block, which it must not do while all four are still
    // queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(device.GetWriteCount(), 4) << "nothing more until the device has played a block";
    // The position counts frames rendered into the queue, so it is already four blocks on before
    // anything has been played.
    EXPECT_EQ(output->GetPosition(), 4u * kBlock);

    EXPECT_EQ(Take(), RampBlock(ramp, 0));
    ASSERT_TRUE(WaitUntil([&] { return device.GetWriteCount() == 5; }));
    EXPECT_EQ(output->GetPosition(), 5u * kBlock);
    for (uint64_t i = 1; i < 20; ++i)
        ASSERT_EQ(Take(), RampBlock(ramp, i * kBlock)) << "block " << i;
    // Blocks 0 to 19 have been taken and four are queued again, which makes 24 writes.
    ASSERT_TRUE(WaitUntil([&] { return device.GetWriteCount() == 24; }));
    EXPECT_EQ(device.GetQueuedCount(), 4);
    EXPECT_EQ(device.GetBlockCount(), 4) << "the same four blocks go round";
}

TEST_F(AudioPlayerUnitWindowsTest, PlayWhilePlayingChangesNothing)
{
    ASSERT_TRUE(output->Play());
    ASSERT_TRUE(device.WaitForQueued(4, kWait));
    // Taking one block first moves the output away from its starting state, so a second Play that
    // started over would show in the position, the write count and the next block.
    Take();
    ASSERT_TRUE(WaitUntil([&] { return device.GetWriteCount() == 5; }));
    EXPECT_TRUE(output->Play());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(output->GetPosition(), 5u * kBlock);
    EXPECT_EQ(device.GetWriteCount(), 5);
    EXPECT_EQ(Take(), RampBlock(ramp, kBlock));
}

TEST_F(AudioPlayerUnitWindowsTest, StopDropsWhatIsQueuedAndResetsTheSource)
{
    {
        std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
        output->SetSource(&source);
    }
    ASSERT_TRUE(output->Play());
    ASSERT_TRUE(device.WaitForQueued(4, kWait));
    // Only the difference from this count matters, so resets made before the stop do not disturb
    // the check.
    int32_t resetsBefore = device.GetResetCount();
    StopOutput();
    EXPECT_FALSE(output->IsPlaying());
    EXPECT_EQ(output->GetPosition(), 0u);
    EXPECT_EQ(source.resets, 1);
    // The device's reset may come after Stop has returned, so it is waited for; the playing flag,
    // the position and the source's reset are checked at once.
    ASSERT_TRUE(WaitUntil([&] { return device.GetResetCount() == resetsBefore + 1; }));
    EXPECT_EQ(device.GetQueuedCount(), 0);
    std::vector<int16_t> none(kBlock * 2);
    // The short timeout is meant to run out here, and -1 is the answer when no block came.
    EXPECT_EQ(device.TakeBlock(none.data(), kBlock, 100), -1) << "a stopped output queues nothing";

    // Stopping again only resets the source.
    StopOutput();
    EXPECT_EQ(source.resets, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(device.GetResetCount(), resetsBefore + 1);
}

TEST_F(AudioPlayerUnitWindowsTest, PlayAfterStopStartsAgainAtZeroWithTheSameBlocks)
{
    ASSERT_TRUE(output->Play());
    ASSERT_TRUE(device.WaitForQueued(4, kWait));
    Take();
    Take();
    ASSERT_TRUE(WaitUntil([&] { return device.GetWriteCount() == 6; }));
    StopOutput();
    // The old blocks must be gone before the next Play, or the wait for four queued blocks could
    // be met by those of the stopped run.
    ASSERT_TRUE(WaitUntil([&] { return device.GetQueuedCount() == 0; }));
    ASSERT_TRUE(output->Play());
    ASSERT_TRUE(device.WaitForQueued(4, kWait));
    EXPECT_EQ(output->GetPosition(), 4u * kBlock);
    EXPECT_EQ(Take(), RampBlock(ramp, 0));
    EXPECT_EQ(device.GetBlockCount(), 4);
}

// The played position is where the device has got to: blocks only queued do not count, nor
// do the blocks a stop made the device drop once playing starts again.
TEST_F(AudioPlayerUnitWindowsTest, ThePlayedPositionFollowsTheBlocksTheDeviceHasPlayed)
{
    EXPECT_EQ(output->GetPlayedPosition(), 0u);
    ASSERT_TRUE(output->Play());
    ASSERT_TRUE(device.WaitForQueued(4, kWait));
    EXPECT_EQ(output->GetPlayedPosition(), 0u) << "queued, not played";
    Take();
    ASSERT_TRUE(WaitUntil([&] { return output->GetPlayedPosition() == 1u * kBlock; }));
    Take();
    Take();
    ASSERT_TRUE(WaitUntil([&] { return output->GetPlayedPosition() == 3u * kBlock; }));
    ASSERT_TRUE(WaitUntil([&] { return device.GetWriteCount() == 7; }));
    // Seven blocks are rendered and three played, so the two positions lie 7 - 3 = 4 blocks apart.
    EXPECT_EQ(output->GetPosition() - output->GetPlayedPosition(), 4u * kBlock) << "four blocks queued";

    StopOutput();
    EXPECT_EQ(output->GetPlayedPosition(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return device.GetQueuedCount() == 0; }));
    ASSERT_TRUE(output->Play());
    ASSERT_TRUE(device.WaitForQueued(4, kWait));
    // Leaves time for dropped blocks to be counted by mistake after the new start.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(output->GetPlayedPosition(), 0u) << "the dropped blocks were not played";
    Take();
    ASSERT_TRUE(WaitUntil([&] { return output->GetPlayedPosition() == 1u * kBlock; }));
}

TEST_F(AudioPlayerUnitWindowsTest, QuickStopAndPlayEndsPlaying)
{
    for (int i = 0; i < 50; ++i)
    {
        // From the second round on the output is already playing here, so this Play must succeed
        // without changing anything; the stop and play after it make the quick restart.
        ASSERT_TRUE(output->Play());
        StopOutput();
        ASSERT_TRUE(output->Play());
    }
    ASSERT_TRUE(device.WaitForQueued(4, kWait));
    EXPECT_TRUE(output->IsPlaying());
    // Whatever was queued by the earlier starts is gone; the output plays from position 0.
    ASSERT_TRUE(WaitUntil([&] { return output->GetPosition() == 4u * kBlock; }));
    EXPECT_EQ(Take(), RampBlock(ramp, 0));
    StopOutput();
    ASSERT_TRUE(WaitUntil([&] { return device.GetQueuedCount() == 0; }));
}

// A stop and a play that both come while the output's thread is on its way to render the next
// block (a played block just reported): the thread must not render that block for the new play.
// It would belong to the stopped run, which the device's reset drops, and the new run would
// begin a block into its source: a graph whose clock runs on its own (the double buffer's ring)
// would then be heard a block early against the frames it logs, its first 50 ms lost.
TEST_F(AudioPlayerUnitWindowsTest, AStopAndPlayWhileTheNextBlockIsDueStartsTheSourceAfreshInTheNewRun)
{
    // Counts the frames it gave since its reset, whatever position it is asked for.
    class CountingUnit : public ClsAudioUnit
    {
    public:
        // Ignores the position asked for, so a block rendered for the wrong run shifts everything
        // after it. A source that went by the position would hide the mistake.
        bool Render(uint64_t, ClsAudioBuffer* buffer) override
        {
            for (int32_t i = 0; i < buffer->frames; ++i)
            {
                buffer->samples[2 * i] = ramp.ValueAt(given + static_cast<uint64_t>(i));
                buffer->samples[2 * i + 1] = -ramp.ValueAt(given + static_cast<uint64_t>(i));
            }
            given += static_cast<uint64_t>(buffer->frames);
            return true;
        }
        bool IsFinished() override { return false; }
        void Reset() override { given = 0; }
        RampUnit ramp;
        uint64_t given = 0;
    };
    CountingUnit counting;
    {
        std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
        output->SetSource(&counting);
    }
    ASSERT_TRUE(output->Play());
    ASSERT_TRUE(device.WaitForQueued(4, kWait));
    {
        // The thread waits for the graph lock to render the block after the one played.
        std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
        // Taking a block makes the next one due while this test holds the lock. Stop and Play then
        // run under the same lock, so the thread cannot render between them.
        Take();
        // The played position moves on although the graph lock is held, so this wait can end.
        ASSERT_TRUE(WaitUntil([&] { return output->GetPlayedPosition() == 1u * kBlock; }));
        output->Stop();
        ASSERT_TRUE(output->Play());
    }
    // Both conditions are needed: together they show that the new run has rendered its four blocks
    // and that they are the ones in the queue.
    ASSERT_TRUE(WaitUntil([&] { return output->GetPosition() == 4u * kBlock && device.GetQueuedCount() == 4; }));
    // Holding the lock keeps the thread from rendering while the count is read, and also after the
    // Take below has made another block due.
    std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
    EXPECT_EQ(counting.given, 4u * kBlock) << "the source gave a block the new run never plays";
    EXPECT_EQ(Take(), RampBlock(counting.ramp, 0));
    output->Stop();
    // The local source is destroyed before TearDown destroys the output, so the output must stop
    // pointing to it first.
    output->SetSource(&ramp);
}

TEST_F(AudioPlayerUnitWindowsTest, RendersItsSourceOrSilence)
{
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(10, 2));
    // Render is called directly while nothing plays, with a 10-frame buffer: the length comes from
    // the buffer, not from the output's block size.
    EXPECT_TRUE(output->Render(100, &block));
    EXPECT_EQ(block.samples[0], ramp.ValueAt(100));
    EXPECT_FALSE(output->IsFinished());
    {
        std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
        output->SetSource(nullptr);
    }
    EXPECT_FALSE(output->Render(100, &block));
    // A false answer still leaves the buffer filled with silence, in place of the ramp from the
    // render before.
    EXPECT_EQ(block.samples[0], 0.0f);
    EXPECT_TRUE(output->IsFinished());

    // Playing without a source plays silence.
    ASSERT_TRUE(output->Play());
    std::vector<int16_t> silence(kBlock * 2, 0);
    EXPECT_EQ(Take(), silence);
}

TEST_F(AudioPlayerUnitWindowsTest, DestroyingWhilePlayingStopsCleanly)
{
    {
        std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
        output->SetSource(&source);
    }
    ASSERT_TRUE(output->Play());
    ASSERT_TRUE(device.WaitForQueued(4, kWait));
    output.reset();
    // Destroying a playing output resets its source as Stop does, and the device's queue is
    // already empty when the destructor returns, so no wait is needed.
    EXPECT_EQ(source.resets, 1);
    EXPECT_EQ(device.GetQueuedCount(), 0);
}

TEST(AudioPlayerUnitWindowsFailureTest, NoDeviceMeansNoPlayAndAReason)
{
    ClsOfflineAudioDevice missing;
    // Must come before Create, which tries to open the device. Create still returns an object when
    // that fails, and the object carries the reason.
    missing.FailOpen(ClsAudioDeviceOpenResult::Failed);
    ConstantUnit source;
    std::unique_ptr<ClsAudioPlayerUnitWindows> output(ClsAudioPlayerUnitWindows::Create(&missing));
    EXPECT_FALSE(output->IsOpen());
    EXPECT_EQ(output->GetFailureText(), "No audio device");
    EXPECT_FALSE(output->Play());
    EXPECT_FALSE(output->IsPlaying());
    // Declared after the output, so the lock is released before the output that owns the mutex is
    // destroyed.
    std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
    output->SetSource(&source);
    // Stop resets the source even though this output never opened or played.
    output->Stop();
    EXPECT_EQ(source.resets, 1);
}

TEST(AudioPlayerUnitWindowsFailureTest, UnsupportedFormatNamesTheSupportAddress)
{
    // Set before Create, since the failure text includes the address held in the settings.
    ClsDeploymentSettings::Get().Set("SupportAddress", "help@example.org");
    ClsOfflineAudioDevice wrong;
    wrong.FailOpen(ClsAudioDeviceOpenResult::FormatNotSupported);
    std::unique_ptr<ClsAudioPlayerUnitWindows> output(ClsAudioPlayerUnitWindows::Create(&wrong));
    EXPECT_FALSE(output->IsOpen());
    EXPECT_EQ(output->GetFailureText(),
              "Audio format is not supported by your system.\n\nPlease contact help@example.org");
    EXPECT_FALSE(output->Play());
}

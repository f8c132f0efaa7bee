// The double buffer: its ring, its filler thread, running dry, and graph changes made by another
// thread while the filler renders (this last one is meant to be run under ThreadSanitizer too).
#include "audio/AudioDoubleBufferUnit.h"
#include "audio/AudioMixerUnit.h"
#include "audio/AudioPitchUnit.h"
#include "audio/AudioPlayerUnitWindows.h"
#include "audio/AudioVolumeUnit.h"
#include "audio/OfflineAudioDevice.h"
#include "core/String.h"
#include "platform/CrashDump.h"
#include "support/TempFolder.h"
#include "support/TestUnits.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t kBlock = 2205;
constexpr uint32_t kStereoRingBytes = 22050u * 2u * 4u;

// Checks that the block holds the ramp's frames from `first` on; answers the first wrong frame
// or -1.
int32_t FirstWrongFrame(const ClsAudioBuffer& block, const RampUnit& ramp, uint64_t first)
{
    for (int32_t i = 0; i < block.frames; ++i)
    {
        float value = ramp.ValueAt(first + static_cast<uint64_t>(i));
        if (block.samples[2 * i] != value || block.samples[2 * i + 1] != -value)
            return i;
    }
    return -1;
}

class ThrowingUnit : public ClsAudioUnit
{
public:
    bool Render(uint64_t, ClsAudioBuffer*) override { throw std::runtime_error("decoder fault"); }
    bool IsFinished() override { return false; }
    void Reset() override {}
};
} // namespace

TEST(AudioDoubleBufferUnitTest, FirstRenderAllocatesTheRingAndFillsAFullBlock)
{
    for (int32_t channels : {1, 2})
    {
        ConstantUnit source(0.25f);
        ClsAudioDoubleBufferUnit unit;
        unit.SetSource(&source);
        EXPECT_EQ(unit.GetRingBytes(), 0u);
        EXPECT_FALSE(unit.IsFilling());

        ClsAudioBuffer block;
        ASSERT_TRUE(block.Resize(kBlock, channels));
        EXPECT_TRUE(unit.Render(1000, &block));
        EXPECT_EQ(unit.GetRingBytes(), static_cast<uint32_t>(channels) * 88200u) << channels << " channels";
        EXPECT_TRUE(unit.IsFilling());
        for (int64_t i = 0; i < block.SampleCount(); ++i)
            ASSERT_EQ(block.samples[i], 0.25f) << "sample " << i;
        {
            // The filler may be rendering its next piece.
            std::lock_guard<std::mutex> render(unit.GetRenderMutex());
            EXPECT_EQ((source.lastPosition - 1000u) % 2700u, 0u) << "the graph runs on from the first position";
        }
        EXPECT_GE(unit.GetFillPosition(), 1000u + 2700u);
    }
}

// Blocks of sizes that do not divide the ring, over several rounds of it: every frame arrives in
// order, also where a block is copied in two pieces across the ring's end.
TEST(AudioDoubleBufferUnitTest, FramesCrossTheRingsEndIntact)
{
    for (int32_t frames : {2000, 1237, 2205})
    {
        RampUnit ramp(1.0f / 131072.0f);
        ClsAudioDoubleBufferUnit unit;
        unit.SetSource(&ramp);
        ClsAudioBuffer block;
        ASSERT_TRUE(block.Resize(frames, 2));
        uint64_t read = 0;
        int32_t straddled = 0;
        while (read < 3u * ClsAudioDoubleBufferUnit::RingFrames)
        {
            uint64_t offset = read % ClsAudioDoubleBufferUnit::RingFrames;
            if (offset + static_cast<uint64_t>(frames) > ClsAudioDoubleBufferUnit::RingFrames)
                ++straddled;
            ASSERT_TRUE(unit.Render(read, &block));
            ASSERT_EQ(FirstWrongFrame(block, ramp, read), -1) << "block of " << frames << " at " << read;
            read += static_cast<uint64_t>(frames);
        }
        if (ClsAudioDoubleBufferUnit::RingFrames % frames != 0)
        {
            EXPECT_GT(straddled, 0) << frames;
        }
    }
}

// The filler tops the ring up by a piece of 2,700 frames whenever fewer than 5,400 are buffered:
// after its pass the ring holds about 3,200 frames or more (the output has taken a block from
// the first piece) and never more than 8,100.
TEST(AudioDoubleBufferUnitTest, RingLevelStaysBetweenItsMarks)
{
    RampUnit ramp;
    ClsAudioDoubleBufferUnit unit;
    unit.SetSource(&ramp);
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(kBlock, 2));
    for (int32_t i = 0; i < 40; ++i)
    {
        unit.Render(0, &block);
        ASSERT_TRUE(WaitUntil([&] { return unit.GetBufferedBytes() >= 3195u * 8u; })) << "block " << i;
        EXPECT_LE(unit.GetBufferedBytes(), (5400u + 2700u) * 8u) << "block " << i;
    }
}

// Behind from the start (the first block asked for before anything was rendered), the filler
// brings the ring back up to its low water in whole pieces at once: it does not wait for the
// blocks that follow to wake it a piece at a time while the ring stays near empty.
TEST(AudioDoubleBufferUnitTest, ABehindFillerComesBackToTheLowWaterAtOnce)
{
    RampUnit ramp;
    ClsAudioDoubleBufferUnit unit;
    unit.SetSource(&ramp);
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(kBlock, 2));
    ASSERT_TRUE(unit.Render(0, &block));
    EXPECT_EQ(FirstWrongFrame(block, ramp, 0), -1);
    constexpr uint32_t kLowWaterBytes = ClsAudioDoubleBufferUnit::LowWaterFrames * 8u;
    EXPECT_TRUE(WaitUntil([&] { return unit.GetBufferedBytes() >= kLowWaterBytes; }, 10000))
        << unit.GetBufferedBytes() / 8u << " frames buffered";
    EXPECT_LE(unit.GetBufferedBytes(), kLowWaterBytes + ClsAudioDoubleBufferUnit::PieceFrames * 8u);
    EXPECT_EQ(unit.GetFillPosition() % ClsAudioDoubleBufferUnit::PieceFrames, 0u);
    ASSERT_TRUE(unit.Render(0, &block));
    EXPECT_EQ(FirstWrongFrame(block, ramp, kBlock), -1);
}

TEST(AudioDoubleBufferUnitTest, BufferedFramesPlayOutWhenTheSourceEnds)
{
    RampUnit ramp(1.0f / 65536.0f, 10000);
    ClsAudioDoubleBufferUnit unit;
    unit.SetSource(&ramp);
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(kBlock, 2));
    // The filler renders whole pieces until the source says it has finished: 4 x 2,700 frames.
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_FALSE(unit.IsFinished()) << "block " << i;
        EXPECT_TRUE(unit.Render(0, &block));
        uint64_t first = static_cast<uint64_t>(i) * kBlock;
        for (int32_t f = 0; f < kBlock; ++f)
        {
            uint64_t frame = first + static_cast<uint64_t>(f);
            float value = frame < 10000 ? ramp.ValueAt(frame) : 0.0f;
            ASSERT_EQ(block.samples[2 * f], value) << "frame " << frame;
        }
    }
    // The block in which the ring runs dry: the last 1,980 buffered frames, then silence.
    block.samples[2 * 2000] = 1.0f;
    EXPECT_TRUE(unit.Render(0, &block));
    EXPECT_EQ(block.samples[2 * 1979], 0.0f);
    EXPECT_EQ(block.samples[2 * 2000], 0.0f);
    EXPECT_TRUE(unit.IsFinished());
    EXPECT_EQ(ramp.renders, 4);

    EXPECT_FALSE(unit.Render(0, &block));
    EXPECT_TRUE(unit.IsFinished());
}

// The graph ends and the output takes silence for the rest of a block and for a whole block more;
// a track added then, with no stop between (a start pressed as the last song runs out), renders
// from the output's frame: the graph's clock counts the silence taken, so that where a sound is
// logged on it is where it is heard.
TEST(AudioDoubleBufferUnitTest, AGraphThatEndsAndComesBackRunsOnTheOutputsFrames)
{
    // The sources outlive the unit: its filler may be rendering them until it is destroyed.
    RampUnit ending(1.0f / 65536.0f, 10000);
    RampUnit added(1.0f / 65536.0f);
    ClsAudioMixerUnit mixer;
    mixer.AddSource(&ending);
    ClsAudioDoubleBufferUnit unit;
    unit.SetSource(&mixer);
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(kBlock, 2));
    uint64_t position = 0;
    for (int32_t i = 0; i < 6; ++i)
    {
        unit.Render(position, &block);
        position += kBlock;
    }
    ASSERT_TRUE(unit.IsFinished());
    EXPECT_EQ(unit.GetFillPosition(), position);

    {
        std::lock_guard<std::mutex> render(unit.GetRenderMutex());
        mixer.AddSource(&added);
        unit.PublishSourceState();
    }
    ASSERT_TRUE(unit.Render(position, &block));
    EXPECT_EQ(FirstWrongFrame(block, added, position), -1)
        << "the added track from output frame " << position;
}

TEST(AudioDoubleBufferUnitTest, ResetFreesTheRingAndTheNextRenderStartsAfresh)
{
    RampUnit ramp;
    ClsAudioDoubleBufferUnit unit;
    unit.SetSource(&ramp);
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(kBlock, 2));
    for (int32_t i = 0; i < 5; ++i)
        unit.Render(0, &block);
    unit.Reset();
    EXPECT_FALSE(unit.IsFilling());
    EXPECT_EQ(unit.GetRingBytes(), 0u);
    EXPECT_EQ(unit.GetBufferedBytes(), 0u);
    EXPECT_EQ(unit.GetFillPosition(), 0u);
    EXPECT_EQ(ramp.resets, 1);

    ASSERT_TRUE(unit.Render(0, &block));
    EXPECT_EQ(unit.GetRingBytes(), kStereoRingBytes);
    EXPECT_EQ(FirstWrongFrame(block, ramp, 0), -1) << "from position 0 again";
}

TEST(AudioDoubleBufferUnitTest, WithoutSourceItIsSilentAndFinished)
{
    ClsAudioDoubleBufferUnit unit;
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(kBlock, 2));
    block.samples[0] = 1.0f;
    EXPECT_FALSE(unit.Render(0, &block));
    EXPECT_EQ(block.samples[0], 0.0f);
    EXPECT_TRUE(unit.IsFinished());
}

// The filler thread ends on a fault: the output gets silence at once instead of waiting for ever
// under the graph lock, and the unit counts as finished so that its owner stops it.
TEST(AudioDoubleBufferUnitTest, AFillerThatFailsDoesNotHoldUpTheOutput)
{
    TempFolder folder;
    ClsString previous = GetCrashDumpFile();
    SetCrashDumpFile(ClsString((folder / "Test.dmp").c_str()));

    ThrowingUnit source;
    ClsAudioDoubleBufferUnit unit;
    unit.SetSource(&source);
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(kBlock, 2));
    block.samples[0] = 1.0f;
    EXPECT_FALSE(unit.Render(0, &block));
    EXPECT_EQ(block.samples[0], 0.0f);
    EXPECT_TRUE(unit.IsFinished());
    EXPECT_TRUE(PathExists(folder / "Test.dmp"));

    unit.Reset(); // and can be stopped as usual
    EXPECT_FALSE(unit.IsFilling());
    SetCrashDumpFile(previous);
}

// The whole output path: output unit <- double buffer <- top mixer <- pitch unit <- deck mixer
// <- tracks. While the device takes blocks, another thread changes the graph the way the
// application does: graph lock, then the double buffer's render mutex.
TEST(AudioDoubleBufferUnitTest, GraphChangesFromAnotherThreadWhileTheFillerRuns)
{
    constexpr int32_t kTracks = 4;
    ClsOfflineAudioDevice device;
    ClsAudioDoubleBufferUnit buffer;
    ClsAudioMixerUnit top;
    ClsAudioPitchUnit pitch;
    ClsAudioMixerUnit deck;
    std::vector<std::unique_ptr<ToneUnit>> tones;
    std::vector<std::unique_ptr<ClsAudioVolumeUnitEx>> tracks;
    for (int32_t i = 0; i < kTracks; ++i)
    {
        tones.push_back(std::make_unique<ToneUnit>(220.0 * (i + 1), 0.2f));
        tracks.push_back(std::make_unique<ClsAudioVolumeUnitEx>());
        tracks.back()->source = tones.back().get();
    }
    pitch.CreateStretcher(ClsAudioPitchUnit::ChoiceFast);
    pitch.SetSource(&deck);
    top.AddSource(&pitch);
    buffer.SetSource(&top);
    buffer.SetPriority(1);
    deck.AddSource(tracks[0].get());

    std::unique_ptr<ClsAudioPlayerUnitWindows> output(ClsAudioPlayerUnitWindows::Create(&device));
    ASSERT_TRUE(output->IsOpen());
    {
        std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
        output->SetSource(&buffer);
        ASSERT_TRUE(output->Play());
    }

    std::atomic<bool> quit{false};
    std::atomic<int32_t> changes{0};
    std::thread application([&] {
        uint32_t step = 0;
        while (!quit.load())
        {
            {
                std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
                std::lock_guard<std::mutex> render(buffer.GetRenderMutex());
                ClsAudioVolumeUnitEx* track = tracks[step % kTracks].get();
                if (step % kTracks != 0 && !deck.RemoveSource(track))
                    deck.AddSource(track);
                track->gain = 0.5f + 0.1f * static_cast<float>(step % 5);
                track->step = 0.005f;
                track->target = 1.0f;
                pitch.SetPitch(static_cast<int32_t>(step % 5) - 2);
                pitch.SetTempo(step % 3 == 0 ? 10 : 0);
                if (step % 17 == 0)
                    pitch.RestartAt(pitch.GetPosition());
            }
            {
                std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
                EXPECT_FALSE(output->IsFinished());
            }
            ++step;
            changes.store(static_cast<int32_t>(step));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // The device takes blocks as fast as they come, so the output thread holds the graph lock
    // most of the time: go on until both sides have done enough, however they were scheduled.
    // On a crowded machine the other thread may win the lock once in a hundred blocks, so the
    // bound is far past what an idle one needs (120).
    std::vector<int16_t> samples(kBlock * 2);
    int32_t blocks = 0;
    int32_t sounding = 0;
    for (; blocks < 100000 && (blocks < 120 || changes.load() < 40); ++blocks)
    {
        ASSERT_EQ(device.TakeBlock(samples.data(), kBlock, 20000), kBlock) << "block " << blocks;
        for (int16_t sample : samples)
        {
            if (std::abs(sample) > 1000)
            {
                ++sounding;
                break;
            }
        }
    }
    quit.store(true);
    application.join();
    EXPECT_GE(changes.load(), 40);
    EXPECT_GT(sounding, blocks / 2);

    {
        std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
        output->Stop();
    }
    EXPECT_FALSE(buffer.IsFilling());
    EXPECT_EQ(buffer.GetRingBytes(), 0u);
    EXPECT_EQ(pitch.GetPosition(), 0u);
    output.reset();
}

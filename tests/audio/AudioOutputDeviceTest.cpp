// The output unit on a real SDL device. The disk driver writes whatever it plays to a file.
#include "audio/AudioPlayerUnitWindows.h"
#include "audio/AudioVorbisUnit.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int32_t kBlock = ClsAudioPlayerUnitWindows::BlockFrames;

// The stereo frames that are not entirely silent. The device plays silence before Play, after
// the end and whenever it runs dry, so only the sound itself is compared.
std::vector<int16_t> SoundingFrames(const int16_t* samples, size_t frames)
{
    std::vector<int16_t> out;
    for (size_t i = 0; i < frames; ++i)
    {
        if (samples[2 * i] != 0 || samples[2 * i + 1] != 0)
        {
            out.push_back(samples[2 * i]);
            out.push_back(samples[2 * i + 1]);
        }
    }
    return out;
}
} // namespace

TEST(AudioOutputDeviceTest, PlaysExactlyWhatTheGraphRenders)
{
    TempFolder folder;
    const std::string ogg = folder / "song.ogg";
    const std::string captured = folder / "captured.raw";
    const int64_t frames = 44100 + 3000;
    const uint64_t start = 4410 + 17; // placed inside the third block
    ASSERT_TRUE(WriteOggFile(ogg, StereoTones(frames, 440.0, 660.0, 0.5), 2));

    // What the graph renders, block by block, without a device.
    std::vector<int16_t> expected;
    {
        ClsAudioVorbisUnit track;
        ASSERT_TRUE(track.Open(ClsString(ogg.c_str()), start));
        ClsAudioBuffer block;
        ASSERT_TRUE(block.Resize(kBlock, 2));
        std::vector<int16_t> pcm(kBlock * 2);
        for (uint64_t position = 0; !track.IsFinished(); position += kBlock)
        {
            track.Render(position, &block);
            ClsAudioPlayerUnitWindows::ConvertToPcm16(block.samples, pcm.data(), kBlock * 2);
            expected.insert(expected.end(), pcm.begin(), pcm.end());
        }
    }

    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", captured.c_str(), 1);
    ClsAudioVorbisUnit track;
    ASSERT_TRUE(track.Open(ClsString(ogg.c_str()), start));
    std::unique_ptr<ClsAudioPlayerUnitWindows> output(ClsAudioPlayerUnitWindows::Create());
    ASSERT_TRUE(output->IsOpen()) << output->GetFailureText().CStr();
    {
        std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
        output->SetSource(&track);
    }
    ASSERT_TRUE(output->Play());
    uint64_t endPosition = 0;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
            endPosition = output->GetPosition();
            return track.IsFinished();
        },
        20000));
    // Eight blocks further on, the device has played everything queued before the end.
    ASSERT_TRUE(WaitUntil([&] { return output->GetPosition() >= endPosition + 8 * kBlock; }, 20000));
    EXPECT_TRUE(output->IsPlaying());
    {
        std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
        output->Stop();
        EXPECT_EQ(output->GetPosition(), 0u);
    }
    output.reset(); // closes the device, and with it the captured file

    std::string bytes = ReadWholeFile(captured);
    ASSERT_GT(bytes.size(), static_cast<size_t>(frames * 4));
    std::vector<int16_t> heard(bytes.size() / 2);
    std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
    std::vector<int16_t> expectedSound = SoundingFrames(expected.data(), expected.size() / 2);
    std::vector<int16_t> heardSound = SoundingFrames(heard.data(), heard.size() / 2);
    ASSERT_GT(expectedSound.size(), static_cast<size_t>(frames * 2 * 9 / 10));
    ASSERT_EQ(heardSound.size(), expectedSound.size());
    EXPECT_TRUE(heardSound == expectedSound);
}

TEST(AudioOutputDeviceTest, WithoutADeviceTheOutputSaysWhyAndTheProgramGoesOn)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::unique_ptr<ClsAudioPlayerUnitWindows> output(ClsAudioPlayerUnitWindows::Create());
    EXPECT_FALSE(output->IsOpen());
    EXPECT_FALSE(output->GetFailureText().IsEmpty());
    EXPECT_FALSE(output->Play());
    EXPECT_FALSE(output->IsPlaying());
    EXPECT_EQ(output->GetPosition(), 0u);
}

TEST(AudioOutputDeviceTest, PositionRunsWhilePlayingOnTheDummyDriver)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::unique_ptr<ClsAudioPlayerUnitWindows> output(ClsAudioPlayerUnitWindows::Create());
    ASSERT_TRUE(output->IsOpen()) << output->GetFailureText().CStr();
    ASSERT_TRUE(output->Play());
    // The device plays in real time: the position moves on by itself.
    EXPECT_TRUE(WaitUntil([&] { return output->GetPosition() >= 10u * kBlock; }, 20000));
    {
        std::lock_guard<std::recursive_mutex> graph(output->GetMutex());
        output->Stop();
    }
    EXPECT_EQ(output->GetPosition(), 0u);
    ASSERT_TRUE(output->Play());
    EXPECT_TRUE(WaitUntil([&] { return output->GetPosition() >= 6u * kBlock; }, 20000));
}

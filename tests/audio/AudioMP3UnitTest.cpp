/*
 * Writes MP3 files of known tones, decodes them through the MP3 unit and checks length, level,
 * channel and end of sound on the 44.1 kHz stereo output. Blocks are pulled with Render until
 * IsFinished answers true, and the samples are gathered in one interleaved vector for measuring.
 * Open has to succeed first: a unit that has not been opened, or whose Open failed, counts as
 * finished. The fixture gives each test its own folder and log file, so a failed Open can be
 * checked by the text it logs.
 */
#include "audio/AudioMP3Unit.h"
#include "core/Log.h"
#include "core/String.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// At 44100 frames a second this is 50 ms, so 20 blocks make one second.
constexpr int32_t kBlock = 2205;

class AudioMP3UnitTest : public ::testing::Test
{
protected:
    void SetUp() override { OpenLogFile(ClsString((folder / "test.log").c_str()), false); }
    void TearDown() override { CloseLogFile(); }

    // The log is closed before it is read, so that everything written is in the file, and opened
    // again so that later messages and TearDown still have an open log.
    std::string LogText()
    {
        CloseLogFile();
        std::string text = ReadWholeFile(folder / "test.log");
        OpenLogFile(ClsString((folder / "test.log").c_str()), true);
        return text;
    }

    // Renders blocks until the unit is finished; the frames up to the last sound, and the answers.
    int64_t PlayThrough(ClsAudioMP3Unit& unit, std::vector<float>& out, int32_t& trueBlocks)
    {
        ClsAudioBuffer block;
        EXPECT_TRUE(block.Resize(kBlock, 2));
        trueBlocks = 0;
        uint64_t position = 0;
        // The cap of 1000 blocks, 50 seconds of sound, stops the loop if a unit never reports its
        // end.
        while (!unit.IsFinished() && trueBlocks < 1000)
        {
            EXPECT_TRUE(unit.Render(position, &block));
            // Samples are appended and never cleared here. A caller reusing the vector must empty
            // it first, or the returned count covers the earlier sound too.
            out.insert(out.end(), block.samples, block.samples + block.SampleCount());
            position += kBlock;
            ++trueBlocks;
        }
        int64_t frames = static_cast<int64_t>(out.size()) / 2;
        while (frames > 0 && out[frames * 2 - 1] == 0.0f && out[frames * 2 - 2] == 0.0f)
            --frames;
        return frames;
    }

    // As a fixture member it outlives TearDown, so the log in it is closed before the folder
    // object is destroyed.
    TempFolder folder;
};

bool AllZero(const ClsAudioBuffer& block)
{
    for (int64_t i = 0; i < block.SampleCount(); ++i)
    {
        if (block.samples[i] != 0.0f)
            return false;
    }
    return true;
}
} // namespace

TEST_F(AudioMP3UnitTest, FileOfWholeBlocksFillsItsLastBlockThenEnds)
{
    const int64_t frames = 20 * kBlock;
    ASSERT_TRUE(WriteMp3File(folder / "whole.mp3", StereoTones(frames, 440.0, 880.0, 0.5), 2));
    ClsAudioMP3Unit unit;
    EXPECT_TRUE(unit.IsFinished()) << "no decoder yet";
    ASSERT_TRUE(unit.Open(ClsString((folder / "whole.mp3").c_str())));
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(kBlock, 2));
    std::vector<float> all;
    for (int i = 0; i < 20; ++i)
    {
        // The position stays 0 on each call, yet the tones must measure right over all 20 blocks:
        // the unit reads on from where it stopped.
        ASSERT_TRUE(unit.Render(0, &block)) << i;
        all.insert(all.end(), block.samples, block.samples + block.SampleCount());
    }
    // Twenty full blocks use up exactly the 44100 frames, and no read has come up short yet, so
    // the unit cannot report its end.
    EXPECT_FALSE(unit.IsFinished());
    EXPECT_NE(block.samples[block.SampleCount() - 1], 0.0f) << "the last block is full";
    // The next render reads nothing: it ends the decoder and still answers true.
    EXPECT_TRUE(unit.Render(0, &block));
    EXPECT_TRUE(AllZero(block));
    EXPECT_TRUE(unit.IsFinished());
    EXPECT_FALSE(unit.Render(0, &block));
    EXPECT_TRUE(AllZero(block));

    // Both tones at their level, each on its own channel.
    EXPECT_NEAR(ToDecibels(GoertzelAmplitude(all.data(), frames, 2, 0, 440.0)), ToDecibels(0.5), 0.3);
    EXPECT_NEAR(ToDecibels(GoertzelAmplitude(all.data(), frames, 2, 1, 880.0)), ToDecibels(0.5), 0.3);
    EXPECT_LT(GoertzelAmplitude(all.data(), frames, 2, 0, 880.0), 0.01);
}

TEST_F(AudioMP3UnitTest, FileEndingInsideABlockIsPaddedWithSilence)
{
    const int64_t frames = 10 * kBlock + 1000;
    ASSERT_TRUE(WriteMp3File(folder / "part.mp3", Tone(frames, 2, 440.0, 0.5), 2));
    ClsAudioMP3Unit unit;
    ASSERT_TRUE(unit.Open(ClsString((folder / "part.mp3").c_str())));
    std::vector<float> all;
    int32_t blocks = 0;
    int64_t heard = PlayThrough(unit, all, blocks);
    // Ten full blocks and one holding the last 1000 frames. The short read ends the unit within
    // that same render, so no twelfth, silent block follows.
    EXPECT_EQ(blocks, 11);
    // The encoder's delay and padding are trimmed: the sound ends where the file's frames end.
    EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(frames), 2.0);
}

TEST_F(AudioMP3UnitTest, MonoAnd48kHzFilesAreConverted)
{
    ASSERT_TRUE(WriteMp3File(folder / "mono.mp3", Tone(44100, 1, 440.0, 0.5), 1));
    ASSERT_TRUE(WriteMp3File(folder / "48k.mp3", Tone(48000, 2, 1000.0, 0.5, 48000), 2, 48000));

    ClsAudioMP3Unit mono;
    ASSERT_TRUE(mono.Open(ClsString((folder / "mono.mp3").c_str())));
    std::vector<float> all;
    int32_t blocks = 0;
    int64_t heard = PlayThrough(mono, all, blocks);
    EXPECT_NEAR(static_cast<double>(heard), 44100.0, 2.0);
    // A mono file must come out as the same sample on both channels, compared exactly.
    for (int64_t i = 0; i < heard; ++i)
        ASSERT_EQ(all[2 * i], all[2 * i + 1]);
    EXPECT_NEAR(ToDecibels(GoertzelAmplitude(all.data(), heard, 2, 1, 440.0)), ToDecibels(0.5), 0.3);

    ClsAudioMP3Unit resampled;
    ASSERT_TRUE(resampled.Open(ClsString((folder / "48k.mp3").c_str())));
    // PlayThrough appends, so the mono file's samples have to go before the next count.
    all.clear();
    heard = PlayThrough(resampled, all, blocks);
    // One second stays one second, and 1 kHz stays 1 kHz.
    EXPECT_NEAR(static_cast<double>(heard), 44100.0, 50.0);
    EXPECT_NEAR(ToDecibels(GoertzelAmplitude(all.data(), heard, 2, 0, 1000.0)), ToDecibels(0.5), 0.5);
}

TEST_F(AudioMP3UnitTest, UnreadableFilesLeaveTheUnitSilent)
{
    WriteWholeFile(folder / "text.mp3", std::string(3000, 'x'));
    WriteWholeFile(folder / "empty.mp3", "");
    for (const char* name : {"missing.mp3", "text.mp3", "empty.mp3"})
    {
        ClsAudioMP3Unit unit;
        EXPECT_FALSE(unit.Open(ClsString((folder / name).c_str()))) << name;
        EXPECT_TRUE(unit.IsFinished());
        ClsAudioBuffer block;
        ASSERT_TRUE(block.Resize(kBlock, 2));
        // A leftover sample shows that a render answering false still overwrites the block with
        // silence.
        block.samples[0] = 1.0f;
        EXPECT_FALSE(unit.Render(0, &block));
        EXPECT_TRUE(AllZero(block));
        EXPECT_NE(LogText().find(std::string("Failed to open file: ") + (folder / name) + "\n"),
                  std::string::npos)
            << name;
    }
}

TEST_F(AudioMP3UnitTest, ResetEndsThePreview)
{
    ASSERT_TRUE(WriteMp3File(folder / "tone.mp3", Tone(44100, 2, 440.0, 0.5), 2));
    ClsAudioMP3Unit unit;
    ASSERT_TRUE(unit.Open(ClsString((folder / "tone.mp3").c_str())));
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(kBlock, 2));
    ASSERT_TRUE(unit.Render(0, &block));
    unit.Reset();
    EXPECT_TRUE(unit.IsFinished());
    // Only one of the file's 20 blocks was played, and the buffer still holds its tone, so silence
    // here comes from the render itself.
    EXPECT_FALSE(unit.Render(kBlock, &block));
    EXPECT_TRUE(AllZero(block));
}

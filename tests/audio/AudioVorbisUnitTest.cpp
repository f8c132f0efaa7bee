/*
 * Checks the Ogg Vorbis decoder unit with files that the tests encode into a temporary folder
 * themselves. A unit is opened with a file and the frame at which its track begins, then rendered
 * block by block at rising positions until it is finished. Most exact checks compare its output
 * with the same file decoded in one go, and checks on failures and skips look for messages in the
 * log. The folder and the main tone file are shared by the whole suite, while the log is opened
 * and closed around each test.
 */
#include "audio/AudioVorbisUnit.h"
#include "core/Log.h"
#include "core/String.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int32_t kBlock = 2205;
// 44877 frames are 20 whole blocks of 2205 and 777 frames more, so the end of the file falls
// inside the 21st block.
constexpr int64_t kToneFrames = 44100 + 777; // ends inside a block

// Frames delivered by one unit, collected block by block.
struct Rendered
{
    std::vector<float> samples;
    std::vector<bool> answers;
};

class AudioVorbisUnitTest : public ::testing::Test
{
protected:
    // Runs once before the suite's first test, so the tone is encoded a single time and later
    // tests only read it.
    static void SetUpTestSuite()
    {
        folder = new TempFolder();
        // A cosine starts at its peak, so the first frame of the file is plainly audible.
        std::vector<float> tone = Tone(kToneFrames, 2, 440.0, 0.5);
        for (int64_t i = 0; i < kToneFrames; ++i)
        {
            float value =
                static_cast<float>(0.5 * std::cos(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0));
            tone[2 * i] = tone[2 * i + 1] = value;
        }
        ASSERT_TRUE(WriteOggFile(Path("tone.ogg"), tone, 2));
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override { OpenLogFile(ClsString(Path("test.log").c_str()), false); }
    void TearDown() override { CloseLogFile(); }

    static std::string Path(const std::string& name) { return *folder / name; }
    static std::string LogText()
    {
        // Closing the log first puts all its text into the file before it is read; reopening lets
        // the test go on logging and call this again.
        CloseLogFile();
        std::string text = ReadWholeFile(Path("test.log"));
        OpenLogFile(ClsString(Path("test.log").c_str()), true);
        return text;
    }

    // The whole file decoded from position 0 in one go.
    static std::vector<float> Reference(const std::string& name)
    {
        ClsAudioVorbisUnit unit;
        EXPECT_TRUE(unit.Open(ClsString(Path(name).c_str()), 0));
        ClsAudioBuffer all;
        EXPECT_TRUE(all.Resize(static_cast<int32_t>(10 * 44100), 2));
        unit.Render(0, &all);
        int64_t frames = static_cast<int64_t>(unit.GetDecodedPosition());
        return std::vector<float>(all.samples, all.samples + frames * 2);
    }

    static TempFolder* folder;
};

TempFolder* AudioVorbisUnitTest::folder = nullptr;

// Takes a number of samples, not frames, so callers double their frame counts for stereo.
bool AllZero(const float* samples, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
    {
        if (samples[i] != 0.0f)
            return false;
    }
    return true;
}
} // namespace

TEST_F(AudioVorbisUnitTest, FileEndsExactlyAtItsEncodedFrameCount)
{
    ClsAudioVorbisUnit unit;
    EXPECT_TRUE(unit.IsFinished()) << "a new unit is closed";
    ASSERT_TRUE(unit.Open(ClsString(Path("tone.ogg").c_str()), 0));
    EXPECT_FALSE(unit.IsFinished());
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(kBlock, 2));
    uint64_t position = 0;
    int blocks = 0;
    // The limit of 100 blocks ends the loop if the unit never reports its end.
    while (!unit.IsFinished() && blocks < 100)
    {
        EXPECT_TRUE(unit.Render(position, &block));
        position += kBlock;
        ++blocks;
    }
    EXPECT_EQ(unit.GetDecodedPosition(), static_cast<uint64_t>(kToneFrames));
    EXPECT_EQ(blocks, static_cast<int>(kToneFrames / kBlock) + 1);
    // The last block holds the file's last frames, then silence.
    int64_t inLast = kToneFrames % kBlock;
    // The eight frames just before the end must hold sound and everything after them exact
    // silence, which fixes the end of the file to the frame.
    EXPECT_FALSE(AllZero(block.samples + (inLast - 8) * 2, 16));
    EXPECT_TRUE(AllZero(block.samples + inLast * 2, (kBlock - inLast) * 2));

    for (int i = 0; i < 3; ++i)
    {
        // Spoils the buffer before each render past the end, so silence there must have been
        // written by the unit.
        block.samples[0] = 1.0f;
        EXPECT_FALSE(unit.Render(position, &block));
        EXPECT_TRUE(AllZero(block.samples, block.SampleCount()));
        EXPECT_TRUE(unit.IsFinished());
        position += kBlock;
    }
}

TEST_F(AudioVorbisUnitTest, DecodedSoundIsTheEncodedTone)
{
    std::vector<float> decoded = Reference("tone.ogg");
    ASSERT_EQ(static_cast<int64_t>(decoded.size()), kToneFrames * 2);
    // Vorbis is lossy, so the first sample only has to be near the cosine's peak of 0.5. Frames
    // missing at the start or a fade-in would move it away.
    EXPECT_NEAR(decoded[0], 0.5f, 0.02f);
    EXPECT_NEAR(ToDecibels(GoertzelAmplitude(decoded.data(), kToneFrames, 2, 0, 440.0)), ToDecibels(0.5),
                0.2);
    EXPECT_NEAR(ToDecibels(GoertzelAmplitude(decoded.data(), kToneFrames, 2, 1, 440.0)), ToDecibels(0.5),
                0.2);
}

TEST_F(AudioVorbisUnitTest, TrackBeginsExactlyAtItsStartFrame)
{
    const std::vector<float> reference = Reference("tone.ogg");
    const uint64_t start = 2 * 44100 + 1000; // 2 s in, inside the block at 88200
    ClsAudioVorbisUnit unit;
    ASSERT_TRUE(unit.Open(ClsString(Path("tone.ogg").c_str()), start));
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(kBlock, 2));
    uint64_t position = 0;
    // Stops at the block that contains the start: 40 blocks reach 88200, and the next would end at
    // 90405, beyond the start at 89200.
    for (; position + kBlock <= start; position += kBlock)
    {
        block.samples[5] = 1.0f;
        EXPECT_TRUE(unit.Render(position, &block)) << "waiting for its start counts as sound";
        ASSERT_TRUE(AllZero(block.samples, block.SampleCount())) << "block at " << position;
    }
    ASSERT_EQ(position, 88200u);
    ASSERT_TRUE(unit.Render(position, &block));
    // 89200 - 88200 = 1000 frames of silence, followed in the same block by the file's first 1205
    // frames.
    const int64_t silent = static_cast<int64_t>(start - position);
    EXPECT_TRUE(AllZero(block.samples, silent * 2));
    // The comparison is bit for bit: decoding in blocks must give the same floats as decoding in
    // one go.
    EXPECT_EQ(
        0, std::memcmp(block.samples + silent * 2, reference.data(), (kBlock - silent) * 2 * sizeof(float)));
    // The next block goes on without a gap.
    position += kBlock;
    ASSERT_TRUE(unit.Render(position, &block));
    // Continues at frame 1205 of the file, where the block before left off.
    EXPECT_EQ(
        0, std::memcmp(block.samples, reference.data() + (kBlock - silent) * 2, kBlock * 2 * sizeof(float)));
}

TEST_F(AudioVorbisUnitTest, SkippingForwardIsExactAndBackwardContinues)
{
    const std::vector<float> reference = Reference("tone.ogg");
    ClsAudioVorbisUnit unit;
    ASSERT_TRUE(unit.Open(ClsString(Path("tone.ogg").c_str()), 0));
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(kBlock, 2));
    ASSERT_TRUE(unit.Render(0, &block));
    // 2205 frames are decoded and 10000 is asked for, so 10000 - 2205 = 7795 frames are decoded
    // and dropped, the number expected in the log.
    ASSERT_TRUE(unit.Render(10000, &block));
    EXPECT_EQ(0, std::memcmp(block.samples, reference.data() + 10000 * 2, kBlock * 2 * sizeof(float)));
    EXPECT_NE(LogText().find("Skipping:7795,"), std::string::npos);

    // Asked for an earlier position, it goes on where it stands.
    ASSERT_TRUE(unit.Render(5000, &block));
    // The unit stood at 10000 + 2205 = 12205 and does not go back to 5000, so it delivers the
    // frames from 12205 on.
    EXPECT_EQ(
        0, std::memcmp(block.samples, reference.data() + (10000 + kBlock) * 2, kBlock * 2 * sizeof(float)));
    EXPECT_EQ(unit.GetDecodedPosition(), 10000u + 2 * kBlock);

    // Skipping past the end of the file finishes the track.
    EXPECT_TRUE(unit.Render(10 * 44100, &block));
    EXPECT_TRUE(AllZero(block.samples, block.SampleCount()));
    EXPECT_TRUE(unit.IsFinished());
}

TEST_F(AudioVorbisUnitTest, BurstAfterSilenceKeepsItsTime)
{
    // One second of silence, then a 0.2 s burst and 0.1 s of silence. Silence compresses to very
    // little, so a decoder that lost its place there would bring the burst too early or too late.
    std::vector<float> samples(static_cast<size_t>(44100 * 2), 0.0f);
    std::vector<float> burst = Tone(8820, 2, 1000.0, 0.8);
    samples.insert(samples.end(), burst.begin(), burst.end());
    samples.resize(samples.size() + 4410 * 2, 0.0f);
    ASSERT_TRUE(WriteOggFile(Path("burst.ogg"), samples, 2));
    std::vector<float> decoded = Reference("burst.ogg");
    ASSERT_EQ(decoded.size(), samples.size());
    int64_t onset = -1;
    for (size_t i = 0; i < decoded.size(); ++i)
    {
        if (std::fabs(decoded[i]) > 0.1f)
        {
            // Two samples make a frame, so halving the index gives the frame of the onset.
            onset = static_cast<int64_t>(i / 2);
            break;
        }
    }
    // The tone rises from 0 at 1000 Hz: past 0.1 within its first few frames.
    EXPECT_GE(onset, 44100);
    // The second frame of the burst is already about 0.8 * sin(0.142) = 0.114, so a few frames of
    // room are enough.
    EXPECT_LE(onset, 44100 + 4);
}

TEST_F(AudioVorbisUnitTest, MonoFilePlaysOnBothChannels)
{
    ASSERT_TRUE(WriteOggFile(Path("mono.ogg"), Tone(22050, 1, 440.0, 0.5), 1));
    ClsAudioVorbisUnit unit;
    ASSERT_TRUE(unit.Open(ClsString(Path("mono.ogg").c_str()), 0));
    ClsAudioBuffer all;
    ASSERT_TRUE(all.Resize(44100, 2));
    ASSERT_TRUE(unit.Render(0, &all));
    EXPECT_EQ(unit.GetDecodedPosition(), 22050u);
    for (int32_t i = 0; i < 22050; ++i)
        ASSERT_EQ(all.samples[2 * i], all.samples[2 * i + 1]);
    // The second channel has the full 0.5 amplitude: mono is copied to both sides, not shared out
    // between them.
    EXPECT_NEAR(ToDecibels(GoertzelAmplitude(all.samples, 22050, 2, 1, 440.0)), ToDecibels(0.5), 0.2);
}

TEST_F(AudioVorbisUnitTest, BrokenFilesFailToOpenWithTheirMessage)
{
    std::string tone = ReadWholeFile(Path("tone.ogg"));
    WriteWholeFile(Path("text.ogg"), std::string(5000, 'x'));
    WriteWholeFile(Path("empty.ogg"), "");
    // 200 bytes hold the start of a proper Vorbis stream but not all of its headers, so opening
    // gets past the format check and then runs out of data.
    WriteWholeFile(Path("headers-cut.ogg"), tone.substr(0, 200));
    // This file is intact and fails only because of its sample rate.
    ASSERT_TRUE(WriteOggFile(Path("48k.ogg"), Tone(4800, 2, 440.0, 0.5, 48000), 2, 48000));
    {
        // A valid Ogg stream whose first packet is not a Vorbis header.
        ogg_stream_state stream;
        ogg_stream_init(&stream, 7);
        unsigned char payload[] = "OpusHead this is not vorbis";
        ogg_packet packet{};
        packet.packet = payload;
        packet.bytes = sizeof payload;
        // Marks the packet as the first of its stream, so its page is written as a beginning page.
        packet.b_o_s = 1;
        ogg_stream_packetin(&stream, &packet);
        ogg_page page;
        std::string bytes;
        // Flushing forces the page out although one small packet does not fill it. The page points
        // into memory owned by the stream, so its bytes are copied before the stream is cleared.
        while (ogg_stream_flush(&stream, &page) != 0)
        {
            bytes.append(reinterpret_cast<char*>(page.header), static_cast<size_t>(page.header_len));
            bytes.append(reinterpret_cast<char*>(page.body), static_cast<size_t>(page.body_len));
        }
        ogg_stream_clear(&stream);
        WriteWholeFile(Path("opus.ogg"), bytes);
    }
    struct Case
    {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"missing.ogg", "Failed to open file: "},
        {"text.ogg", "Input does not appear to be an Ogg bitstream.\n"},
        {"empty.ogg", "Input does not appear to be an Ogg bitstream.\n"},
        {"opus.ogg", "This Ogg bitstream does not contain Vorbis audio data.\n"},
        {"headers-cut.ogg", "End of file before finding all Vorbis headers!\n"},
        {"48k.ogg", "Unsupported Vorbis stream (48000 Hz, 2 channels)"},
    };
    for (const Case& c : cases)
    {
        ClsAudioVorbisUnit unit;
        EXPECT_FALSE(unit.Open(ClsString(Path(c.name).c_str()), 0)) << c.name;
        // A failed open leaves the unit closed: it counts as finished and renders silence, so a
        // caller can keep it in its graph.
        EXPECT_TRUE(unit.IsFinished()) << c.name;
        ClsAudioBuffer block;
        ASSERT_TRUE(block.Resize(kBlock, 2));
        EXPECT_FALSE(unit.Render(0, &block)) << c.name;
        EXPECT_TRUE(AllZero(block.samples, block.SampleCount())) << c.name;
        EXPECT_NE(LogText().find(c.message), std::string::npos) << c.name;
    }
}

TEST_F(AudioVorbisUnitTest, DamagedAudioIsSkippedAndTheTrackStillEnds)
{
    // Three seconds of a tone over quiet noise, so that the audio outweighs the headers.
    const int64_t frames = 3 * 44100;
    std::vector<float> samples = Tone(frames, 2, 440.0, 0.3);
    // A fixed seed makes the same noise, and so the same file, on every run.
    uint32_t seed = 1;
    for (float& sample : samples)
    {
        seed = seed * 1103515245u + 12345u;
        // The remainder gives -1000 to 1000, so the noise stays within 0.1 and the sum with the
        // 0.3 tone within 0.4, below clipping.
        sample += static_cast<float>(static_cast<int32_t>(seed >> 16) % 2001 - 1000) * 0.0001f;
    }
    ASSERT_TRUE(WriteOggFile(Path("noisy.ogg"), samples, 2));
    std::string whole = ReadWholeFile(Path("noisy.ogg"));
    // Makes sure that the middle of the file lies well inside the audio and that 2000 bytes can be
    // overwritten there.
    ASSERT_GT(whole.size(), 20000u);
    WriteWholeFile(Path("cut.ogg"), whole.substr(0, whole.size() / 2));
    std::string damaged = whole;
    for (size_t i = whole.size() / 2; i < whole.size() / 2 + 2000; ++i)
        damaged[i] = static_cast<char>(i * 7);
    WriteWholeFile(Path("damaged.ogg"), damaged);
    for (const char* name : {"cut.ogg", "damaged.ogg"})
    {
        ClsAudioVorbisUnit unit;
        ASSERT_TRUE(unit.Open(ClsString(Path(name).c_str()), 0)) << name;
        ClsAudioBuffer block;
        ASSERT_TRUE(block.Resize(kBlock, 2));
        uint64_t position = 0;
        while (!unit.IsFinished() && position < 10 * 44100)
        {
            unit.Render(position, &block);
            position += kBlock;
        }
        EXPECT_TRUE(unit.IsFinished()) << name;
        // Damage may cost frames but never add any: at least a quarter of the 132300 must be
        // decoded, and no more than all of them.
        EXPECT_GT(unit.GetDecodedPosition(), static_cast<uint64_t>(frames / 4)) << name;
        EXPECT_LE(unit.GetDecodedPosition(), static_cast<uint64_t>(frames)) << name;
    }
    EXPECT_NE(LogText().find("Corrupt or missing data in bitstream continuing...\n"), std::string::npos);
}

TEST_F(AudioVorbisUnitTest, ResetClosesAndOpenReusesTheUnit)
{
    ClsAudioVorbisUnit unit;
    ASSERT_TRUE(unit.Open(ClsString(Path("tone.ogg").c_str()), 0));
    ClsAudioBuffer block;
    ASSERT_TRUE(block.Resize(kBlock, 2));
    ASSERT_TRUE(unit.Render(0, &block));
    unit.Reset();
    EXPECT_TRUE(unit.IsFinished());
    EXPECT_FALSE(unit.Render(kBlock, &block));
    EXPECT_TRUE(AllZero(block.samples, block.SampleCount()));

    // Reopened mid-play at a new start frame, and reopened over a failed open.
    ASSERT_TRUE(unit.Open(ClsString(Path("tone.ogg").c_str()), 500));
    ASSERT_TRUE(unit.Render(0, &block));
    // Opening while a file is still playing needs no Reset first; the new file takes the place of
    // the old one.
    ASSERT_TRUE(unit.Open(ClsString(Path("tone.ogg").c_str()), 0));
    EXPECT_FALSE(unit.Open(ClsString(Path("nothing.ogg").c_str()), 0));
    ASSERT_TRUE(unit.Open(ClsString(Path("tone.ogg").c_str()), 0));
    ASSERT_TRUE(unit.Render(0, &block));
    // The count covers only the last opened file, so nothing decoded before the reopening is left
    // in it.
    EXPECT_EQ(unit.GetDecodedPosition(), static_cast<uint64_t>(kBlock));
}

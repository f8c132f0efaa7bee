/*
 * Checks ClsWebmReader by giving it files whose contents are known and comparing the tracks, frame
 * bytes, times and rates it reports. The input comes either from an encoder through MakeTestVideo
 * or from elements put together by hand, which allows odd timecodes, false sizes and cut endings.
 * A reader is a cursor over one stream: ReadFrame moves it forward and Rewind takes it back to the
 * first frame. The tests therefore depend on call order, and a second pass over the frames needs a
 * rewind first.
 */
#include "ui/draw/WebmReader.h"

#include "support/TempFolder.h"
#include "support/VideoFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Collects a track's frames from the reader's present position until ReadFrame returns false. It
// does not rewind, so the reader is left at the end and a second call without Rewind finds
// nothing.
std::vector<std::string> ReadAll(ClsWebmReader& reader, uint64_t track, std::vector<double>* times = nullptr)
{
    std::vector<std::string> frames;
    ClsArray<uint8_t> frame;
    uint64_t size = 0;
    double time = 0.0;
    while (reader.ReadFrame(track, &frame, size, time))
    {
        // The copy is bounded by the size ReadFrame returned, since compressed data may contain
        // zero bytes.
        frames.emplace_back(reinterpret_cast<const char*>(frame.Data()), size);
        if (times != nullptr)
            times->push_back(time);
    }
    return frames;
}

} // namespace

TEST(WebmReaderTest, ReadsTheTracksAndEveryFrameOfAnFfmpegFileAndRewinds)
{
    TempFolder folder;
    std::string path = folder / "vp9.webm";
    ASSERT_TRUE(MakeTestVideo(path, "libvpx-vp9", 64, 48, 12, 25));
    // This list is obtained without the reader, so it can confirm both the order and the bytes of
    // the frames.
    std::vector<std::string> expected = CompressedFrames(path);
    ASSERT_EQ(expected.size(), 12u);

    ClsWebmReader reader;
    ASSERT_TRUE(reader.Open(ClsString(path.c_str())));
    ASSERT_EQ(reader.Tracks().Count(), 1u);
    // This reference is used until the end of the test, across rewinds and a measurement, so the
    // reader must leave its track list in place.
    const ClsWebmTrack& track = reader.Tracks()[0];
    EXPECT_EQ(track.type, 1u);
    EXPECT_EQ(track.codecId, "V_VP9");
    EXPECT_EQ(track.width, 64u);
    EXPECT_EQ(track.height, 48u);
    EXPECT_EQ(track.frameRate, 0.0); // ffmpeg writes no FrameRate element
    EXPECT_EQ(reader.TimecodeScale(), 1000000u);
    EXPECT_TRUE(reader.AtFirstCluster());

    std::vector<double> times;
    EXPECT_EQ(ReadAll(reader, track.number, &times), expected);
    ASSERT_EQ(times.size(), 12u);
    EXPECT_DOUBLE_EQ(times[0], 0.0);
    // Times are in nanoseconds: at 25 frames a second, frame 11 starts at 11 * 40 ms = 440 ms.
    EXPECT_DOUBLE_EQ(times[11], 440e6);
    EXPECT_FALSE(reader.AtFirstCluster());

    // Frames of another track: none. Back to the start: all of them again.
    ASSERT_TRUE(reader.Rewind());
    EXPECT_TRUE(ReadAll(reader, track.number + 1).empty());
    ASSERT_TRUE(reader.Rewind());
    EXPECT_EQ(ReadAll(reader, track.number), expected);
    // The reader stands at its end here, so measuring must go back to the start by itself. It
    // finds 11 intervals in 440 ms, which is 25 a second.
    EXPECT_NEAR(reader.MeasureFrameRate(track.number), 25.0, 1e-9);
    EXPECT_EQ(ReadAll(reader, track.number).size(), 12u) << "measuring rewinds afterwards";
}

TEST(WebmReaderTest, MeasuresTheRateOverTheFirstSecondAtMostAHundredFrames)
{
    const std::string& frame = SmallVp9Frames()[0];
    struct Case
    {
        const char* name;
        std::vector<double> timesMs;
        double rate; // NaN: no rate can be measured
    };
    std::vector<double> everyMs;
    for (int i = 0; i < 150; ++i)
        everyMs.push_back(i * 5.0);
    // The rate is the number of intervals divided by the time from the first to the last counted
    // frame. In the second case 0, 500 and 999 count and 1000 does not, which leaves 2 intervals
    // in 999 ms. In the third the limit of 100 frames ends the count at 495 ms, after 99
    // intervals, or 200 a second. One frame, or two at the same time, span no time at all.
    const Case cases[] = {
        {"30 frames a second", {0, 33, 67, 100, 133}, 4 * 1000.0 / 133},
        {"frames past one second are not counted", {0, 500, 999, 1000, 1001}, 2 * 1000.0 / 999},
        {"at most 100 frames", everyMs, 99 * 1000.0 / 495},
        {"one frame", {0}, NAN},
        {"two frames at the same time", {40, 40}, NAN},
    };
    for (const Case& c : cases)
    {
        TempFolder folder;
        std::vector<WebmTestCluster> clusters;
        for (double ms : c.timesMs)
            clusters.push_back(WebmTestCluster{static_cast<uint64_t>(ms), {WebmTestBlock{1, 0, frame}}});
        std::string path =
            WriteVideoFile(folder / "rate.webm", WebmFile({WebmTestTrack{1, 1, "V_VP9", 32, 24}}, clusters));
        ClsWebmReader reader;
        ASSERT_TRUE(reader.Open(ClsString(path.c_str()))) << c.name;
        double rate = reader.MeasureFrameRate(1);
        // NaN never compares equal or near, so these cases need their own check. It accepts
        // infinity as well as NaN.
        if (std::isnan(c.rate))
            EXPECT_FALSE(std::isfinite(rate)) << c.name << ": " << rate;
        else
            EXPECT_NEAR(rate, c.rate, 1e-9) << c.name;
    }
}

TEST(WebmReaderTest, TimesFollowTheTimecodeScaleAndTheBlocksOwnOffsets)
{
    const std::string& frame = SmallVp9Frames()[0];
    TempFolder folder;
    // A block's time is (cluster timecode + block offset) * scale, here with a scale of 2000 ns.
    // This gives 100 * 2000 = 200000, 110 * 2000 = 220000 and (50 - 20) * 2000 = 60000. The last
    // time is lower than the ones before it: frames come in file order, not sorted by time.
    std::vector<WebmTestCluster> clusters = {
        {100, {WebmTestBlock{1, 0, frame}, WebmTestBlock{2, 5, "audio"}, WebmTestBlock{1, 10, frame}}},
        {50, {WebmTestBlock{1, -20, frame}}},
    };
    std::string path =
        WriteVideoFile(folder / "times.webm",
                       WebmFile({WebmTestTrack{1, 1, "V_VP9", 32, 24, 12.5}, WebmTestTrack{2, 2, "A_OPUS"}},
                                clusters, 2000));
    ClsWebmReader reader;
    ASSERT_TRUE(reader.Open(ClsString(path.c_str())));
    ASSERT_EQ(reader.Tracks().Count(), 2u);
    EXPECT_EQ(reader.Tracks()[0].frameRate, 12.5);
    EXPECT_EQ(reader.Tracks()[1].codecId, "A_OPUS");
    std::vector<double> times;
    EXPECT_EQ(ReadAll(reader, 1, &times).size(), 3u);
    EXPECT_EQ(times, (std::vector<double>{200000.0, 220000.0, 60000.0}));
    ASSERT_TRUE(reader.Rewind());
    EXPECT_EQ(ReadAll(reader, 2), std::vector<std::string>{"audio"});
}

TEST(WebmReaderTest, RefusesFilesItCannotReadAndSurvivesBrokenOnes)
{
    const std::string& frame = SmallVp9Frames()[0];
    WebmTestTrack track{1, 1, "V_VP9", 32, 24};
    std::string tracks = WebmTracks({track});
    std::string info = EbmlElement(EbmlIds::Info, EbmlUInt(EbmlIds::TimecodeScale, 1000000));
    // With an unknown size the segment needs no length, so the cases can append or cut pieces
    // freely.
    std::string segment = EbmlId(EbmlIds::Segment) + EbmlUnknownSize();
    std::string cluster0 = WebmCluster({0, {WebmTestBlock{1, 0, frame}}});
    std::string cluster1 = WebmCluster({40, {WebmTestBlock{1, 0, frame}}});
    std::string whole = WebmHeader() + segment + info + tracks + cluster0 + cluster1;
    // A block whose frame claims far more than the file holds, then a good cluster.
    std::string hugeBlock =
        EbmlElementClaiming(EbmlIds::SimpleBlock, 1ull << 40, std::string("\x81\0\0\x80", 4));
    // The cluster element itself holds only its timecode. The block claiming 1 TiB follows it, so
    // the file opens but gives no frame.
    std::string hugeCluster =
        EbmlElement(EbmlIds::Cluster, EbmlUInt(EbmlIds::Timecode, 0)) + hugeBlock + "tail";

    struct Case
    {
        const char* name;
        std::string bytes;
        bool opens;
        size_t frames;
    };
    // Opening needs the header, the tracks and the start of a cluster; damage after that only ends
    // the reading early. Cutting 10 bytes off the end breaks the second frame, so one remains.
    // Keeping just 3 bytes of the first cluster does not even leave its four-byte ID, so Open
    // fails.
    const Case cases[] = {
        {"whole", whole, true, 2},
        {"empty", "", false, 0},
        {"not EBML", "just some text that is not a video file at all", false, 0},
        {"another document type", WebmHeader("mkv-ish") + segment + info + tracks + cluster0, false, 0},
        {"no EBML header", segment + info + tracks + cluster0, false, 0},
        {"no cluster", WebmHeader() + segment + info + tracks, false, 0},
        {"tracks claiming 1 TiB",
         WebmHeader() + segment + info + EbmlElementClaiming(EbmlIds::Tracks, 1ull << 40, tracks.substr(5)) +
             cluster0,
         false, 0},
        {"codec id claiming 1 TiB",
         WebmHeader() + segment + info + EbmlId(EbmlIds::Tracks) + EbmlUnknownSize() +
             EbmlId(EbmlIds::TrackEntry) + EbmlUnknownSize() + EbmlUInt(EbmlIds::TrackNumber, 1) +
             EbmlElementClaiming(EbmlIds::CodecId, 1ull << 40, "V_VP9") + cluster0,
         false, 0},
        {"cut in the second frame", whole.substr(0, whole.size() - 10), true, 1},
        {"cut in the first cluster's header",
         whole.substr(0, whole.size() - cluster1.size() - cluster0.size() + 3), false, 0},
        {"a frame larger than the rest of the file", WebmHeader() + segment + info + tracks + hugeCluster,
         true, 0},
        {"garbage after the first cluster",
         WebmHeader() + segment + info + tracks + cluster0 + "\xFF\xFF\xFF\xFF", true, 1},
    };
    for (const Case& c : cases)
    {
        TempFolder folder;
        std::string path = WriteVideoFile(folder / "case.webm", c.bytes);
        ClsWebmReader reader;
        EXPECT_EQ(reader.Open(ClsString(path.c_str())), c.opens) << c.name;
        if (!c.opens)
        {
            EXPECT_FALSE(reader.IsOpen()) << c.name;
            EXPECT_TRUE(ReadAll(reader, 1).empty()) << c.name;
            continue;
        }
        std::vector<std::string> frames = ReadAll(reader, 1);
        EXPECT_EQ(frames.size(), c.frames) << c.name;
        // A frame that is cut short must be left out, not returned in part.
        for (const std::string& read : frames)
            EXPECT_EQ(read, frame) << c.name;
        // At its end the reader stays there, and a rewind reads the same again.
        uint64_t size = 0;
        double time = 0.0;
        EXPECT_FALSE(reader.ReadFrame(1, nullptr, size, time)) << c.name;
        ASSERT_TRUE(reader.Rewind()) << c.name;
        EXPECT_EQ(ReadAll(reader, 1).size(), c.frames) << c.name;
    }
}

TEST(WebmReaderTest, ReadsFromAMemoryStream)
{
    const std::string& frame = SmallVp9Frames()[1];
    std::string bytes =
        WebmFile({WebmTestTrack{1, 1, "V_VP8", 32, 24}}, WebmClustersOf({frame, frame, frame}, 25));
    ClsWebmReader reader;
    // The stream reads straight from bytes, which is declared before the reader and so outlives
    // it.
    ASSERT_TRUE(reader.Open(fmemopen(bytes.data(), bytes.size(), "rb"), "memory"));
    EXPECT_EQ(reader.FileSize(), bytes.size());
    EXPECT_EQ(ReadAll(reader, 1).size(), 3u);
    EXPECT_FALSE(reader.Open(nullptr, "nothing"));
    ClsWebmReader missing;
    EXPECT_FALSE(missing.Open(ClsString("/nonexistent/folder/video.webm")));
}

/*
 * Checks the path from a WebM file through the decoder and its renderers to the pixels a draw node
 * puts on a surface. The helpers turn a renderer's picture into bytes and compare these, within a
 * tolerance, with ffmpeg's pictures or with a halved copy. Many tests step a paused decoder with
 * Tick, so the picture after each step is known. Others let the decoder run by itself, wait for
 * pictures and lock the shown frame before reading it. A renderer is given its frame size first,
 * then registers with Start, and goes with Stop or Leave.
 */
#include "ui/draw/VideoDecoder.h"
#include "ui/draw/Surface.h"
#include "ui/draw/VideoDraw.h"
#include "ui/draw/VideoRenderer.h"

#include "PausedVideo.h"
#include "support/TempFolder.h"
#include "support/VideoFiles.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
// The renderer's shown picture as a node draws it into a surface of width x height first
// filled with green, so that a black box and an empty draw can be told apart.
std::string Shown(const ClsVideoRenderer& renderer, int32_t width, int32_t height, int32_t alpha = 255)
{
    ClsSurface surface;
    EXPECT_TRUE(surface.Create(width, height, 1));
    for (int32_t i = 0; i < width * height; ++i)
    {
        uint8_t* pixel = surface.pixels + i * 4;
        pixel[0] = 0;
        pixel[1] = 200;
        pixel[2] = 0;
        pixel[3] = 255;
    }
    ClsVideoDraw node(renderer);
    int32_t delay = 0;
    // The delay reported by the node is not needed here; only the pixels are kept.
    node.Render(surface, alpha, &delay);
    return std::string(reinterpret_cast<const char*>(surface.pixels), static_cast<size_t>(surface.size));
}

// The mean difference of the colour channels and the largest one.
struct Difference
{
    double mean = 0;
    int32_t largest = 0;
};

// Pictures of different sizes, or empty ones, get a mean of 1e9, so that a limit on the mean fails
// and no index runs past the shorter string.
Difference Compare(const std::string& a, const std::string& b)
{
    Difference difference;
    if (a.size() != b.size() || a.empty())
    {
        difference.mean = 1e9;
        return difference;
    }
    int64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Every fourth byte is alpha and is left out, which is why the divisor below is three
        // quarters of the size: 20736 for the 27648 bytes of a 96 x 72 picture.
        if (i % 4 == 3)
            continue;
        // The bytes go through uint8_t first because char may be signed, and 200 would then count
        // as -56.
        int32_t d = std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]));
        sum += d;
        difference.largest = std::max(difference.largest, d);
    }
    difference.mean = static_cast<double>(sum) / static_cast<double>(a.size() / 4 * 3);
    return difference;
}

// R, G, B of a pixel of a picture width pixels wide.
std::array<int32_t, 3> Pixel(const std::string& picture, int32_t width, int32_t x, int32_t y)
{
    // For x = 5, y = 60 in a picture 96 wide this is (60 * 96 + 5) * 4 = 23060.
    size_t at = (static_cast<size_t>(y) * width + x) * 4;
    return {static_cast<uint8_t>(picture[at]), static_cast<uint8_t>(picture[at + 1]),
            static_cast<uint8_t>(picture[at + 2])};
}

// Each pixel the rounded mean of a 2 x 2 square of a picture of width x height.
std::string Halve(const std::string& picture, int32_t width, int32_t height)
{
    std::string half;
    // An odd last row or column has no partner and is dropped.
    for (int32_t y = 0; y + 1 < height; y += 2)
    {
        for (int32_t x = 0; x + 1 < width; x += 2)
        {
            for (int32_t c = 0; c < 4; ++c)
            {
                auto at = [&](int32_t dx, int32_t dy) {
                    return static_cast<uint8_t>(
                        picture[((static_cast<size_t>(y + dy) * width) + x + dx) * 4 + c]);
                };
                // Adding 2 before dividing rounds to the nearest value: a sum of 7 gives 2 and not
                // 1.
                half.push_back(static_cast<char>((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4));
            }
        }
    }
    return half;
}

// The bytes of the picture a renderer shows now (empty without one).
std::string FrameBytes(const ClsVideoRenderer& renderer)
{
    // The lock is held until the bytes are copied, so the frame tested for null is the same one
    // that is read.
    std::lock_guard<std::mutex> lock(renderer.GetShownFrame()->mutex);
    const ClsVideoFrame& frame = renderer.GetShownFrame()->frame;
    if (frame.pixels == nullptr)
        return {};
    // Takes whole rows of stride bytes, so any padding would be part of the result.
    return std::string(reinterpret_cast<const char*>(frame.pixels),
                       static_cast<size_t>(frame.stride) * static_cast<size_t>(frame.height));
}

} // namespace

TEST(VideoDecoderTest, DecodesVp8AndVp9PicturesAsFfmpegDoes)
{
    for (const char* codec : {"libvpx", "libvpx-vp9"})
    {
        SCOPED_TRACE(codec);
        PausedVideo video(codec, 96, 72, 8);
        ASSERT_TRUE(video.ready);
        EXPECT_EQ(video.decoder.GetWidth(), 96);
        EXPECT_EQ(video.decoder.GetHeight(), 72);
        // The frame has the pictures' own size, so no scaling blurs the comparison with ffmpeg.
        video.renderer.SetFrameSize(96, 72, false);
        for (size_t i = 0; i < video.expected.size(); ++i)
        {
            video.Tick();
            std::string shown = Shown(video.renderer, 96, 72);
            Difference difference = Compare(shown, video.expected[i]);
            // Two colour conversions need not round alike, so equality is not asked for. The mean
            // catches a shift of the whole picture, the largest difference a few wrong pixels.
            EXPECT_LT(difference.mean, 1.5) << "picture " << i;
            EXPECT_LE(difference.largest, 8) << "picture " << i;
            // The red bar on the left stays red.
            std::array<int32_t, 3> red = Pixel(shown, 96, 5, 60);
            EXPECT_GT(red[0], 200) << "picture " << i;
            EXPECT_LT(red[1], 40) << "picture " << i;
            EXPECT_LT(red[2], 40) << "picture " << i;
        }
    }
}

TEST(VideoDecoderTest, PlaysTheVp9TrackThatFollowsAnAv1Track)
{
    TempFolder folder;
    std::string path = folder / "two.webm";
    // The first track is plain blue in AV1 and the second a test pattern in VP9, so the picture
    // itself tells which track was played.
    ASSERT_TRUE(RunFfmpeg({"-f",        "lavfi",   "-i",     "color=blue:size=96x72:rate=25",
                           "-f",        "lavfi",   "-i",     "testsrc2=size=96x72:rate=25",
                           "-frames:v", "3",       "-map",   "0:v",
                           "-map",      "1:v",     "-c:v:0", "libaom-av1",
                           "-cpu-used", "8",       "-c:v:1", "libvpx-vp9",
                           "-pix_fmt",  "yuv420p", path}));
    // The stream index counts from 0, so 1 is the second track, which the decoder reports as track
    // number 2.
    std::vector<std::string> expected = DecodeWithFfmpeg(path, 1, 96, 72);
    ASSERT_FALSE(expected.empty());

    PausedVideo video(path);
    ASSERT_TRUE(video.ready);
    EXPECT_EQ(video.decoder.GetTrackNumber(), 2u);
    video.renderer.SetFrameSize(96, 72, false);
    video.Tick();
    std::string shown = Shown(video.renderer, 96, 72);
    EXPECT_LT(Compare(shown, expected[0]).mean, 1.5);
    // The blue track would fail here: this spot is red only in the test pattern.
    std::array<int32_t, 3> red = Pixel(shown, 96, 5, 60);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[2], 40);
}

TEST(VideoDecoderTest, TakesTheTracksRateElseTheMeasuredOneElse25FramesASecond)
{
    const std::string& frame = SmallVp9Frames()[0];
    // Builds a file with one block per cluster, each cluster carrying its frame's time. The same
    // frame serves throughout because only the times matter.
    auto ebml = [&](double frameRate, std::vector<uint64_t> timesMs)
    {
        std::vector<WebmTestCluster> clusters;
        for (uint64_t ms : timesMs)
            clusters.push_back(WebmTestCluster{ms, {WebmTestBlock{1, 0, frame}}});
        return WebmFile({WebmTestTrack{1, 1, "V_VP9", 32, 24, frameRate}}, clusters);
    };
    struct Case
    {
        const char* name;
        // The ffmpeg fields below are used only when this is empty.
        std::string bytes; // empty: made by ffmpeg
        int32_t ffmpegFrames;
        int32_t ffmpegRate;
        double rate;
        // Whole milliseconds between pictures, 1000 divided by the rate: 80 for 12.5 a second.
        int32_t interval;
    };
    // Eight frames at 30 a second end at 233 ms once rounded, so seven gaps give 7 * 1000 / 233,
    // about 30.04 a second, and an interval of 33 ms. A single frame, equal times or times that
    // run backwards give no usable gap and fall back to 25. In the rows beyond 240 and below 1,
    // the times measure 1000 and 0.5 a second, so the measured rate is out of range too.
    const Case cases[] = {
        {"measured from an ffmpeg file", "", 8, 30, 7 * 1000.0 / 233, 33},
        {"the track's FrameRate element", ebml(12.5, {0, 40, 80}), 0, 0, 12.5, 80},
        {"measured without the element", ebml(0.0, {0, 100, 200}), 0, 0, 10.0, 100},
        {"one frame of an ffmpeg file", "", 1, 30, 25.0, 40},
        {"one frame in the file", ebml(0.0, {0}), 0, 0, 25.0, 40},
        {"frames at one time", ebml(0.0, {7, 7, 7}), 0, 0, 25.0, 40},
        {"a FrameRate beyond 240", ebml(1000.0, {0, 1, 2}), 0, 0, 25.0, 40},
        {"a FrameRate below 1", ebml(0.5, {0, 2000}), 0, 0, 25.0, 40},
        {"a negative FrameRate", ebml(-30.0, {0, 40}), 0, 0, 25.0, 40},
        {"a FrameRate that is not a number", ebml(NAN, {0, 40}), 0, 0, 25.0, 40},
        {"time running backwards", ebml(0.0, {200, 100, 0}), 0, 0, 25.0, 40},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string path = folder / "rate.webm";
        if (c.bytes.empty())
            ASSERT_TRUE(MakeTestVideo(path, "libvpx-vp9", 32, 24, c.ffmpegFrames, c.ffmpegRate));
        else
            WriteWholeFile(path, c.bytes);
        ClsVideoDecoder decoder;
        ASSERT_TRUE(decoder.Open(ClsString(path.c_str())));
        EXPECT_NEAR(decoder.GetFrameRate(), c.rate, 1e-9);
        ClsVideoRenderer renderer(&decoder);
        // The renderer reports no rate until Start; the node is therefore built after it, when the
        // interval can be worked out.
        EXPECT_EQ(renderer.GetFrameRate(), 0.0);
        renderer.Start();
        EXPECT_NEAR(renderer.GetFrameRate(), c.rate, 1e-9);
        ClsVideoDraw node(renderer);
        EXPECT_EQ(node.frameInterval, c.interval);
        renderer.Stop();
    }
}

TEST(VideoDecoderTest, StartsAgainFromTheFirstPictureWithinTheTickThatReachesTheEnd)
{
    PausedVideo video("libvpx", 96, 72, 5);
    ASSERT_TRUE(video.ready);
    video.renderer.SetFrameSize(96, 72, false);
    std::vector<std::string> shown;
    // Twelve ticks go through the five pictures twice and two pictures into a third round.
    for (int i = 0; i < 12; ++i)
    {
        video.Tick();
        shown.push_back(Shown(video.renderer, 96, 72));
    }
    // Tick 5 must already show picture 0. An end of file that used up a tick would shift every
    // later comparison by one.
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_LT(Compare(shown[i], video.expected[i % 5]).mean, 1.5) << "tick " << i;
    // Exact equality here, unlike against ffmpeg: the same decoder on the same data must give the
    // same bytes, with nothing left over from the previous round.
    EXPECT_EQ(shown[5], shown[0]);
    EXPECT_EQ(shown[10], shown[0]);
}

TEST(VideoDecoderTest, AResizedRendererKeepsShowingItsLastPictureRescaled)
{
    PausedVideo video("libvpx-vp9", 96, 72, 3);
    ASSERT_TRUE(video.ready);
    ClsVideoRenderer& renderer = video.renderer;

    // Before the first picture: a black box of the size asked for.
    renderer.SetFrameSize(48, 36, false);
    std::string black = Shown(renderer, 96, 72);
    // The box covers x 0..47 and y 0..35, so (47, 35) is its last pixel, and one step right or
    // down the green background must be untouched.
    EXPECT_EQ(Pixel(black, 96, 47, 35), (std::array<int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(Pixel(black, 96, 48, 35), (std::array<int32_t, 3>{0, 200, 0}));
    EXPECT_EQ(Pixel(black, 96, 47, 36), (std::array<int32_t, 3>{0, 200, 0}));

    renderer.SetFrameSize(96, 72, false);
    video.Tick();
    std::string full = Shown(renderer, 96, 72);
    ASSERT_LT(Compare(full, video.expected[0]).mean, 1.5);

    // Halved with keep: the same picture at once, each pixel the mean of its 2 x 2 square.
    renderer.SetFrameSize(48, 36, true);
    std::string half = Shown(renderer, 96, 72);
    // No tick came in between, so this picture can only have been made from the one already held.
    // One unit of difference allows for rounding.
    Difference halved = Compare(Shown(renderer, 48, 36), Halve(full, 96, 72));
    EXPECT_LE(halved.largest, 1);
    EXPECT_EQ(Pixel(half, 96, 48, 10), (std::array<int32_t, 3>{0, 200, 0})) << "nothing beyond the new size";

    // The next picture arrives at the new size; growing again rescales that one.
    video.Tick();
    std::string next = Shown(renderer, 48, 36);
    EXPECT_NE(next, Shown(renderer, 96, 72).substr(0, next.size()));
    renderer.SetFrameSize(96, 72, true);
    // Growing blurs the picture's sharp edges; a picture left at its old size would leave three
    // quarters of the box green.
    std::string grown = Shown(renderer, 96, 72);
    // Halving the grown picture brings it back to 48 x 36 for the comparison; the limit is wider
    // than elsewhere because of the blur.
    EXPECT_LT(Compare(Halve(grown, 96, 72), next).mean, 10.0);
    EXPECT_NE(Pixel(grown, 96, 95, 71), (std::array<int32_t, 3>{0, 200, 0}));
    renderer.Stop();
    // Green, where the renderer before its first picture drew black: after Stop the node leaves
    // the surface alone.
    EXPECT_EQ(Pixel(Shown(renderer, 96, 72), 96, 0, 0), (std::array<int32_t, 3>{0, 200, 0}))
        << "a stopped renderer shows nothing";
}

TEST(VideoDecoderTest, RenderersAtThePicturesOwnSizeShowThePictureExactlyWhetherCopiedOrTakenWhole)
{
    PausedVideo video("libvpx-vp9", 96, 72, 4);
    ASSERT_TRUE(video.ready);
    // In the order registered: one at the picture's size that gets a copy, one that scales it
    // down, and the last at the picture's size, which takes the picture itself.
    ClsVideoRenderer& copied = video.renderer;
    ClsVideoRenderer half(&video.decoder);
    ClsVideoRenderer taken(&video.decoder);
    copied.SetFrameSize(96, 72, false);
    half.SetFrameSize(48, 36, false);
    taken.SetFrameSize(96, 72, false);
    half.Start();
    taken.Start();
    // Registering more renderers must not set the paused decoder going, or the pictures would no
    // longer follow the ticks.
    ASSERT_FALSE(video.decoder.IsRunning());
    std::string previous;
    for (size_t i = 0; i < 6; ++i)
    {
        video.Tick();
        const std::string picture = FrameBytes(copied);
        // Rows must be packed without padding, since the whole buffers are compared byte by byte.
        ASSERT_EQ(picture.size(), 96u * 72u * 4u) << "tick " << i;
        EXPECT_EQ(FrameBytes(taken), picture) << "tick " << i;
        // A renderer left holding an old buffer after the picture was handed on would show the
        // same bytes twice.
        EXPECT_NE(picture, previous) << "tick " << i << ": a new picture each tick";
        EXPECT_LT(Compare(picture, video.expected[i % 4]).mean, 1.5) << "tick " << i;
        EXPECT_LE(Compare(FrameBytes(half), Halve(picture, 96, 72)).largest, 1) << "tick " << i;
        previous = picture;
    }

    // Resized between two pictures, the renderer that took them gets a scaled copy like the
    // other small one, and the first takes the pictures instead.
    taken.SetFrameSize(48, 36, false);
    // The count goes on from the first loop so that i % 4 stays in step with the four looping
    // pictures: tick 6 shows picture 2.
    for (size_t i = 6; i < 9; ++i)
    {
        video.Tick();
        const std::string picture = FrameBytes(copied);
        EXPECT_LT(Compare(picture, video.expected[i % 4]).mean, 1.5) << "tick " << i;
        // Both are now 48 x 36 and scaled from the same picture, so they must agree to the byte.
        EXPECT_EQ(FrameBytes(taken), FrameBytes(half)) << "tick " << i;
        EXPECT_NE(picture, previous) << "tick " << i;
        previous = picture;
    }

    // With the one that took the pictures gone, the others still get every new one.
    copied.Stop();
    taken.SetFrameSize(96, 72, false);
    video.Tick();
    // Nine ticks, 0 to 8, have gone by, so this is tick 9 and shows picture 1.
    EXPECT_LT(Compare(FrameBytes(taken), video.expected[9 % 4]).mean, 1.5);
    EXPECT_LE(Compare(FrameBytes(half), Halve(FrameBytes(taken), 96, 72)).largest, 1);
    taken.Stop();
    half.Stop();
}

TEST(VideoDecoderTest, RunsExactlyWhileRenderersAreRegistered)
{
    TempFolder folder;
    std::string path = folder / "run.webm";
    ASSERT_TRUE(MakeTestVideo(path, "libvpx", 32, 24, 4, 25));

    ClsVideoDecoder closed;
    ClsVideoRenderer early(&closed);
    // Without an open file Start still returns true, but it neither registers the renderer nor
    // sets the decoder running.
    EXPECT_TRUE(early.Start());
    EXPECT_FALSE(early.IsRegistered());
    EXPECT_FALSE(closed.IsRunning());
    EXPECT_FALSE(closed.RemoveRenderer(&early));

    ClsVideoDecoder decoder;
    ASSERT_TRUE(decoder.Open(ClsString(path.c_str())));
    EXPECT_FALSE(decoder.IsRunning());
    ClsVideoRenderer first(&decoder);
    ClsVideoRenderer second(&decoder);
    ClsVideoRenderer never(&decoder);
    first.SetFrameSize(32, 24, false);
    second.SetFrameSize(16, 12, false);
    first.Start();
    EXPECT_TRUE(first.IsRegistered());
    EXPECT_TRUE(decoder.IsRunning());
    first.Start(); // registered once only
    second.Start();
    EXPECT_TRUE(decoder.IsRunning());
    // Pictures arrive by themselves, each at its renderer's size.
    auto hasPicture = [](const ClsVideoRenderer& renderer)
    {
        // Locks anew for each look, so the mutex is free between polls for whoever delivers the
        // picture.
        std::lock_guard<std::mutex> lock(renderer.GetShownFrame()->mutex);
        return renderer.GetShownFrame()->frame.pixels != nullptr;
    };
    // The pictures arrive on the decoder's own threads, so the test waits for them, up to a limit,
    // before reading sizes.
    EXPECT_TRUE(WaitUntil([&] { return hasPicture(first) && hasPicture(second); }));
    {
        // The inner block lets go of the mutex before the renderers are stopped, which takes their
        // pictures away.
        std::lock_guard<std::mutex> lock(second.GetShownFrame()->mutex);
        EXPECT_EQ(second.GetShownFrame()->frame.width, 16);
        EXPECT_EQ(second.GetShownFrame()->frame.height, 12);
    }
    // Removing a renderer that was never registered is reported as false and does not disturb the
    // two that are.
    EXPECT_FALSE(decoder.RemoveRenderer(&never));
    first.Stop();
    EXPECT_FALSE(first.IsRegistered());
    // One renderer is still registered, so the decoder goes on.
    EXPECT_TRUE(decoder.IsRunning());
    first.Start();
    EXPECT_FALSE(first.IsRegistered()) << "a stopped renderer has let its decoder go";
    second.Stop();
    // Had the repeated Start above entered the first renderer twice, an entry would remain and the
    // decoder would still be running.
    EXPECT_FALSE(decoder.IsRunning());
    EXPECT_FALSE(hasPicture(second));
}

TEST(VideoDecoderTest, ARendererThatLeavesKeepsItsPictureAndMayComeBack)
{
    TempFolder folder;
    std::string path = folder / "leave.webm";
    ASSERT_TRUE(MakeTestVideo(path, "libvpx", 32, 24, 4, 25));
    ClsVideoDecoder decoder;
    ASSERT_TRUE(decoder.Open(ClsString(path.c_str())));
    ClsVideoRenderer renderer(&decoder);
    renderer.SetFrameSize(32, 24, false);
    auto hasPicture = [&]
    {
        std::lock_guard<std::mutex> lock(renderer.GetShownFrame()->mutex);
        return renderer.GetShownFrame()->frame.pixels != nullptr;
    };
    EXPECT_TRUE(renderer.Leave()); // not registered: nothing happens
    renderer.Start();
    ASSERT_TRUE(WaitUntil(hasPicture));
    // Unlike Stop, Leave keeps both the picture and the tie to the decoder, which is why a later
    // Start can register again. As the only renderer, it also brings the decoder to rest.
    EXPECT_TRUE(renderer.Leave());
    EXPECT_FALSE(renderer.IsRegistered());
    EXPECT_FALSE(decoder.IsRunning());
    EXPECT_TRUE(hasPicture());
    // Leave has already taken the renderer off the list, so there is nothing left to remove.
    EXPECT_FALSE(decoder.RemoveRenderer(&renderer));
    renderer.Start();
    EXPECT_TRUE(renderer.IsRegistered());
    EXPECT_TRUE(decoder.IsRunning());
    renderer.Stop();
    EXPECT_FALSE(decoder.IsRunning());
}

TEST(VideoDecoderTest, PicturesOfAnotherFormatAreSkippedAndShrinkingPicturesAreShownAtTheirOwnSize)
{
    TempFolder folder;
    // 4:4:4 VP9 (profile 1): nothing to show, and the tick ends.
    std::string full = folder / "444.webm";
    ASSERT_TRUE(MakeTestVideo(full, "libvpx-vp9", 32, 24, 3, 25, "yuv444p"));
    {
        PausedVideo video(full);
        ASSERT_TRUE(video.ready);
        video.renderer.SetFrameSize(32, 24, false);
        // Both calls must return although no block gives a picture that can be shown.
        video.Tick();
        video.Tick();
        // The box stays black, as before a first picture; pixels in the other format must not get
        // through.
        EXPECT_EQ(Pixel(Shown(video.renderer, 32, 24), 32, 10, 10), (std::array<int32_t, 3>{0, 0, 0}));
    }

    // A larger stream followed by a smaller one, joined without re-encoding: the track says
    // 96 x 72 and the last pictures are 48 x 36.
    std::string large = folder / "large.webm";
    std::string small = folder / "small.webm";
    std::string joined = folder / "joined.webm";
    ASSERT_TRUE(MakeTestVideo(large, "libvpx-vp9", 96, 72, 3, 25));
    ASSERT_TRUE(MakeTestVideo(small, "libvpx-vp9", 48, 36, 3, 25));
    // The list is in the form ffmpeg's concat reader takes; the option -safe 0 below lets it
    // accept paths it might otherwise refuse.
    WriteWholeFile(folder / "list.txt", "file '" + large + "'\nfile '" + small + "'\n");
    ASSERT_TRUE(RunFfmpeg({"-f", "concat", "-safe", "0", "-i", folder / "list.txt", "-c", "copy", joined}));
    std::vector<std::string> smallPictures = DecodeWithFfmpeg(small, 0, 48, 36);
    ASSERT_EQ(smallPictures.size(), 3u);

    PausedVideo video(joined);
    ASSERT_TRUE(video.ready);
    // The width comes from the track entry and not from the pictures, which change size halfway.
    EXPECT_EQ(video.decoder.GetWidth(), 96);
    video.renderer.SetFrameSize(48, 36, false);
    // These three ticks pass over the large pictures, scaled down to 48 x 36; the next three show
    // the small ones without scaling.
    for (int i = 0; i < 3; ++i)
        video.Tick();
    for (int i = 0; i < 3; ++i)
    {
        video.Tick();
        EXPECT_LT(Compare(Shown(video.renderer, 48, 36), smallPictures[static_cast<size_t>(i)]).mean, 1.5)
            << i;
    }
    // And round again to the larger pictures.
    video.Tick();
    video.renderer.SetFrameSize(96, 72, false);
    video.Tick();
    // The first tick after the small pictures showed large picture 0 at the old frame size. The
    // frame then grew, and the second tick brought picture 1, hence the index.
    EXPECT_LT(Compare(Shown(video.renderer, 96, 72), DecodeWithFfmpeg(large, 0, 96, 72)[1]).mean, 1.5);
}

TEST(VideoDecoderTest, AFileOfUndecodableBlocksNeitherSpinsNorHoldsUpStop)
{
    TempFolder folder;
    std::vector<std::string> garbage(4, std::string(64, '\x5A'));
    PausedVideo video(WriteVideoFile(folder / "garbage.webm", WebmFile({WebmTestTrack{1, 1, "V_VP9", 32, 24}},
                                                                       WebmClustersOf(garbage, 25))));
    ASSERT_TRUE(video.ready);
    video.renderer.SetFrameSize(32, 24, false);
    // Reaching the end starts the file again, so with no decodable block a tick needs a way out,
    // or it would go round forever.
    video.Tick();
    video.Tick();
    EXPECT_EQ(Pixel(Shown(video.renderer, 32, 24), 32, 3, 3), (std::array<int32_t, 3>{0, 0, 0}));
    // On its own threads too: the decoder gives up and Stop returns.
    video.renderer.Stop();
    ClsVideoDecoder& decoder = video.decoder;
    ClsVideoRenderer running(&decoder);
    running.Start();
    // Running follows from having a registered renderer, not from pictures coming out.
    EXPECT_TRUE(decoder.IsRunning());
    running.Stop();
    EXPECT_FALSE(decoder.IsRunning());
}

TEST(VideoDecoderTest, RefusesFilesWithoutAUsableVideoTrack)
{
    const std::string& frame = SmallVp9Frames()[0];
    // Every case shares these blocks, so only the track entries decide the outcome.
    std::vector<WebmTestCluster> clusters = WebmClustersOf({frame, frame}, 25);
    struct Case
    {
        const char* name;
        std::vector<WebmTestTrack> tracks;
        uint64_t track; // 0: refused
    };
    // The limit of 16384 a side is inclusive, and 16385 is refused. In the last row the width of
    // 2147483648 is one more than int32_t can hold, so it has to be refused before it is narrowed;
    // the search then goes on to track 2.
    const Case cases[] = {
        {"VP9", {{1, 1, "V_VP9", 32, 24}}, 1},
        {"audio only", {{1, 2, "A_VORBIS", 0, 0}}, 0},
        {"another codec", {{1, 1, "V_AV1", 32, 24}}, 0},
        {"no width", {{1, 1, "V_VP9", 0, 24}}, 0},
        {"no height", {{1, 1, "V_VP9", 32, 0}}, 0},
        {"wider than 16384", {{1, 1, "V_VP9", 16385, 24}}, 0},
        {"16384 a side", {{1, 1, "V_VP9", 16384, 16384}}, 1},
        {"a refused track, then a usable one", {{1, 1, "V_VP9", 1u << 31, 24}, {2, 1, "V_VP8", 32, 24}}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string path = WriteVideoFile(folder / "tracks.webm", WebmFile(c.tracks, clusters));
        ClsVideoDecoder decoder;
        EXPECT_EQ(decoder.Open(ClsString(path.c_str())), c.track != 0);
        EXPECT_EQ(decoder.IsOpen(), c.track != 0);
        // A refused file leaves the track number at 0, the same value the table uses for a
        // refusal.
        EXPECT_EQ(decoder.GetTrackNumber(), c.track);
        ClsVideoRenderer renderer(&decoder);
        renderer.Start();
        // On a refused file Start must leave the renderer unregistered, as with a decoder that was
        // never opened.
        EXPECT_EQ(renderer.IsRegistered(), c.track != 0);
    }
    ClsVideoDecoder missing;
    EXPECT_FALSE(missing.Open(ClsString((TempFolder() / "none.webm").c_str())));
}

TEST(VideoDecoderTest, ADecoderDestroyedFirstLetsItsRenderersGo)
{
    TempFolder folder;
    std::string path = folder / "gone.webm";
    ASSERT_TRUE(MakeTestVideo(path, "libvpx", 32, 24, 2, 25));
    // Held by pointer so that the decoder can be destroyed while its renderer lives on, the
    // reverse of the usual order.
    auto decoder = std::make_unique<ClsVideoDecoder>();
    ASSERT_TRUE(decoder->Open(ClsString(path.c_str())));
    ClsVideoRenderer renderer(decoder.get());
    renderer.SetFrameSize(32, 24, false);
    renderer.Start();
    ASSERT_TRUE(renderer.IsRegistered());
    // The decoder goes while a renderer is still registered, so it must end its work and clear the
    // renderer's tie to it. Otherwise the Start and Stop below would reach a destroyed object.
    decoder.reset();
    EXPECT_FALSE(renderer.IsRegistered());
    renderer.Start();
    EXPECT_FALSE(renderer.IsRegistered());
    renderer.Stop();
}

#include "ui/draw/VideoDraw.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/Surface.h"
#include "ui/draw/VideoDecoder.h"
#include "ui/draw/VideoRenderer.h"
#include "ui/draw/ViewDraw.h"

#include "PausedVideo.h"
#include "support/TempFolder.h"
#include "support/VideoFiles.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// A green surface of width x height.
ClsSurface Green(int32_t width, int32_t height)
{
    ClsSurface surface;
    EXPECT_TRUE(surface.Create(width, height, 1));
    for (int32_t i = 0; i < width * height; ++i)
    {
        surface.pixels[i * 4 + 1] = 200;
        surface.pixels[i * 4 + 3] = 255;
    }
    return surface;
}

std::array<int32_t, 4> At(const ClsSurface& surface, int32_t x, int32_t y)
{
    const uint8_t* pixel = surface.pixels + y * surface.stride + x * 4;
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

// A 64 x 48 tree: a grey ground, the video in a view at (16, 8), and a half-transparent white
// band across the middle that lies partly over the video.
std::unique_ptr<ClsViewDraw> VideoTree(const ClsVideoRenderer& renderer)
{
    auto root = std::make_unique<ClsViewDraw>(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0),
                                              ClsAnimatedValue(64), ClsAnimatedValue(48));
    root->AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(64), 48,
                                  ClsAnimatedColour(90, 90, 90), ClsAnimatedValue(255)));
    auto* view = new ClsViewDraw(ClsAnimatedValue(1), ClsAnimatedValue(16), ClsAnimatedValue(8),
                                 ClsAnimatedValue(32), ClsAnimatedValue(24));
    view->AddDraw(new ClsVideoDraw(renderer));
    root->AddDraw(view);
    root->AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 20, ClsAnimatedValue(64), 28,
                                  ClsAnimatedColour(255, 255, 255), ClsAnimatedValue(128)));
    return root;
}

} // namespace

TEST(VideoDrawTest, DrawsABlackBoxOfTheFrameSizeUntilAPictureArrivesThenThePictureOpaque)
{
    PausedVideo video("libvpx", 32, 24, 3);
    ASSERT_TRUE(video.ready);
    video.renderer.SetFrameSize(20, 10, false);
    ClsVideoDraw node(video.renderer);
    ClsSurface surface = Green(32, 24);
    int32_t delay = 0;
    node.Render(surface, 255, &delay);
    EXPECT_EQ(At(surface, 19, 9), (std::array<int32_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(At(surface, 20, 9), (std::array<int32_t, 4>{0, 200, 0, 255}));
    EXPECT_EQ(At(surface, 19, 10), (std::array<int32_t, 4>{0, 200, 0, 255}));
    surface = Green(32, 24);
    node.Render(surface, 127, &delay);
    EXPECT_EQ(At(surface, 5, 5), (std::array<int32_t, 4>{0, 100, 0, 255})) << "black at the node's alpha";

    // The same node shows the picture once one has arrived, the whole box covered.
    video.renderer.SetFrameSize(32, 24, false);
    video.Tick();
    ClsSurface opaque = Green(40, 30);
    node.Render(opaque, 255, &delay);
    EXPECT_NE(At(opaque, 31, 23), (std::array<int32_t, 4>{0, 200, 0, 255}));
    EXPECT_EQ(At(opaque, 32, 23), (std::array<int32_t, 4>{0, 200, 0, 255}));
    EXPECT_EQ(At(opaque, 31, 24), (std::array<int32_t, 4>{0, 200, 0, 255}));
    std::array<int32_t, 4> red = At(opaque, 1, 16);
    EXPECT_GT(red[0], 200) << "the red bar";
    EXPECT_LT(red[1], 40) << "the red bar";
    ClsSurface faded = Green(40, 30);
    node.Render(faded, 127, &delay);
    EXPECT_EQ(At(faded, 1, 16)[0], (red[0] * 128 + 0 * 129) >> 8);
    EXPECT_EQ(At(faded, 1, 16)[1], (red[1] * 128 + 200 * 129) >> 8);
    ClsSurface invisible = Green(40, 30);
    node.Render(invisible, 0, &delay);
    EXPECT_EQ(At(invisible, 1, 16), (std::array<int32_t, 4>{0, 200, 0, 255}));
}

TEST(VideoDrawTest, AsksForEveryFrameAtTheVideosPace)
{
    PausedVideo video("libvpx", 32, 24, 3, 50);
    ASSERT_TRUE(video.ready);
    ClsVideoDraw node(video.renderer);
    EXPECT_EQ(node.frameInterval, 20);
    ClsSurface surface = Green(8, 8);
    struct Case
    {
        int32_t before;
        int32_t after;
    };
    for (Case c : {Case{0, 20}, Case{-1, -1}, Case{100, 20}, Case{10, 10}})
    {
        int32_t delay = c.before;
        ClsRect changed;
        node.Draw(surface, 255, ClsRect(0, 0, 8, 8), changed, &delay);
        EXPECT_EQ(delay, c.after) << c.before;
    }
    // A renderer that never started has no rate: 25 frames a second.
    ClsVideoRenderer idle(nullptr);
    EXPECT_EQ(ClsVideoDraw(idle).frameInterval, 40);
}

TEST(VideoDrawTest, ANodeOutlivesItsRendererAndDecoder)
{
    auto video = std::make_unique<PausedVideo>("libvpx", 32, 24, 3);
    ASSERT_TRUE(video->ready);
    video->renderer.SetFrameSize(32, 24, false);
    video->Tick();
    ClsVideoDraw node(video->renderer);
    ClsSurface surface = Green(32, 24);
    int32_t delay = 0;
    node.Render(surface, 255, &delay);
    EXPECT_GT(At(surface, 1, 16)[0], 200);
    video.reset();
    surface = Green(32, 24);
    node.Render(surface, 255, &delay);
    EXPECT_EQ(At(surface, 1, 16), (std::array<int32_t, 4>{0, 200, 0, 255}))
        << "a stopped renderer shows nothing";
}

// A render thread draws the newest node it was handed while the decoder's thread hands over
// pictures and the application side resizes, stops and destroys the renderer. Run under the
// thread sanitizer this shows every shared access is guarded.
TEST(VideoDrawTest, DrawingWhilePicturesArriveAndTheRendererIsResizedAndStopped)
{
    TempFolder folder;
    std::string path = folder / "busy.webm";
    ASSERT_TRUE(MakeTestVideo(path, "libvpx", 48, 36, 10, 100));
    ClsVideoDecoder decoder;
    ASSERT_TRUE(decoder.Open(ClsString(path.c_str())));
    auto renderer = std::make_unique<ClsVideoRenderer>(&decoder);
    renderer->SetFrameSize(48, 36, false);

    std::mutex handOver;
    std::unique_ptr<ClsDraw> newest;
    std::atomic<bool> quit{false};
    std::atomic<int32_t> draws{0};
    std::atomic<int32_t> pictures{0};
    std::thread render(
        [&]
        {
            std::unique_ptr<ClsDraw> tree;
            ClsSurface surface;
            surface.Create(64, 48, 1);
            while (!quit)
            {
                {
                    std::lock_guard<std::mutex> lock(handOver);
                    if (newest)
                        tree = std::move(newest);
                }
                if (tree)
                {
                    int32_t delay = 0;
                    ClsRect changed;
                    tree->Draw(surface, 255, ClsRect(0, 0, 64, 48), changed, &delay);
                    if (At(surface, 1, 30)[0] > 200)
                        ++pictures;
                    ++draws;
                }
                std::this_thread::yield();
            }
        });
    auto handTree = [&]
    {
        auto node = std::make_unique<ClsVideoDraw>(*renderer);
        std::lock_guard<std::mutex> lock(handOver);
        newest = std::move(node);
    };

    renderer->Start();
    ASSERT_TRUE(decoder.IsRunning());
    handTree();
    EXPECT_TRUE(WaitUntil([&] { return pictures > 0; }));
    const int32_t sizes[][2] = {{48, 36}, {64, 48}, {24, 18}, {1, 1}, {0, 0}, {40, 30}};
    for (int round = 0; round < 24; ++round)
    {
        const int32_t* size = sizes[round % 6];
        renderer->SetFrameSize(size[0], size[1], round % 2 == 0);
        handTree();
        int32_t seen = draws;
        EXPECT_TRUE(WaitUntil([&] { return draws > seen + 2; }));
    }
    renderer->Stop();
    int32_t seen = draws;
    EXPECT_TRUE(WaitUntil([&] { return draws > seen + 5; }));
    EXPECT_FALSE(decoder.IsRunning());
    renderer.reset();
    seen = draws;
    EXPECT_TRUE(WaitUntil([&] { return draws > seen + 5; })) << "the old tree still draws";
    quit = true;
    render.join();
}

// A render pass that collects changes first is told the video's area only when a newer picture
// has come (or its node never drew); between pictures the pass draws only what else changed,
// and the frame drawn that way equals the frame drawn whole at every pass.
TEST(VideoDrawTest, ACollectingPassRedrawsTheVideosAreaOnlyWhenANewerPictureHasCome)
{
    PausedVideo video("libvpx", 32, 24, 3);
    ASSERT_TRUE(video.ready);
    video.renderer.SetFrameSize(32, 24, false);
    video.Tick();
    const ClsRect videoArea(16, 8, 48, 32);
    const ClsRect whole(0, 0, 64, 48);

    std::unique_ptr<ClsViewDraw> tree = VideoTree(video.renderer);
    ClsSurface frame;
    ASSERT_TRUE(frame.Create(64, 48, 1));
    ClsRect dirty = whole;
    struct Step
    {
        const char* what;
        bool tick;         // a newer picture before the pass
        bool lateTick;     // a newer picture between the collection and the draw
        ClsRect elsewhere; // what else the pass draws
        ClsRect collected; // what the collection reports
        ClsRect changed;   // what the draw reports for the next pass
        int32_t delay;     // the frame the pass asks for
    };
    const ClsRect corner(0, 0, 8, 8);
    const ClsRect band(0, 20, 64, 28);
    const Step steps[] = {
        {"first pass", false, false, {}, videoArea, {}, 40},
        {"same picture, something else drawn", false, false, corner, {}, {}, 40},
        {"same picture, drawn across the video", false, false, band, {}, {}, 40},
        {"newer picture", true, false, {}, videoArea, {}, 40},
        {"nothing drawn", false, false, {}, {}, {}, 40},
        {"a picture between the collection and a draw across the video",
         false,
         true,
         band,
         {},
         videoArea,
         -1},
        {"the area drawn whole again", false, false, {}, videoArea, {}, 40},
        {"rest", false, false, {}, {}, {}, 40},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        if (step.tick)
            video.Tick();
        ClsRect collected;
        int32_t delay = 0;
        tree->CollectChanges(collected, &delay);
        EXPECT_EQ(collected, step.collected);
        dirty.Union(collected);
        dirty.Union(step.elsewhere);
        if (step.lateTick)
            video.Tick();
        ClsRect changed;
        tree->Draw(frame, 255, dirty, changed, &delay);
        EXPECT_EQ(changed, step.changed);
        EXPECT_EQ(delay, step.delay);
        dirty = changed;

        // The same moment drawn whole by a tree of its own.
        std::unique_ptr<ClsViewDraw> reference = VideoTree(video.renderer);
        ClsSurface expected;
        ASSERT_TRUE(expected.Create(64, 48, 1));
        ClsRect ignored;
        int32_t ignoredDelay = 0;
        reference->Draw(expected, 255, whole, ignored, &ignoredDelay);
        const bool same = std::memcmp(frame.pixels, expected.pixels, static_cast<size_t>(frame.size)) == 0;
        // Between a picture arriving mid-pass and the next pass, the frame may show both.
        if (!step.lateTick)
        {
            EXPECT_TRUE(same) << "the frame differs from the frame drawn whole";
        }
    }
}

// Drawn by a caller that never collects changes (a picture drawn once, whole), the node reports
// its area at every draw, as any node that animates.
TEST(VideoDrawTest, DrawnWithoutCollectingTheNodeReportsItsAreaEachTime)
{
    PausedVideo video("libvpx", 32, 24, 3);
    ASSERT_TRUE(video.ready);
    video.renderer.SetFrameSize(32, 24, false);
    video.Tick();
    std::unique_ptr<ClsViewDraw> tree = VideoTree(video.renderer);
    ClsSurface frame;
    ASSERT_TRUE(frame.Create(64, 48, 1));
    for (int32_t pass = 0; pass < 3; ++pass)
    {
        ClsRect changed;
        int32_t delay = 0;
        tree->Draw(frame, 255, ClsRect(0, 0, 64, 48), changed, &delay);
        EXPECT_EQ(changed, ClsRect(16, 8, 48, 32)) << pass;
        EXPECT_EQ(delay, 40) << pass;
    }
}

// A pass may draw its area in parts, one draw of the tree each, after one collection: the parts
// together stand for the pass. A picture that arrives between two parts leaves the area showing
// two pictures, so all of it is drawn again at once.
TEST(VideoDrawTest, APassDrawnInPartsAfterOneCollection)
{
    PausedVideo video("libvpx", 32, 24, 3);
    ASSERT_TRUE(video.ready);
    video.renderer.SetFrameSize(32, 24, false);
    video.Tick();
    const ClsRect videoArea(16, 8, 48, 32);
    const ClsRect whole(0, 0, 64, 48);
    // The video's area split in two, and two corners away from it.
    const ClsRect leftHalf(16, 8, 32, 32);
    const ClsRect rightHalf(32, 8, 48, 32);
    const ClsRect corners[2] = {ClsRect(0, 0, 8, 8), ClsRect(56, 40, 64, 48)};

    std::unique_ptr<ClsViewDraw> tree = VideoTree(video.renderer);
    ClsSurface frame;
    ASSERT_TRUE(frame.Create(64, 48, 1));
    struct Step
    {
        const char* what;
        bool tick;        // a newer picture before the pass
        bool tickBetween; // a newer picture between the pass's two parts
        std::vector<ClsRect> parts;
        ClsRect changed;
        int32_t delay;
    };
    const Step steps[] = {
        {"first pass, drawn whole", false, false, {whole}, {}, 40},
        {"a newer picture, drawn in two halves", true, false, {leftHalf, rightHalf}, {}, 40},
        {"the same picture, two corners", false, false, {corners[0], corners[1]}, {}, 40},
        {"a picture between the halves", false, true, {leftHalf, rightHalf}, videoArea, -1},
        {"the area drawn again", false, false, {videoArea}, {}, 40},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        if (step.tick)
            video.Tick();
        ClsRect collected;
        int32_t delay = 0;
        tree->CollectChanges(collected, &delay);
        if (step.tick)
        {
            EXPECT_EQ(collected, videoArea);
        }
        ClsRect changed;
        for (size_t i = 0; i < step.parts.size(); ++i)
        {
            if (step.tickBetween && i == 1)
                video.Tick();
            tree->Draw(frame, 255, step.parts[i], changed, &delay);
        }
        EXPECT_EQ(changed, step.changed);
        EXPECT_EQ(delay, step.delay);
        if (step.tickBetween)
            continue;
        std::unique_ptr<ClsViewDraw> reference = VideoTree(video.renderer);
        ClsSurface expected;
        ASSERT_TRUE(expected.Create(64, 48, 1));
        ClsRect ignored;
        int32_t ignoredDelay = 0;
        reference->Draw(expected, 255, whole, ignored, &ignoredDelay);
        EXPECT_EQ(std::memcmp(frame.pixels, expected.pixels, static_cast<size_t>(frame.size)), 0)
            << "the frame differs from the frame drawn whole";
    }
}

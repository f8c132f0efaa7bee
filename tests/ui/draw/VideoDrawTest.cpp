#include "ui/draw/VideoDraw.h"
#include "ui/draw/Surface.h"
#include "ui/draw/VideoDecoder.h"
#include "ui/draw/VideoRenderer.h"

#include "PausedVideo.h"
#include "support/TempFolder.h"
#include "support/VideoFiles.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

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

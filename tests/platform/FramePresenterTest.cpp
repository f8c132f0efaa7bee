// The frame presenter against a private Xvfb: what a window shows after frames that change in
// a small part only, after a move to another window, and after the window lost an area, read
// back pixel for pixel, with shared memory and without.
#include "platform/FramePresenter.h"
#include "support/Wait.h"
#include "support/XServer.h"
#include "ui/draw/Surface.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 90;

void Fill(ClsSurface& frame, const ClsRect& area, XColour colour)
{
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x)
        {
            uint8_t* p = frame.pixels + y * frame.stride + x * 4;
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
            p[3] = 255;
        }
}

// The window's pixels that differ from the frame's.
int32_t Differences(XSession& session, uint64_t window, const ClsSurface& frame)
{
    std::vector<XColour> pixels;
    if (!session.WindowPixels(window, {0, 0, kWidth, kHeight}, pixels))
        return -1;
    int32_t differences = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
        {
            const uint8_t* p = frame.pixels + y * frame.stride + x * 4;
            differences += pixels[static_cast<size_t>(y * kWidth + x)] != XColour{p[0], p[1], p[2]};
        }
    return differences;
}

class FramePresenterTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(FramePresenterTest, WindowShowsEveryFrameWhateverPartChanged)
{
    XvfbServer server(XvfbServer::Options{400, 300, GetParam()});
    ASSERT_TRUE(server.IsRunning()) << server.Failure();
    XSession session(server.Display());
    ASSERT_TRUE(session.IsOpen());
    const uint64_t first = session.CoverWith({0, 0, kWidth, kHeight});
    const uint64_t second = session.CoverWith({200, 0, kWidth, kHeight});
    ClsFramePresenter presenter;
    ASSERT_TRUE(presenter.Open(server.Display().c_str()));
    EXPECT_EQ(presenter.UsesSharedMemory(), GetParam());

    ClsSurface frame;
    ASSERT_TRUE(frame.Create(kWidth, kHeight, 1));
    const ClsRect whole(0, 0, kWidth, kHeight);
    Fill(frame, whole, {200, 10, 30});
    ASSERT_TRUE(presenter.Present(first, frame, whole));
    EXPECT_EQ(Differences(session, first, frame), 0);

    // A frame drawn whole in which two small areas far apart changed, and one where only the
    // last pixel changed.
    Fill(frame, ClsRect(10, 5, 20, 12), {0, 0, 255});
    Fill(frame, ClsRect(140, 80, 150, 88), {0, 255, 0});
    ASSERT_TRUE(presenter.Present(first, frame, whole));
    EXPECT_EQ(Differences(session, first, frame), 0);
    Fill(frame, ClsRect(kWidth - 1, kHeight - 1, kWidth, kHeight), {1, 2, 3});
    ASSERT_TRUE(presenter.Present(first, frame, whole));
    EXPECT_EQ(Differences(session, first, frame), 0);

    // The same frame in another window: it shows whole there although nothing changed.
    ASSERT_TRUE(presenter.Present(second, frame, whole));
    EXPECT_EQ(Differences(session, second, frame), 0);

    // And in a third window with a frame whose dirty area is one pixel: the frame is whole, so
    // the window shows all of it.
    const uint64_t third = session.CoverWith({0, 120, kWidth, kHeight});
    ASSERT_TRUE(presenter.Present(third, frame, ClsRect(0, 0, 1, 1)));
    EXPECT_EQ(Differences(session, third, frame), 0);

    // The first window loses an area under a window laid over it: told so, the presenter shows
    // the unchanged frame there again.
    const uint64_t cover = session.CoverWith({30, 20, 50, 40});
    session.Uncover(cover);
    EXPECT_GT(Differences(session, first, frame), 0);
    presenter.ForgetShown(ClsRect(30, 20, 80, 60), 1);
    ASSERT_TRUE(presenter.Present(first, frame, whole));
    EXPECT_EQ(Differences(session, first, frame), 0);
    // The same with a frame that changed elsewhere only: the lost area goes with it.
    const uint64_t again = session.CoverWith({90, 30, 40, 40});
    session.Uncover(again);
    EXPECT_GT(Differences(session, first, frame), 0);
    presenter.ForgetShown(ClsRect(90, 30, 130, 70), 1);
    ASSERT_TRUE(presenter.Present(first, frame, ClsRect(0, 0, 2, 2)));
    EXPECT_EQ(Differences(session, first, frame), 0);

    // A dirty area smaller than the change sends only that area; the rest follows with its own.
    Fill(frame, whole, {9, 9, 9});
    ASSERT_TRUE(presenter.Present(first, frame, ClsRect(0, 0, 40, 40)));
    std::vector<XColour> pixels;
    ASSERT_TRUE(session.WindowPixels(first, {0, 0, kWidth, kHeight}, pixels));
    EXPECT_EQ(pixels[0], (XColour{9, 9, 9}));
    EXPECT_EQ(pixels[static_cast<size_t>(50 * kWidth + 100)], (XColour{200, 10, 30}));
    ASSERT_TRUE(presenter.Present(first, frame, ClsRect(40, 0, kWidth, kHeight)));
    ASSERT_TRUE(presenter.Present(first, frame, ClsRect(0, 40, 40, kHeight)));
    EXPECT_EQ(Differences(session, first, frame), 0);
}

// Frames sent without waiting, one after another: each send writes the image the last one
// travelled through only once the display has read it, so the window ends with the last frame
// pixel for pixel; a finish that does not wait tells when the display has it without asking,
// and a waiting one waits for it.
TEST_P(FramePresenterTest, FramesSentWithoutWaitingShowOnceFinished)
{
    XvfbServer server(XvfbServer::Options{400, 300, GetParam()});
    ASSERT_TRUE(server.IsRunning()) << server.Failure();
    XSession session(server.Display());
    ASSERT_TRUE(session.IsOpen());
    const uint64_t window = session.CoverWith({0, 0, kWidth, kHeight});
    ClsFramePresenter presenter;
    ASSERT_TRUE(presenter.Open(server.Display().c_str()));
    EXPECT_TRUE(presenter.Finish(false)) << "nothing sent is nothing owed";

    ClsSurface frame;
    ASSERT_TRUE(frame.Create(kWidth, kHeight, 1));
    const ClsRect whole(0, 0, kWidth, kHeight);
    for (int32_t i = 0; i < 40; ++i)
    {
        const uint8_t shade = static_cast<uint8_t>(i * 6);
        Fill(frame, i == 0 ? whole : ClsRect(i, i, i + 60, i + 30), {shade, 40, static_cast<uint8_t>(255 - shade)});
        ASSERT_TRUE(presenter.Send(window, frame, &whole, 1)) << "frame " << i;
    }
    EXPECT_TRUE(presenter.Finish(true));
    EXPECT_EQ(Differences(session, window, frame), 0);

    Fill(frame, ClsRect(100, 50, 150, 80), {7, 8, 9});
    ASSERT_TRUE(presenter.Send(window, frame, &whole, 1));
    EXPECT_TRUE(WaitUntil([&] { return presenter.Finish(false); }));
    EXPECT_EQ(Differences(session, window, frame), 0);

    // A send into a window that went away is refused; it counts as taken, and the next frame
    // goes to the window whole.
    const uint64_t gone = session.CoverWith({200, 0, kWidth, kHeight});
    session.Uncover(gone);
    Fill(frame, whole, {60, 70, 80});
    presenter.Send(gone, frame, &whole, 1);
    EXPECT_TRUE(presenter.Finish(true));
    const ClsRect corner(0, 0, 1, 1);
    ASSERT_TRUE(presenter.Send(window, frame, &corner, 1));
    EXPECT_TRUE(presenter.Finish(true));
    EXPECT_EQ(Differences(session, window, frame), 0);
}

INSTANTIATE_TEST_SUITE_P(SharedMemory, FramePresenterTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? std::string("Shared") : std::string("Plain"); });
} // namespace

// A 5,000-row table in a real window: the display probe shows the table scene
// (support/probes/TableScene.h) under a private Xvfb; three XTest wheel notches scroll it, and
// the window read back half a second later equals, pixel for pixel, the frame the same scene
// draws in process after the same three notches.
#include "core/Globals.h"
#include "support/PinnedClock.h"
#include "support/ProbeRun.h"
#include "support/Wait.h"
#include "support/XServer.h"
#include "support/probes/TableScene.h"
#include "ui/draw/Surface.h"
#include "ui/draw/ViewDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <csignal>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t kInset = 100;
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// The scene's frame after three notches down at (400, 400), drawn in process.
std::vector<XColour> FrameInProcess(int32_t& offset)
{
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    PinnedClock clock;
    ClsPointer<TableScene::ClsTableRoot> root(new TableScene::ClsTableRoot(nullptr));
    root->SetSize(kWidth, kHeight, 0, 1.2);
    for (int32_t i = 0; i < 3; ++i)
    {
        root->MouseWheel(400, 400, -120);
        clock.Advance(30);
    }
    clock.Advance(1000);
    offset = root->Offset();
    ClsViewDraw tree(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(kWidth),
                     ClsAnimatedValue(kHeight));
    root->BuildDraw(tree);
    ClsSurface frame;
    frame.Create(kWidth, kHeight, 1);
    ClsRect changed;
    int32_t delay = 0;
    tree.Draw(frame, 255, ClsRect(0, 0, kWidth, kHeight), changed, &delay);
    std::vector<XColour> pixels;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
        {
            const uint8_t* p = frame.pixels + y * frame.stride + x * 4;
            pixels.push_back({p[0], p[1], p[2]});
        }
    return pixels;
}
} // namespace

TEST(TableWindowTest, ThreeWheelNotchesShowWhatTheSameInputDrawsInProcess)
{
    int32_t offset = 0;
    const std::vector<XColour> expected = FrameInProcess(offset);
    EXPECT_EQ(offset, 360);

    ProbeRun run({"CANTILUNE_MONITORS=0,0,1480,920", "PROBE_EXTERNAL=0", "PROBE_SCENE=table"}, {1480, 920, true});
    ASSERT_TRUE(run.server.IsRunning()) << run.server.Failure();
    std::vector<uint64_t> windows = run.session->WaitForWindows("Probe", 1);
    ASSERT_EQ(windows.size(), 1u) << run.Log();
    ASSERT_TRUE(run.WaitFor("resize internal 1280x720")) << run.Log();
    const uint64_t window = windows[0];
    auto differences = [&]
    {
        std::vector<XColour> shown;
        if (!run.session->WindowPixels(window, {0, 0, kWidth, kHeight}, shown) || shown.size() != expected.size())
            return -1;
        int32_t count = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            count += shown[i] != expected[i];
        return count;
    };
    // The first frame is up when the title bar shows.
    XColour title;
    ASSERT_TRUE(WaitUntil([&] { return run.session->WindowPixel(window, 5, 5, title) && title != XColour{0, 0, 0}; }));
    run.session->MovePointer(400 + kInset, 400 + kInset);
    for (int32_t i = 0; i < 3; ++i)
        run.session->Click(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // On a loaded machine the scroll may still be arriving: equal once it has.
    EXPECT_TRUE(WaitUntil([&] { return differences() == 0; }, 10000)) << differences() << " pixels differ";
    run.program.Signal(SIGTERM);
    EXPECT_NE(run.program.WaitForExit(), -1);
}

TEST(TableWindowTest, ARowDraggedByItsHandleLandsWhereDropRowSays)
{
    ProbeRun run({"CANTILUNE_MONITORS=0,0,1480,920", "PROBE_EXTERNAL=0", "PROBE_SCENE=reorder"}, {1480, 920, true});
    ASSERT_TRUE(run.server.IsRunning()) << run.server.Failure();
    std::vector<uint64_t> windows = run.session->WaitForWindows("Probe", 1);
    ASSERT_EQ(windows.size(), 1u) << run.Log();
    ASSERT_TRUE(run.WaitFor("resize internal 1280x720")) << run.Log();
    const uint64_t window = windows[0];
    auto colourOf = [](int32_t row)
    {
        const TableScene::Colour& c = TableScene::ReorderColours[row];
        return XColour{c.r, c.g, c.b};
    };
    auto rowAt = [&](int32_t place)
    {
        XColour c;
        run.session->WindowPixel(window, 100, place * 50 + 25, c);
        return c;
    };
    ASSERT_TRUE(WaitUntil([&] { return rowAt(1) == colourOf(1); })) << run.Log();
    // Row B pressed in its handle area and moved slowly down into the fourth place.
    run.session->MovePointer(1260 + kInset, 75 + kInset);
    run.session->Button(1, true);
    for (int32_t y = 75; y <= 175; y += 5)
    {
        run.session->MovePointer(1260 + kInset, y + kInset);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    run.session->Button(1, false);
    ASSERT_TRUE(run.WaitFor("drop 0,")) << run.Log();
    const std::string log = run.Log();
    int32_t section = -1, index = -1;
    ASSERT_EQ(std::sscanf(log.c_str() + log.find("drop 0,"), "drop %d,%d", &section, &index), 2);
    EXPECT_EQ(index, 3);
    EXPECT_NE(log.find("order ACDBEF"), std::string::npos) << log;
    // B shows in the place DropRow named once the rows have slid there.
    EXPECT_TRUE(WaitUntil([&] { return rowAt(index) == colourOf(1); }, 5000));
    EXPECT_EQ(rowAt(1), colourOf(2));
    run.program.Signal(SIGTERM);
    EXPECT_NE(run.program.WaitForExit(), -1);
}

TEST(TableWindowTest, ADragStaysInItsWindowWhileTheOtherWindowHasTheKeyboard)
{
    ProbeRun run({"CANTILUNE_MONITORS=0,0,1480,920;1480,0,800,600", "PROBE_SCENE=reorder"}, {2280, 920, true});
    ASSERT_TRUE(run.server.IsRunning()) << run.server.Failure();
    std::vector<uint64_t> windows = run.session->WaitForWindows("Probe", 2);
    ASSERT_EQ(windows.size(), 2u) << run.Log();
    ASSERT_TRUE(run.WaitFor("resize internal 1280x720")) << run.Log();
    uint64_t internal = 0, external = 0;
    for (uint64_t window : windows)
    {
        XRect r;
        ASSERT_TRUE(run.session->Geometry(window, r));
        (r.x < 1480 ? internal : external) = window;
    }
    ASSERT_NE(internal, 0u);
    ASSERT_NE(external, 0u);
    auto colourOf = [](int32_t row)
    {
        const TableScene::Colour& c = TableScene::ReorderColours[row];
        return XColour{c.r, c.g, c.b};
    };
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            XColour c;
            return run.session->WindowPixel(internal, 100, 75, c) && c == colourOf(1);
        }))
        << run.Log();
    // The projection window has the keyboard, as after a click on it; the window system hears
    // of it a moment late, and nothing shows it.
    ASSERT_EQ(RunOnDisplay(run.server.Display(), {"xdotool", "windowfocus", "--sync", std::to_string(external)}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));

    // Row B dragged down into the fourth place moves in the window it was pressed in.
    run.session->MovePointer(1260 + kInset, 75 + kInset);
    run.session->Button(1, true);
    for (int32_t y = 75; y <= 175; y += 5)
    {
        run.session->MovePointer(1260 + kInset, y + kInset);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    run.session->Button(1, false);
    ASSERT_TRUE(run.WaitFor("order ACDBEF")) << run.Log();

    // Row A dragged down out of the bottom of the window and let go there: the release is heard
    // (the list drops it and keeps all six rows) and the next drag works.
    run.session->MovePointer(1260 + kInset, 25 + kInset);
    run.session->Button(1, true);
    for (int32_t y = 25; y <= 800; y += 25)
    {
        run.session->MovePointer(1260 + kInset, y + kInset);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    run.session->Button(1, false);
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            const std::string log = run.Log();
            return log.find("order ", log.find("order ACDBEF") + 1) != std::string::npos;
        }))
        << run.Log();
    const std::string log = run.Log();
    const std::string second = log.substr(log.find("order ", log.find("order ACDBEF") + 1), 12);
    std::string letters = second.substr(6);
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(letters, "ABCDEF") << second;
    run.program.Signal(SIGTERM);
    EXPECT_NE(run.program.WaitForExit(), -1);
}

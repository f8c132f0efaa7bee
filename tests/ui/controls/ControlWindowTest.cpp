// The controls in a real window: the display probe shows the controls scene
// (support/probes/ControlScene.h) under a private Xvfb, XTest drives it and the window's pixels
// are read back: a hovered button lights to about 92 grey, a click dips it, calls once and lights
// it again, a button without a callback stays dark; a push slides the new view in over the
// covered one; a click on OK takes the message box and its veil away.
#include "support/ProbeRun.h"
#include "support/Wait.h"
#include "support/XServer.h"
#include "support/probes/ControlScene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace Scene = ControlScene;

constexpr int32_t kInset = 100;

XColour Of(const Scene::Colour& c)
{
    return {c.r, c.g, c.b};
}

class ControlWindow
{
public:
    // slower: how many times slower than the clock the probe's animations run.
    explicit ControlWindow(int32_t slower = 1)
        : run({"CANTILUNE_MONITORS=0,0,1480,920", "PROBE_EXTERNAL=0", "PROBE_SCENE=controls",
               "PROBE_SLOWER=" + std::to_string(slower)},
              {1480, 920, true})
    {
    }
    bool Start()
    {
        if (!run.server.IsRunning())
            return false;
        std::vector<uint64_t> windows = run.session->WaitForWindows("Probe", 1);
        if (windows.size() != 1)
            return false;
        window = windows[0];
        return run.WaitFor("resize internal 1280x720") &&
               run.session->WaitForPixel(window, 10, 10, Of(Scene::Background), 10000);
    }
    XColour Pixel(int32_t x, int32_t y)
    {
        XColour c;
        run.session->WindowPixel(window, x, y, c);
        return c;
    }
    void MoveTo(int32_t x, int32_t y) { run.session->MovePointer(x + kInset, y + kInset); }
    std::vector<XColour> Row(int32_t y)
    {
        std::vector<XColour> row;
        run.session->WindowPixels(window, {0, y, Scene::StackWidth, 1}, row);
        return row;
    }
    // The first column of the row, from the left, showing the colour; -1 when none does.
    static int32_t FirstColumn(const std::vector<XColour>& row, const Scene::Colour& colour)
    {
        for (size_t x = 0; x < row.size(); ++x)
            if (row[x] == Of(colour))
                return static_cast<int32_t>(x);
        return -1;
    }
    int32_t FirstColumn(int32_t y, const Scene::Colour& colour) { return FirstColumn(Row(y), colour); }
    size_t Count(const std::string& line)
    {
        const std::string log = run.Log();
        size_t count = 0;
        for (size_t at = log.find(line + "\n"); at != std::string::npos; at = log.find(line + "\n", at + 1))
            ++count;
        return count;
    }

    ProbeRun run;
    uint64_t window = 0;
};

bool NearGrey(const XColour& c, int32_t level, int32_t tolerance)
{
    return std::abs(c.r - level) <= tolerance && std::abs(c.g - level) <= tolerance && std::abs(c.b - level) <= tolerance;
}
} // namespace

TEST(ControlWindowTest, ButtonsLightDipAndCallWithRealInput)
{
    // The dip lasts 200 ms; at a tenth of the speed a loaded machine still shows its frames.
    ControlWindow w(10);
    ASSERT_TRUE(w.Start()) << w.run.server.Failure() << "\n" << w.run.Log();
    // A point of the body away from the caption.
    const int32_t x = Scene::ButtonX + 5;
    const int32_t y = Scene::ButtonY + Scene::ButtonHeight / 2;
    EXPECT_TRUE(NearGrey(w.Pixel(x, y), 0, 0));
    w.MoveTo(x, y);
    EXPECT_TRUE(WaitUntil([&] { return NearGrey(w.Pixel(x, y), 92, 2); }, 5000))
        << int(w.Pixel(x, y).r) << " after hovering";
    // A click dips the light, calls once and lights it again.
    w.run.session->Button(1, true);
    int32_t darkest = 255;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            darkest = std::min<int32_t>(darkest, w.Pixel(x, y).r);
            return darkest < 60;
        },
        5000))
        << darkest << " at the darkest: the light did not dip";
    w.run.session->Button(1, false);
    EXPECT_TRUE(WaitUntil([&] { return NearGrey(w.Pixel(x, y), 92, 2); }, 10000));
    EXPECT_TRUE(WaitUntil([&] { return w.Count("clicked") == 1; }, 5000)) << w.run.Log();
    // The button without a callback stays dark when hovered and pressed.
    const int32_t deadX = Scene::DeadButtonX + 5;
    w.MoveTo(deadX, y);
    w.run.session->Click(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // long enough for any light to show
    EXPECT_TRUE(NearGrey(w.Pixel(deadX, y), 0, 0)) << int(w.Pixel(deadX, y).r);
    EXPECT_EQ(w.Count("clicked"), 1u);
    w.run.program.Signal(SIGTERM);
    EXPECT_NE(w.run.program.WaitForExit(), -1);
}

TEST(ControlWindowTest, APushSlidesTheNewViewInOverTheCoveredOne)
{
    ControlWindow w;
    ASSERT_TRUE(w.Start()) << w.run.server.Failure() << "\n" << w.run.Log();
    const int32_t row = Scene::StackY + 300;
    ASSERT_TRUE(WaitUntil([&] { return w.FirstColumn(row, Scene::Marker) == Scene::MarkerX; }));
    ASSERT_TRUE(w.run.program.Say("push 0"));
    // Read back every 80 ms: the new view's left edge only moves left, down to 0; while the
    // marker shows, the covered view sits at half the new view's way ((edge - 1280) / 2).
    std::vector<int32_t> edges;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1200))
    {
        const std::vector<XColour> pixels = w.Row(row);
        const int32_t edge = ControlWindow::FirstColumn(pixels, Scene::Pushed);
        const int32_t marker = ControlWindow::FirstColumn(pixels, Scene::Marker);
        if (edge >= 0)
        {
            edges.push_back(edge);
            if (marker >= 0 && edge > 0)
            {
                EXPECT_NEAR(marker - Scene::MarkerX, (edge - Scene::StackWidth) / 2, 40) << "edge " << edge;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    ASSERT_GE(edges.size(), 3u);
    for (size_t i = 1; i < edges.size(); ++i)
        EXPECT_LE(edges[i], edges[i - 1]) << "sample " << i;
    EXPECT_EQ(edges.back(), 0);
    EXPECT_EQ(w.FirstColumn(row, Scene::Marker), -1) << "the covered view is out of sight";
    w.run.program.Signal(SIGTERM);
    EXPECT_NE(w.run.program.WaitForExit(), -1);
}

TEST(ControlWindowTest, OkTakesTheMessageBoxAndItsVeilAway)
{
    ControlWindow w;
    ASSERT_TRUE(w.Start()) << w.run.server.Failure() << "\n" << w.run.Log();
    ASSERT_TRUE(w.run.program.Say("message 0"));
    ASSERT_TRUE(w.run.WaitFor("message ")) << w.run.Log();
    const std::string log = w.run.Log();
    std::istringstream in(log.substr(log.find("message ") + 8));
    int32_t bx = 0, by = 0, bw = 0, bh = 0;
    in >> bx >> by >> bw >> bh;
    ASSERT_GT(bw, 0);
    // The veil darkens what lies around the box.
    EXPECT_TRUE(WaitUntil([&] { return w.Pixel(10, 10) != Of(Scene::Background); }, 5000));
    const int32_t okX = bx + (bw - 100) / 2 + 50;
    const int32_t okY = by + bh - 55 + 20;
    w.MoveTo(okX, okY);
    w.run.session->Click(1);
    EXPECT_TRUE(WaitUntil([&] { return w.Pixel(10, 10) == Of(Scene::Background); }, 5000)) << "the veil is gone";
    const Scene::Colour under = by + 5 >= Scene::StackY ? Scene::Bottom : Scene::Background;
    EXPECT_TRUE(WaitUntil([&] { return w.Pixel(bx + 5, by + 5) == Of(under); }, 5000)) << "the box is gone";
    w.run.program.Signal(SIGTERM);
    EXPECT_NE(w.run.program.WaitForExit(), -1);
}

// The spinner drawn into memory with the clock pinned: where its dots are, how faint each is,
// the area it keeps redrawing, and a smooth turn after a month of uptime.
#include "ControlTestSupport.h"
#include "support/PinnedClock.h"
#include "ui/controls/SpinnerView.h"
#include "ui/draw/Surface.h"
#include "ui/views/ThemeColours.h"

#include <cmath>

namespace
{
class SpinnerViewTest : public ControlTest
{
};

// The spinner's node drawn over black at the opacity; the red channel of each pixel.
struct Drawn
{
    Drawn(uint64_t start, int32_t alpha) : node(100, 100, start, ColourAccent)
    {
        surface.Create(100, 100, 1);
        node.Draw(surface, alpha, ClsRect(0, 0, 100, 100), changed, &delay);
    }
    int32_t Red(int32_t x, int32_t y) const { return surface.pixels[y * surface.stride + x * 4]; }
    int32_t Blue(int32_t x, int32_t y) const { return surface.pixels[y * surface.stride + x * 4 + 2]; }
    ClsSurface surface;
    ClsSpinnerDraw node;
    ClsRect changed;
    int32_t delay = 0;
};

// Where dot i is at the phase (radians).
void DotAt(double phase, int32_t i, int32_t& x, int32_t& y)
{
    x = 48 + static_cast<int32_t>(30 * std::cos(phase - 0.4 * i));
    y = 48 + static_cast<int32_t>(30 * std::sin(phase - 0.4 * i));
}
} // namespace

TEST_F(SpinnerViewTest, TenDotsAroundTheCentreFadingOneByOne)
{
    PinnedClock clock(5000);
    Drawn d(5000, 255); // phase 0
    EXPECT_EQ(d.node.centreX, 48);
    EXPECT_EQ(d.node.centreY, 48);
    EXPECT_EQ(d.delay, -1) << "drawn again as soon as possible";
    EXPECT_EQ(d.changed, ClsRect(14, 14, 82, 82));
    // Each dot's centre shows the accent colour at 255, 230, ..., 30.
    int32_t previous = 256;
    for (int32_t i = 0; i < 10; ++i)
    {
        int32_t x = 0, y = 0;
        DotAt(0, i, x, y);
        const int32_t blue = d.Blue(x, y);
        EXPECT_LT(blue, previous) << "dot " << i;
        EXPECT_GT(blue, 0) << "dot " << i;
        previous = blue;
    }
    int32_t x = 0, y = 0;
    DotAt(0, 0, x, y);
    EXPECT_EQ(x, 78);
    EXPECT_EQ(y, 48);
    EXPECT_GE(d.Blue(x, y), 250);
}

TEST_F(SpinnerViewTest, InAViewFadedTo100TheFifthDotOnIsGone)
{
    PinnedClock clock(5000);
    Drawn d(5000, 100);
    for (int32_t i = 0; i < 10; ++i)
    {
        int32_t x = 0, y = 0;
        DotAt(0, i, x, y);
        if (i < 4)
            EXPECT_GT(d.Blue(x, y), 0) << "dot " << i;
        else
            EXPECT_EQ(d.Blue(x, y), 0) << "dot " << i;
    }
}

TEST_F(SpinnerViewTest, AMonthOfUptimeStillTurnsSmoothly)
{
    const uint64_t month = 30ull * 24 * 3600 * 1000;
    PinnedClock clock(month);
    // Two spinners built at different times but both counted from 0 turn in step; 10 ms later
    // the leading dot has moved by a tenth of a radian, not by a jump.
    Drawn a(0, 255);
    clock.Advance(10);
    Drawn b(0, 255);
    const double phase = static_cast<double>(month) / 100.0;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    DotAt(phase, 0, x0, y0);
    DotAt(phase + 0.1, 0, x1, y1);
    EXPECT_GE(a.Blue(x0, y0), 250);
    EXPECT_GE(b.Blue(x1, y1), 250);
    // A float phase would move by whole radians here (some 30 units); this moves by a few.
    EXPECT_LE(std::abs(x1 - x0) + std::abs(y1 - y0), 6);
}

TEST_F(SpinnerViewTest, TheViewAddsOneNodeForItsSize)
{
    ClsSpinnerView spinner;
    spinner.SetSize(100, 100, 0, 1.2);
    ClsViewDraw node(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(100),
                     ClsAnimatedValue(100));
    EXPECT_FALSE(spinner.Draw(node));
    ASSERT_EQ(node.children.Count(), 1);
    auto* dots = dynamic_cast<ClsSpinnerDraw*>(node.children.Head()->value);
    ASSERT_NE(dots, nullptr);
    EXPECT_EQ(dots->right, 52);
    EXPECT_EQ(dots->bottom, 52);
}

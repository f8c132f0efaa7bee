// The projection window's root view in process: the page scaled by the zoom inside black bands,
// the logo's place, size, fonts and fade.
#include "shell/ExternalView.h"

#include "core/Globals.h"
#include "support/PinnedClock.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/Surface.h"
#include "ui/draw/ViewDraw.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
class ProjectionRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        oldResources_ = ResourceFolder;
        ResourceFolder = CANTILUNE_RESOURCE_DIR;
        root.SetSelf(ClsPointer<ClsView>(&root, false));
        // As start-up adds them: the page, then the bare logo above it.
        root.logo->background = false;
        root.AddSubview(ClsPointer<ClsView>(root.page));
        root.AddSubview(ClsPointer<ClsView>(root.logo));
    }
    void TearDown() override { ResourceFolder = oldResources_; }

    // The whole tree drawn as a display would, on white so that the bands show.
    void Render(ClsSurface& surface)
    {
        const int32_t w = root.GetWidth();
        const int32_t h = root.GetHeight();
        ASSERT_TRUE(surface.Create(w, h, 1));
        FillRect(surface, 0, 0, w, h, 255, 255, 255, 255);
        ClsViewDraw node(root.opacity, root.x, root.y, root.width, root.height);
        root.BuildDraw(node);
        ClsRect changed;
        int32_t delay = 0;
        node.Draw(surface, 255, ClsRect(0, 0, w, h), changed, &delay);
    }

    PinnedClock clock;
    ClsExternalView root;

private:
    ClsString oldResources_;
};

std::vector<int32_t> Frame(const ClsView& view)
{
    return {static_cast<int32_t>(view.x.GetFinal()), static_cast<int32_t>(view.y.GetFinal()), view.GetWidth(),
            view.GetHeight()};
}

// The pixel as "r,g,b", each channel rounded to a multiple of 8 so that the gradient's dither
// does not count.
std::string Pixel(const ClsSurface& surface, int32_t x, int32_t y)
{
    const uint8_t* p = surface.pixels + y * surface.stride + x * 4;
    auto near = [](uint8_t v) { return std::to_string((v + 4) / 8 * 8); };
    return near(p[0]) + "," + near(p[1]) + "," + near(p[2]);
}

TEST_F(ProjectionRootTest, ZoomPlacesThePageInBlackBandsAndTheLogoInItsCorner)
{
    struct Case
    {
        double zoom;
        int32_t w, h;
        std::vector<int32_t> page;
        std::vector<int32_t> logo;
    };
    const std::vector<Case> cases = {
        {1.0, 1920, 1080, {0, 0, 1920, 1080}, {15, 965, 100, 100}},
        {0.9, 1920, 1080, {96, 54, 1728, 972}, {111, 911, 100, 100}},
        {0.5, 1281, 721, {320, 180, 640, 360}, {335, 425, 100, 100}},
    };
    const uint8_t red[3] = {200, 0, 0};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.zoom);
        root.zoom = c.zoom;
        root.SetSize(c.w, c.h, 0, 1.2);
        // A zoom changed at the same size takes effect with the next layout.
        root.OnResize(c.w, c.h);
        root.page->OnBackground("", red, red);
        EXPECT_EQ(Frame(*root.page), c.page);
        EXPECT_EQ(Frame(*root.logo), c.logo);

        ClsSurface surface;
        Render(surface);
        const int32_t px = c.page[0], py = c.page[1], pw = c.page[2], ph = c.page[3];
        // Inside the page its background; outside it black, all four sides, the corners too.
        EXPECT_EQ(Pixel(surface, px, py + ph / 3), "200,0,0");
        EXPECT_EQ(Pixel(surface, px + pw - 1, py + ph / 3), "200,0,0");
        EXPECT_EQ(Pixel(surface, px + pw / 2, py), "200,0,0");
        EXPECT_EQ(Pixel(surface, px + pw / 2, py + ph - 1), "200,0,0");
        if (px > 0)
        {
            // The bands meet the page's edges exactly, also where the margins are uneven.
            EXPECT_EQ(Pixel(surface, px - 1, py + ph / 3), "0,0,0");
            EXPECT_EQ(Pixel(surface, px + pw, py + ph / 3), "0,0,0");
            EXPECT_EQ(Pixel(surface, c.w - 1, py + ph / 3), "0,0,0");
            EXPECT_EQ(Pixel(surface, px + pw / 2, py - 1), "0,0,0");
            EXPECT_EQ(Pixel(surface, px + pw / 2, py + ph), "0,0,0");
            EXPECT_EQ(Pixel(surface, 0, 0), "0,0,0");
            EXPECT_EQ(Pixel(surface, c.w - 1, c.h - 1), "0,0,0");
        }
        // The logo is white text in the page's corner, without its rectangle.
        int32_t white = 0;
        for (int32_t y = c.logo[1]; y < c.logo[1] + 100; ++y)
            for (int32_t x = c.logo[0]; x < c.logo[0] + 100; ++x)
                white += Pixel(surface, x, y) == "256,256,256";
        EXPECT_GT(white, 200);
        EXPECT_EQ(Pixel(surface, c.logo[0] + 99, c.logo[1] + 1), "200,0,0");
    }
}

TEST_F(ProjectionRootTest, TheLogoFadesOverASecondAndARepeatDoesNotRestartIt)
{
    root.SetSize(1920, 1080, 0, 1.2);
    EXPECT_EQ(root.logo->opacity.GetFinal(), 1.0);
    // Already shown: nothing moves.
    root.ShowLogo(true);
    EXPECT_FALSE(root.logo->opacity.IsRunning());

    root.ShowLogo(false);
    clock.Advance(500);
    root.logo->UpdateAnimations();
    const double half = root.logo->opacity.value;
    EXPECT_GT(half, 0.0);
    EXPECT_LT(half, 1.0);
    // The same again half way: the fade goes on and ends at one second.
    root.ShowLogo(false);
    clock.Advance(499);
    root.logo->UpdateAnimations();
    EXPECT_GT(root.logo->opacity.value, 0.0);
    clock.Advance(1);
    root.logo->UpdateAnimations();
    EXPECT_EQ(root.logo->opacity.value, 0.0);
    EXPECT_FALSE(root.logo->opacity.IsRunning());

    root.ShowLogo(true);
    clock.Advance(1000);
    root.logo->UpdateAnimations();
    EXPECT_EQ(root.logo->opacity.value, 1.0);
}

// The three texts of a logo drawn at a size: their fonts' sizes, places and letter spacing.
TEST_F(ProjectionRootTest, TheLogosTextsFollowItsHeight)
{
    struct Case
    {
        int32_t size;
        bool background;
        std::vector<std::string> nodes;
    };
    const std::vector<Case> cases = {
        {100, false, {"C 35 0,20 0", "anti 48 7,8 3", "lune 23 2,52 2"}},
        {150, true, {"rect 15", "C 52 0,30 0", "anti 72 11,12 5", "lune 34 3,79 3"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        ClsPointer<ClsLogoView> logo(new ClsLogoView);
        logo->background = c.background;
        logo->SetSize(c.size, c.size, 0, 1.2);
        ClsViewDraw node(logo->opacity, logo->x, logo->y, logo->width, logo->height);
        logo->Draw(node);
        std::vector<std::string> seen;
        for (ClsDraw* child : node.children)
        {
            if (auto* text = dynamic_cast<ClsFontDraw*>(child))
                seen.push_back(std::string(text->text.CStr()) + " " + std::to_string(text->font.pixelSize) + " " +
                               std::to_string(static_cast<int32_t>(text->x.value)) + "," + std::to_string(text->y) +
                               " " + std::to_string(text->tracking));
            else if (auto* rect = dynamic_cast<ClsRoundedRectDraw*>(child))
                seen.push_back("rect " + std::to_string(rect->radius));
        }
        EXPECT_EQ(seen, c.nodes);
    }
}
} // namespace

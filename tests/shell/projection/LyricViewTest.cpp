// The projection's text views: a lyric page as a view, and the next-lyric strip and credits box
// (what they show, where, and after a change of font size).
#include "shell/projection/LyricView.h"
#include "shell/projection/NextLyricView.h"

#include "core/Globals.h"
#include "support/SurfacePictures.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/Surface.h"
#include "ui/draw/ViewDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{
class ProjectionTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        oldResources_ = ResourceFolder;
        ResourceFolder = CANTILUNE_RESOURCE_DIR;
    }
    void TearDown() override { ResourceFolder = oldResources_; }

private:
    ClsString oldResources_;
};

template <class View> ClsPointer<View> Sized(int32_t w, int32_t h)
{
    ClsPointer<View> view(new View);
    view->SetPosition(0, 0, 0, 2, 1.2);
    view->SetSize(w, h, 0, 1.2);
    return view;
}

// The view's own nodes, built as a display would.
std::unique_ptr<ClsViewDraw> Build(ClsView& view)
{
    auto node = std::make_unique<ClsViewDraw>(view.opacity, view.x, view.y, view.width, view.height);
    view.Draw(*node);
    return node;
}

// Draws the view's nodes on black at its size.
void Render(ClsView& view, ClsSurface& surface)
{
    ASSERT_TRUE(surface.Create(view.GetWidth(), view.GetHeight(), 1));
    FillRect(surface, 0, 0, view.GetWidth(), view.GetHeight(), 0, 0, 0, 255);
    std::unique_ptr<ClsViewDraw> node = Build(view);
    ClsRect changed;
    int32_t delay = 0;
    node->Draw(surface, 255, ClsRect(0, 0, view.GetWidth(), view.GetHeight()), changed, &delay);
}

// The first and last columns and rows holding white ink (-1 when none).
struct Ink
{
    int32_t left = -1;
    int32_t right = -1;
    int32_t top = -1;
    int32_t bottom = -1;
};

Ink FindInk(const ClsSurface& surface)
{
    Ink ink;
    for (int32_t y = 0; y < surface.bottom; ++y)
        for (int32_t x = 0; x < surface.right; ++x)
        {
            const uint8_t* p = surface.pixels + y * surface.stride + x * 4;
            if (p[0] < 128)
                continue;
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = ink.top < 0 ? y : ink.top;
            ink.bottom = y;
        }
    return ink;
}

std::string Text(const ClsString& text)
{
    return std::string(text.CStr(), text.Length());
}
} // namespace

TEST_F(ProjectionTextTest, LyricViewLaysOutForItsOwnSizeAndDrawsTheLayoutsNodes)
{
    ClsPointer<ClsLyricViewEx> view = Sized<ClsLyricViewEx>(1200, 300);
    EXPECT_FALSE(view->retiring);
    ASSERT_TRUE(view->InitFonts());
    view->layout.showChords = true;
    view->layout.sharps = true;
    view->Layout("[%4]Sing, my [%B]soul\n[%8m]Sing of [%6]morning light", true);
    // The two rows of chords and lyrics (96 + 120 each at full size) do not fit 300: shrunk.
    EXPECT_LT(view->GetFontSize(), 100);
    EXPECT_LE(view->layout.totalHeight, 300);
    EXPECT_TRUE(view->dirty != 0);

    ClsViewDraw expected(view->opacity, view->x, view->y, view->width, view->height);
    view->layout.AddDraws(expected, 1200, 300);
    std::unique_ptr<ClsViewDraw> node = Build(*view);
    ASSERT_EQ(node->children.Count(), expected.children.Count());
    ASSERT_EQ(node->children.Count(), 6);
    auto have = node->children.Head();
    for (auto want = expected.children.Head(); want != nullptr; want = want->next, have = have->next)
    {
        auto* a = static_cast<ClsFontDraw*>(have->value);
        auto* b = static_cast<ClsFontDraw*>(want->value);
        EXPECT_EQ(Text(a->text), Text(b->text));
        EXPECT_EQ(a->x.value, b->x.value);
        EXPECT_EQ(a->y, b->y);
        EXPECT_EQ(a->font.pixelSize, b->font.pixelSize);
    }

    // The song's size for the view's area; a view without a size measures nothing.
    ClsList<ClsString> pages;
    pages.Append("[%4]Joy");
    view->FitPages(pages);
    EXPECT_GT(view->GetFontSize(), 100);
    ClsPointer<ClsLyricView> unsized(new ClsLyricView);
    ASSERT_TRUE(unsized->InitFonts());
    unsized->SetFontSize(40);
    unsized->FitPages(pages);
    EXPECT_EQ(unsized->GetFontSize(), 40);
}

// The strip shows the first line of the next page, without chord marks, trimmed, its right
// edge on the view's right edge, its top int(size x 1.5) above the bottom.
TEST_F(ProjectionTextTest, NextLyricStrip)
{
    struct Case
    {
        std::string text;
        std::string shown;
    } cases[] = {
        {"[%B]Morning light is [%6/%A]breaking\r\n[%8m]Over the hills", "Morning light is breaking"},
        {"Over the hills\nand far away", "Over the hills"},
        {"   Over the hills \t ", "Over the hills"},
        {"[%4]  Sing  [%B]", "Sing"},
        {std::string("Sing\0 on", 8), "Sing on"},
        {"Sing\xFF on\n", "Sing on"},
        {"", ""},
        {"\nSecond line", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ClsPointer<ClsNextLyricViewEx> view = Sized<ClsNextLyricViewEx>(1000, 60);
        ASSERT_TRUE(view->Setup(true, 32));
        view->SetText(ClsString(c.text.data(), c.text.size()));
        EXPECT_EQ(Text(view->text.text), c.shown);
        EXPECT_EQ(view->text.width, view->font.GetTextWidth(c.shown.c_str()));
        std::unique_ptr<ClsViewDraw> node = Build(*view);
        ASSERT_EQ(node->children.Count(), 1);
        auto* line = static_cast<ClsFontDraw*>(node->children.Head()->value);
        EXPECT_EQ(Text(line->text), c.shown);
        EXPECT_EQ(line->x.value, 1000 - view->text.width);
        EXPECT_EQ(line->y, 60 - 48);
        EXPECT_EQ(line->font.pixelSize, 32);
        EXPECT_EQ(line->shadow, 0);
        EXPECT_EQ(line->alpha.value, 255);
    }
}

TEST_F(ProjectionTextTest, NextLyricStripStaysFlushRightAfterAChangeOfSize)
{
    ClsPointer<ClsNextLyricView> view = Sized<ClsNextLyricView>(900, 80);
    ASSERT_TRUE(view->Setup(true, 24));
    view->SetText("  [%B]Morning light is breaking  ");
    const int32_t small = view->text.width;
    ClsSurface surface;
    Render(*view, surface);
    const Ink before = FindInk(surface);
    ASSERT_GE(before.right, 0);
    // The last glyph's ink ends a pixel or two short of its advance.
    EXPECT_NEAR(before.right, 899, 4);

    // The page grew: the same view at a larger size measures again and keeps its right edge.
    ASSERT_TRUE(view->SetFontSize(40));
    EXPECT_EQ(view->size, 40);
    EXPECT_EQ(view->font.GetPixelSize(), 40);
    EXPECT_GT(view->text.width, small * 3 / 2);
    EXPECT_EQ(view->text.width, view->font.GetTextWidth("Morning light is breaking"));
    Render(*view, surface);
    const Ink after = FindInk(surface);
    EXPECT_NEAR(after.right, 899, 4);
    EXPECT_GT(before.left - after.left, (view->text.width - small) - 4);
    EXPECT_LT(after.top, before.top);
    EXPECT_LT(after.bottom, 80);
}

TEST_F(ProjectionTextTest, CreditsWrapAndGrowUpwardFromTheBottomEdge)
{
    const char* credits = "Morning Light\nWords and music by Anna Example and Ben Example\nCCLI Song # 1234567";
    ClsPointer<ClsNextLyricViewEx> view = Sized<ClsNextLyricViewEx>(300, 400);
    ASSERT_TRUE(view->Setup(false, 20));
    view->SetText(credits);
    // Every line break stays; the long line wraps at spaces.
    EXPECT_EQ(Text(view->text.text), credits);
    std::unique_ptr<ClsViewDraw> node = Build(*view);
    ASSERT_EQ(node->children.Count(), 1);
    auto* block = dynamic_cast<ClsFontWrappedDraw*>(node->children.Head()->value);
    ASSERT_NE(block, nullptr);
    const int32_t height = view->font.GetFace()->MeasureWrappedHeight(credits, 300);
    EXPECT_GE(height, 4 * 24);
    EXPECT_EQ(block->x, 0);
    EXPECT_EQ(block->y, 400 - height);
    EXPECT_EQ(block->width, 300);
    EXPECT_LT(block->alignment, 0);

    ClsSurface surface;
    Render(*view, surface);
    const Ink ink = FindInk(surface);
    EXPECT_LE(ink.left, 3);
    EXPECT_LE(ink.right, 299);
    EXPECT_GE(ink.top, 400 - height);
    // The last line's descenders reach the bottom rows, nothing lies below it.
    EXPECT_GE(ink.bottom, 400 - 24);

    // Taller than its box: the block rises above the top.
    ClsPointer<ClsNextLyricView> low = Sized<ClsNextLyricView>(300, 40);
    ASSERT_TRUE(low->Setup(false, 20));
    low->SetText(credits);
    node = Build(*low);
    EXPECT_LT(static_cast<ClsFontWrappedDraw*>(node->children.Head()->value)->y, 0);

    // An empty text shows nothing.
    ClsPointer<ClsNextLyricView> empty = Sized<ClsNextLyricView>(300, 40);
    ASSERT_TRUE(empty->Setup(false, 20));
    empty->SetText("  ");
    Render(*empty, surface);
    EXPECT_EQ(FindInk(surface).right, -1);
}

TEST_F(ProjectionTextTest, MissingFontIsReported)
{
    ResourceFolder = "/nonexistent/";
    ClsPointer<ClsNextLyricView> view = Sized<ClsNextLyricView>(300, 40);
    EXPECT_FALSE(view->Setup(true, 20));
    view->SetText("Sing");
    EXPECT_EQ(view->text.width, 0);
    ClsPointer<ClsLyricView> lyric(new ClsLyricView);
    EXPECT_FALSE(lyric->InitFonts());
}

// The progress row: the bar's width as a fraction of the row through resizes (also to nothing
// and back), its run to a target in the draw tree, and setting and resizing while a render
// thread draws the bar.
#include "core/Application.h"
#include "core/Globals.h"
#include "support/OnLoop.h"
#include "support/PinnedClock.h"
#include "support/Wait.h"
#include "ui/display/HeadlessDisplay.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/Surface.h"
#include "ui/draw/ViewDraw.h"
#include "ui/tables/ProgressRowView.h"
#include "ui/views/DisplayView.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class ProgressRowTest : public ::testing::Test
{
protected:
    void SetUp() override { ResourceFolder = CANTILUNE_RESOURCE_DIR; }
};

ClsPointer<ClsProgressRowView> Row(int32_t w)
{
    ClsPointer<ClsProgressRowView> row(new ClsProgressRowView);
    row->textLabel.SetText("Verse 1");
    if (w > 0)
        row->SetWidth(w);
    return row;
}

// The bar node of the row's draw tree (the last filled rectangle with alpha 32), or null.
ClsRectDraw* BarOf(ClsViewDraw& node)
{
    ClsRectDraw* bar = nullptr;
    for (ClsDraw* child : node.children)
    {
        auto* rect = dynamic_cast<ClsRectDraw*>(child);
        if (rect != nullptr && rect->alpha.value == ClsProgressRowView::kAlpha)
            bar = rect;
    }
    return bar;
}

// The bar's right edge as the render thread would draw it now; -1 without a bar.
double BarNow(ClsProgressRowView& row)
{
    ClsViewDraw node(row.opacity, row.x, row.y, row.width, row.height);
    row.Draw(node);
    ClsRectDraw* bar = BarOf(node);
    if (bar == nullptr)
        return -1;
    bar->right.Update();
    return bar->right.value;
}
} // namespace

TEST_F(ProgressRowTest, TheBarRunsToItsTargetAndKeepsItsFractionThroughResizes)
{
    PinnedClock clock;
    ClsPointer<ClsProgressRowView> row = Row(400);
    row->SetProgress(0.5, 1.0, 2000);
    EXPECT_DOUBLE_EQ(BarNow(*row), 200);
    clock.Advance(1000);
    EXPECT_DOUBLE_EQ(BarNow(*row), 300);
    // Twice the width half-way: twice the bar now and at the end, which comes at the same time.
    row->SetWidth(800);
    EXPECT_DOUBLE_EQ(BarNow(*row), 600);
    clock.Advance(500);
    EXPECT_DOUBLE_EQ(BarNow(*row), 700);
    clock.Advance(500);
    EXPECT_DOUBLE_EQ(BarNow(*row), 800);
    clock.Advance(500);
    EXPECT_DOUBLE_EQ(BarNow(*row), 800);

    // No bar for 0 with no run; the node animates at 10 frames a second and is as high as the row.
    row->SetProgress(0, 1.0, 0);
    EXPECT_DOUBLE_EQ(BarNow(*row), 0);
    ClsViewDraw node(row->opacity, row->x, row->y, row->width, row->height);
    row->Draw(node);
    ASSERT_NE(BarOf(node), nullptr);
    EXPECT_EQ(BarOf(node)->frameInterval, 100);
    EXPECT_EQ(BarOf(node)->bottom, row->GetHeight());
    EXPECT_DOUBLE_EQ(BarOf(node)->left.value, 0);
}

TEST_F(ProgressRowTest, AFractionSetBeforeTheFirstWidthOrAcrossAWidthOfNothingIsKept)
{
    PinnedClock clock;
    // Set while the row has no width yet: a percentage that becomes the row's width.
    ClsPointer<ClsProgressRowView> row = Row(0);
    row->SetProgress(0.25, 1.0, 0);
    EXPECT_EQ(row->scale, 100);
    EXPECT_DOUBLE_EQ(row->progress.value, 25);
    row->SetWidth(400);
    EXPECT_DOUBLE_EQ(BarNow(*row), 100);

    // Squeezed to nothing and back while the bar runs: it comes back at the same fraction and
    // still ends full when the run ends. At no width nothing is drawn.
    row->SetProgress(0.5, 1.0, 1000);
    row->SetSize(0, row->GetHeight(), 0, 1.2);
    EXPECT_EQ(BarNow(*row), -1);
    clock.Advance(500);
    row->SetSize(200, row->GetHeight(), 0, 1.2);
    EXPECT_DOUBLE_EQ(BarNow(*row), 150);
    clock.Advance(500);
    EXPECT_DOUBLE_EQ(BarNow(*row), 200);
}

TEST_F(ProgressRowTest, SettingAndResizingWhileTheRenderThreadDrawsTheBar)
{
    // The render thread animates the bar in its own copy; the application thread changes the
    // row's value meanwhile. A race shows under ThreadSanitizer.
    ClsApplication application;
    ASSERT_TRUE(application.GetLoop().Start());
    ClsHeadlessDisplay display;
    ClsProgressRowView* raw = nullptr;
    RunOnLoop(application.GetLoop(),
              [&]
              {
                  ClsPointer<ClsDisplayView> root(new ClsDisplayView);
                  ClsPointer<ClsProgressRowView> row = Row(300);
                  raw = row.Raw();
                  root->AddSubview(ClsPointer<ClsView>(row));
                  display.SetView(root);
              });
    display.StoreSize(300, 60);
    ASSERT_TRUE(display.WaitForPresents(1, 20000));
    for (int32_t i = 0; i < 40; ++i)
    {
        RunOnLoop(application.GetLoop(),
                  [&]
                  {
                      raw->SetProgress((i % 10) / 10.0, 1.0, 50 + i);
                      raw->SetSize(200 + (i % 3) * 50, 50, 0, 1.2);
                      display.Redraw();
                  });
    }
    RunOnLoop(application.GetLoop(),
              [&]
              {
                  raw->SetSize(300, 50, 0, 1.2);
                  raw->SetProgress(0.5, 0.5, 0);
                  display.Redraw();
              });
    // The bar darkens the left half of the row and leaves the right half.
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            uint8_t left[4];
            uint8_t right[4];
            if (!display.GetScreenPixel(140, 45, left) || !display.GetScreenPixel(160, 45, right))
                return false;
            return left[0] + left[1] + left[2] < right[0] + right[1] + right[2];
        },
        20000));
    display.CloseDisplay();
    application.GetLoop().Stop();
}

/*
 * Pins down how frame requests merge into one running delay, and that a bare ClsDraw reports no
 * rectangle and leaves the surface, changed area and delay as they were.
 */
#include "ui/draw/Draw.h"

#include "ui/draw/Surface.h"

#include <gtest/gtest.h>

TEST(DrawTest, FrameRequestsCombineSmallestFirstWithAsSoonAsPossibleWinning)
{
    struct Case
    {
        int32_t before;
        int32_t interval;
        int32_t after;
    };
    // 0 means no request, so a plain minimum would fail: it turns {25, 0} into 0 instead of 25,
    // and keeps {0, 40} at 0 instead of 40.
    const Case cases[] = {
        {0, -1, -1}, {0, 40, 40}, {40, 30, 30}, {30, 40, 30}, {40, -1, -1}, {-1, 40, -1}, {25, 0, 25},
        {0, 0, 0},
    };
    for (const Case& c : cases)
    {
        int32_t delay = c.before;
        ClsDraw::RequestFrame(&delay, c.interval);
        EXPECT_EQ(delay, c.after) << c.before << " with " << c.interval;
    }
}

TEST(DrawTest, TheBaseNodeHasNoRectangleAndDrawsNothing)
{
    ClsDraw node;
    int32_t x = 7;
    // All four outputs share one variable, so a write through any of them would disturb the 7.
    EXPECT_FALSE(node.GetRect(&x, &x, &x, &x));
    EXPECT_EQ(x, 7);
    ClsSurface surface;
    ASSERT_TRUE(surface.Create(4, 4, 1));
    ClsRect changed;
    int32_t delay = 0;
    node.Draw(surface, 255, ClsRect(0, 0, 4, 4), changed, &delay);
    EXPECT_TRUE(changed.IsEmpty());
    EXPECT_EQ(delay, 0);
    for (int32_t i = 0; i < surface.size; ++i)
        ASSERT_EQ(surface.pixels[i], 0);
}

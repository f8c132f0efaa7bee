/*
 * Checks how ClsRect joins, intersects and reports emptiness, with right and bottom edges lying
 * just outside the area. One table supplies both operands and both results, and each operation
 * runs on its own copy of the first operand because it changes the rectangle in place.
 */
#include "ui/draw/Rect.h"

#include <gtest/gtest.h>

namespace
{
struct RectCase
{
    const char* name;
    ClsRect a;
    ClsRect b;
    ClsRect unionResult;
    ClsRect intersection;
};

// In the overlapping row the intersection takes the larger left and top, 4 and 2, and the smaller
// right and bottom, 6 and 6. Where nothing overlaps, the result must equal a default rectangle.
const RectCase rectCases[] = {
    {"empty other keeps this", {1, 2, 5, 6}, {}, {1, 2, 5, 6}, {}},
    {"empty this takes other", {}, {1, 2, 5, 6}, {1, 2, 5, 6}, {}},
    {"zero-width other counts as empty", {1, 2, 5, 6}, {9, 0, 9, 20}, {1, 2, 5, 6}, {}},
    {"contained", {0, 0, 10, 10}, {2, 3, 4, 5}, {0, 0, 10, 10}, {2, 3, 4, 5}},
    {"overlapping", {0, 0, 6, 6}, {4, 2, 9, 12}, {0, 0, 9, 12}, {4, 2, 6, 6}},
    {"disjoint", {0, 0, 3, 3}, {5, 5, 8, 8}, {0, 0, 8, 8}, {}},
    {"touching edges do not overlap", {0, 0, 3, 3}, {3, 0, 6, 3}, {0, 0, 6, 3}, {}},
    {"negative coordinates", {-5, -5, 1, 1}, {-2, -8, 0, 0}, {-5, -8, 1, 1}, {-2, -5, 0, 0}},
};

TEST(RectTest, UnionAndIntersection)
{
    for (const RectCase& c : rectCases)
    {
        ClsRect u = c.a;
        u.Union(c.b);
        EXPECT_EQ(u, c.unionResult) << c.name;
        ClsRect i = c.a;
        i.Intersect(c.b);
        EXPECT_EQ(i, c.intersection) << c.name;
    }
}

TEST(RectTest, EmptyWhenAnEdgePairMeets)
{
    EXPECT_TRUE(ClsRect().IsEmpty());
    EXPECT_TRUE(ClsRect(3, 1, 3, 9).IsEmpty());
    EXPECT_TRUE(ClsRect(1, 4, 9, 4).IsEmpty());
    EXPECT_TRUE(ClsRect(5, 1, 2, 9).IsEmpty()); // inverted
    EXPECT_FALSE(ClsRect(0, 0, 1, 1).IsEmpty());
}
} // namespace

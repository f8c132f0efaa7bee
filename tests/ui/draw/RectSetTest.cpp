// The parts of an area drawn again: what each addition does to them, the limit on their number,
// and clipping and moving them.
#include "support/RectText.h"
#include "ui/draw/RectSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each row is checked in three ways: the resulting parts, their number, and that nothing added was
// lost.
TEST(RectSetTest, EachAdditionKeepsThePartsFewAndCoversExactlyWhatWasAdded)
{
    struct Case
    {
        const char* what;
        // Added in this order, which matters for rows where a later rectangle joins parts already
        // there.
        std::vector<ClsRect> added;
        std::vector<ClsRect> parts;
    };
    // In the row where a join makes the next one fit, the third rectangle first meets 0..10 to
    // give 0..20, which then shares an edge with 20..30, so one pass over the parts is not enough.
    // In the row past the limit, joining the last two costs 210 - 200 = 10 units of extra area,
    // while the first two would cost 1100 - 200 = 900.
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"an empty rectangle", {ClsRect(5, 5, 5, 9)}, {}},
        {"two apart", {ClsRect(0, 0, 10, 10), ClsRect(50, 50, 60, 60)}, {ClsRect(0, 0, 10, 10), ClsRect(50, 50, 60, 60)}},
        {"one inside the other", {ClsRect(0, 0, 10, 10), ClsRect(2, 2, 5, 5)}, {ClsRect(0, 0, 10, 10)}},
        {"one around the other", {ClsRect(2, 2, 5, 5), ClsRect(0, 0, 10, 10)}, {ClsRect(0, 0, 10, 10)}},
        {"side by side, the same height", {ClsRect(0, 0, 10, 10), ClsRect(10, 0, 20, 10)}, {ClsRect(0, 0, 20, 10)}},
        {"overlapping, the same height", {ClsRect(0, 0, 10, 10), ClsRect(5, 0, 20, 10)}, {ClsRect(0, 0, 20, 10)}},
        {"overlapping across", {ClsRect(0, 0, 10, 10), ClsRect(5, 5, 15, 15)}, {ClsRect(0, 0, 10, 10), ClsRect(5, 5, 15, 15)}},
        {"a join that makes the next one fit",
         {ClsRect(0, 0, 10, 10), ClsRect(0, 20, 10, 30), ClsRect(0, 10, 10, 20)},
         {ClsRect(0, 0, 10, 30)}},
        // Nine apart: the two whose joining adds least (the last two, one unit apart) become one.
        {"one more than the limit",
         {ClsRect(0, 0, 10, 10), ClsRect(100, 0, 110, 10), ClsRect(200, 0, 210, 10), ClsRect(300, 0, 310, 10),
          ClsRect(0, 100, 10, 110), ClsRect(100, 100, 110, 110), ClsRect(200, 100, 210, 110),
          ClsRect(300, 100, 310, 110), ClsRect(311, 100, 321, 110)},
         {ClsRect(0, 0, 10, 10), ClsRect(100, 0, 110, 10), ClsRect(200, 0, 210, 10), ClsRect(300, 0, 310, 10),
          ClsRect(0, 100, 10, 110), ClsRect(100, 100, 110, 110), ClsRect(200, 100, 210, 110),
          ClsRect(300, 100, 321, 110)}},
    };
    for (const Case& c : cases)
    {
        ClsRectSet set;
        for (const ClsRect& r : c.added)
            set.Union(r);
        // The expected parts go through Union as well, so both texts come from sets built the same
        // way.
        ClsRectSet expected;
        for (const ClsRect& r : c.parts)
            expected.Union(r);
        EXPECT_EQ(Text(set), Text(expected)) << c.what;
        // The table's own count catches listed parts that Union would have joined while building
        // the expected set.
        EXPECT_EQ(set.Count(), static_cast<int32_t>(c.parts.size())) << c.what;
        EXPECT_LE(set.Count(), ClsRectSet::kMaxRects) << c.what;
        // Whatever was joined, every rectangle added lies inside one part.
        for (const ClsRect& r : c.added)
            EXPECT_TRUE(r.IsEmpty() || set.Covers(r)) << c.what << ": " << Text(r);
    }
}

TEST(RectSetTest, ManyRectanglesStayWithinTheLimitAndCovered)
{
    ClsRectSet set;
    std::vector<ClsRect> added;
    for (int32_t i = 0; i < 40; ++i)
    {
        // The multipliers scatter the rectangles in a repeatable way: i = 9 gives x = 33, y = 77
        // and the rectangle (33, 77, 40, 84).
        const int32_t x = (i * 37) % 300;
        const int32_t y = (i * 53) % 200;
        added.push_back(ClsRect(x, y, x + 5 + i % 7, y + 3 + i % 5));
        set.Union(added.back());
        ASSERT_LE(set.Count(), ClsRectSet::kMaxRects);
    }
    for (const ClsRect& r : added)
        EXPECT_TRUE(set.Covers(r)) << Text(r);
    ClsRect bounds;
    for (const ClsRect& r : added)
        bounds.Union(r);
    EXPECT_EQ(set.Bounds(), bounds);
    // Parts may overlap, so their summed area can exceed that of the bounds, but no part reaches
    // outside them. The cast makes the product 64 bits wide.
    EXPECT_LE(set.Area(), static_cast<int64_t>(bounds.right - bounds.left) * (bounds.bottom - bounds.top) *
                              ClsRectSet::kMaxRects);
}

TEST(RectSetTest, ClippingMovingAndJoiningSets)
{
    ClsRectSet set;
    set.Union(ClsRect(0, 0, 10, 10));
    set.Union(ClsRect(50, 50, 60, 60));
    // Area adds up the parts, 100 + 100, and not the 60 x 60 box around them.
    EXPECT_EQ(set.Area(), 200);
    EXPECT_EQ(set.Bounds(), ClsRect(0, 0, 60, 60));

    ClsRectSet moved = set;
    moved.Offset(5, -5);
    EXPECT_EQ(Text(moved), "(5, -5, 15, 5)(55, 45, 65, 55)");

    ClsRectSet clipped = set;
    clipped.Intersect(ClsRect(5, 5, 55, 100));
    EXPECT_EQ(Text(clipped), "(5, 5, 10, 10)(50, 50, 55, 60)");
    // This clip falls in the gap between the two parts, so both vanish and the bounds return to a
    // default rectangle.
    clipped.Intersect(ClsRect(20, 20, 30, 30));
    EXPECT_TRUE(clipped.IsEmpty());
    EXPECT_EQ(clipped.Bounds(), ClsRect());

    ClsRectSet other(ClsRect(10, 0, 20, 10));
    // The part already there touches (0, 0, 10, 10) along x = 10, so those two become one.
    other.Union(set);
    EXPECT_EQ(Text(other), "(0, 0, 20, 10)(50, 50, 60, 60)");
    // Joining a set to itself reads the parts while adding to them; the count must stay at 2.
    other.Union(other);
    EXPECT_EQ(other.Count(), 2);
    other.Clear();
    EXPECT_TRUE(other.IsEmpty());
}

// The drag-to-reorder list: the handle area, a row dragged by it into a gap and dropped, its own
// place, removal, replacement, a drop place past the end, a rebuild during a drag, and
// auto-scrolling near the edges with the drop place following the list.
#include "core/Globals.h"
#include "support/PinnedClock.h"
#include "ui/tables/TableEditView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class Named : public ClsTableRowView
{
public:
    explicit Named(std::string rowName) : name(std::move(rowName)) {}
    std::string name;
};

class Reorder : public ClsTableEditView
{
public:
    bool CanDragRow(int32_t, int32_t, bool* replace) override
    {
        *replace = replacing;
        return true;
    }
    bool CanDropAt(int32_t section, int32_t, bool* remove) override
    {
        *remove = section == removalSection;
        return true;
    }
    ClsPointer<ClsTableRowView> MakeRowView(int32_t, int32_t) override
    {
        return ClsPointer<ClsTableRowView>(new Named("X"));
    }
    void DropRow(int32_t section, int32_t index, int32_t) override
    {
        drops.push_back(std::to_string(section) + "," + std::to_string(index));
        if (rebuildOnDrop)
            Build({{"A"}});
    }
    void Build(const std::vector<std::vector<std::string>>& names)
    {
        Clear();
        for (size_t s = 0; s < names.size(); ++s)
        {
            if (s > 0)
                AddSection();
            for (const std::string& name : names[s])
                AddRow(ClsPointer<ClsTableRowView>(new Named(name)));
        }
        EndUpdate();
        OnResize(GetWidth(), GetHeight());
    }
    std::string Order(size_t section = 0) const
    {
        std::string order;
        for (const ClsPointer<ClsTableRowView>& row : sections[section].rows)
            order += static_cast<Named*>(row.Raw())->name;
        return order;
    }
    std::vector<std::string> drops;
    bool replacing = false;
    bool rebuildOnDrop = false;
    int32_t removalSection = -1;
};

ClsPointer<Reorder> MakeList(int32_t height = 400)
{
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    ClsPointer<Reorder> list(new Reorder);
    list->Init();
    list->SetSize(400, height, 0, 1.2);
    return list;
}

int32_t Top(const ClsTableRowView& row)
{
    return static_cast<int32_t>(row.y.GetFinal());
}

class TableEditViewTest : public ::testing::Test
{
protected:
    PinnedClock clock;
};
} // namespace

TEST_F(TableEditViewTest, TheHandleAreaIsTheRightEdgeLeftOfTheBarColumn)
{
    ClsPointer<Reorder> list = MakeList();
    list->Build({{"A", "B", "C"}});
    EXPECT_FALSE(list->InHandleArea(355));
    EXPECT_TRUE(list->InHandleArea(356));
    EXPECT_TRUE(list->InHandleArea(399));
    EXPECT_FALSE(list->InHandleArea(400));
    list->Build({std::vector<std::string>(12, "R")});
    EXPECT_FALSE(list->InHandleArea(337));
    EXPECT_TRUE(list->InHandleArea(338));
    EXPECT_TRUE(list->InHandleArea(381));
    EXPECT_FALSE(list->InHandleArea(382));
    // A press outside it drags nothing (the list scrolls instead).
    list->MouseDown(300, 75);
    list->MouseMove(300, 125);
    list->MouseUp(300, 125, 0, 0);
    EXPECT_TRUE(list->drops.empty());
}

TEST_F(TableEditViewTest, ARowDraggedByItsHandleOpensAGapAndLandsThere)
{
    ClsPointer<Reorder> list = MakeList();
    list->Build({{"A", "B", "C", "D"}});
    std::vector<ClsPointer<ClsTableRowView>> rows = list->sections[0].rows;
    list->MouseDown(380, 75); // B
    list->MouseMove(380, 125); // between 2h and 3h
    EXPECT_EQ(list->dropSection, 0);
    EXPECT_EQ(list->dropRow, 2);
    EXPECT_EQ(Top(*rows[0]), 0);
    EXPECT_EQ(Top(*rows[2]), 50);
    EXPECT_EQ(Top(*rows[3]), 150); // the gap at 100
    list->MouseUp(380, 125, 0, 0);
    EXPECT_EQ(list->Order(), "ACBD");
    EXPECT_EQ(list->drops, (std::vector<std::string>{"0,2"}));
    EXPECT_EQ(Top(*rows[1]), 100);
    EXPECT_FALSE(rows[3]->separator);
    EXPECT_TRUE(rows[1]->separator);

    // Over its own place: removed and put back at the same index.
    list->MouseDown(380, 125); // B, now third
    list->MouseMove(380, 132);
    list->MouseUp(380, 132, 0, 0);
    EXPECT_EQ(list->Order(), "ACBD");
    EXPECT_EQ(list->drops.back(), "0,2");
}

TEST_F(TableEditViewTest, RemovalReplacementAndAPlacePastTheEnd)
{
    ClsPointer<Reorder> list = MakeList();
    list->removalSection = 1;
    list->Build({{"A", "B", "C"}, {"Y", "Z"}});
    const int32_t before = list->scrollView.contentHeight;
    list->MouseDown(380, 75); // B
    list->MouseMove(380, 180); // over section 1
    list->MouseUp(380, 180, 0, 0);
    EXPECT_EQ(list->drops.back(), "-1,-1");
    EXPECT_EQ(list->Order(0), "AC");
    EXPECT_EQ(list->Order(1), "YZ");
    EXPECT_EQ(list->scrollView.contentHeight, before - 50);

    // A replacement drag leaves the pressed row and adds the fresh one where it lands.
    list->removalSection = -1;
    list->replacing = true;
    list->Build({{"A", "B", "C", "D"}});
    list->MouseDown(380, 25); // A
    list->MouseMove(380, 125);
    list->MouseUp(380, 125, 0, 0);
    EXPECT_EQ(list->Order(), "ABXCD");
    EXPECT_EQ(list->drops.back(), "0,2");

    // A drop place beyond the section's rows appends the row instead of losing it.
    list->replacing = false;
    list->Build({{"A", "B", "C"}});
    list->MouseDown(380, 25); // A
    list->MouseMove(380, 60);
    list->dropRow = 9;
    list->MouseUp(380, 60, 0, 0);
    EXPECT_EQ(list->Order(), "BCA");
    EXPECT_EQ(list->drops.back(), "0,2");
}

TEST_F(TableEditViewTest, ARebuildDuringADragEndsItWithoutADrop)
{
    ClsPointer<Reorder> list = MakeList();
    list->Build({{"A", "B", "C", "D"}});
    list->MouseDown(380, 75);
    list->MouseMove(380, 125);
    ASSERT_FALSE(list->heldRow.IsEmpty());
    list->Build({{"P", "Q"}});
    EXPECT_TRUE(list->heldRow.IsEmpty());
    list->MouseMove(380, 140);
    list->MouseUp(380, 140, 0, 0);
    EXPECT_TRUE(list->drops.empty());
    EXPECT_EQ(list->Order(), "PQ");
    // A drop whose handler rebuilds the list is safe too.
    list->rebuildOnDrop = true;
    list->MouseDown(380, 25);
    list->MouseMove(380, 75);
    list->MouseUp(380, 75, 0, 0);
    EXPECT_EQ(list->Order(), "A");
}

TEST_F(TableEditViewTest, HoldingARowNearAnEdgeScrollsAndItsPlaceFollows)
{
    ClsPointer<Reorder> list = MakeList(300);
    std::vector<std::string> names;
    for (int32_t i = 0; i < 20; ++i)
        names.push_back(std::string(1, static_cast<char>('a' + i)));
    list->Build({names});
    list->scrollView.ScrollTo(500);
    clock.Advance(1000);
    list->MouseDown(370, 150); // row 13 (500 + 150 = 650)
    list->MouseMove(370, 20);  // within 40 of the top
    EXPECT_TRUE(list->scrollingUp);
    EXPECT_EQ(list->dropRow, (500 + 20) / 50);
    list->OnMessage(0, 0);
    EXPECT_EQ(list->scrollView.offset, 400);
    clock.Advance(1000);
    list->OnMessage(0, 0); // the list moved: the place follows the pointer over it
    EXPECT_EQ(list->scrollView.offset, 300);
    EXPECT_EQ(list->dropRow, (400 + 20) / 50);
    // Straight to the bottom strip: the direction turns; the middle stops it.
    list->MouseMove(370, 280);
    EXPECT_TRUE(list->scrollingDown);
    EXPECT_FALSE(list->scrollingUp);
    list->MouseMove(370, 150);
    EXPECT_FALSE(list->scrollingDown);
    list->MouseUp(370, 150, 0, 0);
    EXPECT_EQ(list->drops.size(), 1u);
}

// Sectioned tables in process: headers and rows sized by the table, layouts with hidden rows and
// the bar column, scrolling a row into view, the offset after a rebuild, row events (also a
// rebuild from inside a handler), a 50,000-row table whose content holds only the rows the
// scroll view can show between where it is and where it is going, and rows kept as records that
// are made only while the window meets them.
#include "core/Globals.h"
#include "support/Fonts.h"
#include "support/PinnedClock.h"
#include "ui/draw/ViewDraw.h"
#include "ui/tables/TableView.h"
#include "ui/views/FocusView.h"

#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
class TableTest : public ::testing::Test
{
protected:
    void SetUp() override { ResourceFolder = CANTILUNE_RESOURCE_DIR; }
    void TearDown() override { ClsFocusView::ClearFocus(); }
};

// A row of a fixed height (the base row's SetWidth keeps at least 50).
class FixedRow : public ClsTableRowView
{
public:
    explicit FixedRow(int32_t h) : height_(h) {}
    void SetWidth(int32_t w) override { SetSize(w, height_, 0, 1.2); }

private:
    int32_t height_;
};

// A table that notes its row events and can rebuild itself from inside one.
class NotingTable : public ClsTableView
{
public:
    bool OnRowClicked(int32_t s, int32_t r) override
    {
        events.push_back("clicked " + std::to_string(s) + "," + std::to_string(r));
        if (rebuildOnClick)
            Build(3, 50);
        return clickAnswer;
    }
    bool OnRowSelected(int32_t s, int32_t r) override
    {
        events.push_back("selected " + std::to_string(s) + "," + std::to_string(r));
        return true;
    }
    bool OnRowChanged(int32_t s, int32_t r) override
    {
        events.push_back("changed " + std::to_string(s) + "," + std::to_string(r));
        return true;
    }
    void Build(int32_t count, int32_t rowHeight, bool selectable = true)
    {
        Clear();
        for (int32_t i = 0; i < count; ++i)
        {
            ClsPointer<ClsTableRowView> row(new FixedRow(rowHeight));
            row->SetSelectable(selectable);
            AddRow(true, row);
        }
        EndUpdate();
    }
    std::vector<std::string> events;
    bool clickAnswer = false;
    bool rebuildOnClick = false;
};

// A table 400 wide and 340 high: the title bar and a 300-unit scroll view.
ClsPointer<NotingTable> MakeTable(int32_t w = 400, int32_t h = 340)
{
    ClsPointer<NotingTable> table(new NotingTable);
    table->SetTitle("Songs");
    table->Init();
    table->SetSize(w, h, 0, 1.2);
    return table;
}

int32_t Top(const ClsView& view)
{
    return static_cast<int32_t>(view.y.GetFinal());
}

// The rows the content holds now (the table's window).
int32_t RowsInContent(ClsTableView& table)
{
    int32_t count = 0;
    for (const ClsPointer<ClsView>& child : table.scrollView.content.children)
        if (!child.IsEmpty() && dynamic_cast<ClsTableRowView*>(child.Raw()) != nullptr)
            ++count;
    return count;
}

// View nodes in a draw tree built from the table.
int32_t ViewNodes(ClsDraw* node)
{
    auto* view = dynamic_cast<ClsViewDraw*>(node);
    if (view == nullptr)
        return 0;
    int32_t count = 1;
    for (ClsDraw* child : view->children)
        count += ViewNodes(child);
    return count;
}

int32_t TreeViewNodes(ClsTableView& table)
{
    ClsViewDraw root(ClsAnimatedValue(1), ClsAnimatedValue(0), ClsAnimatedValue(0), table.width, table.height);
    table.BuildDraw(root);
    return ViewNodes(&root);
}
} // namespace

TEST_F(TableTest, HeadersFootersAndRowsTakeTheirHeightsFromTheWidth)
{
    ClsPointer<ClsTableHeaderFooterView> empty(new ClsTableHeaderFooterView(1, false));
    empty->SetWidth(400);
    EXPECT_EQ(empty->GetHeight(), 30);
    ClsPointer<ClsTableHeaderFooterView> header(new ClsTableHeaderFooterView(1, false));
    header->SetTitle("Tracks");
    EXPECT_STREQ(header->title.CStr(), "TRACKS");
    header->SetWidth(400);
    EXPECT_EQ(header->GetHeight(), 54);
    ClsPointer<ClsTableHeaderFooterView> footer(new ClsTableHeaderFooterView(0, false));
    footer->SetTitle("A note");
    EXPECT_STREQ(footer->title.CStr(), "A note");
    footer->SetWidth(400);
    EXPECT_EQ(footer->GetHeight(), 46);
    ClsPointer<ClsTableHeaderFooterView> smallEmpty(new ClsTableHeaderFooterView(0, true));
    smallEmpty->SetWidth(400);
    EXPECT_EQ(smallEmpty->GetHeight(), 30);

    ClsPointer<ClsTableRowView> row(new ClsTableRowView);
    EXPECT_EQ(row->GetWidth(), 0);
    row->SetWidth(400);
    EXPECT_EQ(row->GetWidth(), 400);
    EXPECT_EQ(row->GetHeight(), 50);
    row->SetSize(400, 72, 0, 1.2);
    row->SetWidth(300);
    EXPECT_EQ(row->GetHeight(), 72);

    // The header button view keeps its icon button at the bottom right.
    ClsPointer<ClsTableHeaderButtonView> buttons(new ClsTableHeaderButtonView(true, "material_icons.ttf"));
    buttons->SetIconButton<ClsView>(nullptr, ClsPointer<ClsView>());
    buttons->SetSize(320, 54, 0, 1.2);
    EXPECT_EQ(Top(buttons->iconButton), 12);
    EXPECT_EQ(static_cast<int32_t>(buttons->iconButton.x.GetFinal()), 272);
    EXPECT_EQ(buttons->iconButton.GetWidth(), 34);
}

TEST_F(TableTest, BuildingLayingOutHiddenRowsAndTheBarColumn)
{
    ClsPointer<NotingTable> table = MakeTable();
    // Rows without AddSection: one section; a header after them belongs to it, first at the end.
    table->Clear();
    std::vector<ClsPointer<ClsTableRowView>> rows;
    for (int32_t i = 0; i < 4; ++i)
    {
        rows.emplace_back(new FixedRow(50));
        table->AddRow(i != 1, rows.back());
    }
    ClsPointer<ClsTableHeaderFooterView> header(new ClsTableHeaderFooterView(1, false));
    header->SetTitle("Tracks");
    table->SetSectionHeader(header);
    ASSERT_EQ(table->sections.size(), 1u);
    EXPECT_EQ(Top(*header), 150); // after the three shown rows
    table->EndUpdate();
    EXPECT_EQ(Top(*header), 0);
    EXPECT_EQ(Top(*rows[0]), 54);
    EXPECT_EQ(Top(*rows[2]), 104); // the hidden row takes no space
    EXPECT_EQ(rows[1]->row, 1);
    EXPECT_TRUE(rows[0]->separator && rows[1]->separator && rows[2]->separator);
    EXPECT_FALSE(rows[3]->separator);
    EXPECT_EQ(table->scrollView.contentHeight, 54 + 150);
    // Shown later, in place: the rows below move down.
    table->ShowContentView(true, rows[1]);
    table->EndUpdate();
    EXPECT_EQ(Top(*rows[1]), 104);
    EXPECT_EQ(Top(*rows[2]), 154);
    EXPECT_EQ(rows[0]->GetWidth(), 400);

    // Content taller than the 300-unit scroll view: every row 18 narrower.
    table->Clear();
    for (int32_t i = 0; i < 6; ++i)
        table->AddRow(true, ClsPointer<ClsTableRowView>(new FixedRow(50)));
    table->EndUpdate();
    EXPECT_EQ(table->RowWidth(), 400); // 300 fits exactly
    table->AddRow(true, ClsPointer<ClsTableRowView>(new FixedRow(50)));
    table->EndUpdate();
    EXPECT_EQ(table->RowWidth(), 382);
    ClsPointer<ClsTableRowView> first;
    ASSERT_TRUE(table->GetRow(0, 0, first));
    EXPECT_EQ(first->GetWidth(), 382);
    // Back to fitting on a resize taller.
    table->SetSize(400, 500, 0, 1.2);
    EXPECT_EQ(first->GetWidth(), 400);

    // Queries out of range.
    ClsPointer<ClsTableRowView> none;
    EXPECT_FALSE(table->GetRow(0, 7, none));
    EXPECT_TRUE(table->GetRow(0, 6, none));
    EXPECT_EQ(table->GetRowCount(5), 0);
    std::vector<ClsPointer<ClsTableRowView>>* list = nullptr;
    EXPECT_FALSE(table->GetSectionRows(1, list));
    EXPECT_TRUE(table->GetSectionRows(0, list));
    EXPECT_EQ(list->size(), 7u);
}

TEST_F(TableTest, AReplacedHeaderLeavesTheContent)
{
    ClsPointer<NotingTable> table = MakeTable();
    table->Clear();
    ClsPointer<ClsTableHeaderFooterView> old(new ClsTableHeaderFooterView(1, false));
    table->SetSectionHeader(old);
    table->EndUpdate();
    EXPECT_EQ(old->GetParent().Raw(), &table->scrollView.content);
    ClsPointer<ClsTableHeaderFooterView> replacement(new ClsTableHeaderFooterView(1, false));
    table->SetSectionHeader(replacement);
    table->EndUpdate();
    EXPECT_TRUE(old->GetParent().IsEmpty());
    EXPECT_EQ(replacement->GetParent().Raw(), &table->scrollView.content);
}

TEST_F(TableTest, ScrollingARowIntoViewAndTheOffsetAfterARebuild)
{
    PinnedClock clock;
    ClsPointer<NotingTable> table = MakeTable();
    table->Clear();
    std::vector<ClsPointer<ClsTableRowView>> rows;
    for (int32_t i = 0; i < 20; ++i)
    {
        rows.emplace_back(new FixedRow(50));
        // Rows 2 to 9 hidden: row 12 is laid out at 50 x 4 = 200 (not 600).
        table->AddRow(i < 2 || i > 9, rows.back());
    }
    table->EndUpdate();
    EXPECT_EQ(Top(*rows[12]), 200);
    EXPECT_TRUE(table->ScrollRowToTop(rows[12]));
    EXPECT_EQ(table->scrollView.offset, 140);
    EXPECT_TRUE(table->ScrollRowIntoView(rows[19]));
    EXPECT_EQ(table->scrollView.offset, 300); // 550 + 50 - 300 + 30 = 330, clamped to 600 - 300
    EXPECT_TRUE(table->ScrollRowIntoView(rows[0]));
    EXPECT_EQ(table->scrollView.offset, 0);
    EXPECT_FALSE(table->ScrollRowIntoView(rows[5])); // hidden: nowhere
    EXPECT_EQ(table->scrollView.offset, 0);
    ClsPointer<ClsTableRowView> stranger(new FixedRow(50));
    EXPECT_FALSE(table->ScrollRowToTop(stranger));

    // A rebuild shorter than the offset scrolls back to the largest offset; shorter than the
    // view, to 0.
    table->Build(40, 50);
    table->scrollView.ScrollTo(1700);
    EXPECT_EQ(table->scrollView.offset, 1700);
    table->Build(20, 50);
    EXPECT_EQ(table->scrollView.offset, 1000 - 300);
    table->Build(3, 50);
    EXPECT_EQ(table->scrollView.offset, 0);
}

TEST_F(TableTest, RowEventsReachTheTable)
{
    PinnedClock clock;
    ClsPointer<NotingTable> table = MakeTable();
    table->Build(3, 50);
    table->UpdateWindow();
    // Clicked at (10, 40 + 75): row 1. Not handled: selected follows.
    table->MouseDown(10, 115);
    table->MouseUp(10, 115, 0, 0);
    table->clickAnswer = true;
    table->MouseDown(10, 165);
    table->MouseUp(10, 165, 0, 0);
    EXPECT_EQ(table->events, (std::vector<std::string>{"clicked 0,1", "selected 0,1", "clicked 0,2"}));
    // A row that is not selectable reports only the click.
    table->events.clear();
    table->clickAnswer = false;
    table->Build(3, 50, false);
    table->UpdateWindow();
    table->MouseDown(10, 65);
    table->MouseUp(10, 65, 0, 0);
    EXPECT_EQ(table->events, (std::vector<std::string>{"clicked 0,0"}));
    // A control's change reaches RowChanged; a row in no table tells nobody.
    ClsPointer<ClsTableRowView> row;
    ASSERT_TRUE(table->GetRow(0, 2, row));
    EXPECT_TRUE(row->OnControlChanged(row));
    EXPECT_EQ(table->events.back(), "changed 0,2");
    ClsPointer<ClsTableRowView> loose(new FixedRow(50));
    EXPECT_FALSE(loose->OnControlChanged(loose));
    EXPECT_FALSE(loose->OnClick(1, 1));

    // A handler that rebuilds the table: the clicked row is let go safely, no selection follows.
    table->events.clear();
    table->Build(3, 50);
    table->UpdateWindow();
    table->rebuildOnClick = true;
    table->MouseDown(10, 65);
    table->MouseUp(10, 65, 0, 0);
    EXPECT_EQ(table->events, (std::vector<std::string>{"clicked 0,0"}));
}

TEST_F(TableTest, FiftyThousandRowsDrawOnlyWhatTheWindowMeets)
{
    PinnedClock clock;
    ClsPointer<NotingTable> table = MakeTable(1280, 840); // a scroll view 800 high
    table->Build(50000, 50);
    const int32_t onScreen = 800 / 50 + 1;
    // At the top.
    table->UpdateWindow();
    EXPECT_LE(RowsInContent(*table), onScreen);
    EXPECT_LE(TreeViewNodes(*table), onScreen + 4);
    // In the middle, once the scroll has arrived.
    table->scrollView.ScrollTo(1250000);
    clock.Advance(1000);
    EXPECT_LE(TreeViewNodes(*table), onScreen + 4);
    EXPECT_LE(RowsInContent(*table), onScreen + 1);
    ClsPointer<ClsTableRowView> middle;
    ASSERT_TRUE(table->GetRow(0, 25000, middle));
    EXPECT_EQ(middle->GetParent().Raw(), &table->scrollView.content);
    // During a wheel notch: where it is and where it is going (120 further).
    table->MouseWheel(100, 300, -120);
    clock.Advance(100);
    const int32_t during = TreeViewNodes(*table);
    EXPECT_GE(RowsInContent(*table), onScreen);
    EXPECT_LE(RowsInContent(*table), onScreen + 120 / 50 + 2);
    EXPECT_LE(during, onScreen + 120 / 50 + 6);
    clock.Advance(1000);
    // A fling: a quick drag released glides on; the window spans the glide.
    table->MouseDown(100, 500);
    for (int32_t i = 1; i <= 10; ++i)
    {
        clock.Advance(10);
        table->MouseMove(100, 500 - i * 30);
        table->UpdateWindow();
    }
    table->MouseUp(100, 200, 0, -3.0f);
    table->UpdateWindow();
    const int32_t glide = -static_cast<int32_t>(table->scrollView.content.y.GetFinal()) -
                          static_cast<int32_t>(-table->scrollView.content.y.value);
    EXPECT_GT(glide, 0);
    EXPECT_LE(RowsInContent(*table), onScreen + glide / 50 + 2);
    EXPECT_LE(TreeViewNodes(*table), onScreen + glide / 50 + 6);
    // A row that left the window is out of the content and back when it returns.
    EXPECT_TRUE(middle->GetParent().IsEmpty());
    table->scrollView.ScrollTo(1250000);
    clock.Advance(5000);
    table->UpdateWindow();
    EXPECT_EQ(middle->GetParent().Raw(), &table->scrollView.content);
}

// A table whose rows are records of a height each: it notes which records it made rows of.
class RecordTable : public ClsTableView
{
public:
    struct Numbered : ClsTableRowRecord
    {
        int32_t number = 0;
        int32_t height = 50;
    };
    void Build(int32_t count, int32_t tallEvery)
    {
        Clear();
        made.clear();
        for (int32_t i = 0; i < count; ++i)
        {
            auto record = std::make_unique<Numbered>();
            record->number = i;
            record->height = tallEvery > 0 && i % tallEvery == 0 ? 80 : 50;
            record->tag = 7;
            AddRecord(true, std::move(record));
        }
        EndUpdate();
    }
    int32_t RecordHeight(ClsTableRowRecord& record, int32_t width) override
    {
        ++measuredAt[width];
        return width > 0 ? static_cast<Numbered&>(record).height : 0;
    }
    ClsPointer<ClsTableRowView> MakeRecordRow(ClsTableRowRecord& record) override
    {
        made.push_back(static_cast<Numbered&>(record).number);
        return ClsPointer<ClsTableRowView>(new FixedRow(static_cast<Numbered&>(record).height));
    }
    // Rows made now (held in the section).
    int32_t Held() const
    {
        int32_t held = 0;
        for (const ClsPointer<ClsTableRowView>& row : sections[0].rows)
            held += row.IsEmpty() ? 0 : 1;
        return held;
    }
    std::vector<int32_t> made;
    // How often a record's height was asked for at each width.
    std::map<int32_t, int32_t> measuredAt;
};

// A search that hid every row (and so the bar) and is then cleared: the rows come back at the
// width beside the bar, and the program's rows measure their text at each width they are asked
// about, so only the rows that fill the view may be asked about at the width without it.
TEST_F(TableTest, RowsThatComeBackAreMeasuredAtTheWidthBesideTheBar)
{
    PinnedClock clock;
    ClsPointer<RecordTable> table(new RecordTable);
    table->SetTitle("Songs");
    table->Init();
    table->SetSize(1280, 840, 0, 1.2); // a scroll view 800 high
    table->Build(5000, 0);
    const int32_t full = table->scrollView.contentWidth;
    const int32_t besideBar = table->RowWidth();
    ASSERT_LT(besideBar, full);

    table->ShowSectionRecords(0, [](ClsTableRowRecord&) { return false; });
    EXPECT_EQ(table->RowWidth(), full);
    table->measuredAt.clear();
    table->ShowSectionRecords(0, [](ClsTableRowRecord&) { return true; });
    EXPECT_EQ(table->RowWidth(), besideBar);
    EXPECT_EQ(table->scrollView.contentHeight, 5000 * 50);
    EXPECT_LE(table->measuredAt[full], 800 / 50 + 1);
    EXPECT_EQ(table->measuredAt[besideBar], 5000);
}

TEST_F(TableTest, RowsKeptAsRecordsAreMadeOnlyWhileTheWindowMeetsThem)
{
    PinnedClock clock;
    ClsPointer<RecordTable> table(new RecordTable);
    table->SetTitle("Songs");
    table->Init();
    table->SetSize(1280, 840, 0, 1.2); // a scroll view 800 high
    // Every tenth row 80 high: the layout takes each record's own height.
    table->Build(50000, 10);
    const int32_t onScreen = 800 / 50 + 1;
    EXPECT_EQ(table->scrollView.contentHeight, 45000 * 50 + 5000 * 80);
    EXPECT_LE(table->Held(), onScreen);
    EXPECT_EQ(RowsInContent(*table), table->Held());
    ClsPointer<ClsTableRowView> first;
    ASSERT_TRUE(table->GetRow(0, 0, first));
    EXPECT_EQ(first->tag, 7);
    EXPECT_EQ(first->section, 0);
    EXPECT_EQ(first->row, 0);
    EXPECT_TRUE(first->shownInTable);
    EXPECT_TRUE(first->separator);
    EXPECT_EQ(first->GetHeight(), 80);
    EXPECT_EQ(Top(*first), 0);
    ClsPointer<ClsTableRowView> second;
    ASSERT_TRUE(table->GetRow(0, 1, second));
    EXPECT_EQ(Top(*second), 80);
    second.Release();

    // Far down: the rows there are made where the layout put them; those that left the window
    // are records again, but a row held elsewhere stays made.
    table->scrollView.ScrollTo(1000000);
    clock.Advance(1000);
    table->UpdateWindow();
    EXPECT_LE(table->Held(), onScreen + 2);
    EXPECT_EQ(table->sections[0].rows[1].IsEmpty(), true);
    EXPECT_TRUE(first->GetParent().IsEmpty());
    EXPECT_EQ(table->sections[0].rows[0].Raw(), first.Raw());
    ClsPointer<ClsTableRowView> there;
    const int32_t index = 1000000 / 53; // 53 units a row on average
    ASSERT_TRUE(table->GetRow(0, static_cast<uint32_t>(index), there));
    int32_t top = 0;
    for (int32_t i = 0; i < index; ++i)
        top += i % 10 == 0 ? 80 : 50;
    EXPECT_EQ(Top(*there), top);
    EXPECT_EQ(there->GetParent().Raw(), &table->scrollView.content);
    there.Release();
    // The last row has no separator line.
    ClsPointer<ClsTableRowView> last;
    ASSERT_TRUE(table->GetRow(0, 49999, last));
    EXPECT_FALSE(last->separator);

    // Hiding records takes their places away, made or not, and the made rows follow.
    table->scrollView.ScrollTo(0);
    clock.Advance(1000);
    table->ShowSectionRecords(0, [](ClsTableRowRecord& record)
                              { return static_cast<RecordTable::Numbered&>(record).number % 2 == 0; });
    EXPECT_EQ(table->scrollView.contentHeight, 5000 * 80 + 20000 * 50);
    EXPECT_TRUE(table->IsRowShown(0, 0));
    EXPECT_FALSE(table->IsRowShown(0, 1));
    EXPECT_FALSE(last->shownInTable);
    ClsPointer<ClsTableRowView> third;
    ASSERT_TRUE(table->GetRow(0, 2, third));
    EXPECT_EQ(Top(*third), 80);
    // A rebuild lets every row go.
    third.Release();
    last.Release();
    first.Release();
    table->Build(3, 0);
    EXPECT_EQ(table->Held(), 3);
    EXPECT_EQ(table->made, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(TableTest, ShowingAndHidingASectionsRowsAtOnce)
{
    PinnedClock clock;
    // Each case: rows of 50 in a 300-unit scroll view, the offset before, the rows hidden first
    // (then laid out), the rows hidden by the batch; the tops of the shown rows, the content
    // height and the offset after. Offsets are content units: they stay unless the content became
    // shorter than them.
    struct Case
    {
        const char* name;
        int32_t rows;
        int32_t offset;
        std::vector<int32_t> hiddenBefore;
        std::vector<int32_t> hidden;
        std::vector<int32_t> tops; // of the shown rows, in order
        int32_t offsetAfter;
    };
    const std::vector<Case> cases = {
        {"some rows go, the rest close up", 10, 0, {}, {1, 3}, {0, 50, 100, 150, 200, 250, 300, 350}, 0},
        {"every row goes", 10, 200, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, 0},
        {"hidden rows come back in their places", 10, 0, {2, 3, 4, 5, 6, 7}, {},
         {0, 50, 100, 150, 200, 250, 300, 350, 400, 450}, 0},
        {"some come back, others go", 6, 0, {0, 1, 2}, {4, 5}, {0, 50, 100, 150}, 0},
        {"rows above the window go: the offset stays", 20, 100, {}, {0, 1}, {}, 100},
        {"content shorter than the offset: scrolled back to its end", 20, 700, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         {}, 200},
        {"nothing changes: nothing moves", 20, 350, {5}, {5}, {}, 350},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClsPointer<NotingTable> table = MakeTable();
        table->Build(c.rows, 50);
        std::vector<ClsTableRowView*> before;
        for (const ClsPointer<ClsTableRowView>& row : table->sections[0].rows)
            before.push_back(row.Raw());
        auto hiddenIn = [](const std::vector<int32_t>& list, const ClsTableRowView& row)
        { return std::find(list.begin(), list.end(), row.row) != list.end(); };
        ASSERT_TRUE(table->ShowSectionRows(0, [&](ClsTableRowView& row) { return !hiddenIn(c.hiddenBefore, row); }));
        table->scrollView.ScrollTo(c.offset);
        clock.Advance(1000);
        table->UpdateWindow();
        ASSERT_EQ(table->scrollView.offset, c.offset);

        std::vector<int32_t> asked;
        ASSERT_TRUE(table->ShowSectionRows(0,
                                           [&](ClsTableRowView& row)
                                           {
                                               asked.push_back(row.row);
                                               return !hiddenIn(c.hidden, row);
                                           }));
        clock.Advance(1000);
        table->UpdateWindow();
        // Every row answered for once, in order; the same rows, none rebuilt.
        ASSERT_EQ(static_cast<int32_t>(asked.size()), c.rows);
        EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
        std::vector<ClsTableRowView*> after;
        for (const ClsPointer<ClsTableRowView>& row : table->sections[0].rows)
            after.push_back(row.Raw());
        EXPECT_EQ(after, before);

        int32_t shown = 0;
        std::vector<int32_t> tops;
        for (const ClsPointer<ClsTableRowView>& row : table->sections[0].rows)
        {
            EXPECT_EQ(row->shownInTable, !hiddenIn(c.hidden, *row)) << row->row;
            if (!row->shownInTable)
            {
                // Out of the content, and nowhere to scroll to.
                EXPECT_NE(row->GetParent().Raw(), &table->scrollView.content) << row->row;
                EXPECT_FALSE(table->ScrollRowIntoView(row));
                continue;
            }
            ++shown;
            tops.push_back(Top(*row));
        }
        if (!c.tops.empty() || shown == 0)
        {
            EXPECT_EQ(tops, c.tops);
        }
        EXPECT_EQ(table->scrollView.contentHeight, shown * 50);
        EXPECT_EQ(table->scrollView.offset, c.offsetAfter);
        // What the window meets is in the content: the rows the offset shows.
        for (const ClsPointer<ClsTableRowView>& row : table->sections[0].rows)
        {
            if (!row->shownInTable)
                continue;
            const bool meets = Top(*row) + 50 > c.offsetAfter && Top(*row) < c.offsetAfter + 300;
            EXPECT_EQ(row->GetParent().Raw() == &table->scrollView.content, meets) << row->row;
        }
        // The bar column only while the content overflows.
        EXPECT_EQ(table->RowWidth(), shown * 50 > 300 ? 382 : 400);
    }

    ClsPointer<NotingTable> table = MakeTable();
    table->Build(3, 50);
    EXPECT_FALSE(table->ShowSectionRows(1, [](ClsTableRowView&) { return false; }));
    EXPECT_FALSE(table->ShowSectionRows(-1, [](ClsTableRowView&) { return false; }));
    ClsPointer<ClsTableRowView> first;
    ASSERT_TRUE(table->GetRow(0, 0, first));
    EXPECT_TRUE(first->shownInTable);
}

TEST_F(TableTest, AHiddenRowLetsGoOfTheFocusThePointerAndAPress)
{
    PinnedClock clock;
    ClsPointer<NotingTable> table = MakeTable();
    // Taller than the scroll view, which then takes drags: a press clicks only on its release.
    table->Build(10, 50);
    std::vector<ClsPointer<ClsTableRowView>> rows;
    for (const ClsPointer<ClsTableRowView>& row : table->sections[0].rows)
        rows.push_back(row);
    // A focus view inside row 2 holds the keyboard.
    ClsPointer<ClsFocusView> field(new ClsFocusView);
    field->SetSelf(ClsPointer<ClsView>(field));
    field->SetSize(100, 30, 0, 1.2);
    rows[2]->AddSubview(ClsPointer<ClsView>(field));
    table->UpdateWindow();
    ASSERT_TRUE(field->SetFocus());
    ASSERT_EQ(ClsFocusView::GetFocus(), field.Raw());
    auto hide = [&](std::vector<int32_t> hidden)
    {
        table->ShowSectionRows(0, [&](ClsTableRowView& row)
                               { return std::find(hidden.begin(), hidden.end(), row.row) == hidden.end(); });
        table->UpdateWindow();
    };
    // Another row going leaves the focus where it is; its own row going takes it.
    hide({4});
    EXPECT_EQ(ClsFocusView::GetFocus(), field.Raw());
    hide({2, 4});
    EXPECT_EQ(ClsFocusView::GetFocus(), nullptr);
    // Back again, it does not take the focus back by itself.
    hide({});
    EXPECT_EQ(ClsFocusView::GetFocus(), nullptr);
    EXPECT_EQ(Top(*rows[2]), 100);
    EXPECT_EQ(rows[2]->GetParent().Raw(), &table->scrollView.content);

    // The pointer over row 1 (40 + 75 in the table): the veil comes; hidden, the row is told
    // that the pointer left, and shown again it comes back without the veil.
    table->MouseMove(10, 115);
    clock.Advance(1000);
    ASSERT_NE(rows[1]->hovered, 0);
    EXPECT_GT(rows[1]->highlight.GetFinal(), 0);
    hide({1});
    EXPECT_EQ(rows[1]->hovered, 0);
    EXPECT_EQ(rows[1]->highlight.GetFinal(), 0);
    hide({});
    clock.Advance(1000);
    EXPECT_EQ(rows[1]->hovered, 0);
    EXPECT_EQ(rows[1]->highlight.GetFinal(), 0);

    // A row pressed and hidden before the release: neither it nor the row that moved under the
    // pointer is clicked or selected.
    table->events.clear();
    table->MouseDown(10, 115);
    EXPECT_TRUE(table->events.empty());
    hide({1});
    ASSERT_EQ(Top(*rows[2]), 50);
    table->MouseUp(10, 115, 0, 0);
    EXPECT_TRUE(table->events.empty()) << table->events.front();
    // Released rows are pressed as before once shown again.
    hide({});
    table->MouseDown(10, 115);
    table->MouseUp(10, 115, 0, 0);
    EXPECT_EQ(table->events, (std::vector<std::string>{"clicked 0,1", "selected 0,1"}));
}

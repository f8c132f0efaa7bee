// The row kinds: heights and the places of their parts for the widths their table gives them,
// and their controls' changes reaching the table (an edit row's after the field's delay).
#include "core/Application.h"
#include "core/Globals.h"
#include "support/OnLoop.h"
#include "support/PinnedClock.h"
#include "support/Wait.h"
#include "ui/display/KeyboardManager.h"
#include "ui/draw/FontFace.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/tables/TableView.h"
#include "ui/views/FocusView.h"
#include "ui/views/ThemeColours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Layout tests drive single rows without a table: a width goes in, and heights and part positions
// are read back at once from the animations' final values. Change tests put rows into a
// ChangeTable, which turns each reported change into a "section,row" string that the test
// compares. Input reaches the controls as table mouse events or directly through the field's
// OnText. Only the delay test runs an application loop; there the rows are created, changed and
// released on the loop while the test thread polls the count.
class RowKindsTest : public ::testing::Test
{
protected:
    void SetUp() override { ResourceFolder = CANTILUNE_RESOURCE_DIR; }
    // The keyboard focus and the keyboard manager are reached through static calls, so they
    // outlive a test's views; clearing them keeps a field focused in one test from affecting the
    // next.
    void TearDown() override
    {
        ClsFocusView::ClearFocus();
        ClsKeyboardManager::FreeInstance();
    }
};

class ChangeTable : public ClsTableView
{
public:
    // The loop may report a change while the test thread is polling Count, so both take the mutex.
    bool OnRowChanged(int32_t s, int32_t r) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        changes.push_back(std::to_string(s) + "," + std::to_string(r));
        return true;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return changes.size();
    }
    std::mutex mutex;
    std::vector<std::string> changes;
};

class Box : public ClsView
{
public:
    Box(int32_t w, int32_t h) { SetSize(w, h, 0, 1.2); }
};

// Reads where x ends up rather than where an animation has it now, so a layout can be checked
// without waiting.
int32_t X(const ClsView& v)
{
    return static_cast<int32_t>(v.x.GetFinal());
}
} // namespace

TEST_F(RowKindsTest, TextRowsHeightsInsetsAndTheDetailFont)
{
    ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
    row->SetWidth(600);
    // An empty row is lower than the 50 that any text gets.
    EXPECT_EQ(row->GetHeight(), 40);
    row->textLabel.SetText("One line");
    row->SetWidth(600);
    EXPECT_EQ(row->GetHeight(), 50);
    row->textLabel.SetText("One line\nand another");
    row->SetWidth(600);
    // The two lines measure 42, and 42 + 28 of padding gives 70.
    EXPECT_EQ(row->GetHeight(), 70);
    row->SetLeftView(ClsPointer<ClsView>(new Box(40, 20)));
    row->SetRightView(ClsPointer<ClsView>(new Box(30, 20)));
    // Edge margin, view and gap: 14 + 40 + 8 = 62 on the left, 14 + 30 + 8 = 52 on the right. An
    // inner view adds its width and another gap of 8.
    EXPECT_EQ(row->LeftInset(), 62);
    EXPECT_EQ(row->RightInset(), 52);
    row->SetInnerRightView(ClsPointer<ClsView>(new Box(20, 10)));
    EXPECT_EQ(row->RightInset(), 52 + 28);
    EXPECT_EQ(X(*row->leftView), 14);
    EXPECT_EQ(X(*row->rightView), 600 - 30 - 14);
    // The right view starts at 556, so the inner one ends 8 before it and starts at 528.
    EXPECT_EQ(X(*row->innerRightView), 600 - 20 - 30 - 22);
    EXPECT_EQ(static_cast<int32_t>(row->innerRightView->y.GetFinal()), (70 - 10) / 2);
    row->SetDetailText("detail");
    EXPECT_EQ(row->textFont.GetPixelSize(), 17);
    row->SetDetailText("");
    EXPECT_EQ(row->textFont.GetPixelSize(), 18);
    row->SetWidth(0); // nothing for width 0
    EXPECT_EQ(row->GetWidth(), 600);

    // The height follows each of the text, the width and the font size on its own, also when
    // the row was measured at that width before.
    auto measured = [&](int32_t w)
    {
        // The text wraps in what the side views leave: their insets are 62 and 80 here, so 458 at
        // width 600 and 158 at 300. The lambda reads the row's current text and font, so it must
        // be called before either changes again.
        const int32_t wrap = w - row->LeftInset() - row->RightInset();
        return std::max(row->textFont.GetFace()->MeasureWrappedHeight(row->textLabel.text, wrap) + 28, 50);
    };
    row->textLabel.SetText("A title long enough to wrap onto several lines in a narrow row");
    row->SetWidth(600);
    const int32_t wide = row->GetHeight();
    EXPECT_EQ(wide, measured(600));
    row->SetWidth(300);
    EXPECT_GT(row->GetHeight(), wide);
    EXPECT_EQ(row->GetHeight(), measured(300));
    row->SetWidth(600);
    EXPECT_EQ(row->GetHeight(), wide);
    // Same width as the last measurement but new text: a height remembered by width alone would
    // still be the wrapped title's.
    row->textLabel.SetText("Short");
    row->SetWidth(600);
    EXPECT_EQ(row->GetHeight(), 50);
    row->textLabel.SetText("A title long enough to wrap onto several lines in a narrow row");
    row->SetWidth(300);
    const int32_t narrow18 = row->GetHeight();
    // Text and width stay the same and only the font drops from 18 to 17. The expected height
    // counts the title alone, so the detail text adds nothing to it.
    row->SetDetailText("detail");
    row->SetWidth(300);
    EXPECT_EQ(row->GetHeight(), measured(300));
    EXPECT_LT(row->GetHeight(), narrow18);
}

TEST_F(RowKindsTest, ControlsSitWhereTheirLabelsLeaveRoom)
{
    ClsPointer<ClsTableToggleRowView> toggle(new ClsTableToggleRowView);
    toggle->SetWidth(600);
    EXPECT_EQ(toggle->GetHeight(), 50);
    EXPECT_EQ(X(toggle->toggle), 15);
    EXPECT_EQ(toggle->toggle.GetWidth(), 570);
    EXPECT_EQ(toggle->toggle.GetHeight(), 30);
    toggle->SetText("A long label for the toggle");
    // With a label the toggle starts 30 past the label's width. A fixed toggle width overrides
    // that and pins it to the right: 600 - 100 - 15 = 485.
    EXPECT_EQ(X(toggle->toggle), toggle->label.width + 30);
    toggle->SetToggleWidth(100);
    EXPECT_EQ(X(toggle->toggle), 485);
    EXPECT_EQ(toggle->toggle.GetWidth(), 100);
    toggle->SetOption(1, "Two", ColourAccent);
    ASSERT_EQ(toggle->toggle.options.size(), 2u);
    EXPECT_GT(toggle->toggle.options[1].label.width, 0);

    ClsPointer<ClsTableSliderRowView> slider(new ClsTableSliderRowView);
    slider->SetWidth(600);
    // Even without a label the slider starts at 30, not 15; it ends at 585, 15 short of the row's
    // edge.
    EXPECT_EQ(X(slider->slider), 30);
    EXPECT_EQ(slider->slider.GetWidth(), 555);
    slider->SetRange(2, 4);
    slider->SetValue(9); // no clamping
    EXPECT_EQ(slider->slider.value, 9);

    ClsPointer<ClsTableEditRowView> edit(new ClsTableEditRowView);
    edit->SetWidth(600);
    EXPECT_EQ(X(edit->edit), 15);
    EXPECT_EQ(edit->edit.GetWidth(), 570);
    // The label's fields are written directly, which gives a width independent of the font but
    // lays nothing out, so OnResize is called by hand. The field then starts at 120 + 30 = 150 and
    // keeps 15 free on the right.
    edit->label.text = "Name";
    edit->label.width = 120;
    edit->OnResize(600, 50);
    EXPECT_EQ(X(edit->edit), 150);
    EXPECT_EQ(edit->edit.GetWidth(), 600 - 165);

    ClsPointer<ClsTableGenericRowView> generic(new ClsTableGenericRowView);
    generic->SetWidth(600);
    // Unstretched content keeps its width and is centred: (600 - 100) / 2 = 250. The height is 60
    // + 20 = 80.
    generic->SetContentView(ClsPointer<ClsView>(new Box(100, 60)), false);
    EXPECT_EQ(generic->GetHeight(), 80);
    EXPECT_EQ(X(*generic->contentView), 250);
    // Stretched content gets 600 - 20 = 580. Its 10 + 20 = 30 is under the minimum, so the row is
    // 50 high.
    generic->SetContentView(ClsPointer<ClsView>(new Box(100, 10)), true);
    EXPECT_EQ(generic->GetHeight(), 50);
    EXPECT_EQ(generic->contentView->GetWidth(), 580);
    // Set twice to check that the later type replaces the earlier one's glyph.
    generic->SetAccessoryType(3);
    generic->SetAccessoryType(1);
    EXPECT_EQ(generic->glyphFont.GetPixelSize(), 28);
    EXPECT_STREQ(generic->glyphLabel.text.CStr(), "\xee\x80\x8b"); // U+E00B

    ClsPointer<ClsTableButtonRowView> button(new ClsTableButtonRowView);
    EXPECT_TRUE(button->selectable);
    button->OnHoverEnter();
    EXPECT_EQ(button->highlight.GetFinal(), 32);
}

TEST_F(RowKindsTest, ControlChangesReachTheTable)
{
    PinnedClock clock;
    ClsPointer<ChangeTable> table(new ChangeTable);
    table->Init();
    table->SetSize(600, 400, 0, 1.2);
    table->Clear();
    ClsPointer<ClsTableToggleRowView> toggle(new ClsTableToggleRowView);
    toggle->SetOption(0, "On", ColourAccent);
    toggle->SetOption(1, "Off", ColourAccent);
    ClsPointer<ClsTableSliderRowView> slider(new ClsTableSliderRowView);
    ClsPointer<ClsTableEditRowView> edit(new ClsTableEditRowView);
    table->AddRow(true, toggle);
    table->AddRow(true, slider);
    table->AddRow(true, edit);
    table->EndUpdate();
    // Brings the rows the window meets into the scroll view's content, where the mouse events
    // below have to find them.
    table->UpdateWindow();
    // A click on the toggle's second option (the toggle spans the row from x 15 to 585).
    const int32_t toggleY = 40 + 25;
    // The scroll view starts at 40 and the rows are 50 high, so 65 is the middle of row 0 and 115
    // the middle of row 1. The toggle's centre is at x 300, which puts 550 in its second option.
    table->MouseDown(550, toggleY);
    table->MouseUp(550, toggleY, 0, 0);
    EXPECT_EQ(toggle->toggle.selected, 1);
    // A drag along the slider.
    table->MouseDown(100, 40 + 75);
    table->MouseMove(400, 40 + 75);
    table->MouseUp(400, 40 + 75, 0, 0);
    // Typing into the edit row (no delay: at once).
    edit->edit.SetFocus();
    ClsString typed("x");
    edit->edit.OnText(&typed);
    // A drag may report more than one change, so the total is only a lower bound and the slider's
    // entry is searched for between the first and the last.
    ASSERT_GE(table->Count(), 3u);
    EXPECT_EQ(table->changes.front(), "0,0");
    EXPECT_EQ(table->changes.back(), "0,2");
    EXPECT_NE(std::find(table->changes.begin(), table->changes.end(), "0,1"), table->changes.end());
}

TEST_F(RowKindsTest, AnEditRowReportsAfterItsDelay)
{
    // No pinned clock here: the field's delay has to pass in real time on a running loop.
    ClsApplication application;
    ASSERT_TRUE(application.GetLoop().Start());
    ClsPointer<ChangeTable> table;
    ClsPointer<ClsTableEditRowView> edit;
    RunOnLoop(application.GetLoop(),
              [&]
              {
                  table = ClsPointer<ChangeTable>(new ChangeTable);
                  table->Init();
                  table->SetSize(600, 400, 0, 1.2);
                  table->Clear();
                  edit = ClsPointer<ClsTableEditRowView>(new ClsTableEditRowView);
                  edit->edit.changeDelay = 100;
                  // A plain row goes first so that the edit row is row 1 and the expected "0,1"
                  // shows that its own index is reported.
                  table->AddRow(true, ClsPointer<ClsTableRowView>(new ClsTableTextRowView));
                  table->AddRow(true, edit);
                  table->EndUpdate();
                  ClsString typed("abc");
                  edit->edit.OnText(&typed);
                  // Checked inside the same call on the loop, before the loop can go on to the
                  // delayed report. The three letters then arrive as one change.
                  EXPECT_EQ(table->Count(), 0u);
              });
    ASSERT_TRUE(WaitUntil([&] { return table->Count() == 1; }, 5000));
    EXPECT_EQ(table->changes[0], "0,1");
    // The views were made on the loop, so their last references are dropped there too, while it
    // still runs.
    RunOnLoop(application.GetLoop(),
              [&]
              {
                  edit = ClsPointer<ClsTableEditRowView>();
                  table = ClsPointer<ChangeTable>();
              });
    application.GetLoop().Stop();
}

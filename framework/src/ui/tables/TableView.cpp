/*
 * Lays out sections of headers, rows and footers down a scroll view and keeps just the views its
 * window needs in the scroll view's content. The building calls append to the last section at a
 * running content height; EndUpdate then runs Layout, which places everything afresh and refills
 * placed_, a list of vertical extents in order from top to bottom. UpdateWindow searches that list
 * and exchanges views with the content, both after a layout and on drawing. A row may exist as a
 * record alone: its view is made when the window reaches it and let go after it leaves, unless
 * something still holds it.
 */
#include "ui/tables/TableView.h"

#include "core/Globals.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/FocusView.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>
#include <unordered_set>

namespace
{
constexpr int32_t kTitleHeight = 40;
constexpr int32_t kBarColumn = 18;
constexpr double kEase = 1.2;
} // namespace

// ------------------------------------------------------------------------------- the base

bool ClsTableViewBase::RowClicked(int32_t, int32_t, int32_t)
{
    // False means not handled, which lets a click on a selectable row go on to RowSelected.
    return false;
}

bool ClsTableViewBase::RowSelected(int32_t, int32_t, int32_t)
{
    return false;
}

bool ClsTableViewBase::RowChanged(int32_t, int32_t, int32_t)
{
    return false;
}

void ClsTableViewBase::DrawTitleBar(ClsViewDraw& node, int32_t width, const ClsAnimatedColour& barColour,
                                    const ClsFontHandle& font, const ClsMeasuredText& title,
                                    const ClsAnimatedColour& textColour)
{
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(width), kTitleHeight, barColour,
                                 ClsAnimatedValue(255)));
    if (!title.text.IsEmpty())
        node.AddDraw(new ClsFontDraw(font, title.text, ClsAnimatedValue((width - title.width) / 2),
                                     (kTitleHeight - font.GetLineHeight()) / 2, textColour,
                                     ClsAnimatedValue(255), 0, 0));
}

// ------------------------------------------------------------------------------- the table

ClsTableView::ClsTableView() : titleBarColour(ColourAccent), titleTextColour(ClsAnimatedColour::White)
{
}

ClsTableView::~ClsTableView()
{
    // Clear opens an update and leaves it open; the EndUpdate after it closes that one and lays
    // out a table that has no sections by then.
    Clear();
    EndUpdate();
    RemoveSubview(ClsPointer<ClsView>(&scrollView, false));
    CompactSubviews();
    // The label was given a pointer to titleFont in Init, so it lets go of the font before the
    // font is closed.
    titleLabel.SetFont(nullptr);
    titleFont.Close();
    rowTextFont_.Close();
}

bool ClsTableView::Init()
{
    titleFont.OpenInFontFolder("nimbus_sans_l_bold.ttf", 18);
    // A font that did not load shows as a line height of 0 or less, and the table is then not set
    // up.
    if (titleFont.GetLineHeight() <= 0)
        return false;
    rowTextFont_.OpenInFontFolder("nimbus_sans_l_regular.ttf", 18);
    titleLabel.SetFont(&titleFont);
    if (titleBarShown)
    {
        scrollView.SetPosition(0, kTitleHeight, 0, 2, kEase);
        scrollView.SetSize(GetWidth(), GetHeight() - kTitleHeight, 0, kEase);
    }
    else
    {
        scrollView.SetPosition(0, 0, 0, 2, kEase);
    }
    // Guards against adding the scroll view a second time if Init is called again.
    if (scrollView.GetParent().Raw() != this)
        AddSubview(ClsPointer<ClsView>(&scrollView, false));
    return true;
}

bool ClsTableView::SetTitle(const ClsString& text)
{
    if (!titleBarShown)
    {
        // contentBottom is counted from the table's top, bar included, so it moves down by the
        // bar's 40 until the next layout works it out again. The flag test around this keeps a
        // second SetTitle from adding another 40.
        contentBottom += kTitleHeight;
        titleBarShown = true;
        if (scrollView.y.GetFinal() != kTitleHeight || scrollView.x.GetFinal() != 0)
        {
            scrollView.x.Stop();
            scrollView.y.Stop();
            scrollView.SetPosition(0, kTitleHeight, 0, 2, kEase);
        }
        scrollView.SetSize(GetWidth(), GetHeight() - kTitleHeight, 0, kEase);
    }
    titleLabel.SetText(text);
    SetNeedsRedraw(true);
    return true;
}

void ClsTableView::RemoveTitleBar()
{
    if (!titleBarShown)
        return;
    contentBottom -= kTitleHeight;
    titleBarShown = false;
    scrollView.SetPosition(0, 0, 0, 2, kEase);
    scrollView.SetSize(GetWidth(), GetHeight(), 0, kEase);
    titleLabel.SetText("");
    SetNeedsRedraw(true);
}

// ---------------------------------------------------------------------------------- building

void ClsTableView::Release(ClsTableSection& section)
{
    // A row can outlive the table if someone else holds it, so its owner link is cleared before
    // the slot is emptied; FindTable would otherwise still lead here.
    section.footer = ClsPointer<ClsTableHeaderFooterView>();
    for (ClsPointer<ClsTableRowView>& row : section.rows)
    {
        if (!row.IsEmpty())
            row->owner = ClsWeakPointer<ClsTableViewBase>();
        row = ClsPointer<ClsTableRowView>();
    }
    section.rows.clear();
    section.records.clear();
    section.header = ClsPointer<ClsTableHeaderFooterView>();
}

void ClsTableView::ReleaseAll()
{
    for (ClsTableSection& section : sections)
        Release(section);
    sections.clear();
}

bool ClsTableView::Clear()
{
    // The update opened here is not closed in this method: the caller fills the table again and
    // then calls EndUpdate, which lays the new rows out.
    BeginUpdate();
    scrollView.content.RemoveAllSubviews();
    scrollView.SetNeedsRedraw(true);
    // These lists go together with the sections: inContent_ would keep the old views alive, and
    // placed_ names rows by section and index, which would soon point at other rows.
    inContent_.clear();
    placed_.clear();
    scrollView.contentHeight = 0;
    ReleaseAll();
    SetNeedsRedraw(true);
    return true;
}

void ClsTableView::AddSection()
{
    sections.emplace_back();
    SetNeedsRedraw(true);
}

void ClsTableView::Place(const ClsPointer<ClsView>& view, int32_t top, int32_t height)
{
    // Its own pointer counted, so that walks and handlers hold it while they call it.
    view->SetSelf(view);
    placed_.push_back({view, top, top + height});
}

void ClsTableView::Unplace(ClsView* view)
{
    // The view is dropped from both lists, since an entry left in placed_ would let the next
    // UpdateWindow put it back into the content.
    placed_.erase(std::remove_if(placed_.begin(), placed_.end(), [&](const Placed& p) { return p.view.Raw() == view; }),
                  placed_.end());
    for (auto it = inContent_.begin(); it != inContent_.end(); ++it)
    {
        if (it->Raw() == view)
        {
            scrollView.content.RemoveSubview(*it);
            inContent_.erase(it);
            break;
        }
    }
}

bool ClsTableView::SetHeaderOrFooter(bool header, const ClsPointer<ClsTableHeaderFooterView>& view)
{
    if (sections.empty())
        sections.emplace_back();
    ClsPointer<ClsTableHeaderFooterView>& slot = header ? sections.back().header : sections.back().footer;
    // The view it replaces leaves the content too: only released, it would stay drawn.
    if (!slot.IsEmpty())
        Unplace(slot.Raw());
    slot = view;
    if (!view.IsEmpty())
    {
        // The place is provisional: the view goes below all that has been added so far, even a
        // header set after its rows. Layout then moves it to the top or bottom of its section.
        view->SetPosition(0, scrollView.contentHeight, 0, 2, kEase);
        view->SetWidth(RowWidth());
        Place(view, scrollView.contentHeight, view->GetHeight());
        scrollView.contentHeight += view->GetHeight();
    }
    SetNeedsRedraw(true);
    return true;
}

bool ClsTableView::SetSectionHeader(const ClsPointer<ClsTableHeaderFooterView>& header)
{
    return SetHeaderOrFooter(true, header);
}

bool ClsTableView::SetSectionFooter(const ClsPointer<ClsTableHeaderFooterView>& footer)
{
    return SetHeaderOrFooter(false, footer);
}

bool ClsTableView::AddRow(bool shown, const ClsPointer<ClsTableRowView>& row)
{
    if (sections.empty())
        sections.emplace_back();
    ClsTableSection& section = sections.back();
    if (!row.IsEmpty())
    {
        // Its own pointer first: row kinds connect their controls to it when sized.
        row->SetSelf(row);
        row->SetPosition(0, scrollView.contentHeight, 0, 2, kEase);
        row->SetWidth(RowWidth());
        row->shownInTable = shown;
        if (shown)
        {
            Place(row, scrollView.contentHeight, row->GetHeight());
            scrollView.contentHeight += row->GetHeight();
        }
    }
    // The row before is no longer the last of its section, so it gets its line now. After three
    // rows the first two have a separator and the third has none.
    if (!section.rows.empty() && !section.rows.back().IsEmpty() && !section.rows.back()->separator)
    {
        section.rows.back()->separator = true;
        section.rows.back()->SetNeedsRedraw(true);
    }
    if (!section.records.empty() && section.records.back() != nullptr)
        section.records.back()->separator = true;
    section.rows.push_back(row);
    // The records list is either empty or exactly as long as rows, with null for a row that was
    // added as a view. Lookups by index rely on the two staying in step.
    if (!section.records.empty())
        section.records.emplace_back();
    if (!row.IsEmpty())
    {
        // The row learns its place once it is in the list; these numbers are what it later reports
        // with a click or a change.
        row->section = static_cast<int32_t>(sections.size()) - 1;
        row->row = static_cast<int32_t>(section.rows.size()) - 1;
        ClsPointer<ClsView> self = GetSelf();
        row->owner = ClsWeakPointer<ClsTableViewBase>(ClsPointer<ClsTableViewBase>(self, this));
    }
    SetNeedsRedraw(true);
    return true;
}

bool ClsTableView::AddRecord(bool shown, std::unique_ptr<ClsTableRowRecord> record)
{
    // A null record still takes a slot, an empty one, so the indices of the rows after it are
    // kept.
    if (record == nullptr)
        return AddRow(shown, ClsPointer<ClsTableRowView>());
    if (sections.empty())
        sections.emplace_back();
    ClsTableSection& section = sections.back();
    // The row before gets its separator as AddRow gives it.
    if (!section.rows.empty() && !section.rows.back().IsEmpty() && !section.rows.back()->separator)
    {
        section.rows.back()->separator = true;
        section.rows.back()->SetNeedsRedraw(true);
    }
    if (!section.records.empty() && section.records.back() != nullptr)
        section.records.back()->separator = true;
    // Fills up with nulls for the rows added before the first record: after two plain rows the
    // list is null, null and then this record at index 2.
    section.records.resize(section.rows.size());
    record->shownInTable = shown;
    if (shown)
    {
        const int32_t height = RecordHeight(*record, RowWidth());
        // The entry has no view and names the row by section and index; rows.size() is read before
        // the slot is added below, so it is the new row's own index.
        placed_.push_back({ClsPointer<ClsView>(), scrollView.contentHeight, scrollView.contentHeight + height,
                           static_cast<int32_t>(sections.size()) - 1, static_cast<int32_t>(section.rows.size())});
        scrollView.contentHeight += height;
    }
    section.rows.emplace_back();
    section.records.push_back(std::move(record));
    SetNeedsRedraw(true);
    return true;
}

// A height for a row that has no view yet. Layout uses this while the row is a record and the
// view's own height once it is made, so an override must give the same height as the made row, or
// the rows below it would shift. The 50 here is what the plain row of MakeRecordRow gets from
// SetWidth.
int32_t ClsTableView::RecordHeight(ClsTableRowRecord&, int32_t)
{
    return 50;
}

ClsPointer<ClsTableRowView> ClsTableView::MakeRecordRow(ClsTableRowRecord&)
{
    return ClsPointer<ClsTableRowView>(new ClsTableRowView);
}

// Gives the row in a slot, making it from its record if needed. A row already made is returned as
// it is, and a slot with neither row nor record gives an empty pointer. MakeRecordRow must not add
// rows or sections, because section and slot are references into the lists that would grow.
ClsPointer<ClsTableRowView> ClsTableView::MakeRowAt(size_t sectionIndex, size_t index, int32_t top)
{
    ClsTableSection& section = sections[sectionIndex];
    ClsPointer<ClsTableRowView>& slot = section.rows[index];
    if (!slot.IsEmpty() || index >= section.records.size() || section.records[index] == nullptr)
        return slot;
    ClsTableRowRecord& record = *section.records[index];
    ClsPointer<ClsTableRowView> row = MakeRecordRow(record);
    if (row.IsEmpty())
        return row;
    row->SetSelf(row);
    // These fields come from the record each time the row is made, so that a hidden row stays
    // hidden and the last row stays without a line.
    row->tag = record.tag;
    row->shownInTable = record.shownInTable;
    row->separator = record.separator;
    row->section = static_cast<int32_t>(sectionIndex);
    row->row = static_cast<int32_t>(index);
    ClsPointer<ClsView> self = GetSelf();
    row->owner = ClsWeakPointer<ClsTableViewBase>(ClsPointer<ClsTableViewBase>(self, this));
    row->SetPosition(0, top, 0, 2, kEase);
    row->SetWidth(RowWidth());
    slot = row;
    return row;
}

ClsView* ClsTableView::PlacedView(const Placed& placed)
{
    if (!placed.view.IsEmpty())
        return placed.view.Raw();
    // A negative section names no slot, and an index past the end can be left from rows that have
    // gone; both give null, which UpdateWindow passes over.
    if (placed.section < 0 || static_cast<size_t>(placed.section) >= sections.size() ||
        static_cast<size_t>(placed.index) >= sections[static_cast<size_t>(placed.section)].rows.size())
        return nullptr;
    return MakeRowAt(static_cast<size_t>(placed.section), static_cast<size_t>(placed.index), placed.top).Raw();
}

// Turns a made row back into its record. What was changed on the view and not written to the
// record is lost, since MakeRecordRow builds the next view from the record. Rows added as views
// have no record and are never dropped here.
void ClsTableView::ReleaseIfUnheld(size_t sectionIndex, size_t index)
{
    if (sectionIndex >= sections.size())
        return;
    ClsTableSection& section = sections[sectionIndex];
    if (index >= section.records.size() || section.records[index] == nullptr || section.rows[index].IsEmpty())
        return;
    ClsPointer<ClsTableRowView>& row = section.rows[index];
    // The slot's own pointer is one use; a higher count means that something else holds the row. A
    // row under the pointer or still in a parent stays as well.
    if (row.UseCount() > 1 || row->hovered != 0 || row->GetParent().Raw() != nullptr)
        return;
    for (ClsFocusView* focus = ClsFocusView::GetFocus(); focus != nullptr;)
    {
        // The focus stays where it is: the row with it stays made.
        for (ClsPointer<ClsView> view = focus->GetSelf(); !view.IsEmpty(); view = view->GetParent())
            if (view.Raw() == row.Raw())
                return;
        break;
    }
    row->owner = ClsWeakPointer<ClsTableViewBase>();
    row = ClsPointer<ClsTableRowView>();
}

// The layout comes first, while the update is still open, and the focus is looked at after it.
// Each call lays out, also one that closes an inner update.
bool ClsTableView::EndUpdate()
{
    Layout();
    DropFocusInHiddenRow();
    return ClsView::EndUpdate();
}

void ClsTableView::DropFocusInHiddenRow()
{
    ClsFocusView* focus = ClsFocusView::GetFocus();
    if (focus == nullptr)
        return;
    // Held while walking up: the parents are counted by their children's weak links only.
    for (ClsPointer<ClsView> view = focus->GetSelf(); !view.IsEmpty(); view = view->GetParent())
    {
        auto* row = dynamic_cast<ClsTableRowView*>(view.Raw());
        if (row == nullptr)
            continue;
        // The nearest row around the focused view decides. If it is shown, or belongs to another
        // table, the focus stays.
        if (!row->shownInTable && row->owner.Raw() == this)
            ClsFocusView::ClearFocus();
        return;
    }
}

// The width depends on the content height of the moment. In a view 400 high and 300 wide, a
// content of 400 gives rows of 300, and one of 401 shows the bar and gives 282.
int32_t ClsTableView::RowWidth() const
{
    const bool bar = scrollView.contentHeight > scrollView.GetHeight();
    return scrollView.contentWidth - (bar ? kBarColumn : 0);
}

void ClsTableView::Layout()
{
    // The rows' present heights tell whether the bar column will be there: the first pass then
    // lays out at the width that holds, instead of measuring every row at the other width first
    // (as when thousands of rows come back after a search that hid the bar). Only that is asked
    // of the sum, so it stops once the rows overflow the view: the rows after that point would
    // otherwise be measured at the width without the bar, which they do not get.
    if (scrollView.contentWidth > 0)
    {
        int32_t estimate = 0;
        // Taken before contentHeight is replaced, so the records are estimated at the width the
        // last layout ended with.
        const int32_t width = RowWidth();
        const int32_t visible = scrollView.GetHeight();
        for (ClsTableSection& section : sections)
        {
            if (estimate > visible)
                break;
            estimate += section.header.IsEmpty() ? 0 : section.header->GetHeight();
            for (size_t index = 0; index < section.rows.size() && estimate <= visible; ++index)
            {
                const ClsPointer<ClsTableRowView>& row = section.rows[index];
                if (!row.IsEmpty())
                    estimate += row->shownInTable ? row->GetHeight() : 0;
                else if (index < section.records.size() && section.records[index] != nullptr &&
                         section.records[index]->shownInTable)
                    estimate += RecordHeight(*section.records[index], width);
            }
            estimate += section.footer.IsEmpty() ? 0 : section.footer->GetHeight();
        }
        // Stored for a moment as if it were the content's height, because RowWidth decides about
        // the bar from it.
        scrollView.contentHeight = estimate;
    }
    int32_t previous = 0;
    // A pass can change whether the bar is needed, and so the width. With 300 wide and 400 high, a
    // first pass that gives 420 leads to a second one at 282; if that gives 440, the width stays
    // and the loop ends. The limit of four stops a content whose height swings around the view's
    // height from looping on.
    for (int32_t pass = 0; pass < 4; ++pass)
    {
        const int32_t w = RowWidth();
        // Before the first resize there is no width to wrap to, so nothing is placed and only the
        // window is brought up to date.
        if (scrollView.contentWidth <= 0 || w == previous)
            break;
        contentBottom = titleBarShown ? kTitleHeight : 0;
        placed_.clear();
        int32_t y = 0;
        auto placeOne = [&](const ClsPointer<ClsView>& view, int32_t height)
        {
            Place(view, y, height);
            y += height;
        };
        for (size_t sectionIndex = 0; sectionIndex < sections.size(); ++sectionIndex)
        {
            ClsTableSection& section = sections[sectionIndex];
            // Header, rows and footer are placed strictly downwards, since the searches in
            // UpdateWindow need placed_ in that order.
            if (!section.header.IsEmpty())
            {
                section.header->SetPosition(0, y, 0, 2, kEase);
                section.header->SetWidth(w);
                placeOne(section.header, section.header->GetHeight());
            }
            for (size_t index = 0; index < section.rows.size(); ++index)
            {
                ClsPointer<ClsTableRowView>& row = section.rows[index];
                ClsTableRowRecord* record = index < section.records.size() ? section.records[index].get() : nullptr;
                if (row.IsEmpty() && record != nullptr)
                {
                    // Not made: laid out from the record alone.
                    if (!record->shownInTable)
                        continue;
                    const int32_t height = RecordHeight(*record, w);
                    placed_.push_back({ClsPointer<ClsView>(), y, y + height, static_cast<int32_t>(sectionIndex),
                                       static_cast<int32_t>(index)});
                    y += height;
                    continue;
                }
                // A hidden row keeps its place and takes none.
                if (row.IsEmpty() || !row->shownInTable)
                    continue;
                if (record != nullptr)
                {
                    // Made from a record: named by its slot, so that it can go again.
                    row->SetPosition(0, y, 0, 2, kEase);
                    row->SetWidth(w);
                    placed_.push_back({ClsPointer<ClsView>(), y, y + row->GetHeight(),
                                       static_cast<int32_t>(sectionIndex), static_cast<int32_t>(index)});
                    y += row->GetHeight();
                    continue;
                }
                row->SetPosition(0, y, 0, 2, kEase);
                row->SetWidth(w);
                placeOne(row, row->GetHeight());
            }
            if (!section.footer.IsEmpty())
            {
                section.footer->SetPosition(0, y, 0, 2, kEase);
                section.footer->SetWidth(w);
                placeOne(section.footer, section.footer->GetHeight());
            }
        }
        contentBottom += y;
        // Both numbers include the title bar, so it cancels out: with a bar of 40, rows of 1000
        // and a table of 440, the largest offset is 1040 - 440 = 600, the same as 1000 less the
        // scroll view's 400.
        const int32_t largest = std::max(0, contentBottom - GetHeight());
        // The offset is held within the content's height: the one just laid out, not the sum
        // above, which stops where the rows overflow the view.
        scrollView.contentHeight = y;
        // After rows were hidden the old offset may lie past the end; it is brought back to the
        // largest one, while a smaller offset stays.
        scrollView.ScrollTo(std::min(scrollView.offset, largest));
        scrollView.UpdateContentSize();
        previous = w;
    }
    UpdateWindow();
}

void ClsTableView::UpdateWindow()
{
    // The window: what the scroll view shows now and where it is going, in content units.
    ClsView& content = scrollView.content;
    content.UpdateAnimations();
    // The content's y is the scroll offset negated. Both its present and its final value count, so
    // the rows passed on the way are there during the animation: going from 0 to 500 in a view 400
    // high covers 0 to 900.
    const double now = -content.y.value;
    const double final = -content.y.GetFinal();
    const double top = std::min(now, final);
    const double bottom = std::max(now, final) + scrollView.GetHeight();
    // Two binary searches, which hold as long as placed_ runs from top to bottom. Touching edges
    // do not count: for a window from 100 to 500, a row at 50 to 100 and one at 500 to 550 are
    // both left out.
    auto first = std::partition_point(placed_.begin(), placed_.end(), [&](const Placed& p) { return p.bottom <= top; });
    auto last = std::partition_point(first, placed_.end(), [&](const Placed& p) { return p.top < bottom; });
    // The records' rows in the window are made first (their views are what the window wants).
    std::vector<ClsView*> window;
    window.reserve(static_cast<size_t>(last - first));
    for (auto it = first; it != last; ++it)
    {
        ClsView* view = PlacedView(*it);
        if (view != nullptr)
            window.push_back(view);
    }
    std::unordered_set<ClsView*> wanted(window.begin(), window.end());
    // Out first: a row leaving while hovered is told, so its veil does not come back with it.
    std::vector<ClsPointer<ClsView>> kept;
    kept.reserve(wanted.size());
    std::vector<std::pair<size_t, size_t>> left;
    for (ClsPointer<ClsView>& view : inContent_)
    {
        // The erase does two jobs: it tells whether the view is wanted, and it leaves in the set
        // just those views that were not in inContent_, which the loop below adds.
        if (wanted.erase(view.Raw()) != 0 && view->GetParent().Raw() == &content)
        {
            kept.push_back(view);
            continue;
        }
        if (view->hovered != 0)
        {
            view->hovered = 0;
            view->OnHoverLeave();
        }
        if (view->GetParent().Raw() == &content)
            content.RemoveSubview(view);
        // Noted by section and index, not by pointer, because a counted pointer kept here would
        // itself stop ReleaseIfUnheld from letting the row go.
        if (auto* row = dynamic_cast<ClsTableRowView*>(view.Raw()); row != nullptr && row->owner.Raw() == this)
            left.emplace_back(static_cast<size_t>(row->section), static_cast<size_t>(row->row));
    }
    for (ClsView* view : window)
    {
        if (wanted.count(view) == 0)
            continue;
        // The list holds raw pointers; the counted one comes from the view itself, which is why
        // SetSelf must have been called on it before.
        ClsPointer<ClsView> held = view->GetSelf();
        content.AddSubview(held);
        kept.push_back(held);
    }
    // After the swap, kept has the old list, and clearing it drops the last hold on the views that
    // left. This must come before ReleaseIfUnheld, which would find a use count above one and keep
    // the rows.
    inContent_.swap(kept);
    kept.clear();
    // A record's row that left the window is a record again, unless it is held elsewhere.
    for (const auto& [section, index] : left)
        ReleaseIfUnheld(section, index);
}

// ---------------------------------------------------------------------------------- queries

int32_t ClsTableView::GetRowCount(uint32_t section) const
{
    // Counts slots, so hidden rows and rows that are still records are included. A section out of
    // range has none.
    return section < sections.size() ? static_cast<int32_t>(sections[section].rows.size()) : 0;
}

// Makes the row if it is still a record, so asking for many rows builds many views; GetRecord and
// IsRowShown do not. True means that the slot exists: out is empty when the slot has neither row
// nor record.
bool ClsTableView::GetRow(uint32_t section, uint32_t index, ClsPointer<ClsTableRowView>& out)
{
    if (section >= sections.size() || index >= sections[section].rows.size())
        return false;
    if (sections[section].rows[index].IsEmpty())
    {
        // Made where the last layout put it (not in the window: it stays out of the content).
        int32_t top = 0;
        // A hidden row has no entry in placed_, so it is made at 0 and gets its place from the
        // layout that shows it.
        for (const Placed& placed : placed_)
            if (placed.section == static_cast<int32_t>(section) && placed.index == static_cast<int32_t>(index))
                top = placed.top;
        MakeRowAt(section, index, top);
    }
    out = sections[section].rows[index];
    return true;
}

ClsTableRowRecord* ClsTableView::GetRecord(uint32_t section, uint32_t index) const
{
    if (section >= sections.size() || index >= sections[section].records.size())
        return nullptr;
    return sections[section].records[index].get();
}

bool ClsTableView::IsRowShown(uint32_t section, uint32_t index) const
{
    if (section >= sections.size() || index >= sections[section].rows.size())
        return false;
    const ClsPointer<ClsTableRowView>& row = sections[section].rows[index];
    // The view's flag counts when there is a view, and the record's flag when there is none.
    if (!row.IsEmpty())
        return row->shownInTable;
    const ClsTableRowRecord* record = GetRecord(section, index);
    return record != nullptr && record->shownInTable;
}

bool ClsTableView::GetSectionRows(int32_t section, std::vector<ClsPointer<ClsTableRowView>>*& out)
{
    if (section < 0 || static_cast<size_t>(section) >= sections.size())
        return false;
    // Points at the table's own list, so it holds until the sections change, and its entries are
    // empty for rows that are still records.
    out = &sections[static_cast<size_t>(section)].rows;
    return true;
}

bool ClsTableView::Owns(const ClsTableRowView* row) const
{
    if (row == nullptr)
        return false;
    // The pointer is compared and never followed, so a row the table no longer holds can be asked
    // about.
    for (const ClsTableSection& section : sections)
        for (const ClsPointer<ClsTableRowView>& held : section.rows)
            if (held.Raw() == row)
                return true;
    return false;
}

bool ClsTableView::ShowContentView(bool show, const ClsPointer<ClsTableRowView>& row)
{
    if (row.IsEmpty())
        return true;
    // Sets the flag and no more: the row appears or goes with the next layout, so that many rows
    // can be changed within one update.
    row->shownInTable = show;
    // A record's row: the record keeps the flag for when the row goes again.
    ClsTableRowRecord* record = GetRecord(static_cast<uint32_t>(row->section), static_cast<uint32_t>(row->row));
    // The row's numbers may name a slot that now has another row, so the record is changed only if
    // this very row is in the slot.
    if (record != nullptr && sections[static_cast<size_t>(row->section)].rows[static_cast<size_t>(row->row)].Raw() ==
                                 row.Raw())
        record->shownInTable = show;
    return true;
}

bool ClsTableView::ShowSectionRows(int32_t section, const std::function<bool(ClsTableRowView&)>& shown)
{
    if (section < 0 || static_cast<size_t>(section) >= sections.size())
        return false;
    ClsTableSection& held = sections[static_cast<size_t>(section)];
    bool changed = false;
    for (size_t index = 0; index < held.rows.size(); ++index)
    {
        const ClsPointer<ClsTableRowView>& row = held.rows[index];
        // Rows that are still records are passed over and keep their flag; ShowSectionRecords
        // reaches those.
        if (row.IsEmpty())
            continue;
        const bool show = shown(*row);
        changed = changed || show != row->shownInTable;
        row->shownInTable = show;
        if (index < held.records.size() && held.records[index] != nullptr)
            held.records[index]->shownInTable = show;
    }
    if (!changed)
        return true;
    // An empty update, used for its end: EndUpdate lays out the table and takes the focus from a
    // row that is now hidden. It is skipped when no flag changed.
    BeginUpdate();
    EndUpdate();
    SetNeedsRedraw(true);
    return true;
}

// Goes through the records without making a view, so it also suits a section of thousands. Plain
// rows have a null record and are left as they are.
bool ClsTableView::ShowSectionRecords(int32_t section, const std::function<bool(ClsTableRowRecord&)>& shown)
{
    if (section < 0 || static_cast<size_t>(section) >= sections.size())
        return false;
    ClsTableSection& held = sections[static_cast<size_t>(section)];
    bool changed = false;
    for (size_t index = 0; index < held.records.size(); ++index)
    {
        ClsTableRowRecord* record = held.records[index].get();
        if (record == nullptr)
            continue;
        const bool show = shown(*record);
        changed = changed || show != record->shownInTable;
        record->shownInTable = show;
        // A row already made carries its own flag, and Layout reads that one before the record's,
        // so both are set.
        if (!held.rows[index].IsEmpty())
            held.rows[index]->shownInTable = show;
    }
    if (!changed)
        return true;
    BeginUpdate();
    EndUpdate();
    SetNeedsRedraw(true);
    return true;
}

int32_t ClsTableView::RowTop(const ClsTableRowView* row) const
{
    // Ownership is tested first, because only then may the row be read. The -1 stands for a row
    // that is not here or is hidden, which has no place to scroll to.
    if (!Owns(row) || !row->shownInTable)
        return -1;
    return static_cast<int32_t>(row->y.GetFinal());
}

bool ClsTableView::ScrollRowIntoView(const ClsPointer<ClsTableRowView>& row)
{
    const int32_t y = RowTop(row.Raw());
    if (y < 0)
        return false;
    const int32_t o = scrollView.offset;
    const int32_t h = scrollView.GetHeight();
    const int32_t rowHeight = row->GetHeight();
    // Moves as little as needed, with 30 to spare. In a view 400 high at offset 0, a row at 500
    // and 50 high scrolls to 500 + 50 - 400 + 30 = 180. At offset 300, a row at 100 scrolls to 70.
    // A row fully in view causes no scrolling.
    if (y < o)
        scrollView.ScrollTo(y - 30);
    else if (y + rowHeight > o + h)
        scrollView.ScrollTo(y + rowHeight - h + 30);
    return true;
}

bool ClsTableView::ScrollRowToTop(const ClsPointer<ClsTableRowView>& row)
{
    const int32_t y = RowTop(row.Raw());
    if (y < 0)
        return false;
    // Leaves 60 of the content visible above the row: one at 500 is scrolled to 440.
    scrollView.ScrollTo(y - 60);
    return true;
}

// ------------------------------------------------------------------------------- row events

bool ClsTableView::RowClicked(int32_t section, int32_t row, int32_t)
{
    // The row events pass through here without their column, and the result goes back to the row,
    // where it decides whether the click goes on to a selection.
    return OnRowClicked(section, row);
}

bool ClsTableView::RowSelected(int32_t section, int32_t row, int32_t)
{
    return OnRowSelected(section, row);
}

bool ClsTableView::RowChanged(int32_t section, int32_t row, int32_t)
{
    return OnRowChanged(section, row);
}

bool ClsTableView::OnRowClicked(int32_t, int32_t)
{
    return false;
}

bool ClsTableView::OnRowSelected(int32_t, int32_t)
{
    return false;
}

bool ClsTableView::OnRowChanged(int32_t, int32_t)
{
    SetNeedsRedraw(true);
    return true;
}

// ------------------------------------------------------------------------- drawing and size

bool ClsTableView::Draw(ClsViewDraw& node)
{
    const int32_t w = GetWidth();
    if (titleBarShown)
        DrawTitleBar(node, w, titleBarColour, titleFont, titleLabel, titleTextColour);
    // Fills from the end of the content downwards, the part that a short table leaves without
    // rows.
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), contentBottom, ClsAnimatedValue(w), GetHeight(), ColourDark,
                                 ClsAnimatedValue(255)));
    // The rows the frame can show are put into the content before it is drawn.
    UpdateWindow();
    return true;
}

bool ClsTableView::OnResize(int32_t newWidth, int32_t newHeight)
{
    // The order matters: RowWidth reads the scroll view's height and contentWidth, so both are set
    // before Layout runs. The first resize is also what gives the table a width to place rows at.
    scrollView.SetSize(newWidth, titleBarShown ? newHeight - kTitleHeight : newHeight, 0, kEase);
    scrollView.contentWidth = newWidth;
    Layout();
    return true;
}

/*
 * Builds a sectioned, scrolling list and lets the user move its rows by dragging. Building appends
 * headers, rows and footers at the running scrollView.contentHeight, and EndUpdate then settles
 * their widths. A drag starts in WantsDrag, which lifts the row out of the scrolled content;
 * OnDrag and the auto-scroll timer call FindDropPlace and then EditLayout, and OnDragEnd puts the
 * row into its new section and reports to DropRow. These steps share heldRow, the source place and
 * the drop place, where -1 means no place. Clear opens an update, so EndUpdate has to follow it.
 */
#include "ui/tables/TableEditView.h"

#include "core/Application.h"
#include "core/Globals.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>

namespace
{
constexpr int32_t kTitleHeight = 40;
constexpr int32_t kBarColumn = 18;
constexpr int32_t kHandle = 45;
constexpr int32_t kEdge = 40;
// With kTickMs this sets the auto-scroll pace: 100 units per tick of 100 ms, nominally 1000 units
// a second.
constexpr int32_t kStep = 100;
constexpr int32_t kTickMs = 100;
constexpr double kEase = 1.2;
} // namespace

ClsTableEditView::ClsTableEditView() : titleBarColour(ColourAccent), titleTextColour(ClsAnimatedColour::White)
{
}

ClsTableEditView::~ClsTableEditView()
{
    // Clear opens an update and EndUpdate closes it, so the pair stays balanced even here.
    Clear();
    EndUpdate();
    autoScrollTimer.Stop();
    autoScrollTimer.Detach();
    Detach();
    // The scroll view is a member, so it is wrapped in a pointer that does not own it and is taken
    // out of the subviews before the members are destroyed.
    RemoveSubview(ClsPointer<ClsView>(&scrollView, false));
    CompactSubviews();
    // The label points at titleFont, so it lets go of the font before the font closes.
    titleLabel.SetFont(nullptr);
    titleFont.Close();
}

bool ClsTableEditView::Init()
{
    titleFont.Open(InFontFolder("nimbus_sans_l_bold.ttf"), 18);
    // A font without a line height counts as not opened; the label and the scroll view are then
    // left as they were.
    if (titleFont.GetLineHeight() <= 0)
        return false;
    titleLabel.SetFont(&titleFont);
    // The title may have been set before Init, so the starting position depends on it.
    scrollView.SetPosition(0, titleLabel.text.IsEmpty() ? 0 : kTitleHeight, 0, 2, kEase);
    // Calling Init again does not add the scroll view a second time.
    if (scrollView.GetParent().Raw() != this)
        AddSubview(ClsPointer<ClsView>(&scrollView, false));
    return true;
}

bool ClsTableEditView::SetTitle(const ClsString& text)
{
    // The scroll view moves just when the title bar appears or goes; replacing one title by
    // another changes the text alone. In a view 600 high, a first title puts the scroll view at y
    // 40 with height 560, and an empty title brings back 0 and 600.
    const bool had = !titleLabel.text.IsEmpty();
    if (!had && !text.IsEmpty())
    {
        // Running position animations stop first, so none carries on against the new place.
        scrollView.x.Stop();
        scrollView.y.Stop();
        scrollView.SetPosition(0, kTitleHeight, 0, 2, kEase);
        scrollView.SetSize(GetWidth(), GetHeight() - kTitleHeight, 0, kEase);
    }
    else if (had && text.IsEmpty())
    {
        scrollView.x.Stop();
        scrollView.y.Stop();
        scrollView.SetPosition(0, 0, 0, 2, kEase);
        scrollView.SetSize(GetWidth(), GetHeight(), 0, kEase);
    }
    titleLabel.SetText(text);
    SetNeedsRedraw(true);
    return true;
}

// ---------------------------------------------------------------------------------- building

void ClsTableEditView::EndDrag()
{
    if (!heldRow.IsEmpty())
    {
        // The local copy keeps the row alive while the member is emptied, so heldRow is already
        // empty when the view is removed.
        ClsPointer<ClsTableRowView> held = heldRow;
        heldRow = ClsPointer<ClsTableRowView>();
        if (held->GetParent().Raw() == this)
            RemoveSubview(held);
    }
    sourceSection = sourceRow = -1;
    // With both places at -1, a late OnDragEnd finds nothing to drop.
    dropSection = dropRow = -1;
    StopAutoScroll();
    scrollView.dragToScroll = true;
}

bool ClsTableEditView::Clear()
{
    // Leaves an update open for the rebuild that follows; the caller closes it with EndUpdate.
    BeginUpdate();
    // A drag in progress ends: its indices would name rows that are gone.
    EndDrag();
    scrollView.content.RemoveAllSubviews();
    scrollView.SetNeedsRedraw(true);
    // New views are placed at contentHeight, so the next build starts from the top again.
    scrollView.contentHeight = 0;
    for (ClsTableSection& section : sections)
    {
        section.footer = ClsPointer<ClsTableHeaderFooterView>();
        section.rows.clear();
        section.header = ClsPointer<ClsTableHeaderFooterView>();
    }
    sections.clear();
    SetNeedsRedraw(true);
    return true;
}

void ClsTableEditView::AddSection()
{
    // Headers, footers and rows added from now on go to this new last section.
    sections.emplace_back();
    SetNeedsRedraw(true);
}

bool ClsTableEditView::SetHeaderOrFooter(bool header, const ClsPointer<ClsTableHeaderFooterView>& view)
{
    // A list without explicit sections gets its first one here, as in AddRow.
    if (sections.empty())
        sections.emplace_back();
    ClsPointer<ClsTableHeaderFooterView>& slot = header ? sections.back().header : sections.back().footer;
    // The view it replaces leaves the content too: only released, it would stay drawn.
    if (!slot.IsEmpty())
        scrollView.content.RemoveSubview(slot);
    slot = view;
    if (!view.IsEmpty())
    {
        // The view goes at the current end of the content, so the order of calls while building is
        // the order on screen: header, rows, footer.
        view->SetPosition(0, scrollView.contentHeight, 0, 2, kEase);
        view->SetWidth(GetWidth());
        scrollView.content.AddSubview(view);
        scrollView.contentHeight += view->GetHeight();
    }
    SetNeedsRedraw(true);
    return true;
}

bool ClsTableEditView::SetSectionHeader(const ClsPointer<ClsTableHeaderFooterView>& header)
{
    return SetHeaderOrFooter(true, header);
}

bool ClsTableEditView::SetSectionFooter(const ClsPointer<ClsTableHeaderFooterView>& footer)
{
    return SetHeaderOrFooter(false, footer);
}

bool ClsTableEditView::AddRow(const ClsPointer<ClsTableRowView>& row)
{
    if (row.IsEmpty())
        return false;
    if (sections.empty())
        sections.emplace_back();
    ClsTableSection& section = sections.back();
    // The row receives its own counted pointer before it joins the list, because control rows pass
    // that pointer on to their callbacks.
    row->SetSelf(row);
    row->SetPosition(0, scrollView.contentHeight, 0, 2, kEase);
    // Rows are at least 50 units high: a row of 30 becomes 50, one of 72 stays 72.
    row->SetSize(GetWidth(), std::max(row->GetHeight(), 50), 0, kEase);
    scrollView.content.AddSubview(row);
    scrollView.contentHeight += row->GetHeight();
    // Separators stand between rows. The row that was last gets one now that another follows it.
    if (!section.rows.empty() && !section.rows.back()->separator)
    {
        section.rows.back()->separator = true;
        section.rows.back()->SetNeedsRedraw(true);
    }
    section.rows.push_back(row);
    // The row is already in the vector, so size minus one is its index: the first row of the
    // second section gets section 1, row 0.
    row->section = static_cast<int32_t>(sections.size()) - 1;
    row->row = static_cast<int32_t>(section.rows.size()) - 1;
    SetNeedsRedraw(true);
    return true;
}

int32_t ClsTableEditView::RowWidth() const
{
    // Content exactly as high as the scroll view needs no bar. With a content width of 400, rows
    // are 400 wide without the bar and 382 with it.
    const bool bar = scrollView.contentHeight > scrollView.GetHeight();
    return scrollView.contentWidth - (bar ? kBarColumn : 0);
}

bool ClsTableEditView::EndUpdate()
{
    // Whether the bar takes its column depends on the total height, which is known once building
    // is done. That is why the final widths are set here and not in AddRow.
    scrollView.UpdateContentSize();
    const int32_t w = RowWidth();
    for (ClsTableSection& section : sections)
    {
        if (!section.header.IsEmpty())
            section.header->SetWidth(w);
        for (ClsPointer<ClsTableRowView>& row : section.rows)
            if (row->GetWidth() != w)
                row->SetWidth(w);
        if (!section.footer.IsEmpty())
            section.footer->SetWidth(w);
    }
    return ClsView::EndUpdate();
}

// ------------------------------------------------------------------------------ subclass part

bool ClsTableEditView::CanDragRow(int32_t, int32_t, bool* replace)
{
    // No row can be dragged by default. A subclass that returns true and also sets replace makes
    // WantsDrag hold a new view from MakeRowView, while the row itself stays in the list.
    if (replace != nullptr)
        *replace = false;
    return false;
}

bool ClsTableEditView::CanDropAt(int32_t, int32_t, bool*)
{
    // A refusal makes FindDropPlace fall back to the place the row came from.
    return false;
}

ClsPointer<ClsTableRowView> ClsTableEditView::MakeRowView(int32_t, int32_t)
{
    // An empty result makes WantsDrag give up a drag that asked for a replacement.
    return ClsPointer<ClsTableRowView>();
}

void ClsTableEditView::OnDragStarted(int32_t, int32_t, bool)
{
}

void ClsTableEditView::DropRow(int32_t, int32_t, int32_t)
{
}

bool ClsTableEditView::RowClicked(int32_t section, int32_t row, int32_t)
{
    // A list row has no columns, so the column is dropped before the subclass hook is called.
    return OnRowClicked(section, row);
}

bool ClsTableEditView::RowSelected(int32_t section, int32_t row, int32_t)
{
    return OnRowSelected(section, row);
}

bool ClsTableEditView::RowChanged(int32_t section, int32_t row, int32_t)
{
    return OnRowChanged(section, row);
}

bool ClsTableEditView::OnRowClicked(int32_t, int32_t)
{
    return false;
}

bool ClsTableEditView::OnRowSelected(int32_t, int32_t)
{
    return false;
}

bool ClsTableEditView::OnRowChanged(int32_t, int32_t)
{
    SetNeedsRedraw(true);
    return true;
}

// -------------------------------------------------------------------------------- dragging

bool ClsTableEditView::InHandleArea(int32_t x) const
{
    // Measured from the row's right edge, not the view's, so the bar column beside the rows is no
    // handle. With rows 382 wide, x from 338 to 381 counts.
    const int32_t w = RowWidth();
    return x > w - kHandle && x < w;
}

int32_t ClsTableEditView::ContentTop() const
{
    // Uses the animated values of this moment, not their targets. A scroll view at y 40 with its
    // content at -100 gives -60.
    return static_cast<int32_t>(scrollView.y.value) + static_cast<int32_t>(scrollView.content.y.value);
}

bool ClsTableEditView::InterceptDown(int32_t x, int32_t)
{
    // A press on the handle must move the row and not the list, so scrolling by drag is off until
    // the release.
    scrollView.dragToScroll = !InHandleArea(x);
    return false;
}

bool ClsTableEditView::InterceptUp(int32_t, int32_t)
{
    scrollView.dragToScroll = true;
    return false;
}

bool ClsTableEditView::WantsDrag(int32_t x, int32_t y)
{
    if (!InHandleArea(x))
        return false;
    // Drops what an earlier drag may have left. EndDrag also turns dragToScroll back on, so the
    // next line has to come after it.
    EndDrag();
    scrollView.dragToScroll = false;
    // Brings the content's animated position up to date before ContentTop reads it.
    scrollView.content.UpdateAnimations();
    int32_t y0 = ContentTop();
    int32_t hitSection = -1, hitRow = -1, rowTop = 0;
    // Walks down the content adding heights until one reaches past y; a header or footer under the
    // pointer ends the search without a drag. With the top at 40, a header of 30 and rows of 50, y
    // 130 passes the header (to 70) and row 0 (to 120) and hits row 1 with rowTop 120.
    for (size_t s = 0; s < sections.size() && hitSection < 0; ++s)
    {
        ClsTableSection& section = sections[s];
        if (!section.header.IsEmpty())
        {
            if (y < y0 + section.header->GetHeight())
                return false;
            y0 += section.header->GetHeight();
        }
        for (size_t r = 0; r < section.rows.size(); ++r)
        {
            if (y < y0 + section.rows[r]->GetHeight())
            {
                hitSection = static_cast<int32_t>(s);
                hitRow = static_cast<int32_t>(r);
                rowTop = y0;
                break;
            }
            y0 += section.rows[r]->GetHeight();
        }
        if (hitSection >= 0)
            break;
        if (!section.footer.IsEmpty())
        {
            if (y < y0 + section.footer->GetHeight())
                return false;
            y0 += section.footer->GetHeight();
        }
    }
    if (hitSection < 0)
        return false;
    bool replace = false;
    if (!CanDragRow(hitSection, hitRow, &replace))
        return false;
    ClsPointer<ClsTableRowView> held;
    if (replace)
    {
        held = MakeRowView(hitSection, hitRow);
        if (held.IsEmpty())
            return false;
        held->SetSelf(held);
        held->SetSize(RowWidth(), std::max(held->GetHeight(), 50), 0, kEase);
        // A replacement comes from no place in the list, so OnDragEnd will erase nothing.
        sourceSection = sourceRow = -1;
    }
    else
    {
        // The row stays in its section's vector for the whole drag; FindDropPlace and EditLayout
        // recognise it by its address and pass over it.
        held = sections[static_cast<size_t>(hitSection)].rows[static_cast<size_t>(hitRow)];
        sourceSection = hitSection;
        sourceRow = hitRow;
    }
    heldRow = held;
    // Kept for the whole drag, so the row stays under the pointer at the spot where it was taken.
    grabOffset = y - rowTop;
    // Starting from the source place means a release without any movement puts the row back.
    dropSection = sourceSection;
    dropRow = sourceRow;
    lastPointerY_ = y;
    // heldRow is set before this call, so a Clear made inside it can end the drag, while the local
    // pointer keeps the view alive.
    OnDragStarted(sourceSection, sourceRow, replace);
    if (heldRow.IsEmpty())
        return false; // the subclass cleared the list meanwhile
    // The held row moves from the content to the table itself, so it follows the pointer in view
    // units and does not scroll with the list.
    if (held->GetParent().Raw() == &scrollView.content)
        scrollView.content.RemoveSubview(held);
    AddSubview(held);
    held->SetPosition(0, y - grabOffset, 0, 2, kEase);
    if (held->separator)
    {
        held->separator = false;
        held->SetNeedsRedraw(true);
    }
    SetNeedsRedraw(true);
    return true;
}

void ClsTableEditView::FindDropPlace(int32_t y)
{
    // Finds the index before which the held row would land, counted as if it were already out of
    // the list. With rows A, B, C of 50 and A held, the content top at 0 and y 60, B covers 0 to
    // 49 and C starts at 50, so the index is 1, between B and C.
    dropSection = dropRow = -1;
    scrollView.content.UpdateAnimations();
    int32_t y0 = ContentTop();
    int32_t candidateSection = -1, candidateIndex = 0;
    bool found = false;
    int32_t previousCount = 0;
    for (size_t s = 0; s < sections.size() && !found; ++s)
    {
        ClsTableSection& section = sections[s];
        const int32_t si = static_cast<int32_t>(s);
        if (!section.header.IsEmpty())
        {
            if (y < y0 + section.header->GetHeight())
            {
                // Over a header, the place is the end of the section above; over the first header
                // it is the start of the first section.
                candidateSection = si > 0 ? si - 1 : 0;
                candidateIndex = si > 0 ? previousCount : 0;
                found = true;
                break;
            }
            y0 += section.header->GetHeight();
        }
        int32_t i = 0;
        for (ClsPointer<ClsTableRowView>& row : section.rows)
        {
            if (row.Raw() == heldRow.Raw())
                continue;
            if (y < y0 + row->GetHeight())
            {
                candidateSection = si;
                candidateIndex = i;
                found = true;
                break;
            }
            y0 += row->GetHeight();
            ++i;
        }
        if (found)
            break;
        if (!section.footer.IsEmpty())
        {
            if (y < y0 + section.footer->GetHeight())
            {
                // Over a footer, the row goes after the last row of that section.
                candidateSection = si;
                candidateIndex = i;
                found = true;
                break;
            }
            y0 += section.footer->GetHeight();
        }
        // Remembered as the section ends, both for the next header and as the answer when the
        // pointer is below everything.
        previousCount = i;
        candidateSection = si;
        candidateIndex = i;
    }
    if (sections.empty())
    {
        candidateSection = -1;
        candidateIndex = 0;
    }
    bool remove = false;
    // There are three outcomes: accepted, the candidate becomes the drop place; accepted with
    // remove, the place stays -1 and the row will leave the list; refused, the source place is
    // used, which is -1 for a replacement.
    if (CanDropAt(candidateSection, candidateIndex, &remove))
    {
        if (!remove)
        {
            dropSection = candidateSection;
            dropRow = candidateIndex;
        }
    }
    else
    {
        dropSection = sourceSection;
        dropRow = sourceRow;
    }
}

bool ClsTableEditView::OnDrag(int32_t, int32_t y, int32_t, int32_t)
{
    lastPointerY_ = y;
    if (!heldRow.IsEmpty())
    {
        heldRow->SetPosition(0, y - grabOffset, 0, 2, kEase);
        FindDropPlace(y);
        EditLayout();
    }
    const bool up = y < kEdge;
    const bool down = y > GetHeight() - kEdge;
    if (up || down)
    {
        // The timer starts on entering an edge zone. Moving straight from one zone to the other
        // changes the direction and leaves it running.
        if (!scrollingUp && !scrollingDown)
        {
            ClsApplication* application = ClsApplication::GetInstance();
            if (application != nullptr)
                autoScrollTimer.Start(&application->GetLoop(), this, 0, kTickMs);
        }
        scrollingUp = up;
        scrollingDown = down;
    }
    else if (scrollingUp || scrollingDown)
    {
        StopAutoScroll();
    }
    return true;
}

void ClsTableEditView::StopAutoScroll()
{
    // The two flags also tell whether the timer was started, so they are read before they are
    // reset.
    if (scrollingUp || scrollingDown)
        autoScrollTimer.Stop();
    scrollingUp = scrollingDown = false;
}

bool ClsTableEditView::OnMessage(int32_t, int32_t)
{
    // A tick that arrives after scrolling has stopped does nothing.
    if (!scrollingUp && !scrollingDown)
        return true;
    scrollView.ScrollTo(scrollView.offset + (scrollingUp ? -kStep : kStep));
    // The list moved under the held row: its place follows from where the pointer is.
    if (!heldRow.IsEmpty())
    {
        FindDropPlace(lastPointerY_);
        EditLayout();
    }
    return true;
}

bool ClsTableEditView::OnDragEnd(int32_t, int32_t y, float, float)
{
    // The drag was ended meanwhile, for example by Clear: scrolling is restored and no DropRow
    // follows.
    if (heldRow.IsEmpty())
    {
        StopAutoScroll();
        scrollView.dragToScroll = true;
        return true;
    }
    ClsPointer<ClsTableRowView> held = heldRow;
    if (held->GetParent().Raw() == this)
        RemoveSubview(held);
    scrollView.content.UpdateAnimations();
    // Turns the row's top from view units into content units, so it begins its move from where it
    // was let go. With y 300, grabOffset 10 and the content top at -60 it is 350.
    const int32_t yc = y - grabOffset - ContentTop();
    if (held->x.GetFinal() != 0 || held->y.GetFinal() != yc)
    {
        held->x.Stop();
        held->y.Stop();
        held->SetPosition(0, yc, 0, 2, kEase);
    }
    // The row leaves its old place before it is inserted, since the drop index counts without it.
    // The address check covers a list that changed during the drag.
    if (sourceSection >= 0 && sourceRow >= 0 && static_cast<size_t>(sourceSection) < sections.size())
    {
        std::vector<ClsPointer<ClsTableRowView>>& rows = sections[static_cast<size_t>(sourceSection)].rows;
        if (static_cast<size_t>(sourceRow) < rows.size() && rows[static_cast<size_t>(sourceRow)].Raw() == held.Raw())
            rows.erase(rows.begin() + sourceRow);
    }
    int32_t landedSection = -1, landedRow = -1;
    if (dropSection >= 0 && dropRow >= 0 && static_cast<size_t>(dropSection) < sections.size())
    {
        std::vector<ClsPointer<ClsTableRowView>>& rows = sections[static_cast<size_t>(dropSection)].rows;
        // A place past the end appends: the row is never lost while a place is reported.
        const size_t at = std::min(static_cast<size_t>(dropRow), rows.size());
        rows.insert(rows.begin() + static_cast<ptrdiff_t>(at), held);
        scrollView.content.AddSubview(held);
        landedSection = dropSection;
        landedRow = static_cast<int32_t>(at);
    }
    else
    {
        // The row landed nowhere, so the list scrolls back by its height, but not above the top.
        scrollView.ScrollTo(std::max(0, scrollView.offset - held->GetHeight()));
        scrollView.contentHeight -= held->GetHeight();
    }
    // Emptied before EditLayout, which would otherwise skip the landed row and could still leave a
    // gap.
    heldRow = ClsPointer<ClsTableRowView>();
    sourceSection = sourceRow = -1;
    dropSection = dropRow = -1;
    EditLayout();
    StopAutoScroll();
    scrollView.dragToScroll = true;
    // Called last, when the drag state is reset and the layout done, so a subclass may rebuild the
    // list here. Both places are -1 when the row landed nowhere.
    DropRow(landedSection, landedRow, 0);
    return true;
}

void ClsTableEditView::EditLayout()
{
    int32_t previous = 0;
    // Width and height depend on each other: a bar narrows the rows, and narrower text may wrap
    // higher. Passes repeat until the width holds, four at most in case it keeps alternating. If a
    // pass at 400 overflows, the next uses 382 and the third sees no change and stops. A width of
    // 0 lays out nothing.
    for (int32_t pass = 0; pass < 4; ++pass)
    {
        const int32_t w = RowWidth();
        if (w == previous)
            break;
        const int32_t heldHeight = heldRow.IsEmpty() ? 0 : heldRow->GetHeight();
        int32_t y = 0;
        for (size_t s = 0; s < sections.size(); ++s)
        {
            ClsTableSection& section = sections[s];
            const bool dropHere = !heldRow.IsEmpty() && dropSection == static_cast<int32_t>(s);
            const bool sameSection = dropSection == sourceSection;
            if (!section.header.IsEmpty())
            {
                section.header->SetPosition(0, y, 0, 2, kEase);
                section.header->SetWidth(w);
                y += section.header->GetHeight();
            }
            const int32_t count = static_cast<int32_t>(section.rows.size());
            for (int32_t r = 0; r < count; ++r)
            {
                ClsPointer<ClsTableRowView>& row = section.rows[static_cast<size_t>(r)];
                // The drop index leaves out the held row but r counts it, so from the source row
                // on the gap goes after row r instead of before it. With A, B, C, A held and drop
                // index 1, B is placed at 0, the gap follows it, and C comes after the gap.
                if (dropHere && r == dropRow && !(sameSection && dropRow >= sourceRow))
                    y += heldHeight;
                if (row.Raw() != heldRow.Raw())
                {
                    row->SetPosition(0, y, 400, 2, 1.7);
                    row->SetSize(w, row->GetHeight(), 0, kEase);
                    // A row may choose its height from its width, so this comes before its height
                    // is added to y.
                    row->SetWidth(w);
                    const bool separatorWanted = r < count - 1;
                    if (row->separator != separatorWanted)
                    {
                        row->separator = separatorWanted;
                        row->SetNeedsRedraw(true);
                    }
                    y += row->GetHeight();
                }
                if (dropHere && r == dropRow && sameSection && dropRow >= sourceRow)
                    y += heldHeight;
            }
            // A place behind the last row is not met inside the loop, so its gap is added here.
            if (dropHere && dropRow == count)
                y += heldHeight;
            if (!section.footer.IsEmpty())
            {
                section.footer->SetPosition(0, y, 0, 2, kEase);
                section.footer->SetWidth(w);
                y += section.footer->GetHeight();
            }
        }
        // Includes the gap, so the list can scroll far enough to show the drop place.
        scrollView.contentHeight = y;
        scrollView.UpdateContentSize();
        previous = w;
    }
    SetNeedsRedraw(true);
}

// ------------------------------------------------------------------------- drawing and size

bool ClsTableEditView::Draw(ClsViewDraw& node)
{
    const int32_t w = GetWidth();
    DrawTitleBar(node, w, titleBarColour, titleFont, titleLabel, titleTextColour);
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), kTitleHeight, ClsAnimatedValue(w), GetHeight(), ColourDark,
                                 ClsAnimatedValue(255)));
    return true;
}

bool ClsTableEditView::OnResize(int32_t newWidth, int32_t newHeight)
{
    const bool titled = !titleLabel.text.IsEmpty();
    scrollView.SetSize(newWidth, titled ? newHeight - kTitleHeight : newHeight, 0, kEase);
    // RowWidth starts from contentWidth and compares with the scroll view's height, so both are
    // set before EditLayout.
    scrollView.contentWidth = newWidth;
    EditLayout();
    return true;
}

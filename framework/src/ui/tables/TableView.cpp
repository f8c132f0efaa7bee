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

// ------------------------------------------------------------------------------- the table

ClsTableView::ClsTableView() : titleBarColour(ColourAccent), titleTextColour(ClsAnimatedColour::White)
{
}

ClsTableView::~ClsTableView()
{
    Clear();
    EndUpdate();
    RemoveSubview(ClsPointer<ClsView>(&scrollView, false));
    CompactSubviews();
    titleLabel.SetFont(nullptr);
    titleFont.Close();
    rowTextFont_.Close();
}

bool ClsTableView::Init()
{
    titleFont.OpenInFontFolder("nimbus_sans_l_bold.ttf", 18);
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
    if (scrollView.GetParent().Raw() != this)
        AddSubview(ClsPointer<ClsView>(&scrollView, false));
    return true;
}

bool ClsTableView::SetTitle(const ClsString& text)
{
    if (!titleBarShown)
    {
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
    section.footer = ClsPointer<ClsTableHeaderFooterView>();
    for (ClsPointer<ClsTableRowView>& row : section.rows)
    {
        if (!row.IsEmpty())
            row->owner = ClsWeakPointer<ClsTableViewBase>();
        row = ClsPointer<ClsTableRowView>();
    }
    section.rows.clear();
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
    BeginUpdate();
    scrollView.content.RemoveAllSubviews();
    scrollView.SetNeedsRedraw(true);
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
    if (!section.rows.empty() && !section.rows.back().IsEmpty() && !section.rows.back()->separator)
    {
        section.rows.back()->separator = true;
        section.rows.back()->SetNeedsRedraw(true);
    }
    section.rows.push_back(row);
    if (!row.IsEmpty())
    {
        row->section = static_cast<int32_t>(sections.size()) - 1;
        row->row = static_cast<int32_t>(section.rows.size()) - 1;
        ClsPointer<ClsView> self = GetSelf();
        row->owner = ClsWeakPointer<ClsTableViewBase>(ClsPointer<ClsTableViewBase>(self, this));
    }
    SetNeedsRedraw(true);
    return true;
}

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
        if (!row->shownInTable && row->owner.Raw() == this)
            ClsFocusView::ClearFocus();
        return;
    }
}

int32_t ClsTableView::RowWidth() const
{
    const bool bar = scrollView.contentHeight > scrollView.GetHeight();
    return scrollView.contentWidth - (bar ? kBarColumn : 0);
}

void ClsTableView::Layout()
{
    // The rows' present heights tell whether the bar column will be there: the first pass then
    // lays out at the width that holds, instead of measuring every row at the other width first
    // (as when thousands of rows come back after a search that hid the bar).
    if (scrollView.contentWidth > 0)
    {
        int32_t estimate = 0;
        for (const ClsTableSection& section : sections)
        {
            estimate += section.header.IsEmpty() ? 0 : section.header->GetHeight();
            for (const ClsPointer<ClsTableRowView>& row : section.rows)
                estimate += row.IsEmpty() || !row->shownInTable ? 0 : row->GetHeight();
            estimate += section.footer.IsEmpty() ? 0 : section.footer->GetHeight();
        }
        scrollView.contentHeight = estimate;
    }
    int32_t previous = 0;
    for (int32_t pass = 0; pass < 4; ++pass)
    {
        const int32_t w = RowWidth();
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
        for (ClsTableSection& section : sections)
        {
            if (!section.header.IsEmpty())
            {
                section.header->SetPosition(0, y, 0, 2, kEase);
                section.header->SetWidth(w);
                placeOne(section.header, section.header->GetHeight());
            }
            for (ClsPointer<ClsTableRowView>& row : section.rows)
            {
                // A hidden row keeps its place and takes none.
                if (row.IsEmpty() || !row->shownInTable)
                    continue;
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
        const int32_t largest = std::max(0, contentBottom - GetHeight());
        scrollView.ScrollTo(std::min(scrollView.offset, largest));
        scrollView.contentHeight = y;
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
    const double now = -content.y.value;
    const double final = -content.y.GetFinal();
    const double top = std::min(now, final);
    const double bottom = std::max(now, final) + scrollView.GetHeight();
    auto first = std::partition_point(placed_.begin(), placed_.end(), [&](const Placed& p) { return p.bottom <= top; });
    auto last = std::partition_point(first, placed_.end(), [&](const Placed& p) { return p.top < bottom; });
    std::unordered_set<ClsView*> wanted;
    for (auto it = first; it != last; ++it)
        wanted.insert(it->view.Raw());
    // Out first: a row leaving while hovered is told, so its veil does not come back with it.
    std::vector<ClsPointer<ClsView>> kept;
    kept.reserve(wanted.size());
    for (ClsPointer<ClsView>& view : inContent_)
    {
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
    }
    for (auto it = first; it != last; ++it)
    {
        if (wanted.count(it->view.Raw()) == 0)
            continue;
        content.AddSubview(it->view);
        kept.push_back(it->view);
    }
    inContent_.swap(kept);
}

// ---------------------------------------------------------------------------------- queries

int32_t ClsTableView::GetRowCount(uint32_t section) const
{
    return section < sections.size() ? static_cast<int32_t>(sections[section].rows.size()) : 0;
}

bool ClsTableView::GetRow(uint32_t section, uint32_t index, ClsPointer<ClsTableRowView>& out) const
{
    if (section >= sections.size() || index >= sections[section].rows.size())
        return false;
    out = sections[section].rows[index];
    return true;
}

bool ClsTableView::GetSectionRows(int32_t section, std::vector<ClsPointer<ClsTableRowView>>*& out)
{
    if (section < 0 || static_cast<size_t>(section) >= sections.size())
        return false;
    out = &sections[static_cast<size_t>(section)].rows;
    return true;
}

bool ClsTableView::Owns(const ClsTableRowView* row) const
{
    if (row == nullptr)
        return false;
    for (const ClsTableSection& section : sections)
        for (const ClsPointer<ClsTableRowView>& held : section.rows)
            if (held.Raw() == row)
                return true;
    return false;
}

bool ClsTableView::ShowContentView(bool show, const ClsPointer<ClsTableRowView>& row)
{
    if (!row.IsEmpty())
        row->shownInTable = show;
    return true;
}

bool ClsTableView::ShowSectionRows(int32_t section, const std::function<bool(ClsTableRowView&)>& shown)
{
    if (section < 0 || static_cast<size_t>(section) >= sections.size())
        return false;
    bool changed = false;
    for (const ClsPointer<ClsTableRowView>& row : sections[static_cast<size_t>(section)].rows)
    {
        if (row.IsEmpty())
            continue;
        const bool show = shown(*row);
        changed = changed || show != row->shownInTable;
        row->shownInTable = show;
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
    scrollView.ScrollTo(y - 60);
    return true;
}

// ------------------------------------------------------------------------------- row events

bool ClsTableView::RowClicked(int32_t section, int32_t row, int32_t)
{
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
    {
        node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(w), kTitleHeight, titleBarColour,
                                     ClsAnimatedValue(255)));
        if (!titleLabel.text.IsEmpty())
        {
            const int32_t lineHeight = titleFont.GetLineHeight();
            node.AddDraw(new ClsFontDraw(titleFont, titleLabel.text, ClsAnimatedValue((w - titleLabel.width) / 2),
                                         (kTitleHeight - lineHeight) / 2, titleTextColour, ClsAnimatedValue(255), 0, 0));
        }
    }
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), contentBottom, ClsAnimatedValue(w), GetHeight(), ColourDark,
                                 ClsAnimatedValue(255)));
    // The rows the frame can show are put into the content before it is drawn.
    UpdateWindow();
    return true;
}

bool ClsTableView::OnResize(int32_t newWidth, int32_t newHeight)
{
    scrollView.SetSize(newWidth, titleBarShown ? newHeight - kTitleHeight : newHeight, 0, kEase);
    scrollView.contentWidth = newWidth;
    Layout();
    return true;
}

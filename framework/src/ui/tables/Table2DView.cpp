/*
 * Lays out table cells in a grid of equally wide columns inside a scroll view, with an optional
 * title bar above it. The slots sit row by row in one flat vector whose size is rows x columns, so
 * ResizeCellGrid is the one place that changes all three together. A column count must be set
 * before AddCell, which fills the grid from left to right and opens rows as needed. Clear begins
 * an update that the caller finishes with EndUpdate once the new cells are in. A later change of
 * size places every cell again from the slots.
 */
#include "ui/tables/Table2DView.h"

#include "core/Globals.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>

namespace
{
constexpr int32_t kTitleHeight = 40;
constexpr double kEase = 1.2;
} // namespace

ClsTable2DView::ClsTable2DView() : titleBarColour(ColourAccent), titleTextColour(ClsAnimatedColour::White)
{
}

ClsTable2DView::~ClsTable2DView()
{
    // Clear opens an update, so EndUpdate closes it here. The scroll view and the font are part of
    // this object: the one is detached from the subviews, the other from the label, before either
    // goes away.
    Clear();
    EndUpdate();
    ResizeCellGrid(0, 0);
    RemoveSubview(ClsPointer<ClsView>(&scrollView, false));
    CompactSubviews();
    titleLabel.SetFont(nullptr);
    titleFont.Close();
}

bool ClsTable2DView::Init()
{
    titleFont.Open(InFontFolder("nimbus_sans_l_bold.ttf"), 18);
    if (titleFont.GetLineHeight() <= 0)
        return false;
    titleLabel.SetFont(&titleFont);
    scrollView.SetPosition(0, titleLabel.text.IsEmpty() ? 0 : kTitleHeight, 0, 2, kEase);
    // Skipped when the scroll view already has this parent, so that a second Init does not add it
    // twice.
    if (scrollView.GetParent().Raw() != this)
        AddSubview(ClsPointer<ClsView>(&scrollView, false));
    return true;
}

void ClsTable2DView::ResizeCellGrid(uint32_t newRows, uint32_t newColumns)
{
    // A zero count on either side empties the slots but is still stored: Clear passes 0 rows and
    // keeps the columns for the next AddCell.
    if (newRows == 0 || newColumns == 0)
    {
        cells.clear();
    }
    else if (newRows != rows || newColumns != columns)
    {
        std::vector<ClsPointer<ClsTableRowView>> resized(static_cast<size_t>(newRows) * newColumns);
        // Cells keep their row and column, not their index: going from 2 to 3 columns, the cell at
        // row 1, column 0 moves from index 2 to 3. Those outside the new bounds are dropped from
        // the grid.
        for (uint32_t r = 0; r < std::min(rows, newRows); ++r)
            for (uint32_t c = 0; c < std::min(columns, newColumns); ++c)
                resized[static_cast<size_t>(r) * newColumns + c] = cells[static_cast<size_t>(r) * columns + c];
        cells.swap(resized);
    }
    rows = newRows;
    columns = newColumns;
}

bool ClsTable2DView::SetTitle(const ClsString& text)
{
    // Read before the label changes: the scroll view moves only when a title appears or
    // disappears, not when one text replaces another.
    const bool had = !titleLabel.text.IsEmpty();
    if (!had && !text.IsEmpty())
    {
        scrollView.SetPosition(0, kTitleHeight, 0, 2, kEase);
        scrollView.SetSize(GetWidth(), GetHeight() - kTitleHeight, 0, kEase);
    }
    else if (had && text.IsEmpty())
    {
        scrollView.SetPosition(0, 0, 0, 2, kEase);
        scrollView.SetSize(GetWidth(), GetHeight(), 0, kEase);
    }
    titleLabel.SetText(text);
    SetNeedsRedraw(true);
    return true;
}

bool ClsTable2DView::Clear()
{
    BeginUpdate();
    scrollView.content.RemoveAllSubviews();
    scrollView.SetNeedsRedraw(true);
    scrollView.contentHeight = 0;
    ResizeCellGrid(0, columns);
    SetNeedsRedraw(true);
    return true;
}

bool ClsTable2DView::AddCell(const ClsPointer<ClsTableRowView>& cell)
{
    // Without columns the width division below would be by zero.
    if (columns == 0 || cell.IsEmpty())
        return false;
    const int32_t w = GetWidth();
    const int32_t c = static_cast<int32_t>(columns);
    const int32_t h = cell->GetHeight() <= 50 ? 50 : cell->GetHeight();
    uint32_t row = rows;
    uint32_t column = 0;
    bool found = false;
    // Only the last row is searched for a free slot. With 3 columns and 4 cells present, the fifth
    // goes to row 1, column 1.
    if (rows > 0)
    {
        for (uint32_t j = 0; j < columns && !found; ++j)
        {
            if (cells[static_cast<size_t>(rows - 1) * columns + j].IsEmpty())
            {
                row = rows - 1;
                column = j;
                found = true;
            }
        }
    }
    if (!found)
    {
        ResizeCellGrid(rows + 1, columns);
        scrollView.contentHeight += h;
        // ResizeCellGrid has already raised rows, so this is the new row's index.
        row = rows - 1;
        column = 0;
    }
    cells[static_cast<size_t>(row) * columns + column] = cell;
    cell->SetSelf(cell);
    cell->SetSize(w / c, h, 0, kEase);
    // Multiplied before dividing, to keep rounding from adding up: a width of 100 over 3 columns
    // gives x = 0, 33 and 66.
    cell->SetPosition(static_cast<int32_t>(column) * w / c, scrollView.contentHeight - h, 0, 2, kEase);
    scrollView.content.AddSubview(cell);
    cell->section = 0;
    cell->row = static_cast<int32_t>(row);
    cell->column = static_cast<int32_t>(column);
    SetNeedsRedraw(true);
    return true;
}

bool ClsTable2DView::EndUpdate()
{
    scrollView.UpdateContentSize();
    return ClsView::EndUpdate();
}

// An empty pointer stands both for a position outside the grid and for a slot not yet filled.
ClsPointer<ClsTableRowView> ClsTable2DView::Cell(uint32_t row, uint32_t column) const
{
    if (row >= rows || column >= columns)
        return ClsPointer<ClsTableRowView>();
    return cells[static_cast<size_t>(row) * columns + column];
}

bool ClsTable2DView::RowClicked(int32_t, int32_t row, int32_t column)
{
    // The first argument is dropped, since AddCell puts each cell in section 0.
    return OnRowClicked(row, column);
}

bool ClsTable2DView::RowSelected(int32_t, int32_t row, int32_t column)
{
    return OnCellSelected(row, column);
}

bool ClsTable2DView::RowChanged(int32_t, int32_t row, int32_t column)
{
    return OnRowChanged(row, column);
}

bool ClsTable2DView::OnRowClicked(int32_t, int32_t)
{
    return false;
}

bool ClsTable2DView::OnCellSelected(int32_t, int32_t)
{
    return false;
}

bool ClsTable2DView::OnRowChanged(int32_t, int32_t)
{
    SetNeedsRedraw(true);
    return true;
}

bool ClsTable2DView::Draw(ClsViewDraw& node)
{
    const int32_t w = GetWidth();
    DrawTitleBar(node, w, titleBarColour, titleFont, titleLabel, titleTextColour);
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), kTitleHeight, ClsAnimatedValue(w), GetHeight(), ColourDark,
                                 ClsAnimatedValue(255)));
    return true;
}

bool ClsTable2DView::OnResize(int32_t newWidth, int32_t newHeight)
{
    const bool titled = !titleLabel.text.IsEmpty();
    scrollView.SetSize(newWidth, titled ? newHeight - kTitleHeight : newHeight, 0, kEase);
    scrollView.contentWidth = newWidth;
    if (columns == 0)
        return true;
    const int32_t c = static_cast<int32_t>(columns);
    int32_t y = 0;
    for (uint32_t i = 0; i < rows; ++i)
    {
        // The tallest cell sets where the next row starts: heights of 50 and 80 move it down by
        // 80. Unfilled slots count for nothing.
        int32_t rowHeight = 0;
        for (uint32_t j = 0; j < columns; ++j)
        {
            const ClsPointer<ClsTableRowView>& cell = cells[static_cast<size_t>(i) * columns + j];
            if (cell.IsEmpty())
                continue;
            cell->SetPosition(static_cast<int32_t>(j) * newWidth / c, y, 0, 2, kEase);
            cell->SetSize(newWidth / c, cell->GetHeight(), 0, kEase);
            rowHeight = std::max(rowHeight, cell->GetHeight());
        }
        y += rowHeight;
    }
    scrollView.contentHeight = y;
    scrollView.UpdateContentSize();
    return true;
}

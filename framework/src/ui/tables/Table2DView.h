#pragma once

#include "ui/draw/AnimatedColour.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/MeasuredText.h"
#include "ui/tables/TableView.h"

#include <cstdint>
#include <vector>

// A grid of equal-width columns under an optional 40-unit title bar, scrolling vertically; each
// grid row is as high as its tallest cell. Cells are rows (background, veil, clicks); a click
// reaches OnRowClicked with the cell's grid row and column. Owners set the column count first
// (ResizeCellGrid with 0 rows), then build with Clear, AddCell in reading order and EndUpdate.
class ClsTable2DView : public ClsTableViewBase
{
public:
    ClsTable2DView();
    ~ClsTable2DView() override;

    // Opens the title font and attaches the scroll view; false when the font did not open.
    bool Init();
    // Cells outside the new shape are let go; the others keep their grid places.
    void ResizeCellGrid(uint32_t newRows, uint32_t newColumns);
    bool SetTitle(const ClsString& text);
    bool Clear();
    // False, adding nothing, while the grid has no columns.
    bool AddCell(const ClsPointer<ClsTableRowView>& cell);
    bool EndUpdate();
    ClsPointer<ClsTableRowView> Cell(uint32_t row, uint32_t column) const;

    bool RowClicked(int32_t section, int32_t row, int32_t column) override;
    bool RowSelected(int32_t section, int32_t row, int32_t column) override;
    bool RowChanged(int32_t section, int32_t row, int32_t column) override;
    virtual bool OnRowClicked(int32_t row, int32_t column);
    // A selectable cell was selected: its grid row and column.
    virtual bool OnCellSelected(int32_t row, int32_t column);
    virtual bool OnRowChanged(int32_t row, int32_t column);

    bool Draw(ClsViewDraw& node) override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;

    ClsFontHandle titleFont;
    ClsAnimatedColour titleBarColour;
    ClsAnimatedColour titleTextColour;
    ClsScrollView scrollView;
    ClsMeasuredText titleLabel;
    std::vector<ClsPointer<ClsTableRowView>> cells; // row-major, rows x columns
    uint32_t rows = 0;
    uint32_t columns = 0;
};

// The grid: where cells go as they are added and after a resize, a rebuild starting again at the
// first place, a click reaching the cell's row and column, a cell added without columns, the
// title bar moving the scroll view.
#include "core/Globals.h"
#include "ui/tables/Table2DView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class Cell : public ClsTableRowView
{
public:
    explicit Cell(int32_t h) { SetSize(10, h, 0, 1.2); }
};

class Grid : public ClsTable2DView
{
public:
    bool OnRowClicked(int32_t row, int32_t column) override
    {
        clicks.push_back(std::to_string(row) + "," + std::to_string(column));
        return true;
    }
    std::vector<std::string> clicks;
};

std::string Frame(const ClsView& v)
{
    return std::to_string(static_cast<int32_t>(v.x.GetFinal())) + "," +
           std::to_string(static_cast<int32_t>(v.y.GetFinal())) + " " + std::to_string(v.GetWidth()) + "x" +
           std::to_string(v.GetHeight());
}

ClsPointer<Grid> MakeGrid()
{
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    ClsPointer<Grid> grid(new Grid);
    grid->ResizeCellGrid(0, 2);
    grid->Init();
    grid->SetSize(600, 400, 0, 1.2);
    return grid;
}
} // namespace

TEST(Table2DViewTest, CellsFillRowsLeftToRightAndAResizeLinesThemUp)
{
    ClsPointer<Grid> grid = MakeGrid();
    grid->Clear();
    std::vector<ClsPointer<ClsTableRowView>> cells;
    for (int32_t h : {40, 40, 60})
    {
        cells.emplace_back(new Cell(h));
        EXPECT_TRUE(grid->AddCell(cells.back()));
    }
    grid->EndUpdate();
    EXPECT_EQ(Frame(*cells[0]), "0,0 300x50");
    EXPECT_EQ(Frame(*cells[1]), "300,0 300x50");
    EXPECT_EQ(Frame(*cells[2]), "0,50 300x60");
    EXPECT_EQ(grid->scrollView.contentHeight, 110);

    // A taller second cell sits on the row's bottom as it was opened, until a resize.
    grid->Clear();
    ClsPointer<ClsTableRowView> first(new Cell(50));
    ClsPointer<ClsTableRowView> tall(new Cell(120));
    grid->AddCell(first);
    grid->AddCell(tall);
    grid->EndUpdate();
    EXPECT_EQ(Frame(*first), "0,0 300x50");
    EXPECT_EQ(Frame(*tall), "300,-70 300x120");
    EXPECT_EQ(first->row, 0);
    EXPECT_EQ(tall->column, 1);
    grid->SetSize(800, 400, 0, 1.2);
    EXPECT_EQ(Frame(*tall), "400,0 400x120");
    EXPECT_EQ(grid->scrollView.contentHeight, 120);

    // After Clear the grid starts again at (0, 0) with the same columns.
    grid->Clear();
    ClsPointer<ClsTableRowView> again(new Cell(50));
    grid->AddCell(again);
    EXPECT_EQ(again->row, 0);
    EXPECT_EQ(again->column, 0);
    EXPECT_EQ(grid->columns, 2u);
    EXPECT_TRUE(first->GetParent().IsEmpty());

    // Without columns nothing is added.
    ClsPointer<Grid> bare(new Grid);
    bare->Init();
    bare->SetSize(600, 400, 0, 1.2);
    EXPECT_FALSE(bare->AddCell(ClsPointer<ClsTableRowView>(new Cell(50))));
}

TEST(Table2DViewTest, AClickReachesTheCellsRowAndColumnAndTheTitleMovesTheScrollView)
{
    ClsPointer<Grid> grid = MakeGrid();
    grid->Clear();
    for (int32_t i = 0; i < 6; ++i)
        grid->AddCell(ClsPointer<ClsTableRowView>(new Cell(50)));
    grid->EndUpdate();
    // Untitled: the scroll view at the top; the cell in grid row 2, column 1 is at (300, 100).
    EXPECT_EQ(static_cast<int32_t>(grid->scrollView.y.GetFinal()), 0);
    grid->MouseDown(450, 125);
    grid->MouseUp(450, 125, 0, 0);
    EXPECT_EQ(grid->clicks, (std::vector<std::string>{"2,1"}));
    grid->SetTitle("Background");
    EXPECT_EQ(static_cast<int32_t>(grid->scrollView.y.GetFinal()), 40);
    EXPECT_EQ(grid->scrollView.GetHeight(), 360);
    grid->SetTitle("");
    EXPECT_EQ(static_cast<int32_t>(grid->scrollView.y.GetFinal()), 0);
    EXPECT_EQ(grid->scrollView.GetHeight(), 400);
    // Shrinking the grid lets go of the cells outside and keeps the others in place.
    ClsPointer<ClsTableRowView> kept = grid->Cell(1, 0);
    grid->ResizeCellGrid(2, 1);
    EXPECT_EQ(grid->Cell(1, 0).Raw(), kept.Raw());
    EXPECT_TRUE(grid->Cell(0, 1).IsEmpty());
}

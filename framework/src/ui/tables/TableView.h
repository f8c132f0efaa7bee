#pragma once

#include "ui/draw/AnimatedColour.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/MeasuredText.h"
#include "ui/tables/TableRowView.h"
#include "ui/views/ScrollView.h"
#include "ui/views/StackView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// What a row tells the table it is in: a click, a selection, a change of a control in it.
class ClsTableViewBase : public ClsStackableView
{
public:
    virtual bool RowClicked(int32_t section, int32_t row, int32_t column);
    virtual bool RowSelected(int32_t section, int32_t row, int32_t column);
    virtual bool RowChanged(int32_t section, int32_t row, int32_t column);

protected:
    // The 40-unit bar at the top of every kind of table, in its colour, with the title centred.
    static void DrawTitleBar(ClsViewDraw& node, int32_t width, const ClsAnimatedColour& barColour,
                             const ClsFontHandle& font, const ClsMeasuredText& title,
                             const ClsAnimatedColour& textColour);
};

// A row that the table holds as a plain record until the scroll view's window comes to it: the
// table asks its screen for the row's height to lay it out (RecordHeight) and for the row's view
// only when the view is wanted (MakeRecordRow); a made row that leaves the window is let go
// again unless something besides the table holds it. Screens that list thousands of rows add
// records, so that a build and the memory cost the rows on screen, not the list. Screens derive
// their records from this and keep in them what they make the row from.
class ClsTableRowRecord
{
public:
    virtual ~ClsTableRowRecord() = default;

    int32_t tag = 0;
    // As the made row's fields of the same names.
    bool shownInTable = false;
    bool separator = false;
};

// One section of a table: an optional header, its rows in order (shown or not), an optional
// footer. A row added as a record has an empty slot in rows until it is made; records is then
// as long as rows (empty for the rows added as views), else empty.
struct ClsTableSection
{
    ClsPointer<ClsTableHeaderFooterView> header;
    std::vector<ClsPointer<ClsTableRowView>> rows;
    std::vector<std::unique_ptr<ClsTableRowRecord>> records;
    ClsPointer<ClsTableHeaderFooterView> footer;
};

// The list control: sections of rows under an optional 40-unit title bar, scrolling
// vertically. Screens build it with Clear, AddSection, SetSectionHeader, AddRow,
// SetSectionFooter and EndUpdate, and override OnRowClicked, OnRowSelected and OnRowChanged.
//
// Built for long lists: only the headers, rows and footers that meet the scroll view's window,
// anywhere between where the content is and where it is going, are subviews of the scroll
// view's content, so a frame and a pointer walk cost the rows on screen, not the table.
// Scrolling never lays out; a rebuild or a resize does.
class ClsTableView : public ClsTableViewBase
{
public:
    ClsTableView();
    ~ClsTableView() override;

    // Opens the title font and attaches the scroll view; false when the font did not open
    // (nothing is attached then).
    bool Init();
    bool SetTitle(const ClsString& text);
    void RemoveTitleBar();

    // ---- the build
    bool Clear();
    void AddSection();
    bool SetSectionHeader(const ClsPointer<ClsTableHeaderFooterView>& header);
    bool SetSectionFooter(const ClsPointer<ClsTableHeaderFooterView>& footer);
    bool AddRow(bool shown, const ClsPointer<ClsTableRowView>& row);
    // A row kept as a record until it is wanted (see ClsTableRowRecord).
    bool AddRecord(bool shown, std::unique_ptr<ClsTableRowRecord> record);
    bool EndUpdate();

    // ---- queries and visibility
    int32_t GetRowCount(uint32_t section) const;
    // The row's view; a row kept as a record is made now (and held until the next build).
    bool GetRow(uint32_t section, uint32_t index, ClsPointer<ClsTableRowView>& out);
    // The record of a row added as one, else null.
    ClsTableRowRecord* GetRecord(uint32_t section, uint32_t index) const;
    // Whether the row is shown, made or not.
    bool IsRowShown(uint32_t section, uint32_t index) const;
    bool GetSectionRows(int32_t section, std::vector<ClsPointer<ClsTableRowView>>*& out);
    // Marks the row shown or hidden; the next EndUpdate places the rows again.
    bool ShowContentView(bool show, const ClsPointer<ClsTableRowView>& row);
    // Shows or hides every row of the section at once, as `shown` answers for each (in order; a
    // hidden row keeps its place in the section), and lays the table out once, only when a row
    // changed: a search over thousands of rows costs one layout, not one per row. The rows that
    // went leave the content (a hovered one is told) and take the keyboard focus with them when
    // a view inside one held it; the offset stays unless the content became shorter than it.
    // False, changing nothing, for a section out of range.
    bool ShowSectionRows(int32_t section, const std::function<bool(ClsTableRowView&)>& shown);
    // The same for the rows of the section added as records, made or not, as `shown` answers for
    // each record; the other rows stay as they are.
    bool ShowSectionRecords(int32_t section, const std::function<bool(ClsTableRowRecord&)>& shown);
    // Scroll so that the whole row shows with a 30-unit margin, or its top 60 units below the
    // top. False, scrolling nowhere, for a row in no section or a hidden row.
    bool ScrollRowIntoView(const ClsPointer<ClsTableRowView>& row);
    bool ScrollRowToTop(const ClsPointer<ClsTableRowView>& row);

    // ---- row events
    bool RowClicked(int32_t section, int32_t row, int32_t column) override;
    bool RowSelected(int32_t section, int32_t row, int32_t column) override;
    bool RowChanged(int32_t section, int32_t row, int32_t column) override;
    virtual bool OnRowClicked(int32_t section, int32_t row);
    virtual bool OnRowSelected(int32_t section, int32_t row);
    virtual bool OnRowChanged(int32_t section, int32_t row);

    bool Draw(ClsViewDraw& node) override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;

    // The width rows get: the content width, less the bar column while the content overflows.
    int32_t RowWidth() const;
    // Brings the content's subviews in line with the scroll view's window (done before every
    // draw; tests call it directly).
    void UpdateWindow();

    // A record's row: its height at the width, as its view would size itself, and its view (the
    // table then places it and gives it its indices, owner and shown and separator flags). The
    // screens that add records override both.
    virtual int32_t RecordHeight(ClsTableRowRecord& record, int32_t width);
    virtual ClsPointer<ClsTableRowView> MakeRecordRow(ClsTableRowRecord& record);

    ClsFontHandle titleFont;
    ClsAnimatedColour titleBarColour;
    ClsAnimatedColour titleTextColour;
    ClsScrollView scrollView;
    bool titleBarShown = true;
    ClsMeasuredText titleLabel;
    std::vector<ClsTableSection> sections;
    int32_t contentBottom = 40;

private:
    // A header, shown row or footer where the last layout (or the build) put it, in content
    // units, in content order. A row added as a record is named by its section and index
    // instead (its view, when made, is in the section's rows).
    struct Placed
    {
        ClsPointer<ClsView> view;
        int32_t top;
        int32_t bottom;
        int32_t section = -1;
        int32_t index = -1;
    };
    void Layout();
    bool SetHeaderOrFooter(bool header, const ClsPointer<ClsTableHeaderFooterView>& view);
    // The laid-out top of the row in content units, or -1 for a hidden row or one in no section.
    int32_t RowTop(const ClsTableRowView* row) const;
    bool Owns(const ClsTableRowView* row) const;
    void Place(const ClsPointer<ClsView>& view, int32_t top, int32_t height);
    // The view of a placed entry, a record's row made now when it was not.
    ClsView* PlacedView(const Placed& placed);
    // Makes the row of the record at the slot, placed at top (or where the layout puts it).
    ClsPointer<ClsTableRowView> MakeRowAt(size_t section, size_t index, int32_t top);
    // Lets a record's made row go when only the table holds it and it has neither the pointer
    // nor the keyboard focus.
    void ReleaseIfUnheld(size_t section, size_t index);
    void Unplace(ClsView* view);
    // The keyboard focus goes when it is inside a row of this table that is hidden.
    void DropFocusInHiddenRow();
    void Release(ClsTableSection& section);
    void ReleaseAll();

    std::vector<Placed> placed_;
    std::vector<ClsPointer<ClsView>> inContent_; // what the window put into the content
    // The face text rows open first (regular, 18 px), held while the table lives: rows that
    // shrink their text for a detail line would otherwise load and free it once each.
    ClsFontHandle rowTextFont_;
};

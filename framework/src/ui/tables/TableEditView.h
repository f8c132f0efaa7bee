#pragma once

#include "core/MessageLoop.h"
#include "core/Timer.h"
#include "ui/draw/AnimatedColour.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/MeasuredText.h"
#include "ui/tables/TableView.h"

#include <cstdint>
#include <vector>

// A sectioned list whose rows the user reorders by dragging them by a 45-unit handle area at
// their right edge; the list scrolls by itself while a row is held within 40 units of its top or
// bottom. Subclasses decide what may be dragged (CanDragRow), where it may land (CanDropAt) and
// what a drop means (DropRow). A drop place is an index into the section's rows as they are with
// the held row taken out.
class ClsTableEditView : public ClsTableViewBase, public ClsMessageTarget
{
public:
    ClsTableEditView();
    ~ClsTableEditView() override;

    bool Init();
    bool SetTitle(const ClsString& text);
    // Also ends a drag in progress: the held row is let go and no DropRow follows.
    bool Clear();
    void AddSection();
    bool SetSectionHeader(const ClsPointer<ClsTableHeaderFooterView>& header);
    bool SetSectionFooter(const ClsPointer<ClsTableHeaderFooterView>& footer);
    bool AddRow(const ClsPointer<ClsTableRowView>& row);
    bool EndUpdate();

    // ---- for subclasses
    virtual bool CanDragRow(int32_t section, int32_t row, bool* replace);
    virtual bool CanDropAt(int32_t section, int32_t index, bool* remove);
    virtual ClsPointer<ClsTableRowView> MakeRowView(int32_t section, int32_t row);
    virtual void OnDragStarted(int32_t section, int32_t row, bool replace);
    virtual void DropRow(int32_t section, int32_t index, int32_t flag);

    bool RowClicked(int32_t section, int32_t row, int32_t column) override;
    bool RowSelected(int32_t section, int32_t row, int32_t column) override;
    bool RowChanged(int32_t section, int32_t row, int32_t column) override;
    virtual bool OnRowClicked(int32_t section, int32_t row);
    virtual bool OnRowSelected(int32_t section, int32_t row);
    virtual bool OnRowChanged(int32_t section, int32_t row);

    bool WantsDrag(int32_t x, int32_t y) override;
    bool Draw(ClsViewDraw& node) override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    bool InterceptDown(int32_t x, int32_t y) override;
    bool InterceptUp(int32_t x, int32_t y) override;
    bool OnDrag(int32_t x, int32_t y, int32_t dx, int32_t dy) override;
    bool OnDragEnd(int32_t x, int32_t y, float vx, float vy) override;
    // One auto-scroll step per timer tick.
    bool OnMessage(int32_t type, int32_t data) override;

    // The row width: the content width, less the bar column while the content overflows.
    int32_t RowWidth() const;
    bool InHandleArea(int32_t x) const;

    ClsFontHandle titleFont;
    ClsAnimatedColour titleBarColour;
    ClsAnimatedColour titleTextColour;
    ClsScrollView scrollView;
    ClsMeasuredText titleLabel;
    std::vector<ClsTableSection> sections;
    ClsPointer<ClsTableRowView> heldRow;
    int32_t grabOffset = 0;
    int32_t sourceSection = -1;
    int32_t sourceRow = -1;
    int32_t dropSection = -1;
    int32_t dropRow = -1;
    ClsTimer autoScrollTimer;
    bool scrollingUp = false;
    bool scrollingDown = false;

private:
    // The content's top in view units, where it is now.
    int32_t ContentTop() const;
    void FindDropPlace(int32_t y);
    void EditLayout();
    void StopAutoScroll();
    void EndDrag();
    bool SetHeaderOrFooter(bool header, const ClsPointer<ClsTableHeaderFooterView>& view);
    int32_t lastPointerY_ = 0;
};

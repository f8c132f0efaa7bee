#pragma once

#include "ui/controls/ButtonView.h"
#include "ui/controls/IconView.h"
#include "ui/draw/AnimatedColour.h"
#include "ui/draw/AnimatedValue.h"
#include "ui/draw/FontHandle.h"
#include "ui/views/View.h"

#include <cstdint>

class ClsTableViewBase;

// A row of a table: its background, a white veil while the pointer is over a selectable row, a
// separator line under every row but a section's last, and the way it tells its table of a
// click or of a change of a control inside it. Row kinds derive from it and size themselves
// from the width their table gives them.
class ClsTableRowView : public ClsView
{
public:
    ClsTableRowView();
    ~ClsTableRowView() override;

    // Sets the size at once to (width, at least 50 high).
    virtual void SetWidth(int32_t newWidth);
    // Animates the background to the colour over 200 ms.
    void SetBackgroundColour(const ClsAnimatedColour& colour);
    bool SetSelectable(bool isSelectable);

    bool Draw(ClsViewDraw& node) override;
    bool DrawOverlay(ClsViewDraw& node) override;
    bool OnHoverEnter() override;
    bool OnHoverLeave() override;
    bool IsClickable(int32_t x, int32_t y) override;
    // Tells the table (RowClicked, then RowSelected when that was not handled and the row is
    // selectable); false when the row is in no table.
    bool OnClick(int32_t x, int32_t y) override;
    // The callback the row kinds give their controls: tells the table RowChanged.
    bool OnControlChanged(ClsPointer<ClsView> sender);

    // The table this row is in now: through the scroll view's content, or, for a row the table
    // holds outside its window (scrolled away), the table that added it; else empty.
    ClsPointer<ClsTableViewBase> FindTable() const;

    int32_t section = 0;
    int32_t row = 0;
    int32_t column = 0;
    ClsAnimatedColour backgroundColour;
    ClsAnimatedValue highlight;
    bool selectable = false;
    bool separator = false;
    int32_t tag = 0;
    int32_t item = 0;
    // Whether the table shows the row (a hidden row keeps its place in its section).
    bool shownInTable = false;
    // The table holding the row in a section (not counted); cleared when the table lets it go.
    ClsWeakPointer<ClsTableViewBase> owner;
};

// A section's header (large style, size step 1) or footer and note (small style, 0): a title,
// wrapped, and under a header's title an optional subtitle.
class ClsTableHeaderFooterView : public ClsView
{
public:
    ClsTableHeaderFooterView(uint8_t step, bool bold);
    ~ClsTableHeaderFooterView() override;

    // Stored upper-cased in the large style; neither measures nor redraws.
    void SetTitle(const ClsString& text);
    void SetSubtitle(const ClsString& text);
    // Sets the size at once: 30 high without a title, else the title's wrapped height at
    // width - 37 plus 30 (small) or 35 (large).
    void SetWidth(int32_t newWidth);

    bool Draw(ClsViewDraw& node) override;

    uint8_t sizeStep = 0;
    ClsString title;
    ClsString subtitle;
    ClsFontHandle titleFont;
    ClsFontHandle subtitleFont;
};

// A large header with a text button and a glyph button at its bottom right.
class ClsTableHeaderButtonView : public ClsTableHeaderFooterView
{
public:
    // The icon font file is in the font folder; empty takes the bold sans.
    ClsTableHeaderButtonView(bool bold, const ClsString& iconFontFile);
    ~ClsTableHeaderButtonView() override;

    template <class T> void SetButton(const ClsString& text, bool (T::*function)(ClsPointer<ClsView>),
                                      const ClsPointer<T>& target)
    {
        AddButton();
        button.SetText(text);
        button.SetCallback(function, target);
        PlaceButton();
    }
    template <class T> void SetIconButton(bool (T::*function)(ClsPointer<ClsView>), const ClsPointer<T>& target)
    {
        AddIconButton();
        iconButton.SetCallback(function, target);
        if (function == nullptr)
        {
            iconButton.hoverLevel.Set(200, 2, 1.2, 0);
            iconButton.SetNeedsRedraw(true);
        }
        PlaceIconButton();
    }
    bool OnResize(int32_t newWidth, int32_t newHeight) override;

    ClsButtonView button;
    ClsIconView iconButton;

private:
    void AddButton();
    void AddIconButton();
    void PlaceButton();
    void PlaceIconButton();
};

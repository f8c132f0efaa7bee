/*
 * Draws a table's rows, its section headers and footers, and carries a row's events up to its
 * table. A click or a control's change finds the table through the row's parents, or through the
 * owner link when the row has no parent, and then calls it with the row's section, row and column.
 * Sizes are set with a duration of 0, so a caller can read the new height straight after SetWidth
 * and stack the next view below it. The hover veil and the background colour are animated over 200
 * ms instead.
 */
#include "ui/tables/TableRowView.h"

#include "core/Globals.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/LineDraw.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/tables/TableView.h"
#include "ui/views/ScrollView.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>

namespace
{
constexpr int32_t kVeilMs = 200;
constexpr double kEase = 1.2;
constexpr double kVeil = 32;

ClsAnimatedColour Brighter(ClsAnimatedColour colour, float amount)
{
    colour.brightness = std::min(1.0f, colour.brightness + amount);
    colour.ApplyHsv(0);
    return colour;
}

// The panel's value + 0.05, then 0.05 further from the middle.
ClsAnimatedColour SeparatorColour()
{
    // The test against 0.5 comes after the first step: a panel at 0.20 becomes 0.25 and ends at
    // 0.30, while one at 0.60 becomes 0.65 and ends at 0.60.
    ClsAnimatedColour colour = Brighter(ColourDark, 0.05f);
    if (colour.brightness >= 0.5f)
        colour.brightness = std::max(0.0f, colour.brightness - 0.05f);
    else
        colour.brightness = std::min(1.0f, colour.brightness + 0.05f);
    colour.ApplyHsv(0);
    return colour;
}
} // namespace

// ---------------------------------------------------------------------------------- the row

ClsTableRowView::ClsTableRowView() : backgroundColour(Brighter(ColourDark, 0.05f)), highlight(0)
{
}

ClsTableRowView::~ClsTableRowView() = default;

void ClsTableRowView::SetWidth(int32_t newWidth)
{
    // A row 20 high grows to 50 and one 80 high keeps its 80, so a row kind that has already set a
    // larger height does not lose it here.
    SetSize(newWidth, std::max(GetHeight(), 50), 0, kEase);
}

void ClsTableRowView::SetBackgroundColour(const ClsAnimatedColour& colour)
{
    // The three parts are copied one by one, not the whole colour, so that ApplyHsv can run from
    // the shade shown now to the new one.
    backgroundColour.hue = colour.hue;
    backgroundColour.saturation = colour.saturation;
    backgroundColour.brightness = colour.brightness;
    backgroundColour.ApplyHsv(kVeilMs);
    SetNeedsRedraw(true);
}

bool ClsTableRowView::SetSelectable(bool isSelectable)
{
    selectable = isSelectable;
    // The veil has to be faded here: once the row is not selectable, OnHoverLeave does nothing and
    // the veil would stay on.
    if (!isSelectable && hovered != 0)
    {
        highlight.Set(kVeilMs, 2, kEase, 0);
        SetNeedsRedraw(true);
    }
    return true;
}

bool ClsTableRowView::Draw(ClsViewDraw& node)
{
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, width, GetHeight(), backgroundColour, ClsAnimatedValue(255)));
    return true;
}

bool ClsTableRowView::DrawOverlay(ClsViewDraw& node)
{
    // Both values are needed: a fade in starts at value 0 with a final value of 32, and a fade out
    // has a final value of 0 while some veil is still to be drawn.
    if (highlight.value > 0 || highlight.GetFinal() > 0)
        node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, width, GetHeight(), ClsAnimatedColour::White, highlight));
    if (separator)
        node.AddDraw(new ClsHLineDraw(GetHeight() - 1, 15, GetWidth() - 15, SeparatorColour(), 255));
    return true;
}

bool ClsTableRowView::OnHoverEnter()
{
    if (selectable)
    {
        highlight.Set(kVeilMs, 2, kEase, kVeil);
        SetNeedsRedraw(true);
    }
    return true;
}

bool ClsTableRowView::OnHoverLeave()
{
    if (selectable)
    {
        highlight.Set(kVeilMs, 2, kEase, 0);
        SetNeedsRedraw(true);
    }
    return true;
}

bool ClsTableRowView::IsClickable(int32_t, int32_t)
{
    return true;
}

ClsPointer<ClsTableViewBase> ClsTableRowView::FindTable() const
{
    ClsPointer<ClsView> content = GetParent();
    // A row with no parent falls back on its owner. A row that has a parent must be in a scroll
    // view's content inside a table, or the result is empty.
    if (content.IsEmpty())
        return owner.Lock();
    ClsPointer<ClsView> scroller = content->GetParent();
    if (scroller.IsEmpty() || dynamic_cast<ClsScrollView*>(scroller.Raw()) == nullptr)
        return ClsPointer<ClsTableViewBase>();
    ClsPointer<ClsView> table = scroller->GetParent();
    auto* base = table.IsEmpty() ? nullptr : dynamic_cast<ClsTableViewBase*>(table.Raw());
    if (base == nullptr)
        return ClsPointer<ClsTableViewBase>();
    // The table was reached as a ClsView, so the result is built from that counted pointer
    // together with the cast one.
    return ClsPointer<ClsTableViewBase>(table, base);
}

bool ClsTableRowView::OnClick(int32_t, int32_t)
{
    // Held for the calls: a handler may rebuild the table and let this row go.
    ClsPointer<ClsView> keep = GetSelf();
    ClsPointer<ClsTableViewBase> table = FindTable();
    if (table.IsEmpty())
        return false;
    // RowSelected follows if the click was not handled and the row is selectable. The table stays
    // held by the local pointer through both calls.
    const bool handled = table->RowClicked(section, row, column);
    if (handled || !selectable)
        return handled;
    // A handler that took the row out of its table (a rebuild) ends the event here.
    if (FindTable().Raw() != table.Raw())
        return handled;
    return table->RowSelected(section, row, column);
}

bool ClsTableRowView::OnControlChanged(ClsPointer<ClsView>)
{
    // Held as in OnClick, since the table's answer to a change may let this row go.
    ClsPointer<ClsView> keep = GetSelf();
    ClsPointer<ClsTableViewBase> table = FindTable();
    if (table.IsEmpty())
        return false;
    table->RowChanged(section, row, column);
    return true;
}

// ----------------------------------------------------------------------- headers and footers

ClsTableHeaderFooterView::ClsTableHeaderFooterView(uint8_t step, bool bold) : sizeStep(step)
{
    titleFont.OpenInFontFolder(bold ? "nimbus_sans_l_bold.ttf" : "nimbus_sans_l_regular.ttf", 14 + 2 * step);
    subtitleFont.OpenInFontFolder("nimbus_sans_l_regular.ttf", 12);
}

ClsTableHeaderFooterView::~ClsTableHeaderFooterView()
{
    titleFont.Close();
    subtitleFont.Close();
}

void ClsTableHeaderFooterView::SetTitle(const ClsString& text)
{
    // Upper-cased when stored, so that SetWidth measures the same text that Draw wraps.
    title = sizeStep == 1 ? text.ToUpper() : text;
}

void ClsTableHeaderFooterView::SetSubtitle(const ClsString& text)
{
    subtitle = sizeStep == 1 ? text.ToUpper() : text;
}

void ClsTableHeaderFooterView::SetWidth(int32_t newWidth)
{
    int32_t h = 30;
    if (!title.IsEmpty())
    {
        // A title that wraps to 20 high gives 55 in the large style and 50 in the small one. The
        // wrap of newWidth - 37 must stay the one Draw uses, or the text would break into other
        // lines than those measured.
        ClsFontFace* face = titleFont.GetFace();
        const int32_t wrapped = face != nullptr ? face->MeasureWrappedHeight(title, newWidth - 37) : 0;
        h = wrapped + (sizeStep == 1 ? 35 : 30);
    }
    SetSize(newWidth, h, 0, kEase);
}

bool ClsTableHeaderFooterView::Draw(ClsViewDraw& node)
{
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, width, h, ColourDark, ClsAnimatedValue(255)));
    if (title.IsEmpty() && subtitle.IsEmpty())
        return true;
    const ClsAnimatedColour titleColour = ClsAnimatedColour::White.Darker(0.4f);
    const int32_t wrap = w - 37;
    int32_t titleY = 10;
    if (sizeStep == 1)
    {
        if (subtitle.IsEmpty())
        {
            ClsFontFace* face = titleFont.GetFace();
            // Measured again to set the title against the bottom: in a header 55 high with a title
            // of 20 it starts at 25 and ends 10 above the edge.
            titleY = h - (face != nullptr ? face->MeasureWrappedHeight(title, wrap) : 0) - 10;
        }
        else
        {
            // With a subtitle both lines are placed from the bottom: at a height of 55 the title
            // starts at 7 and the subtitle at 29.
            titleY = h - 48;
            node.AddDraw(new ClsFontWrappedDraw(subtitleFont, subtitle, 25, h - 26, ColourAccent, ClsAnimatedValue(255),
                                                0, wrap, -1));
        }
    }
    node.AddDraw(
        new ClsFontWrappedDraw(titleFont, title, 25, titleY, titleColour, ClsAnimatedValue(255), 0, wrap, -1));
    return true;
}

// --------------------------------------------------------------------------- header buttons

ClsTableHeaderButtonView::ClsTableHeaderButtonView(bool bold, const ClsString& iconFontFile)
    : ClsTableHeaderFooterView(1, bold)
{
    button.LoadFonts();
    iconButton.SetIconFont(iconFontFile.IsEmpty() ? ClsString("nimbus_sans_l_bold.ttf") : iconFontFile);
    iconButton.showBacking = false;
    iconButton.glyphColour = iconButton.backingColour;
    iconButton.SetNeedsRedraw(true);
    button.SetBackgroundColour(ColourAccent);
    button.SetTextColour(ClsAnimatedColour::White);
}

ClsTableHeaderButtonView::~ClsTableHeaderButtonView()
{
    // The buttons are members, so they leave the subview list before they are destroyed with this
    // object.
    RemoveSubview(ClsPointer<ClsView>(&button, false));
    RemoveSubview(ClsPointer<ClsView>(&iconButton, false));
    CompactSubviews();
}

void ClsTableHeaderButtonView::AddButton()
{
    // SetButton may be called again to change the text or the callback; the parent test keeps the
    // button from being added twice.
    if (button.GetParent().Raw() != this)
        AddSubview(ClsPointer<ClsView>(&button, false));
}

void ClsTableHeaderButtonView::AddIconButton()
{
    if (iconButton.GetParent().Raw() != this)
        AddSubview(ClsPointer<ClsView>(&iconButton, false));
    iconButton.SetIcon(0xE88E);
}

void ClsTableHeaderButtonView::PlaceButton()
{
    // The text sets the button's width, and the width sets its left edge: in a header 300 wide a
    // button of 80 stands at 206, leaving 14 at its right.
    button.SizeToText();
    button.SetPosition(GetWidth() - button.GetWidth() - 14, GetHeight() - 42, 0, 2, kEase);
}

void ClsTableHeaderButtonView::PlaceIconButton()
{
    iconButton.SetSize(34, 34, 0, kEase);
    // At 34 high and 42 above the bottom, 8 are left below the glyph button.
    iconButton.SetPosition(GetWidth() - 34 - 14, GetHeight() - 42, 0, 2, kEase);
}

bool ClsTableHeaderButtonView::OnResize(int32_t newWidth, int32_t newHeight)
{
    // SetPosition leaves a view that is already there alone.
    button.SetPosition(newWidth - button.GetWidth() - 14, newHeight - 42, 0, 2, kEase);
    iconButton.SetPosition(newWidth - iconButton.GetWidth() - 14, newHeight - 42, 0, 2, kEase);
    return true;
}

/*
 * Implements the kinds of row a table can hold: text with accessory views, a labelled toggle,
 * slider or edit field, a row around any given view, and a centred button. SetWidth settles a
 * row's size, OnResize places its child views, and Draw paints the base row first and the texts
 * over it. Toggles, sliders and edit fields are members of their rows, attached through pointers
 * that do not own them and detached again in the destructors. Their callbacks are connected in
 * SetWidth, as they need the counted self pointer that the table gives a row after construction.
 */
#include "ui/tables/TableRowKinds.h"

#include "core/Log.h"
#include "core/Utf8.h"
#include "ui/controls/IconView.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>

namespace
{
constexpr double kEase = 1.2;

// White brought 0.2 towards the middle: value 0.8.
const ClsAnimatedColour& LabelGrey()
{
    // Built on the first call, so it does not depend on the order in which the statics of
    // different source files are set up.
    static const ClsAnimatedColour grey = ClsAnimatedColour::White.Contrast(0.2f);
    return grey;
}

int32_t WrappedHeight(const ClsFontHandle& font, const ClsString& text, int32_t width)
{
    // Without a loaded face the height is 0, and the callers' minimum heights then apply.
    ClsFontFace* face = font.GetFace();
    return face != nullptr ? face->MeasureWrappedHeight(text, width) : 0;
}

// Moves a view at once, only when it is not there already.
void PlaceAt(ClsView& view, int32_t x, int32_t y)
{
    // Compares with the final position, so a view already on its way there is not started again.
    if (view.x.GetFinal() != x || view.y.GetFinal() != y)
        view.SetPosition(x, y, 0, 2, kEase);
}

// The row as the target of its controls' callbacks, once it has its own counted pointer.
ClsPointer<ClsTableRowView> SelfOf(ClsTableRowView& row)
{
    // Joins the row's self pointer with its address as a table row, which gives the callbacks a
    // target of the right type.
    ClsPointer<ClsView> self = row.GetSelf();
    return ClsPointer<ClsTableRowView>(self, &row);
}
} // namespace

// ---------------------------------------------------------------------------------- text rows

ClsTableTextRowView::ClsTableTextRowView() : textColour(LabelGrey()), detailColour(ColourAccent)
{
    textFont.OpenInFontFolder("nimbus_sans_l_regular.ttf", 18);
    detailFont.OpenInFontFolder("nimbus_sans_l_regular.ttf", 12);
    iconFont.OpenInFontFolder("faticons_normal.ttf", 18);
    textLabel.SetFont(&textFont);
    detailLabel.SetFont(&detailFont);
}

ClsTableTextRowView::~ClsTableTextRowView()
{
    // The labels point at fonts that are members of this row, so they let go before the members
    // are destroyed.
    textLabel.SetFont(nullptr);
    detailLabel.SetFont(nullptr);
}

void ClsTableTextRowView::SetTextColour(const ClsAnimatedColour& colour)
{
    // Takes over the three colour components one by one, and ApplyHsv then puts them into effect.
    textColour.hue = colour.hue;
    textColour.saturation = colour.saturation;
    textColour.brightness = colour.brightness;
    textColour.ApplyHsv(0);
    SetNeedsRedraw(true);
}

void ClsTableTextRowView::SetDetailText(const ClsString& text)
{
    // The main text shrinks from 18 to 17 while a detail line is shown. The new size also makes
    // the next SetWidth measure the text again.
    textFont.SetSize(text.IsEmpty() ? 18 : 17);
    detailLabel.SetText(text);
    SetNeedsRedraw(true);
}

namespace
{
bool ReplaceAccessory(ClsView& row, ClsPointer<ClsView>& slot, const ClsPointer<ClsView>& view)
{
    // The old view leaves the row before the slot is overwritten; an empty new view just clears
    // the slot.
    if (!slot.IsEmpty())
        row.RemoveSubview(slot);
    slot = view;
    if (!view.IsEmpty())
        row.AddSubview(view);
    row.SetNeedsRedraw(true);
    return true;
}
} // namespace

bool ClsTableTextRowView::SetLeftView(const ClsPointer<ClsView>& view)
{
    ReplaceAccessory(*this, leftView, view);
    // All accessories are placed again, since the inner right view's position and the others'
    // margins belong together.
    PlaceAccessories(GetWidth(), GetHeight());
    return true;
}

bool ClsTableTextRowView::SetRightView(const ClsPointer<ClsView>& view)
{
    ReplaceAccessory(*this, rightView, view);
    PlaceAccessories(GetWidth(), GetHeight());
    return true;
}

bool ClsTableTextRowView::SetInnerRightView(const ClsPointer<ClsView>& view)
{
    ReplaceAccessory(*this, innerRightView, view);
    PlaceAccessories(GetWidth(), GetHeight());
    return true;
}

void ClsTableTextRowView::PlaceAccessories(int32_t w, int32_t h)
{
    if (!leftView.IsEmpty())
        PlaceAt(*leftView, 14, (h - leftView->GetHeight()) / 2);
    const int32_t rightWidth = rightView.IsEmpty() ? 0 : rightView->GetWidth();
    if (!rightView.IsEmpty())
        PlaceAt(*rightView, w - rightWidth - 14, (h - rightView->GetHeight()) / 2);
    if (!innerRightView.IsEmpty())
    {
        const int32_t iw = innerRightView->GetWidth();
        // Margins are 14 and gaps between accessories 8, hence 22. In a row 400 wide with a right
        // view of 30 and an inner one of 20, the right view starts at 356 and the inner one at
        // 328, ending 8 before it.
        const int32_t x = rightView.IsEmpty() ? w - iw - 14 : w - iw - rightWidth - 22;
        PlaceAt(*innerRightView, x, (h - innerRightView->GetHeight()) / 2);
    }
}

int32_t ClsTableTextRowView::LeftInset() const
{
    // The text starts 8 after the left view, which itself starts at 14.
    return leftView.IsEmpty() ? 14 : leftView->GetWidth() + 22;
}

int32_t ClsTableTextRowView::RightInset() const
{
    // With a right view of 30 and an inner one of 20 the inset is 52 + 28 = 80: in a row 400 wide
    // the text ends at 320, 8 before the inner view.
    int32_t inset = rightView.IsEmpty() ? 14 : rightView->GetWidth() + 22;
    if (!innerRightView.IsEmpty())
        inset += innerRightView->GetWidth() + 8;
    return inset;
}

int32_t ClsTableTextRowView::HeightFor(const ClsFontHandle& font, const ClsString& text, int32_t wrap)
{
    // Applies the same rule as SetWidth but without its stored measurement: no text gives 40, a
    // text 22 high gives the minimum of 50, one 44 high gives 72.
    return text.IsEmpty() ? 40 : std::max(WrappedHeight(font, text, wrap) + 28, 50);
}

void ClsTableTextRowView::SetWidth(int32_t newWidth)
{
    // A row without a width yet would give a negative wrap width, so it keeps its size.
    if (newWidth == 0)
        return;
    int32_t h = 40;
    if (!textLabel.text.IsEmpty())
    {
        const int32_t wrap = newWidth - LeftInset() - RightInset();
        const void* face = textFont.GetFace();
        const int32_t size = textFont.GetPixelSize();
        // Measuring wrapped text is repeated just when the wrap width, font face, font size or
        // text has changed. ClsTableEditView calls SetWidth on its rows again and again during a
        // drag, so the stored height matters there. Anything new that affects the measurement has
        // to join this comparison.
        if (wrap != measuredWrap_ || face != measuredFace_ || size != measuredSize_ ||
            textLabel.text != measuredText_)
        {
            measuredHeight_ = WrappedHeight(textFont, textLabel.text, wrap);
            measuredText_ = textLabel.text;
            measuredFace_ = face;
            measuredSize_ = size;
            measuredWrap_ = wrap;
        }
        h = std::max(measuredHeight_ + 28, 50);
    }
    SetSize(newWidth, h, 0, kEase);
}

bool ClsTableTextRowView::OnResize(int32_t newWidth, int32_t newHeight)
{
    PlaceAccessories(newWidth, newHeight);
    return false;
}

bool ClsTableTextRowView::Draw(ClsViewDraw& node)
{
    // The base row is drawn first so that the text and glyphs lie on top of it.
    ClsTableRowView::Draw(node);
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    const int32_t left = LeftInset();
    // Must be the same wrap width as in SetWidth, or the drawn lines would not fit the measured
    // height.
    const int32_t wrap = w - left - RightInset();
    // A detail line moves the text up from 15 to 10. Of the 28 units added to the text height,
    // this leaves 18 below the text for the detail line.
    const int32_t top = detailLabel.text.IsEmpty() ? 15 : 10;
    node.AddDraw(new ClsFontWrappedDraw(textFont, textLabel.text, left, top, textColour, ClsAnimatedValue(255), 0, wrap,
                                        -1));
    if (!detailLabel.text.IsEmpty())
        node.AddDraw(new ClsFontDraw(detailFont, detailLabel.text, ClsAnimatedValue(left),
                                     top + WrappedHeight(textFont, textLabel.text, wrap), detailColour,
                                     ClsAnimatedValue(255), 0, 0));
    // Accessories 1 and 2 share one place and size and differ in the glyph. Accessory 3 is centred
    // for a height of 28 and starts 40 from the right edge, inside the 45-unit handle area of
    // ClsTableEditView.
    if (accessory == 1 || accessory == 2)
        node.AddDraw(new ClsFont2Draw(iconFont, accessory == 1 ? 0xE00B : 0xE01B, w - 30, (h - 18) / 2, textColour,
                                      ClsAnimatedValue(255), 0));
    else if (accessory == 3)
        node.AddDraw(new ClsFont2Draw(iconFont, 0xE013, w - 40, (h - 28) / 2, textColour, ClsAnimatedValue(255), 0));
    return true;
}

// ----------------------------------------------------------------- toggle and slider rows

ClsTableControlRowView::ClsTableControlRowView()
{
    labelFont.OpenInFontFolder("nimbus_sans_l_regular.ttf", 18);
    label.SetFont(&labelFont);
}

ClsTableControlRowView::~ClsTableControlRowView()
{
    label.SetFont(nullptr);
}

void ClsTableControlRowView::SetText(const ClsString& text)
{
    label.SetText(text);
    // A control of automatic width starts where the label ends, so new text moves it. With a fixed
    // width it is placed from the right edge and the label does not matter.
    if (controlWidth == 0)
        OnResize(GetWidth(), GetHeight());
    SetNeedsRedraw(true);
}

void ClsTableControlRowView::SetWidth(int32_t newWidth)
{
    // The constructor is too early for this, as the row has no self pointer then. Connect checks
    // whether the callback is set, so repeated calls change nothing.
    Connect();
    ClsTableRowView::SetWidth(newWidth);
}

bool ClsTableControlRowView::Draw(ClsViewDraw& node)
{
    ClsTableRowView::Draw(node);
    node.AddDraw(new ClsFontDraw(labelFont, label.text, ClsAnimatedValue(15), 15, LabelGrey(), ClsAnimatedValue(255), 0, 0));
    return true;
}

void ClsTableControlRowView::PlaceControl(int32_t w, int32_t h)
{
    ClsView& control = Control();
    int32_t x = 0, cw = 0;
    if (controlWidth > 0)
    {
        // A fixed width is aligned right with a margin of 15: in a row 400 wide, a control of 120
        // starts at 265.
        x = w - controlWidth - 15;
        cw = controlWidth;
    }
    else
    {
        x = AutomaticLeft();
        // The automatic width fills the rest up to the same right margin. With a label of 80 in a
        // row of 400, the control starts at 110 and is 275 wide, ending at 385. A left edge of 15
        // means a toggle without a label, which gets 370.
        cw = x == 15 ? w - 30 : w - label.width - 45;
    }
    // The control keeps 10 units free above and below, and is resized just when its size really
    // differs.
    if (control.GetWidth() != cw || control.GetHeight() != h - 20)
        control.SetSize(cw, h - 20, 0, kEase);
    PlaceAt(control, x, 10);
}

ClsTableToggleRowView::ClsTableToggleRowView()
{
    toggle.font.OpenInFontFolder("nimbus_sans_l_regular.ttf", 18);
    AddSubview(ClsPointer<ClsView>(&toggle, false));
}

ClsTableToggleRowView::~ClsTableToggleRowView()
{
    // The callback refers to this row, so it is cleared before the toggle is detached.
    toggle.callback.Clear();
    RemoveSubview(ClsPointer<ClsView>(&toggle, false));
    CompactSubviews();
}

void ClsTableToggleRowView::Connect()
{
    if (!toggle.callback.IsSet())
        toggle.SetCallback(&ClsTableRowView::OnControlChanged, SelfOf(*this));
}

int32_t ClsTableToggleRowView::AutomaticLeft() const
{
    // The label starts at 15 and another 15 follow it; without a label the toggle takes the
    // label's own starting place.
    return label.width <= 0 ? 15 : label.width + 30;
}

void ClsTableToggleRowView::SetToggleWidth(int32_t newWidth)
{
    // The row's size does not change here, so the toggle is placed by a direct call. A width of 0
    // returns to automatic placing.
    controlWidth = newWidth;
    OnResize(GetWidth(), GetHeight());
}

void ClsTableToggleRowView::SetOption(int32_t index, const ClsString& text, const ClsAnimatedColour& colour)
{
    if (index < 0)
        return;
    // Options may be set in any order: index 2 on an empty toggle makes three, the first two with
    // default contents until they are set. A negative index is ignored.
    if (static_cast<size_t>(index) >= toggle.options.size())
        toggle.options.resize(static_cast<size_t>(index) + 1);
    ClsToggleOption& option = toggle.options[static_cast<size_t>(index)];
    // The label gets its font before its text, so the text can be measured for the layout below.
    option.label.SetFont(&toggle.font);
    option.label.SetText(text);
    option.pillColour = colour;
    option.textColour = ClsAnimatedColour::White;
    toggle.Layout(false);
    toggle.SetNeedsRedraw(true);
}

bool ClsTableToggleRowView::OnResize(int32_t newWidth, int32_t newHeight)
{
    PlaceControl(newWidth, newHeight);
    return false;
}

ClsTableSliderRowView::ClsTableSliderRowView()
{
    // The range starts as 0 to 1 until SetRange gives another.
    slider.value = 0;
    slider.minimum = 0;
    slider.maximum = 1.0;
    AddSubview(ClsPointer<ClsView>(&slider, false));
}

ClsTableSliderRowView::~ClsTableSliderRowView()
{
    slider.callback.Clear();
    RemoveSubview(ClsPointer<ClsView>(&slider, false));
    CompactSubviews();
}

void ClsTableSliderRowView::Connect()
{
    if (!slider.callback.IsSet())
        slider.SetCallback(&ClsTableRowView::OnControlChanged, SelfOf(*this));
}

int32_t ClsTableSliderRowView::AutomaticLeft() const
{
    // Unlike the toggle, the slider has no special case for an empty label: with a label width of
    // 0 it starts at 30.
    return label.width + 30;
}

void ClsTableSliderRowView::SetSliderWidth(int32_t newWidth)
{
    controlWidth = newWidth;
    OnResize(GetWidth(), GetHeight());
}

void ClsTableSliderRowView::SetValue(double value)
{
    // The value is stored as given, without looking at the range, and the row's callback is not
    // called from here.
    slider.value = value;
    slider.SetNeedsRedraw(true);
}

void ClsTableSliderRowView::SetRange(double minimum, double maximum)
{
    // The current value stays as it is, so a caller changing the range sets a fitting value as
    // well.
    slider.minimum = minimum;
    slider.maximum = maximum;
    slider.SetNeedsRedraw(true);
}

bool ClsTableSliderRowView::OnResize(int32_t newWidth, int32_t newHeight)
{
    PlaceControl(newWidth, newHeight);
    return false;
}

// ----------------------------------------------------------------------------- edit rows

ClsTableEditRowView::ClsTableEditRowView()
{
    labelFont.OpenInFontFolder("nimbus_sans_l_regular.ttf", 18);
    label.SetFont(&labelFont);
    edit.font.OpenInFontFolder("nimbus_sans_l_regular.ttf", 16);
    AddSubview(ClsPointer<ClsView>(&edit, false));
}

ClsTableEditRowView::~ClsTableEditRowView()
{
    edit.callback.Clear();
    RemoveSubview(ClsPointer<ClsView>(&edit, false));
    CompactSubviews();
    label.SetFont(nullptr);
}

void ClsTableEditRowView::SetPlaceholder(const ClsString& text)
{
    edit.placeholder = text;
    edit.SetNeedsRedraw(true);
}

void ClsTableEditRowView::SetWidth(int32_t newWidth)
{
    // Connected here for the same reason as in the control rows: the self pointer comes after
    // construction.
    if (!edit.callback.IsSet())
        edit.callback.Set(&ClsTableRowView::OnControlChanged, SelfOf(*this));
    ClsTableRowView::SetWidth(newWidth);
}

bool ClsTableEditRowView::OnResize(int32_t newWidth, int32_t newHeight)
{
    // Without a label the gap is the left margin of 15; with one it is that margin plus 15 after
    // the label. In a row 400 wide, a label of 80 gives a field of 275 at x 110, and no label one
    // of 370 at x 15.
    const int32_t gap = label.text.IsEmpty() ? 15 : 30;
    const int32_t ew = newWidth - label.width - gap - 15;
    if (edit.GetWidth() != ew || edit.GetHeight() != newHeight - 20)
        edit.SetSize(ew, newHeight - 20, 0, kEase);
    PlaceAt(edit, label.width + gap, 10);
    return false;
}

bool ClsTableEditRowView::Draw(ClsViewDraw& node)
{
    ClsTableRowView::Draw(node);
    node.AddDraw(new ClsFontDraw(labelFont, label.text, ClsAnimatedValue(15), 15, LabelGrey(), ClsAnimatedValue(255), 0, 0));
    return true;
}

// -------------------------------------------------------------------------- generic rows

ClsTableGenericRowView::ClsTableGenericRowView()
{
    glyphFont.OpenInFontFolder("faticons_normal.ttf", 18);
    glyphLabel.SetFont(&glyphFont);
}

ClsTableGenericRowView::~ClsTableGenericRowView()
{
    // An empty view detaches the current content and returns before any layout.
    SetContentView(ClsPointer<ClsView>(), false);
    glyphLabel.SetFont(nullptr);
}

void ClsTableGenericRowView::PlaceContent(int32_t w)
{
    if (contentView.IsEmpty())
        return;
    // The glyph's width is taken off first, then the content is centred in what remains. With a
    // row of 400 and a glyph 18 wide, 382 remain; a stretched view becomes 362 wide and starts at
    // 10.
    const int32_t available = glyphLabel.text.IsEmpty() ? w : w - glyphLabel.width;
    if (stretch && contentView->GetWidth() != available - 20)
        contentView->SetSize(available - 20, contentView->GetHeight(), 0, kEase);
    PlaceAt(*contentView, (available - contentView->GetWidth()) / 2, 10);
}

void ClsTableGenericRowView::SetContentView(const ClsPointer<ClsView>& view, bool stretchIt)
{
    if (!contentView.IsEmpty())
        RemoveSubview(contentView);
    contentView = view;
    stretch = stretchIt;
    if (view.IsEmpty())
        return;
    AddSubview(view);
    PlaceContent(GetWidth());
    // The row's height follows the content with 10 units above and below, and is at least 50: a
    // view 60 high gives a row of 80.
    SetSize(GetWidth(), std::max(view->GetHeight() + 20, 50), 0, kEase);
}

bool ClsTableGenericRowView::SetAccessoryType(int32_t type)
{
    // Types other than 1 and 3 leave the glyph as it is.
    if (type == 1)
    {
        glyphLabel.SetText(GlyphText(0xE00B));
    }
    else if (type == 3)
    {
        glyphFont.SetSize(28);
        // The label is taken off the font and put back after the size change, so that it works
        // with size 28 when the text is set.
        glyphLabel.SetFont(nullptr);
        glyphLabel.SetFont(&glyphFont);
        glyphLabel.SetText(GlyphText(0xE013));
    }
    // The glyph's width has changed the room left for the content, so the content is placed again.
    PlaceContent(GetWidth());
    SetNeedsRedraw(true);
    return true;
}

bool ClsTableGenericRowView::OnResize(int32_t newWidth, int32_t newHeight)
{
    Log("ClsTableGenericRowView::OnResize(%d, %d)\n", newWidth, newHeight);
    PlaceContent(newWidth);
    return false;
}

bool ClsTableGenericRowView::Draw(ClsViewDraw& node)
{
    ClsTableRowView::Draw(node);
    if (glyphLabel.text.IsEmpty())
        return true;
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    // The row stores no accessory type, so the type 3 glyph is recognised by its text. It needs
    // its own place, being drawn at size 28 instead of 18.
    const bool handle = glyphLabel.text == GlyphText(0xE013);
    node.AddDraw(new ClsFontDraw(glyphFont, glyphLabel.text, ClsAnimatedValue(handle ? w - 40 : w - 30),
                                 handle ? (h - 28) / 2 : (h - 18) / 2, LabelGrey(), ClsAnimatedValue(255), 0, 0));
    return true;
}

// --------------------------------------------------------------------------- button rows

ClsTableButtonRowView::ClsTableButtonRowView() : textColour(LabelGrey())
{
    labelFont.OpenInFontFolder("nimbus_sans_l_regular.ttf", 18);
    label.SetFont(&labelFont);
    // A button row is there to be chosen, so it is selectable from the start.
    SetSelectable(true);
}

ClsTableButtonRowView::~ClsTableButtonRowView()
{
    label.SetFont(nullptr);
}

bool ClsTableButtonRowView::Draw(ClsViewDraw& node)
{
    ClsTableRowView::Draw(node);
    // Centres the label across the whole row: a label of 100 in a row of 400 starts at 150.
    node.AddDraw(new ClsFontDraw(labelFont, label.text, ClsAnimatedValue((GetWidth() - label.width) / 2), 15, textColour,
                                 ClsAnimatedValue(255), 0, 0));
    return true;
}

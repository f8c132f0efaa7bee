/*
 * Draws a push button and routes hover, click and Enter to one owner callback. The setters compare
 * first and ask for a redraw only when something really changes. Draw paints the body, the focus
 * ring, the caption and the icon, while DrawOverlay lays a white sheet on top whose strength is
 * the highlight value. The free light functions drive that value through MoveLight, so a button's
 * hover, flash and fade share one animation, and the newest call decides where it heads. LoadFonts
 * has to run before the caption's width is relied on, as in SizeToText and in the centring done by
 * Draw.
 */
#include "ui/controls/ButtonView.h"

#include "ui/draw/FontDraw.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"

namespace
{
constexpr int32_t kLightMs = 200;
constexpr double kEase = 1.2;
constexpr double kLit = 92;
constexpr int32_t kCaptionSize = 13;
constexpr int32_t kIconSize = 20;
constexpr int32_t kFocusRing = 2;
} // namespace

bool SameColour(const ClsAnimatedColour& a, const ClsAnimatedColour& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

void MoveLight(ClsView& view, ClsAnimatedValue& light, double level)
{
    light.Set(kLightMs, 2, kEase, level);
    view.SetNeedsRedraw(true);
}

// The running move is stopped and the level dropped to 0 first, so the new move has a distance to
// cover. A hovered button already rests at 92 and would otherwise show no flash.
void FlashLight(ClsView& view, ClsAnimatedValue& light)
{
    light.Stop();
    light.value = 0;
    MoveLight(view, light, kLit);
}

bool ClickWithLight(ClsView& view, const ClsViewCallback& callback, ClsAnimatedValue& light)
{
    if (!callback.IsSet())
        return true;
    FlashLight(view, light);
    // The flash is started before the owner runs; after the callback returns, neither the view nor
    // the light is touched again.
    return callback.Call(view);
}

bool KeyWithLight(ClsFocusView& view, const ClsViewCallback& callback, ClsAnimatedValue& light, int32_t code,
                  bool shift, bool ctrl)
{
    // The qualified call goes straight to the base class. A plain OnKey call would dispatch back
    // to the button's override, which calls this function, and never end.
    if (code != KeyEnter)
        return view.ClsFocusView::OnKey(code, shift, ctrl);
    FlashLight(view, light);
    if (callback.IsSet())
        callback.Call(view);
    return true;
}

ClsButtonView::ClsButtonView()
    : backgroundColour(ClsAnimatedColour::Black), textColour(ClsAnimatedColour::White), highlight(0)
{
}

ClsButtonView::~ClsButtonView()
{
    // The owner is forgotten, never released.
    callback.Clear();
    // The labels were given the addresses of the two font handles, so they let go before the
    // handles are closed.
    textLabel.SetFont(nullptr);
    iconLabel.SetFont(nullptr);
    textFont.Close();
    iconFont.Close();
}

bool ClsButtonView::LoadFonts()
{
    textFont.OpenInFontFolder("nimbus_sans_l_bold.ttf", kCaptionSize);
    iconFont.OpenInFontFolder("faticons_normal.ttf", kIconSize);
    textLabel.SetFont(&textFont);
    iconLabel.SetFont(&iconFont);
    return true;
}

bool ClsButtonView::SetText(const ClsString& text)
{
    // The comparison is made on the capitals, so changing "Save" to "SAVE" counts as no change and
    // costs no redraw.
    ClsString upper = text.ToUpper();
    if (upper == textLabel.text)
        return true;
    textLabel.SetText(upper);
    SetNeedsRedraw(true);
    return true;
}

bool ClsButtonView::SetBackgroundColour(const ClsAnimatedColour& colour)
{
    if (SameColour(colour, backgroundColour))
        return true;
    backgroundColour = colour;
    SetNeedsRedraw(true);
    return true;
}

bool ClsButtonView::SetTextColour(const ClsAnimatedColour& colour)
{
    if (SameColour(colour, textColour))
        return true;
    textColour = colour;
    SetNeedsRedraw(true);
    return true;
}

bool ClsButtonView::ClearCallback()
{
    // Both halves must be empty to skip the work: a callback without a function may still hold a
    // target, and that has to be dropped too.
    if (!callback.HasFunction() && callback.Target() == nullptr)
        return true;
    callback.Clear();
    CallbackChanged();
    return true;
}

void ClsButtonView::CallbackChanged()
{
    // The light must be faded here, because OnHoverLeave ignores a button without a function and
    // would leave it lit.
    if (!callback.HasFunction())
        highlight.Set(kLightMs, 2, kEase, 0);
    SetNeedsRedraw(true);
}

bool ClsButtonView::SizeToText()
{
    // Draw centres the caption, so the extra 16 become 8 on each side: a caption 60 wide gives a
    // button 76 wide. The icon's width is not counted.
    SetSize(textLabel.width + 16, 28, 0, kEase);
    return true;
}

bool ClsButtonView::Draw(ClsViewDraw& node)
{
    backgroundColour.Update();
    textColour.Update();
    const ClsAnimatedColour caption = callback.HasFunction() ? textColour : textColour.Darker(0.3f);
    if (GetFocus() == this)
    {
        // The focus mark: a ring of the caption's colour inside the edge, so that the operator
        // sees where Enter and Tab go from.
        node.AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(0), ClsAnimatedValue(0), width, height, caption,
                                            ClsAnimatedValue(255), 4));
        // The second body covers all but a 2 pixel rim of the first. The arguments are edges, not
        // sizes, hence the subtraction on the right and bottom, and the corner shrinks from 4 to 2
        // to follow the outer curve.
        node.AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(kFocusRing), ClsAnimatedValue(kFocusRing),
                                            width - kFocusRing, height - kFocusRing, backgroundColour,
                                            ClsAnimatedValue(255), 4 - kFocusRing));
    }
    else
    {
        node.AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(0), ClsAnimatedValue(0), width, height, backgroundColour,
                                            ClsAnimatedValue(255), 4));
    }
    const int32_t tw = textLabel.width;
    const int32_t iw = iconLabel.width;
    const int32_t wf = GetWidth();
    const int32_t hf = GetHeight();
    // The content's left edge follows a width animation.
    const ClsAnimatedValue x0 = (width - static_cast<double>(tw + iw)) / 2.0;
    // At a height of 28 the caption starts at (28 - 13) / 2 - 1 = 6 and the icon at (28 - 20) / 2
    // - 1 = 3.
    const int32_t textY = (hf - kCaptionSize) / 2 - 1;
    const int32_t iconY = (hf - kIconSize) / 2 - 1;
    // The icon sits flush with its edge while the centring counts both widths. With a width of 80,
    // a caption of 40 and an icon of 20, x0 is 10: an icon on the right takes 60 to 80 and the
    // caption 10 to 50; an icon on the left takes 0 to 20 and the caption 30 to 70.
    if (iconOnRight)
    {
        node.AddDraw(new ClsFontDraw(textFont, textLabel.text, x0, textY, caption, ClsAnimatedValue(255), 0, 0));
        if (!iconLabel.text.IsEmpty())
            node.AddDraw(new ClsFontDraw(iconFont, iconLabel.text, ClsAnimatedValue(wf - iw), iconY, caption,
                                         ClsAnimatedValue(255), 0, 0));
    }
    else
    {
        if (!iconLabel.text.IsEmpty())
            node.AddDraw(new ClsFontDraw(iconFont, iconLabel.text, ClsAnimatedValue(0), iconY, caption,
                                         ClsAnimatedValue(255), 0, 0));
        node.AddDraw(
            new ClsFontDraw(textFont, textLabel.text, x0 + static_cast<double>(iw), textY, caption, ClsAnimatedValue(255), 0, 0));
    }
    return true;
}

bool ClsButtonView::DrawOverlay(ClsViewDraw& node)
{
    // The highlight stands where the body passes 255, so the full light of 92 is white at roughly
    // a third of full strength.
    node.AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(0), ClsAnimatedValue(0), width, height,
                                        ClsAnimatedColour::White, highlight, 4));
    return true;
}

bool ClsButtonView::OnHoverEnter()
{
    if (callback.HasFunction())
        MoveLight(*this, highlight, kLit);
    return true;
}

bool ClsButtonView::OnHoverLeave()
{
    if (callback.HasFunction())
        MoveLight(*this, highlight, 0);
    return true;
}

bool ClsButtonView::IsClickable(int32_t, int32_t)
{
    return callback.IsSet();
}

bool ClsButtonView::OnClick(int32_t, int32_t)
{
    // The click does not take the keyboard focus.
    return ClickWithLight(*this, callback, highlight);
}

bool ClsButtonView::OnKey(int32_t code, bool shift, bool ctrl)
{
    return KeyWithLight(*this, callback, highlight, code, shift, ctrl);
}

bool ClsButtonView::OnText(ClsString*)
{
    return false;
}

/*
 * Implements two controls that store a choice or a number and then tell an owner through a
 * callback. The toggle derives its option widths from the label widths in `Spans`, which layout,
 * clicks and drawing share, so they agree on where an option lies. `Layout` moves the pill,
 * sliding after a selection and at once on a resize. The slider maps pointer to value in `ValueAt`
 * and value to knob in `KnobLeft`; its press, drag and release handlers report through `Tell`.
 */
#include "ui/controls/ToggleView.h"

#include "ui/draw/FontDraw.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32_t kLabelSize = 18;
constexpr int32_t kKnob = 18;
constexpr int32_t kSlideMs = 200;
constexpr double kEase = 1.2;
} // namespace

// ---------------------------------------------------------------------------------- toggle

ClsToggleView::ClsToggleView() : pillLeft(0), pillRight(0)
{
}

ClsToggleView::~ClsToggleView()
{
    callback.Clear();
    // The labels point at `font`, which is declared after `options` and so destroyed first; they
    // let go of it before it closes.
    for (ClsToggleOption& option : options)
        option.label.SetFont(nullptr);
    font.Close();
}

bool ClsToggleView::Init()
{
    font.Open(InFontFolder("nimbus_sans_l_regular.ttf"), kLabelSize);
    options.clear();
    options.resize(2);
    const char* texts[2] = {"On", "Off"};
    for (size_t i = 0; i < options.size(); ++i)
    {
        options[i].label.SetFont(&font);
        options[i].label.SetText(texts[i]);
        options[i].pillColour = ColourAccent;
        options[i].textColour = ColourWhite;
    }
    selected = 1;
    Layout(false);
    return true;
}

void ClsToggleView::Spans(std::vector<int32_t>& lefts, std::vector<int32_t>& widths) const
{
    lefts.clear();
    widths.clear();
    const int32_t w = GetWidth();
    int64_t sum = 0;
    for (const ClsToggleOption& option : options)
        sum += option.label.width;
    int32_t x = 0;
    for (const ClsToggleOption& option : options)
    {
        int32_t share = 0;
        // Labels 30 and 50 wide in a view of 200 give a factor of 2.5 and shares of 75 and 125.
        // Fractions are dropped, so the last edge can fall just short of the view's.
        if (sum > 0)
            share = static_cast<int32_t>(option.label.width * (static_cast<double>(w) / static_cast<double>(sum)));
        else
            // Labels that measure nothing share the width alike.
            share = w / static_cast<int32_t>(options.size());
        lefts.push_back(x);
        widths.push_back(share);
        x += share;
    }
}

void ClsToggleView::Layout(bool animate)
{
    int64_t sum = 0;
    for (const ClsToggleOption& option : options)
        sum += option.label.width;
    scale = sum > 0 ? static_cast<double>(GetWidth()) / static_cast<double>(sum) : 0;
    std::vector<int32_t> lefts, widths;
    Spans(lefts, widths);
    // An index outside the options leaves the pill where it was, and `Draw` then marks no option
    // as chosen.
    if (selected < 0 || selected >= static_cast<int32_t>(options.size()))
        return;
    // The pill is inset by 2 at either end: an option at 75 with width 125 gets 77 to 198.
    const double left = lefts[static_cast<size_t>(selected)] + 2;
    const double right = lefts[static_cast<size_t>(selected)] + widths[static_cast<size_t>(selected)] - 2;
    pillLeft.Set(animate ? kSlideMs : 0, 2, kEase, left);
    pillRight.Set(animate ? kSlideMs : 0, 2, kEase, right);
    if (!animate)
    {
        // At once, whatever was running.
        pillLeft.Stop();
        pillRight.Stop();
        pillLeft.value = left;
        pillRight.value = right;
    }
}

// Does not call the owner back; only `OnClick` does, so setting the selection from code stays
// silent.
void ClsToggleView::SetSelection(int32_t index)
{
    if (index == selected)
        return;
    selected = index;
    Layout(true);
    SetNeedsRedraw(true);
}

bool ClsToggleView::OnResize(int32_t, int32_t)
{
    Layout(false);
    SetNeedsRedraw(true);
    return true;
}

bool ClsToggleView::IsClickable(int32_t, int32_t)
{
    return true;
}

bool ClsToggleView::OnClick(int32_t x, int32_t)
{
    std::vector<int32_t> lefts, widths;
    Spans(lefts, widths);
    for (size_t i = 0; i < options.size(); ++i)
    {
        // Edges rise from left to right, so the first one past x decides: with edges 75 and 200, x
        // = 74 picks the first option and 75 the second.
        if (lefts[i] + widths[i] > x)
        {
            SetSelection(static_cast<int32_t>(i));
            // Told also when the choice did not change.
            if (callback.IsSet())
                callback.Call(*this);
            return true;
        }
    }
    return true;
}

bool ClsToggleView::Draw(ClsViewDraw& node)
{
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    node.AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(w),
                                        ClsAnimatedValue(h), ColourDark.Darker(0.1f), ClsAnimatedValue(255), 4));
    std::vector<int32_t> lefts, widths;
    Spans(lefts, widths);
    for (size_t i = 0; i < options.size(); ++i)
    {
        ClsToggleOption& option = options[i];
        const int32_t x = lefts[i] + (widths[i] - option.label.width) / 2;
        const int32_t y = (h - kLabelSize) / 2 - 2;
        if (static_cast<int32_t>(i) == selected)
        {
            option.pillColour.Update();
            option.textColour.Update();
            // The pill goes in ahead of its label, or it would cover the text.
            node.AddDraw(new ClsRoundedRectDraw(pillLeft, ClsAnimatedValue(2), pillRight, ClsAnimatedValue(h - 2),
                                                option.pillColour, ClsAnimatedValue(255), 3));
            node.AddDraw(new ClsFontDraw(*option.label.font, option.label.text, ClsAnimatedValue(x), y,
                                         option.textColour, ClsAnimatedValue(255), 0, 0));
        }
        else
        {
            node.AddDraw(new ClsFontDraw(*option.label.font, option.label.text, ClsAnimatedValue(x), y,
                                         ClsAnimatedColour(64, 64, 64), ClsAnimatedValue(255), 0, 0));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------- slider

ClsSliderView::~ClsSliderView()
{
    callback.Clear();
}

double ClsSliderView::ValueAt(int32_t x) const
{
    // In a slider 218 wide the travel is 200, so x = 109 gives (109 - 9) / 200 = 0.5, and x = 5 is
    // clamped to 0.
    const int32_t travel = GetWidth() - kKnob;
    // A slider no wider than its knob has no travel: the pointer's place counts as the left end.
    const double share = travel > 0 ? std::clamp(static_cast<double>(x - kKnob / 2) / travel, 0.0, 1.0) : 0.0;
    return minimum + (maximum - minimum) * share;
}

int32_t ClsSliderView::KnobLeft() const
{
    const int32_t travel = std::max(0, GetWidth() - kKnob);
    const double range = maximum - minimum;
    double share = range > 0 ? (value - minimum) / range : 0.0;
    // A value outside the range, or a range that is empty or not finite, keeps the knob on the
    // track.
    if (!std::isfinite(share))
        share = 0;
    // Has to follow the finite check: a clamp lets NaN through, and converting that to an integer
    // is undefined.
    share = std::clamp(share, 0.0, 1.0);
    return static_cast<int32_t>(travel * share);
}

// Without a callback the answer is true; otherwise the owner's answer becomes the handler's
// result.
bool ClsSliderView::Tell()
{
    if (!callback.IsSet())
        return true;
    return callback.Call(*this);
}

bool ClsSliderView::WantsDrag(int32_t x, int32_t)
{
    // Written as a negation so that a NaN bound is refused along with an empty or reversed range;
    // `value` then stays as it was.
    if (!(maximum > minimum))
        return false;
    value = ValueAt(x);
    SetNeedsRedraw(true);
    return Tell();
}

bool ClsSliderView::OnDrag(int32_t x, int32_t, int32_t, int32_t)
{
    // Taken from the pointer's place, not summed from the deltas, so a pointer that overshoots the
    // track and returns finds the knob under it again.
    value = ValueAt(x);
    SetNeedsRedraw(true);
    return Tell();
}

bool ClsSliderView::OnDragEnd(int32_t, int32_t, float, float)
{
    // The value stays that of the last press or move; the release point is not read.
    return Tell();
}

bool ClsSliderView::Draw(ClsViewDraw& node)
{
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    node.AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(0), ClsAnimatedValue(0), ClsAnimatedValue(w),
                                        ClsAnimatedValue(h), ColourDark.Darker(0.1f), ClsAnimatedValue(255), 3));
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(4), (h - 3) / 2, ClsAnimatedValue(w - 4), (h + 3) / 2,
                                 ClsAnimatedColour(128, 128, 128), ClsAnimatedValue(255)));
    // The knob's place is fixed while the tree is built, so code that writes `value` itself has to
    // ask for a redraw too.
    const int32_t kx = KnobLeft();
    node.AddDraw(new ClsRoundedRectDraw(ClsAnimatedValue(kx), ClsAnimatedValue(2), ClsAnimatedValue(kx + kKnob),
                                        ClsAnimatedValue(h - 2), ColourAccent, ClsAnimatedValue(255), 5));
    return true;
}

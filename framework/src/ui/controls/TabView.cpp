/*
 * Lays out a bar of weighted tab buttons, shows one tab's content above it and slides a strip to
 * the chosen button. `AddTab` stores a button with its content but adds only the button as a
 * subview; `SelectTab` swaps the contents in the view tree. A click goes through `HitTab` to
 * `SelectTab`. `Spans` turns the weights into edges for both the buttons and the strip, so
 * `totalWeight` has to stay the sum of the weights in `tabs`.
 */
#include "ui/controls/TabView.h"

#include "core/Round.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/PictureFiles.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/SurfaceDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

#include <cmath>

namespace
{
constexpr int32_t kBar = 70;
constexpr int32_t kStrip = 6;
constexpr int32_t kTitleSize = 12;
constexpr int32_t kSlideMs = 200;
constexpr double kEase = 1.2;
} // namespace

// ------------------------------------------------------------------------------ tab button

ClsTabButtonView::~ClsTabButtonView()
{
    // The title lets go of the font before the handle is closed.
    title.SetFont(nullptr);
    titleFont.Close();
}

bool ClsTabButtonView::Draw(ClsViewDraw& node)
{
    const int32_t wb = GetWidth();
    const int32_t hb = GetHeight();
    if (icon.pixels != nullptr)
        node.AddDraw(new ClsSurfaceDraw(icon, (wb - icon.ClipWidth()) / 2, (hb - icon.ClipHeight()) / 2 - 5, false));
    // A title as wide as the button or wider is left out, not cut; one of 40 in a button of 100
    // starts at 30.
    if (title.width < wb)
        node.AddDraw(new ClsFontDraw(titleFont, title.text, ClsAnimatedValue((wb - title.width) / 2), hb - 25,
                                     ClsAnimatedColour::White, ClsAnimatedValue(255), 0, 0));
    return true;
}

bool ClsTabButtonView::DrawOverlay(ClsViewDraw& node)
{
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(GetWidth()), GetHeight(),
                                 ClsAnimatedColour::White, hoverLevel));
    return true;
}

bool ClsTabButtonView::OnHoverEnter()
{
    hoverLevel.Set(kSlideMs, 2, kEase, 64);
    SetNeedsRedraw(true);
    return true;
}

bool ClsTabButtonView::OnHoverLeave()
{
    hoverLevel.Set(kSlideMs, 2, kEase, 0);
    SetNeedsRedraw(true);
    return true;
}

// -------------------------------------------------------------------------------- tab view

ClsTabView::ClsTabView() : indicatorLeft(0), indicatorRight(0)
{
}

ClsTabView::~ClsTabView()
{
    tabs.clear();
}

void ClsTabView::Spans(std::vector<int32_t>& lefts, std::vector<int32_t>& widths) const
{
    lefts.clear();
    widths.clear();
    const int32_t w = GetWidth();
    int32_t x = 0;
    for (const ClsTab& tab : tabs)
    {
        // Each share is rounded on its own: weights 1 and 2 in a width of 300 give 100 and 200,
        // while three equal ones in 100 give 33 each and leave one unit over.
        const int32_t share = totalWeight > 0 ? Round(w * tab.weight / totalWeight) : 0;
        lefts.push_back(x);
        widths.push_back(share);
        x += share;
    }
}

void ClsTabView::LayOut(int32_t w, int32_t h, bool indicatorAtOnce)
{
    std::vector<int32_t> lefts, widths;
    Spans(lefts, widths);
    for (size_t i = 0; i < tabs.size(); ++i)
    {
        tabs[i].button->SetPosition(lefts[i], h - kBar, 0, 2, kEase);
        tabs[i].button->SetSize(widths[i], kBar, 0, kEase);
        // Contents not on show are placed too, so a tab chosen later already fits the space above
        // the bar.
        tabs[i].content->SetPosition(0, 0, 0, 2, kEase);
        tabs[i].content->SetSize(w, h - kBar, 0, kEase);
        if (indicatorAtOnce && tabs[i].button->selected)
        {
            indicatorLeft.Set(0, 2, kEase, lefts[i]);
            indicatorRight.Set(0, 2, kEase, lefts[i] + widths[i]);
            // A slide from an earlier choice may still be running; it is stopped and the end
            // values written, so the strip does not lag behind the resized buttons.
            indicatorLeft.Stop();
            indicatorRight.Stop();
            indicatorLeft.value = lefts[i];
            indicatorRight.value = lefts[i] + widths[i];
        }
    }
}

bool ClsTabView::AddTab(const ClsString& iconFile, const ClsString& titleText, const ClsPointer<ClsView>& content,
                        double weight)
{
    // A weight that is not finite and positive would make every width meaningless.
    if (!std::isfinite(weight) || weight <= 0 || content.IsEmpty())
        return false;
    ClsPointer<ClsTabButtonView> button(new ClsTabButtonView);
    if (LoadPng(iconFile, button->icon))
    {
        // A white silhouette: the picture keeps only its alpha.
        for (int32_t y = 0; y < button->icon.ClipHeight() * button->icon.scale; ++y)
        {
            // Clip sizes are in units and the buffer in pixels, so 24 units at scale 2 make 48
            // rows; the fourth byte of each pixel stays as loaded.
            uint8_t* p = button->icon.pixels + static_cast<ptrdiff_t>(y) * button->icon.stride;
            for (int32_t x = 0; x < button->icon.ClipWidth() * button->icon.scale; ++x, p += 4)
                p[0] = p[1] = p[2] = 255;
        }
        button->titleFont.Open(InFontFolder("nimbus_sans_l_regular.ttf"), kTitleSize);
        button->title.SetFont(&button->titleFont);
        button->title.SetText(titleText);
    }
    tabs.push_back({button, content, weight});
    // The sum has to grow before `LayOut`: with two tabs of weight 1 and a sum still at 1, each
    // would take the full width.
    totalWeight += weight;
    LayOut(GetWidth(), GetHeight(), false);
    AddSubview(ClsPointer<ClsView>(button));
    SetNeedsRedraw(true);
    return true;
}

bool ClsTabView::SelectTab(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(tabs.size()))
        return false;
    std::vector<int32_t> lefts, widths;
    Spans(lefts, widths);
    for (size_t i = 0; i < tabs.size(); ++i)
    {
        ClsTab& tab = tabs[i];
        if (static_cast<int32_t>(i) == index)
        {
            tab.button->selected = true;
            // When the chosen tab is clicked again its content is already attached and is not
            // added twice.
            if (tab.content->GetParent().Raw() != this)
                AddSubview(tab.content);
            indicatorLeft.Set(kSlideMs, 2, kEase, lefts[i]);
            indicatorRight.Set(kSlideMs, 2, kEase, lefts[i] + widths[i]);
        }
        else
        {
            tab.button->selected = false;
            // `tabs` still holds a pointer to the content, so it can be shown again later.
            RemoveSubview(tab.content);
        }
    }
    SetNeedsRedraw(true);
    return true;
}

bool ClsTabView::OnResize(int32_t newWidth, int32_t newHeight)
{
    LayOut(newWidth, newHeight, true);
    return true;
}

int32_t ClsTabView::HitTab(int32_t x, int32_t y) const
{
    // The comparison is strict: in a view 400 high, y = 330 misses the bar and 331 is inside it.
    if (!(y > GetHeight() - kBar) || tabs.empty())
        return -1;
    for (size_t i = 0; i < tabs.size(); ++i)
    {
        const int32_t left = Round(tabs[i].button->x.value);
        if (left <= x && left + tabs[i].button->GetWidth() > x)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool ClsTabView::IsClickable(int32_t x, int32_t y)
{
    return HitTab(x, y) >= 0;
}

bool ClsTabView::OnClick(int32_t x, int32_t y)
{
    const int32_t hit = HitTab(x, y);
    if (hit < 0)
        return true;
    return SelectTab(hit);
}

bool ClsTabView::Draw(ClsViewDraw& node)
{
    // Both ends are brought up to date before the strip's node is made from them. Until a tab is
    // chosen they stay at 0 and the strip has no width.
    indicatorLeft.Update();
    indicatorRight.Update();
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), h - kBar, ClsAnimatedValue(w), h, ColourAccent,
                                 ClsAnimatedValue(255)));
    node.AddDraw(new ClsRectDraw(indicatorLeft, h - kBar, indicatorRight, h - kBar + kStrip, ClsAnimatedColour::White,
                                 ClsAnimatedValue(255)));
    return true;
}

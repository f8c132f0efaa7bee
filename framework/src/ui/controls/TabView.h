#pragma once

#include "ui/draw/FontHandle.h"
#include "ui/draw/MeasuredText.h"
#include "ui/draw/Surface.h"
#include "ui/views/View.h"

#include <vector>

// One button of a tab bar: a white icon above a small white title. It is not clickable itself:
// the tab view takes the clicks over its bar.
class ClsTabButtonView : public ClsView
{
public:
    ~ClsTabButtonView() override;
    bool Draw(ClsViewDraw& node) override;
    bool DrawOverlay(ClsViewDraw& node) override;
    bool OnHoverEnter() override;
    bool OnHoverLeave() override;

    ClsSurface icon;
    ClsFontHandle titleFont;
    ClsMeasuredText title;
    ClsAnimatedValue hoverLevel; // 0 or 64
    bool selected = false;
};

struct ClsTab
{
    ClsPointer<ClsTabButtonView> button;
    ClsPointer<ClsView> content;
    double weight = 0;
};

// A 70-unit tab bar along the bottom edge, tab widths in proportion to their weights, a white
// strip sliding to the chosen tab, and the chosen tab's content above the bar.
class ClsTabView : public ClsView
{
public:
    ClsTabView();
    ~ClsTabView() override;

    // Adds a tab; refused (false, nothing added) for a weight that is not finite and positive.
    bool AddTab(const ClsString& iconFile, const ClsString& title, const ClsPointer<ClsView>& content, double weight);
    // Shows the tab's content; an index outside the tabs changes nothing (false).
    bool SelectTab(int32_t index);

    bool Draw(ClsViewDraw& node) override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    bool IsClickable(int32_t x, int32_t y) override;
    bool OnClick(int32_t x, int32_t y) override;

    // The left edge and width of each tab for the view's width.
    void Spans(std::vector<int32_t>& lefts, std::vector<int32_t>& widths) const;
    // The tab under the point, or -1.
    int32_t HitTab(int32_t x, int32_t y) const;

    std::vector<ClsTab> tabs;
    ClsAnimatedValue indicatorLeft;
    ClsAnimatedValue indicatorRight;
    double totalWeight = 0;

private:
    void LayOut(int32_t w, int32_t h, bool indicatorAtOnce);
};

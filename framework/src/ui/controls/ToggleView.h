#pragma once

#include "ui/draw/AnimatedColour.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/MeasuredText.h"
#include "ui/views/View.h"
#include "ui/views/ViewCallback.h"

#include <vector>

// One choice of a toggle: its label and the colours of its pill and label while it is chosen.
struct ClsToggleOption
{
    ClsMeasuredText label;
    ClsAnimatedColour pillColour;
    ClsAnimatedColour textColour;
};

// A segmented choice of two or more labelled options, each as wide as its label's share of the
// view, with a coloured pill behind the chosen one that slides when the choice changes. Every
// click on an option tells the owner, who reads `selected`.
class ClsToggleView : public ClsView
{
public:
    ClsToggleView();
    ~ClsToggleView() override;

    // Two options, "On" and "Off" (chosen), in the regular font at 18 px.
    bool Init();
    void SetSelection(int32_t index);
    void Layout(bool animate);
    template <class T> void SetCallback(bool (T::*function)(ClsPointer<ClsView>), const ClsPointer<T>& target)
    {
        callback.Set(function, target);
    }

    bool Draw(ClsViewDraw& node) override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    bool IsClickable(int32_t x, int32_t y) override;
    bool OnClick(int32_t x, int32_t y) override;

    // The left edge and width of each option for the view's width.
    void Spans(std::vector<int32_t>& lefts, std::vector<int32_t>& widths) const;

    std::vector<ClsToggleOption> options;
    int32_t selected = 0;
    ClsAnimatedValue pillLeft;
    ClsAnimatedValue pillRight;
    double scale = 0;
    ClsFontHandle font;
    ClsViewCallback callback;
};

// A horizontal slider over a range of doubles with an 18-unit knob; pressing sets the value at
// once and dragging follows the pointer. The owner is told of every change and once more when
// the drag ends, and reads `value`.
class ClsSliderView : public ClsView
{
public:
    ~ClsSliderView() override;
    template <class T> void SetCallback(bool (T::*function)(ClsPointer<ClsView>), const ClsPointer<T>& target)
    {
        callback.Set(function, target);
    }

    bool WantsDrag(int32_t x, int32_t y) override;
    bool Draw(ClsViewDraw& node) override;
    bool OnDrag(int32_t x, int32_t y, int32_t dx, int32_t dy) override;
    bool OnDragEnd(int32_t x, int32_t y, float vx, float vy) override;

    // The value the pointer at x stands for (the knob's centre under it).
    double ValueAt(int32_t x) const;
    // The knob's left edge for the value, always on the track.
    int32_t KnobLeft() const;

    double value = 0;
    double minimum = 0;
    double maximum = 1.0;
    ClsViewCallback callback;

private:
    bool Tell();
};

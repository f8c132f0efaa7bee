#pragma once

#include "ui/draw/AnimatedColour.h"
#include "ui/draw/AnimatedValue.h"
#include "ui/tables/TableRowKinds.h"

#include <cstdint>

// A text row with a bar drawn over it from its left edge: a fraction of the row's width that
// can run on by itself to a target fraction in a given time (a section's progress while it
// plays, a download's). The bar is animated inside the draw tree, so its owner need not redraw
// the row while it moves.
//
// The bar is kept in pixels of `scale`: 100 until the row first gets a width (a percentage),
// then the row's width; a resize rescales it and its running transitions, so a fraction set at
// any time keeps its meaning.
class ClsProgressRowView : public ClsTableTextRowView
{
public:
    static constexpr int32_t kFrameIntervalMs = 100;
    static constexpr int32_t kAlpha = 32;

    ClsProgressRowView();
    ~ClsProgressRowView() override;

    // The bar at `from` of the row at once, then, unless ms is 0, running linearly to `to` over
    // ms milliseconds. Always true.
    bool SetProgress(double from, double to, int32_t ms);

    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    bool Draw(ClsViewDraw& node) override;

    // The bar's width in units of scale, with its running transitions (application thread; the
    // render thread animates its own copy in the draw tree).
    ClsAnimatedValue progress;
    // Black unless a subclass sets it.
    ClsAnimatedColour barColour;
    int32_t scale = 100;
};

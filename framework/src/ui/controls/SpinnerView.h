#pragma once

#include "ui/draw/AnimatedColour.h"
#include "ui/draw/Draw.h"
#include "ui/views/View.h"

#include <cstdint>

// The busy indicator: a ring of ten dots in the accent colour turning clockwise, one radian per
// 100 ms, the leading dot opaque and each following one fainter. The turning lives in the draw
// node, which asks to be drawn again as soon as possible for as long as it is in the tree:
// owners take the spinner out of the view tree when the wait ends.
class ClsSpinnerView : public ClsView
{
public:
    bool Draw(ClsViewDraw& node) override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;

    uint64_t startTime = 0; // the phase counts from this tick
};

class ClsSpinnerDraw : public ClsDraw
{
public:
    ClsSpinnerDraw(int32_t viewWidth, int32_t viewHeight, uint64_t start, const ClsAnimatedColour& dotColour);
    void Draw(ClsSurface& surface, int32_t alpha, const ClsRect& dirty, ClsRect& changed, int32_t* delay) override;

    int32_t centreX = 0;
    int32_t centreY = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    uint64_t startTime = 0;
    ClsAnimatedColour colour;
};

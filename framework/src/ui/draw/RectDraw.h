#pragma once

#include "ui/draw/AnimatedColour.h"
#include "ui/draw/AnimatedValue.h"
#include "ui/draw/Draw.h"

// A filled rectangle whose left and right edges, colour and alpha (0 to 255) may move; the edges
// are truncated to whole units.
class ClsRectDraw : public ClsDraw
{
public:
    ClsRectDraw(const ClsAnimatedValue& left, int32_t top, const ClsAnimatedValue& right, int32_t bottom,
                const ClsAnimatedColour& colour, const ClsAnimatedValue& alpha);

    void Render(ClsSurface& surface, int32_t alpha, int32_t* delay) override;
    uint64_t Signature() const override;
    // The rectangle wherever its edges get to; nothing while its alpha stays below one step.
    bool AddInk(int32_t scale, ClsRectSet& area) override;

    ClsAnimatedValue left;
    int32_t top = 0;
    ClsAnimatedValue right;
    int32_t bottom = 0;
    ClsAnimatedColour colour;
    ClsAnimatedValue alpha;
};

// A filled rectangle with anti-aliased corners of the radius; its four edges (rounded to the
// nearest unit), colour and alpha may move.
class ClsRoundedRectDraw : public ClsDraw
{
public:
    ClsRoundedRectDraw(const ClsAnimatedValue& left, const ClsAnimatedValue& top, const ClsAnimatedValue& right,
                       const ClsAnimatedValue& bottom, const ClsAnimatedColour& colour,
                       const ClsAnimatedValue& alpha, int32_t radius);

    void Render(ClsSurface& surface, int32_t alpha, int32_t* delay) override;
    uint64_t Signature() const override;

    ClsAnimatedValue left;
    ClsAnimatedValue top;
    ClsAnimatedValue right;
    ClsAnimatedValue bottom;
    ClsAnimatedColour colour;
    ClsAnimatedValue alpha;
    int32_t radius = 0;
};

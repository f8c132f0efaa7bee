#pragma once

#include "ui/draw/AnimatedColour.h"
#include "ui/draw/Draw.h"

// A horizontal line one unit high at y, from x1 to x2 (exclusive).
class ClsHLineDraw : public ClsDraw
{
public:
    ClsHLineDraw(int32_t y, int32_t x1, int32_t x2, const ClsAnimatedColour& colour, uint8_t alpha);

    void Render(ClsSurface& surface, int32_t alpha, int32_t* delay) override;
    uint64_t Signature() const override;

    int32_t y = 0;
    int32_t x1 = 0;
    int32_t x2 = 0;
    ClsAnimatedColour colour;
    uint8_t alpha = 255;
};

// A vertical line one unit wide at x, from y1 to y2 (exclusive).
class ClsVLineDraw : public ClsDraw
{
public:
    ClsVLineDraw(int32_t x, int32_t y1, int32_t y2, const ClsAnimatedColour& colour, uint8_t alpha);

    void Render(ClsSurface& surface, int32_t alpha, int32_t* delay) override;
    uint64_t Signature() const override;

    int32_t x = 0;
    int32_t y1 = 0;
    int32_t y2 = 0;
    ClsAnimatedColour colour;
    uint8_t alpha = 255;
};

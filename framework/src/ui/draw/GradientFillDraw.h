#pragma once

#include "ui/draw/AnimatedColour.h"
#include "ui/draw/Draw.h"

// A vertical gradient from the top colour to the bottom colour; a right of -1 reaches the right
// edge of the clip.
class ClsGradientFillDraw : public ClsDraw
{
public:
    ClsGradientFillDraw(int32_t left, int32_t top, int32_t right, int32_t bottom, const ClsAnimatedColour& topColour,
                        const ClsAnimatedColour& bottomColour, uint8_t alpha);

    void Render(ClsSurface& surface, int32_t alpha, int32_t* delay) override;
    uint64_t Signature() const override;

    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    ClsAnimatedColour topColour;
    ClsAnimatedColour bottomColour;
    uint8_t alpha = 255;
};

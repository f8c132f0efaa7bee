/*
 * Steps two animated colours, fills a rectangle with the gradient between them, and digests the
 * same fields into a signature.
 */
#include "ui/draw/GradientFillDraw.h"

#include "ui/draw/Rasterisers.h"

ClsGradientFillDraw::ClsGradientFillDraw(int32_t leftValue, int32_t topValue, int32_t rightValue,
                                         int32_t bottomValue, const ClsAnimatedColour& topValueColour,
                                         const ClsAnimatedColour& bottomValueColour, uint8_t alphaValue)
    : left(leftValue), top(topValue), right(rightValue), bottom(bottomValue), topColour(topValueColour),
      bottomColour(bottomValueColour), alpha(alphaValue)
{
}

void ClsGradientFillDraw::Render(ClsSurface& surface, int32_t nodeAlpha, int32_t* delay)
{
    bool moved = topColour.Update();
    // Update stands left of the || so that it runs even when the top colour has already moved.
    moved = bottomColour.Update() || moved;
    if (moved)
        RequestFrame(delay, frameInterval);
    uint8_t from[3];
    uint8_t to[3];
    topColour.GetBytes(from);
    bottomColour.GetBytes(to);
    // The + 1 lets a node alpha of 255 keep alpha whole: 255 x 256 >> 8 = 255, while 0 gives 0.
    FillGradient(surface, left, top, right, bottom, from, to, (alpha * (nodeAlpha + 1)) >> 8);
}

uint64_t ClsGradientFillDraw::Signature() const
{
    // Covers all the fields Render draws from; the node alpha it is passed stays out.
    ClsDrawDigest digest;
    digest.AddInt(5);
    digest.AddInt(left);
    digest.AddInt(top);
    digest.AddInt(right);
    digest.AddInt(bottom);
    digest.AddColour(topColour);
    digest.AddColour(bottomColour);
    digest.AddInt(alpha);
    return digest.Get();
}

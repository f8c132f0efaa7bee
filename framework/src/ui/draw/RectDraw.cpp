/*
 * Steps the animated edges, colour and alpha of filled rectangles and passes them on to the
 * rasterisers. A render updates the values first, asks through delay for another frame when one of
 * them moved, then draws with what the update left. The ink area and the signatures come from the
 * same fields without an Update call.
 */
#include "ui/draw/RectDraw.h"

#include "core/Round.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/RectSet.h"


ClsRectDraw::ClsRectDraw(const ClsAnimatedValue& leftValue, int32_t topValue, const ClsAnimatedValue& rightValue,
                         int32_t bottomValue, const ClsAnimatedColour& colourValue, const ClsAnimatedValue& alphaValue)
    : left(leftValue), top(topValue), right(rightValue), bottom(bottomValue), colour(colourValue), alpha(alphaValue)
{
}

void ClsRectDraw::Render(ClsSurface& surface, int32_t nodeAlpha, int32_t* delay)
{
    bool moved = left.Update();
    // The call stands left of || because || skips its right side once the left is true: the other
    // way round, a moving left edge would keep the later values from being updated in that frame.
    moved = right.Update() || moved;
    moved = colour.Update() || moved;
    moved = alpha.Update() || moved;
    if (moved)
        RequestFrame(delay, frameInterval);
    uint8_t rgb[3];
    colour.GetBytes(rgb);
    FillRect(surface, Truncate(left.value), top, Truncate(right.value), bottom, rgb[0], rgb[1], rgb[2],
             WeightAlpha(alpha.value, nodeAlpha));
}

bool ClsRectDraw::AddInk(int32_t, ClsRectSet& area)
{
    double low = 0, high = 0;
    alpha.GetRange(&low, &high);
    // An alpha whose highest value stays below 1 adds no area, yet the answer is true as for a
    // visible rectangle.
    if (high < 1)
        return true;
    double left0 = 0, left1 = 0, right0 = 0, right1 = 0;
    left.GetRange(&left0, &left1);
    right.GetRange(&right0, &right1);
    // Lowest left to highest right, truncated as in Render: a left edge running from 10 to 40 with
    // a right edge from 50 to 90 gives 10 to 90.
    area.Union(ClsRect(Truncate(left0), top, Truncate(right1), bottom));
    return true;
}

ClsRoundedRectDraw::ClsRoundedRectDraw(const ClsAnimatedValue& leftValue, const ClsAnimatedValue& topValue,
                                       const ClsAnimatedValue& rightValue, const ClsAnimatedValue& bottomValue,
                                       const ClsAnimatedColour& colourValue, const ClsAnimatedValue& alphaValue,
                                       int32_t radiusValue)
    : left(leftValue), top(topValue), right(rightValue), bottom(bottomValue), colour(colourValue),
      alpha(alphaValue), radius(radiusValue)
{
}

void ClsRoundedRectDraw::Render(ClsSurface& surface, int32_t nodeAlpha, int32_t* delay)
{
    bool moved = left.Update();
    moved = top.Update() || moved;
    moved = right.Update() || moved;
    moved = bottom.Update() || moved;
    moved = colour.Update() || moved;
    moved = alpha.Update() || moved;
    if (moved)
        RequestFrame(delay, frameInterval);
    uint8_t rgb[3];
    colour.GetBytes(rgb);
    // Edges are rounded here where ClsRectDraw truncates: 10.6 draws at 11 rather than 10.
    FillRoundedRect(surface, Round(left.value), Round(top.value), Round(right.value), Round(bottom.value), radius,
                    rgb[0], rgb[1], rgb[2], WeightAlpha(alpha.value, nodeAlpha));
}

uint64_t ClsRectDraw::Signature() const
{
    ClsDrawDigest digest;
    // The leading 1 marks the kind, where ClsRoundedRectDraw adds 2, so that the two do not feed
    // the digest alike.
    digest.AddInt(1);
    digest.AddValue(left);
    digest.AddInt(top);
    digest.AddValue(right);
    digest.AddInt(bottom);
    digest.AddColour(colour);
    digest.AddValue(alpha);
    return digest.Get();
}

uint64_t ClsRoundedRectDraw::Signature() const
{
    ClsDrawDigest digest;
    digest.AddInt(2);
    digest.AddValue(left);
    digest.AddValue(top);
    digest.AddValue(right);
    digest.AddValue(bottom);
    digest.AddColour(colour);
    digest.AddValue(alpha);
    digest.AddInt(radius);
    return digest.Get();
}

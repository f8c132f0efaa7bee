/*
 * Draws one-unit-thick horizontal and vertical lines in a colour that may be animating, and boils
 * each line's fields down to a 64-bit signature. Render updates the colour first, asks for another
 * frame when that update returns true, and then draws with the colour's current bytes.
 */
#include "ui/draw/LineDraw.h"

#include "ui/draw/Rasterisers.h"

ClsHLineDraw::ClsHLineDraw(int32_t yValue, int32_t x1Value, int32_t x2Value, const ClsAnimatedColour& colourValue,
                           uint8_t alphaValue)
    : y(yValue), x1(x1Value), x2(x2Value), colour(colourValue), alpha(alphaValue)
{
}

void ClsHLineDraw::Render(ClsSurface& surface, int32_t nodeAlpha, int32_t* delay)
{
    if (colour.Update())
        RequestFrame(delay, frameInterval);
    uint8_t rgb[3];
    colour.GetBytes(rgb);
    // Adding 1 makes a node alpha of 255 neutral: 255 * 256 >> 8 stays 255, while 128 with node
    // alpha 127 gives 64.
    DrawHLine(surface, y, x1, x2, rgb[0], rgb[1], rgb[2], (alpha * (nodeAlpha + 1)) >> 8);
}

ClsVLineDraw::ClsVLineDraw(int32_t xValue, int32_t y1Value, int32_t y2Value, const ClsAnimatedColour& colourValue,
                           uint8_t alphaValue)
    : x(xValue), y1(y1Value), y2(y2Value), colour(colourValue), alpha(alphaValue)
{
}

void ClsVLineDraw::Render(ClsSurface& surface, int32_t nodeAlpha, int32_t* delay)
{
    if (colour.Update())
        RequestFrame(delay, frameInterval);
    uint8_t rgb[3];
    colour.GetBytes(rgb);
    DrawVLine(surface, x, y1, y2, rgb[0], rgb[1], rgb[2], (alpha * (nodeAlpha + 1)) >> 8);
}

uint64_t ClsHLineDraw::Signature() const
{
    ClsDrawDigest digest;
    // The leading 3, against 4 for vertical lines, keeps equal coordinates from digesting alike.
    digest.AddInt(3);
    digest.AddInt(y);
    digest.AddInt(x1);
    digest.AddInt(x2);
    digest.AddColour(colour);
    digest.AddInt(alpha);
    return digest.Get();
}

uint64_t ClsVLineDraw::Signature() const
{
    ClsDrawDigest digest;
    digest.AddInt(4);
    digest.AddInt(x);
    digest.AddInt(y1);
    digest.AddInt(y2);
    digest.AddColour(colour);
    digest.AddInt(alpha);
    return digest.Get();
}

/*
 * Draws text in three forms: a single line whose x may move, a single glyph, and a text wrapped to
 * a width. Each Draw gets the font face for the surface's scale, advances the node's animated
 * values and draws with the results. While something was still running it also asks for another
 * frame and reports the ink to draw again. AddInk answers ahead of drawing where ink may appear,
 * and Signature digests the inputs so that an unchanged node can be recognised.
 */
#include "ui/draw/FontDraw.h"

#include "core/Round.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/RectSet.h"
#include "ui/draw/Surface.h"

namespace
{
ClsRect Moved(const ClsRect& box, int32_t dx, int32_t dy)
{
    // An empty box stays the default rectangle instead of becoming an empty one at some other
    // place.
    if (box.IsEmpty())
        return ClsRect();
    return ClsRect(box.left + dx, box.top + dy, box.right + dx, box.bottom + dy);
}
} // namespace

ClsFontDraw::ClsFontDraw(const ClsFontHandle& fontHandle, const ClsString& textValue, const ClsAnimatedValue& xValue,
                         int32_t yValue, const ClsAnimatedColour& colourValue, const ClsAnimatedValue& alphaValue,
                         int32_t shadowValue, int32_t trackingValue)
    : font(fontHandle), text(textValue), x(xValue), y(yValue), colour(colourValue), alpha(alphaValue),
      shadow(shadowValue), tracking(trackingValue)
{
}

void ClsFontDraw::Draw(ClsSurface& surface, int32_t nodeAlpha, const ClsRect&, ClsRect& changed, int32_t* delay)
{
    ClsFontFace* face = font.GetFace(surface.scale);
    // Taken before x is updated: this is where the text stood after the previous update, and those
    // pixels must be drawn again once it has moved away.
    const int32_t oldX = Round(x.value);
    bool moved = colour.Update();
    // Update stands left of || so that it runs even when moved is true already; the other way
    // round a fading colour would hold up alpha and x.
    moved = alpha.Update() || moved;
    moved = x.Update() || moved;
    const int32_t nowX = Round(x.value);
    if (face != nullptr)
    {
        uint8_t rgb[3];
        colour.GetBytes(rgb);
        face->DrawText(surface, text, nowX, y, rgb, WeightAlpha(alpha.value, nodeAlpha), shadow, tracking, nullptr,
                       nullptr);
    }
    // Update still returns true in the pass in which the last transition ends, so one more frame
    // follows, drawn at rest.
    if (!moved)
        return;
    // The frame is asked for even without a face, since the values have advanced; only the area
    // needs the font's measurements.
    RequestFrame(delay, frameInterval);
    if (face == nullptr)
        return;
    const ClsRect& ink = Ink(*face, surface.scale);
    double low, high;
    // Covers the old and new places and the furthest ones still ahead. With x at 40 on its way
    // from 0 to 100 the range is 40 to 100, so the ink is added at the old x, at 40 and at 100.
    x.GetRange(&low, &high);
    changed.Union(Moved(ink, oldX, y));
    changed.Union(Moved(ink, nowX, y));
    changed.Union(Moved(ink, Round(low), y));
    changed.Union(Moved(ink, Round(high), y));
}

// Only the scale decides whether the stored box is still good, so text, font, shadow and tracking
// must not change after the first measurement. The result refers to the member and changes with
// the next measurement. A scale of 0 or below is measured at every call.
const ClsRect& ClsFontDraw::Ink(ClsFontFace& face, int32_t scale)
{
    // Measured once for the scale: a pass may draw the node in several parts, and every pass
    // asks for the reach of a moving text.
    if (inkScale_ != scale || scale <= 0)
    {
        ink_ = face.MeasureInk(text, scale, shadow, tracking);
        inkScale_ = scale;
    }
    return ink_;
}

bool ClsFontDraw::AddInk(int32_t scale, ClsRectSet& area)
{
    ClsFontFace* face = font.GetFace(scale);
    if (face == nullptr)
        return false;
    const ClsRect& ink = Ink(*face, scale);
    double low, high;
    x.GetRange(&low, &high);
    // The ends are joined in one rectangle before it enters the set, so the places the text passes
    // between them are covered too. Nothing is updated here: the range counts from the last
    // Update.
    ClsRect reach = Moved(ink, Round(low), y);
    reach.Union(Moved(ink, Round(high), y));
    reach.Union(Moved(ink, Round(x.value), y));
    area.Union(reach);
    return true;
}

ClsFont2Draw::ClsFont2Draw(const ClsFontHandle& fontHandle, int32_t codePointValue, int32_t xValue, int32_t yValue,
                           const ClsAnimatedColour& colourValue, const ClsAnimatedValue& alphaValue,
                           int32_t shadowValue)
    : font(fontHandle), codePoint(codePointValue), x(xValue), y(yValue), colour(colourValue), alpha(alphaValue),
      shadow(shadowValue)
{
}

void ClsFont2Draw::Draw(ClsSurface& surface, int32_t nodeAlpha, const ClsRect&, ClsRect& changed, int32_t* delay)
{
    ClsFontFace* face = font.GetFace(surface.scale);
    // Position is fixed for this node, so only colour and alpha can keep it running, and one ink
    // box at x, y is the whole area to draw again.
    bool moved = colour.Update();
    moved = alpha.Update() || moved;
    if (face != nullptr)
    {
        uint8_t rgb[3];
        colour.GetBytes(rgb);
        face->DrawGlyph(surface, static_cast<uint32_t>(codePoint), x, y, rgb, WeightAlpha(alpha.value, nodeAlpha),
                        shadow, nullptr, nullptr);
    }
    if (!moved)
        return;
    RequestFrame(delay, frameInterval);
    if (face != nullptr)
        changed.Union(Moved(face->MeasureGlyphInk(static_cast<uint32_t>(codePoint), surface.scale, shadow), x, y));
}

bool ClsFont2Draw::AddInk(int32_t scale, ClsRectSet& area)
{
    ClsFontFace* face = font.GetFace(scale);
    if (face == nullptr)
        return false;
    area.Union(Moved(face->MeasureGlyphInk(static_cast<uint32_t>(codePoint), scale, shadow), x, y));
    return true;
}

ClsFontWrappedDraw::ClsFontWrappedDraw(const ClsFontHandle& fontHandle, const ClsString& textValue, int32_t xValue,
                                       int32_t yValue, const ClsAnimatedColour& colourValue,
                                       const ClsAnimatedValue& alphaValue, int32_t shadowValue, int32_t widthValue,
                                       int32_t alignmentValue)
    : font(fontHandle), text(textValue), x(xValue), y(yValue), colour(colourValue), alpha(alphaValue),
      shadow(shadowValue), width(widthValue), alignment(alignmentValue)
{
}

void ClsFontWrappedDraw::Draw(ClsSurface& surface, int32_t nodeAlpha, const ClsRect&, ClsRect& changed,
                              int32_t* delay)
{
    ClsFontFace* face = font.GetFace(surface.scale);
    // Wrapping needs a face and a surface, so it waits for the first Draw that has both. Without a
    // face the flag stays false and the next Draw tries again; once made, the lines serve every
    // later Draw.
    if (face != nullptr && !wrapped_)
    {
        face->WrapLines(surface, text, width, lines);
        wrapped_ = true;
    }
    bool moved = colour.Update();
    moved = alpha.Update() || moved;
    // Asked for before the check for a face, so that a fade keeps its frames even when nothing can
    // be drawn.
    if (moved)
        RequestFrame(delay, frameInterval);
    if (face == nullptr)
        return;
    uint8_t rgb[3];
    colour.GetBytes(rgb);
    const int32_t drawAlpha = WeightAlpha(alpha.value, nodeAlpha);
    // A scale below 1 counts as 1, which keeps the division below from dividing by 0. That
    // division drops the remainder: a line height of 45 at scale 2 steps by 22.
    const int32_t scale = surface.scale > 0 ? surface.scale : 1;
    const int32_t step = face->GetLineHeight() / scale;
    int32_t lineY = y;
    for (const ClsTextLine& line : lines)
    {
        // A negative alignment keeps the line at x, 0 centres it and a positive one sets it to the
        // right. In a width of 200 a line of 150 starts at x, x + 25 or x + 50; one wider than the
        // width starts left of x in the last two cases.
        int32_t lineX = x;
        if (alignment == 0)
            lineX = x + (width - line.width) / 2;
        else if (alignment > 0)
            lineX = x + width - line.width;
        face->DrawText(surface, line.text, lineX, lineY, rgb, drawAlpha, shadow, 0, nullptr, nullptr);
        // The lines stay where they are while they fade, so the ink of each at its own place is
        // enough.
        if (moved)
            changed.Union(Moved(face->MeasureInk(line.text, scale, shadow, 0), lineX, lineY));
        lineY += step;
    }
}

uint64_t ClsFontDraw::Signature() const
{
    ClsDrawDigest digest;
    // The first number differs among the three nodes, so that two kinds with otherwise equal
    // fields do not digest alike. A new field that affects the drawing has to be added here too,
    // or a change in it would go unnoticed.
    digest.AddInt(6);
    digest.AddText(font.fileName);
    digest.AddInt(font.pixelSize);
    digest.AddText(text);
    digest.AddValue(x);
    digest.AddInt(y);
    digest.AddColour(colour);
    digest.AddValue(alpha);
    digest.AddInt(shadow);
    digest.AddInt(tracking);
    return digest.Get();
}

uint64_t ClsFont2Draw::Signature() const
{
    ClsDrawDigest digest;
    digest.AddInt(7);
    digest.AddText(font.fileName);
    digest.AddInt(font.pixelSize);
    digest.AddInt(codePoint);
    digest.AddInt(x);
    digest.AddInt(y);
    digest.AddColour(colour);
    digest.AddValue(alpha);
    digest.AddInt(shadow);
    return digest.Get();
}

uint64_t ClsFontWrappedDraw::Signature() const
{
    ClsDrawDigest digest;
    digest.AddInt(8);
    digest.AddText(font.fileName);
    digest.AddInt(font.pixelSize);
    digest.AddText(text);
    digest.AddInt(x);
    digest.AddInt(y);
    digest.AddColour(colour);
    digest.AddValue(alpha);
    digest.AddInt(shadow);
    // The wrapped lines themselves are not digested: they may not exist yet, and text, font and
    // width, which they are made from, are.
    digest.AddInt(width);
    digest.AddInt(alignment);
    return digest.Get();
}

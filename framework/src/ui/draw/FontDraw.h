#pragma once

#include "core/List.h"
#include "core/String.h"
#include "ui/draw/AnimatedColour.h"
#include "ui/draw/AnimatedValue.h"
#include "ui/draw/Draw.h"
#include "ui/draw/FontFace.h"

class ClsFontHandle;

// The text nodes take the file and size of a view's font handle; the render thread draws them
// with a face of its own (ClsFontDrawCache), opened on the first draw.
//
// While a text node's colour, alpha or position moves it reports the area its glyphs and their
// shadows cover, wherever the text can get to before it comes to rest, so that a redraw of only
// that area leaves nothing of the text behind.

// One line of text with y the top of the line; x, colour and alpha may move.
class ClsFontDraw : public ClsDraw
{
public:
    ClsFontDraw(const ClsFontHandle& font, const ClsString& text, const ClsAnimatedValue& x, int32_t y,
                const ClsAnimatedColour& colour, const ClsAnimatedValue& alpha, int32_t shadow, int32_t tracking);

    void Draw(ClsSurface& surface, int32_t alpha, const ClsRect& dirty, ClsRect& changed,
              int32_t* delay) override;
    uint64_t Signature() const override;
    // The glyphs and their shadows wherever the text gets to.
    bool AddInk(int32_t scale, ClsRectSet& area) override;

    ClsFontDrawCache font;
    ClsString text;
    ClsAnimatedValue x;
    int32_t y = 0;
    ClsAnimatedColour colour;
    ClsAnimatedValue alpha;
    int32_t shadow = 0;
    int32_t tracking = 0;

private:
    // The text's ink at x = 0 for the scale, measured on the first call for it.
    const ClsRect& Ink(ClsFontFace& face, int32_t scale);

    // The ink measured at x = 0 for the scale (0: not yet).
    int32_t inkScale_ = 0;
    ClsRect ink_;
};

// One glyph, by code point (the icon fonts draw this way); colour and alpha may move.
class ClsFont2Draw : public ClsDraw
{
public:
    ClsFont2Draw(const ClsFontHandle& font, int32_t codePoint, int32_t x, int32_t y, const ClsAnimatedColour& colour,
                 const ClsAnimatedValue& alpha, int32_t shadow);

    void Draw(ClsSurface& surface, int32_t alpha, const ClsRect& dirty, ClsRect& changed,
              int32_t* delay) override;
    uint64_t Signature() const override;
    bool AddInk(int32_t scale, ClsRectSet& area) override;

    ClsFontDrawCache font;
    int32_t codePoint = 0;
    int32_t x = 0;
    int32_t y = 0;
    ClsAnimatedColour colour;
    ClsAnimatedValue alpha;
    int32_t shadow = 0;
};

// A text wrapped to width, line under line from y, each line placed by alignment: negative to
// the left, 0 centred, positive to the right. The text is wrapped once, on the first draw.
class ClsFontWrappedDraw : public ClsDraw
{
public:
    ClsFontWrappedDraw(const ClsFontHandle& font, const ClsString& text, int32_t x, int32_t y,
                       const ClsAnimatedColour& colour, const ClsAnimatedValue& alpha, int32_t shadow, int32_t width,
                       int32_t alignment);

    void Draw(ClsSurface& surface, int32_t alpha, const ClsRect& dirty, ClsRect& changed,
              int32_t* delay) override;
    uint64_t Signature() const override;

    ClsFontDrawCache font;
    ClsString text;
    ClsList<ClsTextLine> lines; // empty until the first draw
    int32_t x = 0;
    int32_t y = 0;
    ClsAnimatedColour colour;
    ClsAnimatedValue alpha;
    int32_t shadow = 0;
    int32_t width = 0;
    int32_t alignment = 0;

private:
    bool wrapped_ = false;
};

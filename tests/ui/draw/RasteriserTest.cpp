/*
 * Draws rectangles, lines, gradients, rounded rectangles, dots and blits on small surfaces and
 * checks the resulting bytes. A Canvas holds the surface to draw on and a second buffer that
 * starts as a copy of it: a test sets the clip, draws, applies the matching Expect helper or an
 * inline model to the copy, and asks Difference for the first mismatch. Coordinates and clips are
 * logical units, multiplied by the surface's scale to give pixels, and boxes and clips leave out
 * their right and bottom edges. Some tests check fixed byte values or compare two surfaces instead
 * of using the model.
 */
#include "ui/draw/Rasterisers.h"
#include "ui/draw/Rect.h"
#include "ui/draw/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Expected pixels are computed here from the drawing rules themselves, pixel by pixel, and
// compared byte for byte with what the rasterisers drew.
namespace
{
struct Colour
{
    uint8_t r, g, b;
};

// Source-over blend for alpha 0 to 255. The weights add up to 257, so alpha 255 gives c exactly
// and alpha 0 gives d exactly, and the largest sum, 255 * 257 = 65535, still shifts down to 255.
// With c 200, a 128 and d 100: (25800 + 12800) >> 8 = 150.
uint8_t BlendByte(int32_t c, int32_t a, int32_t d)
{
    return static_cast<uint8_t>((c * (a + 1) + d * (256 - a)) >> 8);
}

// The mix for antialiased edges. Its weights add up to 256, so unlike BlendByte a weight of 255
// still leaves 1/256 of d: c 255 over d 0 gives 65025 >> 8 = 254. The two must not be swapped in
// the model, or solid areas and corners come out one off.
uint8_t MixByte(int32_t c, int32_t weight, int32_t d)
{
    return static_cast<uint8_t>((c * weight + d * (256 - weight)) >> 8);
}

// A surface with a recognisable background and a model of what its pixels must become.
class Canvas
{
public:
    Canvas(int32_t width, int32_t height, int32_t scale = 1)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the enclosing
        // function and can't be used in a constructor.
        EXPECT_TRUE(surface.Create(width, height, scale));
        // Bytes step by 37, which is odd, so no value comes back within 256 bytes of a row, and
        // the second term shifts each row against the last. A pixel drawn one place off, or left
        // undrawn, is then unlikely to match by chance.
        for (int32_t i = 0; i < surface.size; ++i)
            surface.pixels[i] = static_cast<uint8_t>((i * 37 + i / surface.stride * 11) & 0xFF);
        // The copy must be taken after the background is filled and before any drawing, as the
        // model blends over the same bytes the rasteriser saw.
        expected.assign(surface.pixels, surface.pixels + surface.size);
    }

    // Takes logical units. Both the rasterisers and InClip read these four fields, so the drawing
    // and its model are cut by the same clip.
    void SetClip(int32_t l, int32_t t, int32_t r, int32_t b)
    {
        surface.left = l;
        surface.top = t;
        surface.right = r;
        surface.bottom = b;
    }

    int32_t PixelsWide() const { return surface.stride / 4; }
    int32_t PixelsHigh() const { return surface.size / surface.stride; }
    // Takes pixels, not logical units. A clip from left 1 to right 5 at scale 2 admits x from 2 to
    // 9. The arguments are 64 bits wide so that model coordinates far off the surface can be
    // tested without wrapping.
    bool InClip(int64_t x, int64_t y) const
    {
        return x >= surface.left * surface.scale && x < surface.right * surface.scale &&
               y >= surface.top * surface.scale && y < surface.bottom * surface.scale;
    }
    // Does no bounds check: the pixel must lie on the surface. The helpers get that from testing
    // InClip first, which is enough only while the clip itself stays within the surface.
    uint8_t* Expected(int64_t x, int64_t y)
    {
        return &expected[static_cast<size_t>(y * surface.stride + x * 4)];
    }

    // Blends over the current model value, so calls for the same pixel add up in order. The alpha
    // byte becomes 255 even when alpha is 0 and the colour stays the same, which is why callers
    // skip the model for shapes with alpha 0 or less.
    void ExpectBlend(int64_t x, int64_t y, Colour c, int32_t alpha)
    {
        uint8_t* p = Expected(x, y);
        p[0] = BlendByte(c.r, alpha, p[0]);
        p[1] = BlendByte(c.g, alpha, p[1]);
        p[2] = BlendByte(c.b, alpha, p[2]);
        p[3] = 255;
    }
    // As with ExpectBlend, weight 0 keeps the colour but still sets the alpha byte to 255. Corners
    // of rounded rectangles rely on that, while ExpectDot leaves such pixels out.
    void ExpectMix(int64_t x, int64_t y, Colour c, int32_t weight)
    {
        uint8_t* p = Expected(x, y);
        p[0] = MixByte(c.r, weight, p[0]);
        p[1] = MixByte(c.g, weight, p[1]);
        p[2] = MixByte(c.b, weight, p[2]);
        p[3] = 255;
    }

    // The first differing pixel, or "" when all match.
    std::string Difference() const
    {
        // Walks bytes, not pixels, so a wrong alpha byte is reported too, as byte 3. Integer
        // division turns the offset into a place: with a stride of 40, byte 93 is row 2, x 3, byte
        // 1.
        for (int32_t i = 0; i < surface.size; ++i)
            if (surface.pixels[i] != expected[static_cast<size_t>(i)])
            {
                int32_t y = i / surface.stride;
                int32_t x = (i % surface.stride) / 4;
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") byte " +
                       std::to_string(i % 4) + ": drawn " + std::to_string(surface.pixels[i]) +
                       ", expected " + std::to_string(expected[static_cast<size_t>(i)]);
            }
        return "";
    }

    ClsSurface surface;
    std::vector<uint8_t> expected;
};

const Colour colour{200, 40, 120};

struct BoxCase
{
    const char* name;
    int32_t scale;
    int32_t clip[4];
    int32_t box[4];
    int32_t alpha;
};

// The first group varies alpha, the next cuts the box at each edge of the clip, and the rest cover
// empty results, scale and extreme coordinates. In the scale 2 cases the clip spans pixels 2 to 9
// by 2 to 7 and the box 0 to 5 by 4 to 17, so only x 2 to 5 and y 4 to 7 may change.
const BoxCase boxCases[] = {
    {"opaque inside", 1, {0, 0, 10, 8}, {2, 1, 6, 5}, 255},
    {"alpha 1", 1, {0, 0, 10, 8}, {2, 1, 6, 5}, 1},
    {"alpha 128", 1, {0, 0, 10, 8}, {2, 1, 6, 5}, 128},
    {"alpha 254", 1, {0, 0, 10, 8}, {2, 1, 6, 5}, 254},
    {"alpha above 255 counts as 255", 1, {0, 0, 10, 8}, {2, 1, 6, 5}, 300},
    {"alpha 0 draws nothing", 1, {0, 0, 10, 8}, {2, 1, 6, 5}, 0},
    {"negative alpha draws nothing", 1, {0, 0, 10, 8}, {2, 1, 6, 5}, -5},
    {"cut by the clip's left", 1, {3, 1, 9, 7}, {-4, 2, 5, 4}, 255},
    {"cut by the clip's top", 1, {3, 1, 9, 7}, {4, -9, 6, 3}, 90},
    {"cut by the clip's right", 1, {3, 1, 9, 7}, {7, 2, 40, 4}, 255},
    {"cut by the clip's bottom", 1, {3, 1, 9, 7}, {4, 5, 6, 99}, 90},
    {"covering the clip", 1, {3, 1, 9, 7}, {-100, -100, 100, 100}, 255},
    {"left of the clip", 1, {3, 1, 9, 7}, {0, 0, 3, 8}, 255},
    {"below the clip", 1, {3, 1, 9, 7}, {0, 7, 10, 8}, 255},
    {"inverted", 1, {0, 0, 10, 8}, {6, 5, 2, 1}, 255},
    {"scale 2 opaque", 2, {1, 1, 5, 4}, {0, 2, 3, 9}, 255},
    {"scale 2 blended", 2, {1, 1, 5, 4}, {0, 2, 3, 9}, 77},
    {"huge coordinates", 1, {0, 0, 10, 8}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 200},
};

// The pixels of the logical box inside the clip, blended (alpha 255 gives the exact colour).
void ExpectBox(Canvas& canvas, const int32_t box[4], int32_t alpha)
{
    // Has to return before the loops, since a blend with alpha 0 would still set alpha bytes to
    // 255.
    if (alpha <= 0)
        return;
    // Without this cap, alpha 300 would give the background a negative weight, 256 - 300.
    if (alpha > 255)
        alpha = 255;
    // 64 bits wide, so that box[0] * s and the other products below can't overflow at INT32_MIN or
    // INT32_MAX.
    int64_t s = canvas.surface.scale;
    // Cutting the range to the surface keeps the loops short: the huge box would otherwise take
    // about 2^64 steps. An inverted box gives x0 above x1 and y0 above y1, so the loops don't run.
    int64_t x0 = std::max<int64_t>(box[0] * s, 0), x1 = std::min<int64_t>(box[2] * s, canvas.PixelsWide());
    int64_t y0 = std::max<int64_t>(box[1] * s, 0), y1 = std::min<int64_t>(box[3] * s, canvas.PixelsHigh());
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
            if (canvas.InClip(x, y))
                canvas.ExpectBlend(x, y, colour, alpha);
}

TEST(RasteriserTest, FillRect)
{
    for (const BoxCase& c : boxCases)
    {
        // A fresh canvas for each case, so that one failure can't spill over into the next and
        // c.name points at the case that broke.
        Canvas canvas(10, 8, c.scale);
        canvas.SetClip(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        FillRect(canvas.surface, c.box[0], c.box[1], c.box[2], c.box[3], colour.r, colour.g, colour.b,
                 c.alpha);
        ExpectBox(canvas, c.box, c.alpha);
        EXPECT_EQ(canvas.Difference(), "") << c.name;
    }
}

// Checks literal values instead of the model, so a mistake shared by BlendByte and the rasteriser
// can't hide here. Three different channel values also catch a swapped byte order.
TEST(RasteriserTest, FillRectOpaqueWritesExactColour)
{
    Canvas canvas(3, 2);
    FillRect(canvas.surface, 0, 0, 3, 2, 1, 2, 3, 255);
    for (int32_t i = 0; i < canvas.surface.size; i += 4)
    {
        EXPECT_EQ(canvas.surface.pixels[i], 1);
        EXPECT_EQ(canvas.surface.pixels[i + 1], 2);
        EXPECT_EQ(canvas.surface.pixels[i + 2], 3);
        EXPECT_EQ(canvas.surface.pixels[i + 3], 255);
    }
}

TEST(RasteriserTest, HorizontalAndVerticalLines)
{
    for (const BoxCase& c : boxCases)
    {
        // The same cases as lines: a row at box top from box left to right, a column at box left.
        Canvas canvas(10, 8, c.scale);
        canvas.SetClip(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        // The fixed coordinate comes first, then the span: y, left, right here, and x, top, bottom
        // for DrawVLine.
        DrawHLine(canvas.surface, c.box[1], c.box[0], c.box[2], colour.r, colour.g, colour.b, c.alpha);
        // A line is modelled as a box one logical unit thick, so at scale 2 it is two pixels
        // thick. The INT32_MAX test keeps the + 1 from overflowing. In the huge case the row sits
        // at INT32_MIN, so nothing may be drawn.
        const int32_t row[4] = {c.box[0], c.box[1], c.box[2],
                                c.box[1] == INT32_MAX ? INT32_MAX : c.box[1] + 1};
        ExpectBox(canvas, row, c.alpha);
        EXPECT_EQ(canvas.Difference(), "") << "horizontal, " << c.name;

        Canvas vertical(10, 8, c.scale);
        vertical.SetClip(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        DrawVLine(vertical.surface, c.box[0], c.box[1], c.box[3], colour.r, colour.g, colour.b, c.alpha);
        // The + 1 relies on no case having INT32_MAX as its left edge.
        const int32_t column[4] = {c.box[0], c.box[1], c.box[0] + 1, c.box[3]};
        ExpectBox(vertical, column, c.alpha);
        EXPECT_EQ(vertical.Difference(), "") << "vertical, " << c.name;
    }
}

// ------------------------------------------------------------------ gradient

void ExpectGradient(Canvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    const uint8_t* from, const uint8_t* to, int32_t alpha)
{
    // The pattern is read from the rasteriser's own table, since its entries are not known
    // beforehand; only their range and rough balance are tested, in DitherTableIsACoinToss.
    const uint8_t* table = GradientDitherTable();
    const ClsSurface& s = canvas.surface;
    // A right edge of -1 stands for the clip's right edge. The row width below must use the
    // replaced value, so for such a gradient the dither depends on the clip.
    if (right == -1)
        right = s.right;
    // The colour ramp runs over the whole unclipped height, so clipping hides rows without
    // changing the colours of those left.
    double T = top * s.scale, B = bottom * s.scale;
    // Pixel k of the whole rectangle, counted row by row, takes entry k mod 100 of the pattern,
    // wherever the clip cuts it.
    const int64_t width = (static_cast<int64_t>(right) - left) * s.scale;
    for (int64_t y = top * s.scale; y < bottom * s.scale; ++y)
        for (int64_t x = left * s.scale; x < right * s.scale; ++x)
        {
            if (!canvas.InClip(x, y))
                continue;
            // In the case clipped on every side the gradient is 70 wide and starts at (-10, -6).
            // The first visible pixel, (5, 4), is number 10 * 70 + 15 = 715, so it takes entry 15,
            // bytes 45 to 47. An entry holds one byte for each colour channel, and the highest
            // byte reached is 299.
            const int64_t index = ((y - top * s.scale) * width + (x - left * s.scale)) % 100 * 3;
            uint8_t c[3];
            for (int32_t k = 0; k < 3; ++k)
            {
                // The first row is exactly the from colour, and the to colour would fall on row B,
                // just past the end. Black to white over 30 rows gives 127.5 + 0.5 = 128 at row 15
                // and 247 at row 29. For an empty height B - T is 0, but the loop then has no
                // rows, so nothing is divided by it.
                auto v = static_cast<int32_t>(to[k] * (y - T) / (B - T) + from[k] * (B - y) / (B - T) + 0.5);
                // The cap at 254 leaves room for the dither's 1. A 255 plus 1 would wrap to 0 and
                // put black specks in white.
                c[k] = static_cast<uint8_t>((v > 254 ? 254 : v) + table[index + k]);
            }
            // Stored directly, which is what a blend at 255 would give, and it keeps alphas above
            // 255 out of ExpectBlend's weights.
            if (alpha >= 255)
            {
                uint8_t* p = canvas.Expected(x, y);
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
                p[3] = 255;
            }
            else
            {
                canvas.ExpectBlend(x, y, {c[0], c[1], c[2]}, alpha);
            }
        }
}

// Every entry must be 0 or 1, since the gradient adds it to a channel capped at 254. A second call
// has to return the same pointer: the model fetches the table separately from the drawing and must
// see the same entries.
TEST(RasteriserTest, DitherTableIsACoinToss)
{
    const uint8_t* table = GradientDitherTable();
    int32_t ones = 0;
    for (int32_t i = 0; i < GradientDitherTableSize; ++i)
    {
        ASSERT_LE(table[i], 1);
        ones += table[i];
    }
    // 303 fair tosses land this far from half about once in 10^9 runs.
    EXPECT_GT(ones, 80);
    EXPECT_LT(ones, 223);
    EXPECT_EQ(GradientDitherTable(), table);
}

TEST(RasteriserTest, Gradient)
{
    const uint8_t black[3] = {0, 0, 0};
    const uint8_t white[3] = {255, 255, 255};
    const uint8_t blue[3] = {10, 60, 250};
    const uint8_t orange[3] = {250, 120, 5};
    struct Case
    {
        const char* name;
        int32_t scale;
        int32_t clip[4];
        int32_t box[4];
        const uint8_t* from;
        const uint8_t* to;
        int32_t alpha;
    };
    // 40 pixels wide so that the dither index wraps within a few rows.
    const Case cases[] = {
        {"black to white", 1, {0, 0, 40, 30}, {0, 0, 40, 30}, black, white, 255},
        {"blue to orange inside", 1, {0, 0, 40, 30}, {3, 2, 37, 25}, blue, orange, 255},
        {"blended", 1, {0, 0, 40, 30}, {3, 2, 37, 25}, blue, orange, 100},
        {"clipped on every side", 1, {5, 4, 30, 20}, {-10, -6, 60, 40}, orange, blue, 255},
        {"right -1 reaches the clip edge", 1, {2, 0, 33, 30}, {4, 1, -1, 29}, blue, orange, 255},
        {"scale 2", 2, {1, 1, 19, 14}, {0, 0, -1, 15}, black, white, 255},
        {"empty height", 1, {0, 0, 40, 30}, {0, 9, 40, 9}, black, white, 255},
        {"alpha 0", 1, {0, 0, 40, 30}, {0, 0, 40, 30}, black, white, 0},
    };
    for (const Case& c : cases)
    {
        // Dividing by the scale keeps every case 40 by 30 pixels, whatever its scale.
        Canvas canvas(40 / c.scale, 30 / c.scale, c.scale);
        canvas.SetClip(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        FillGradient(canvas.surface, c.box[0], c.box[1], c.box[2], c.box[3], c.from, c.to, c.alpha);
        // For alpha 0 the model stays the untouched background, alpha bytes included.
        if (c.alpha > 0)
            ExpectGradient(canvas, c.box[0], c.box[1], c.box[2], c.box[3], c.from, c.to, c.alpha);
        EXPECT_EQ(canvas.Difference(), "") << c.name;
    }
}

// A gradient drawn again in parts (as a frame drawn again only where it changed) gives the pixels
// it gave drawn whole: its dither follows the place, not the order of drawing.
TEST(RasteriserTest, AGradientDrawnInPartsEqualsItDrawnWhole)
{
    const uint8_t blue[3] = {10, 60, 250};
    const uint8_t orange[3] = {250, 120, 5};
    for (int32_t scale : {1, 2})
    {
        ClsSurface whole;
        ASSERT_TRUE(whole.Create(60, 40, scale));
        // The right edge is given as 57, not -1: with -1 each piece would take its own clip edge
        // as the right side, and the differing row widths would shift the dither.
        FillGradient(whole, -3, 2, 57, 38, blue, orange, 255);
        ClsSurface parts;
        ASSERT_TRUE(parts.Create(60, 40, scale));
        // The pieces cover the 60 by 40 surface without gaps or overlap, and some of them start in
        // the middle of a row, where a dither counted from the clip's edge would go wrong.
        const ClsRect pieces[] = {ClsRect(0, 0, 60, 10), ClsRect(0, 10, 17, 40), ClsRect(17, 10, 41, 25),
                                  ClsRect(17, 25, 41, 40), ClsRect(41, 10, 60, 40)};
        for (const ClsRect& piece : pieces)
        {
            parts.left = piece.left;
            parts.top = piece.top;
            parts.right = piece.right;
            parts.bottom = piece.bottom;
            FillGradient(parts, -3, 2, 57, 38, blue, orange, 255);
        }
        // The gradient spans x 0 to 56 and y 2 to 37, so the margins compare as Create left them,
        // and both surfaces must have started alike.
        EXPECT_EQ(std::memcmp(whole.pixels, parts.pixels, static_cast<size_t>(whole.size)), 0) << "scale " << scale;
    }
}

TEST(RasteriserTest, WhiteGradientNeverOverflows)
{
    // White at both ends makes every row 255 before the cap, so each channel shows the dither
    // alone: 254 for an entry of 0 and 255 for an entry of 1. A 0 would mean the sum had wrapped.
    const uint8_t white[3] = {255, 255, 255};
    Canvas canvas(64, 16);
    FillGradient(canvas.surface, 0, 0, 64, 16, white, white, 255);
    bool sawDither = false;
    for (int32_t i = 0; i < canvas.surface.size; i += 4)
        for (int32_t c = 0; c < 3; ++c)
        {
            uint8_t v = canvas.surface.pixels[i + c];
            ASSERT_TRUE(v == 254 || v == 255) << int(v);
            sawDither = sawDither || v == 254;
        }
    EXPECT_TRUE(sawDither);
}

TEST(RasteriserTest, GradientFromTwoThreadsAtOnce)
{
    const uint8_t from[3] = {20, 30, 40};
    const uint8_t to[3] = {220, 130, 40};
    ClsSurface a, b;
    ASSERT_TRUE(a.Create(300, 200, 1));
    ASSERT_TRUE(b.Create(300, 200, 1));
    // The threads draw on separate surfaces, so the dither table is what the two calls have in
    // common; if they had read different entries, the images would differ. Both must be joined
    // before the compare, which reads what they wrote.
    std::thread first([&] { FillGradient(a, 0, 0, -1, 200, from, to, 255); });
    std::thread second([&] { FillGradient(b, 0, 0, -1, 200, from, to, 255); });
    first.join();
    second.join();
    EXPECT_EQ(std::memcmp(a.pixels, b.pixels, static_cast<size_t>(a.size)), 0);
}

// ------------------------------------------------------------------ rounded rectangles and dots

double Coverage(int64_t radius, int64_t dx, int64_t dy)
{
    double c = static_cast<double>(radius) + 1 - std::sqrt(static_cast<double>(dx * dx + dy * dy));
    return c < 0 ? 0 : (c > 1 ? 1 : c);
}

void ExpectRoundedRect(Canvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       int32_t radius, int32_t alpha)
{
    // The radius is scaled like the edges, so radius 2 at scale 2 gives a corner of 4 pixels.
    int64_t s = canvas.surface.scale;
    int64_t L = left * s, T = top * s, R = right * s, B = bottom * s, r = radius * s;
    auto inRect = [&](int64_t x, int64_t y) { return x >= L && x < R && y >= T && y < B; };
    for (int64_t y = T; y < B; ++y)
        for (int64_t x = L; x < R; ++x)
            if (canvas.InClip(x, y) && ((y > T + r && y < B - r) || (x > L + r && x < R - r)))
                canvas.ExpectBlend(x, y, colour, alpha);
    struct Corner
    {
        int64_t cx, cy, dx0, dx1, dy0, dy1;
    };
    // The left and top corners include their centre line and the right and bottom ones don't, so
    // that they meet the body without a gap. For x from 2 to 20 and radius 4, the left corners
    // take 2 to 6, the body 7 to 16 and the right corners 17 to 20.
    const Corner corners[] = {{L + r, T + r, -r, 0, -r, 0},
                              {R - 1 - r, T + r, 1, r, -r, 0},
                              {L + r, B - 1 - r, -r, 0, 1, r},
                              {R - 1 - r, B - 1 - r, 1, r, 1, r}};
    // When a side is no longer than twice the radius, corners overlap and a pixel is mixed more
    // than once, so their order counts. The pill case is 10 high with radius 5: row 9 belongs to
    // the top corners at dy 0 and to the bottom ones at dy 1.
    for (const Corner& k : corners)
        for (int64_t dy = k.dy0; dy <= k.dy1; ++dy)
            for (int64_t dx = k.dx0; dx <= k.dx1; ++dx)
            {
                int64_t x = k.cx + dx, y = k.cy + dy;
                // The inRect test matters for a radius larger than the rectangle, whose corner
                // boxes reach past the opposite edge. The weight is cut down, not rounded: 0.757 *
                // 255 gives 193.
                if (canvas.InClip(x, y) && inRect(x, y))
                    canvas.ExpectMix(x, y, colour, static_cast<int32_t>(Coverage(r, dx, dy) * alpha));
            }
}

TEST(RasteriserTest, RoundedRect)
{
    struct Case
    {
        const char* name;
        int32_t scale;
        int32_t clip[4];
        int32_t box[4];
        int32_t radius;
        int32_t alpha;
    };
    // With radius 0 the corner boxes shrink to the single pixel (L, T), which is mixed with weight
    // 255 while all the others are blended.
    const Case cases[] = {
        {"radius 4 opaque", 1, {0, 0, 24, 20}, {2, 3, 21, 17}, 4, 255},
        {"radius 4 blended", 1, {0, 0, 24, 20}, {2, 3, 21, 17}, 4, 140},
        {"radius 0", 1, {0, 0, 24, 20}, {2, 3, 21, 17}, 0, 255},
        {"clipped left and top", 1, {5, 6, 24, 20}, {2, 3, 21, 17}, 4, 255},
        {"clipped right and bottom", 1, {0, 0, 18, 15}, {2, 3, 21, 17}, 4, 200},
        {"pill", 1, {0, 0, 24, 20}, {1, 4, 23, 14}, 5, 255},
        {"scale 2", 2, {0, 0, 12, 10}, {1, 1, 11, 9}, 2, 255},
        {"alpha 0", 1, {0, 0, 24, 20}, {2, 3, 21, 17}, 4, 0},
    };
    for (const Case& c : cases)
    {
        Canvas canvas(24 / c.scale, 20 / c.scale, c.scale);
        canvas.SetClip(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        FillRoundedRect(canvas.surface, c.box[0], c.box[1], c.box[2], c.box[3], c.radius, colour.r, colour.g,
                        colour.b, c.alpha);
        // Skipped for alpha 0, because even a mix of weight 0 would turn alpha bytes to 255 in the
        // model.
        if (c.alpha > 0)
            ExpectRoundedRect(canvas, c.box[0], c.box[1], c.box[2], c.box[3], c.radius, c.alpha);
        EXPECT_EQ(canvas.Difference(), "") << c.name;
    }
}

TEST(RasteriserTest, RoundedRectRadiusZeroCoversTheRectangle)
{
    Canvas canvas(8, 8);
    FillRoundedRect(canvas.surface, 1, 1, 7, 6, 0, 255, 255, 255, 255);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
        {
            bool inside = x >= 1 && x < 7 && y >= 1 && y < 6;
            const uint8_t* p = canvas.surface.pixels + y * canvas.surface.stride + x * 4;
            if (inside)
                EXPECT_GE(p[0], 254) << x << "," << y; // corners mix with weight 255: at least 254
            else
                EXPECT_EQ(p[0], canvas.expected[static_cast<size_t>(y * canvas.surface.stride + x * 4)]);
        }
}

TEST(RasteriserTest, RoundedRectWithATooLargeRadiusStaysInside)
{
    Canvas canvas(20, 20);
    // Every pixel of this 4 by 4 rectangle is at least 27 from each corner centre on both axes, so
    // its coverage is 31 - 38.2 or less, cut to 0. The model therefore keeps the colours inside
    // and only sets alpha bytes to 255.
    FillRoundedRect(canvas.surface, 8, 8, 12, 12, 30, colour.r, colour.g, colour.b, 255);
    ExpectRoundedRect(canvas, 8, 8, 12, 12, 30, 255);
    EXPECT_EQ(canvas.Difference(), "");
    for (int32_t y = 0; y < 20; ++y)
    {
        for (int32_t x = 0; x < 20; ++x)
        {
            if (x >= 8 && x < 12 && y >= 8 && y < 12)
                continue;
            const uint8_t* drawn = canvas.surface.pixels + y * canvas.surface.stride + x * 4;
            ASSERT_EQ(std::memcmp(drawn, canvas.Expected(x, y), 4), 0) << x << "," << y;
        }
    }
}

// A rectangle that reaches far beyond the surface, with a radius to match: only the pixels
// inside the clip are modelled, with every distance in doubles.
TEST(RasteriserTest, RoundedRectFarBeyondTheSurface)
{
    struct Case
    {
        const char* name;
        int32_t box[4];
        int32_t radius;
    };
    const Case cases[] = {
        {"whole range wide", {INT32_MIN, 0, INT32_MAX, 10}, INT32_MAX},
        {"whole range high", {0, INT32_MIN, 10, INT32_MAX}, INT32_MAX},
        {"corner far up and left", {-2000000000, -2000000000, 6, 7}, 2000000000},
    };
    for (const Case& c : cases)
    {
        Canvas canvas(10, 10);
        FillRoundedRect(canvas.surface, c.box[0], c.box[1], c.box[2], c.box[3], c.radius, colour.r, colour.g,
                        colour.b, 255);
        // 64-bit copies, because sums such as B - 1 - r go below INT32_MIN when the radius is near
        // INT32_MAX.
        const int64_t L = c.box[0], T = c.box[1], R = c.box[2], B = c.box[3], r = c.radius;
        auto inRect = [&](int64_t x, int64_t y) { return x >= L && x < R && y >= T && y < B; };
        for (int64_t y = 0; y < 10; ++y)
            for (int64_t x = 0; x < 10; ++x)
                if (inRect(x, y) && ((y > T + r && y < B - r) || (x > L + r && x < R - r)))
                    canvas.ExpectBlend(x, y, colour, 255);
        struct Corner
        {
            int64_t cx, cy, dx0, dx1, dy0, dy1;
        };
        const Corner corners[] = {{L + r, T + r, -r, 0, -r, 0},
                                  {R - 1 - r, T + r, 1, r, -r, 0},
                                  {L + r, B - 1 - r, -r, 0, 1, r},
                                  {R - 1 - r, B - 1 - r, 1, r, 1, r}};
        // Goes over the 10 by 10 visible pixels and works back to their offset from each centre.
        // Walking the corner boxes, as ExpectRoundedRect does, would take billions of steps for
        // each row. In the first case the right corners' centre is at x = -1, so every visible
        // pixel is mixed by both of them.
        for (const Corner& k : corners)
            for (int64_t y = 0; y < 10; ++y)
                for (int64_t x = 0; x < 10; ++x)
                {
                    const int64_t dx = x - k.cx, dy = y - k.cy;
                    if (dx < k.dx0 || dx > k.dx1 || dy < k.dy0 || dy > k.dy1 || !inRect(x, y))
                        continue;
                    const double fx = static_cast<double>(dx), fy = static_cast<double>(dy);
                    double cover = static_cast<double>(r) + 1 - std::sqrt(fx * fx + fy * fy);
                    cover = cover < 0 ? 0 : (cover > 1 ? 1 : cover);
                    canvas.ExpectMix(x, y, colour, static_cast<int32_t>(cover * 255));
                }
        EXPECT_EQ(canvas.Difference(), "") << c.name;
    }
}

void ExpectDot(Canvas& canvas, int32_t cx, int32_t cy, int32_t alpha)
{
    // A dot has a fixed radius of 4 logical units, so its box is 9 pixels wide at scale 1 and 17
    // at scale 2.
    int64_t s = canvas.surface.scale, R = 4 * s;
    for (int64_t dy = -R; dy <= R; ++dy)
        for (int64_t dx = -R; dx <= R; ++dx)
        {
            int64_t x = cx * s + dx, y = cy * s + dy;
            auto weight = static_cast<uint8_t>(static_cast<int32_t>(Coverage(R, dx, dy) * alpha));
            // Pixels of weight 0 are left alone entirely, alpha byte included, unlike the corners
            // of a rounded rectangle. InClip also keeps Expected from being called off the surface
            // when the dot hangs over its edge.
            if (weight > 0 && canvas.InClip(x, y))
                canvas.ExpectMix(x, y, colour, weight);
        }
}

TEST(RasteriserTest, Dot)
{
    struct Case
    {
        const char* name;
        int32_t scale;
        int32_t clip[4];
        int32_t cx, cy, alpha;
    };
    const Case cases[] = {
        {"centred opaque", 1, {0, 0, 16, 16}, 8, 8, 255},
        {"centred faint", 1, {0, 0, 16, 16}, 8, 8, 30},
        {"on the clip's corner", 1, {4, 4, 12, 12}, 4, 12, 255},
        {"partly outside the surface", 1, {0, 0, 16, 16}, 1, 15, 180},
        {"far outside", 1, {0, 0, 16, 16}, 100, -100, 255},
        {"scale 2", 2, {0, 0, 8, 8}, 4, 4, 255},
    };
    for (const Case& c : cases)
    {
        Canvas canvas(16 / c.scale, 16 / c.scale, c.scale);
        canvas.SetClip(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        FillDot(canvas.surface, c.cx, c.cy, colour.r, colour.g, colour.b, c.alpha);
        ExpectDot(canvas, c.cx, c.cy, c.alpha);
        EXPECT_EQ(canvas.Difference(), "") << c.name;
    }
}

TEST(RasteriserTest, DotIsSymmetricAndSolidInside)
{
    // An odd width puts a single pixel at the centre, with 8 on each side. On the black background
    // a drawn byte depends on coverage alone, so opposite pixels can be compared directly.
    Canvas canvas(17, 17);
    FillRect(canvas.surface, 0, 0, 17, 17, 0, 0, 0, 255);
    FillDot(canvas.surface, 8, 8, 255, 255, 255, 255);
    auto at = [&](int32_t x, int32_t y) { return canvas.surface.pixels[y * canvas.surface.stride + x * 4]; };
    EXPECT_EQ(at(8, 8), 254); // full coverage mixes with weight 255
    EXPECT_EQ(at(4, 8), 254); // four pixels out: coverage still 1
    EXPECT_EQ(at(4, 4), 0);   // the box's corner lies outside the disc
    for (int32_t d = 0; d <= 4; ++d)
    {
        EXPECT_EQ(at(8 - d, 8), at(8 + d, 8));
        EXPECT_EQ(at(8, 8 - d), at(8, 8 + d));
        EXPECT_EQ(at(8 - d, 8 - d), at(8 + d, 8 + d));
    }
}

// ------------------------------------------------------------------ blits

// A source whose pixel (x, y) is (x * 10 + y, 100 + y, 50 + x, alpha).
void FillSource(ClsSurface& source, uint8_t alpha)
{
    int32_t w = source.stride / 4, h = source.size / source.stride;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            uint8_t* p = source.pixels + y * source.stride + x * 4;
            p[0] = static_cast<uint8_t>(x * 10 + y);
            p[1] = static_cast<uint8_t>(100 + y);
            p[2] = static_cast<uint8_t>(50 + x);
            p[3] = alpha;
        }
}

struct BlitCase
{
    const char* name;
    int32_t clip[4];       // destination clip, on a 10 x 8 destination
    int32_t sourceClip[4]; // on a 6 x 5 source
    int32_t x, y, alpha;
    bool opaque;
    uint8_t sourceAlpha;
};

// In the case with both a source clip and a cut destination, destination (2, 4) shows source (1 +
// 2 - 0, 1 + 4 - 2) = (3, 3). The source clip ends at x 5 and y 4, so only (2, 4) and (3, 4) are
// drawn.
const BlitCase blitCases[] = {
    {"opaque copy", {0, 0, 10, 8}, {0, 0, 6, 5}, 2, 1, 255, true, 255},
    {"opaque copy keeps source alpha bytes", {0, 0, 10, 8}, {0, 0, 6, 5}, 2, 1, 255, true, 77},
    {"opaque flag with alpha below 255 blends", {0, 0, 10, 8}, {0, 0, 6, 5}, 2, 1, 128, true, 255},
    {"blend by source alpha", {0, 0, 10, 8}, {0, 0, 6, 5}, 2, 1, 255, false, 128},
    {"blend by both alphas", {0, 0, 10, 8}, {0, 0, 6, 5}, 2, 1, 90, false, 200},
    {"transparent source", {0, 0, 10, 8}, {0, 0, 6, 5}, 2, 1, 255, false, 0},
    {"left of and above the clip", {1, 2, 10, 8}, {0, 0, 6, 5}, -2, -1, 255, true, 255},
    {"left of and above the clip, blended", {1, 2, 10, 8}, {0, 0, 6, 5}, -2, -1, 200, false, 150},
    {"past the clip's right and bottom", {0, 0, 7, 6}, {0, 0, 6, 5}, 4, 3, 255, true, 255},
    {"source clip", {0, 0, 10, 8}, {1, 2, 4, 5}, 3, 3, 255, true, 255},
    {"source clip, destination cut", {2, 4, 10, 8}, {1, 1, 5, 4}, 0, 2, 255, false, 255},
    {"entirely outside", {0, 0, 10, 8}, {0, 0, 6, 5}, 10, 0, 255, true, 255},
    {"alpha 0", {0, 0, 10, 8}, {0, 0, 6, 5}, 2, 1, 0, false, 255},
};

TEST(RasteriserTest, BlitAtEqualScales)
{
    for (const BlitCase& c : blitCases)
    {
        Canvas canvas(10, 8);
        canvas.SetClip(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        ClsSurface source;
        ASSERT_TRUE(source.Create(6, 5, 1));
        FillSource(source, c.sourceAlpha);
        // The source's clip picks the part to copy, and its top left corner, not the source's
        // origin, lands at (c.x, c.y).
        source.left = c.sourceClip[0];
        source.top = c.sourceClip[1];
        source.right = c.sourceClip[2];
        source.bottom = c.sourceClip[3];
        BlitSurface(canvas.surface, source, c.x, c.y, c.alpha, c.opaque);
        // Destination (px, py) shows source (left + px - x, top + py - y) when both are inside.
        for (int32_t py = 0; py < 8 && c.alpha > 0; ++py)
            for (int32_t px = 0; px < 10; ++px)
            {
                int32_t sx = source.left + px - c.x, sy = source.top + py - c.y;
                if (!canvas.InClip(px, py) || px < c.x || py < c.y || sx >= source.right ||
                    sy >= source.bottom)
                    continue;
                const uint8_t* s = source.pixels + sy * source.stride + sx * 4;
                uint8_t* d = canvas.Expected(px, py);
                // Only the opaque flag together with alpha 255 makes a plain copy, which takes
                // over the source's alpha byte, 77 in one case. With a lower alpha the flag
                // changes nothing and the blend below applies.
                if (c.opaque && c.alpha == 255)
                {
                    std::memcpy(d, s, 4);
                    continue;
                }
                // Joins the two alphas into one: 90 and 200 give (91 * 200) >> 8 = 71, and alpha
                // 255 leaves the source's alpha as it is. A source alpha of 0 gives 0, which keeps
                // the colour but still sets the alpha byte to 255.
                int32_t g = ((c.alpha + 1) * s[3]) >> 8;
                for (int32_t k = 0; k < 3; ++k)
                    d[k] = static_cast<uint8_t>((s[k] * (g + 1) + d[k] * (256 - g)) >> 8);
                d[3] = 255;
            }
        EXPECT_EQ(canvas.Difference(), "") << c.name;
    }
}

// Rows long enough for the blends that take several pixels at once, at every length and start
// up to a few blocks: each pixel still blends by the one rule, whether the source pixels around
// it are all opaque (a video frame) or their alphas vary.
TEST(RasteriserTest, EveryPixelOfALongRowBlendsByTheOneRule)
{
    const int32_t width = 41;
    const int32_t height = 6;
    // A fixed seed makes a failure repeat exactly. The arithmetic is unsigned, so it wraps by
    // definition, and the byte comes from the upper half because the low bits of such a generator
    // repeat quickly.
    uint32_t seed = 777;
    auto next = [&seed]
    {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (const bool opaque : {true, false})
        for (const int32_t alpha : {255, 254, 128, 1})
        {
            SCOPED_TRACE(std::string(opaque ? "opaque" : "not opaque") + ", alpha " + std::to_string(alpha));
            ClsSurface source;
            ASSERT_TRUE(source.Create(width, height, 1));
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                {
                    uint8_t* p = source.pixels + y * source.stride + x * 4;
                    p[0] = next();
                    p[1] = next();
                    p[2] = next();
                    // Rows 0 to 2 opaque throughout; the others with a varied alpha among them.
                    p[3] = y < 3 || x % 5 != 0 ? 255 : next();
                }
            // Each row starts one pixel further in, so that the row's blocks fall everywhere.
            for (int32_t y = 0; y < height; ++y)
            {
                // The 6 extra pixels on the right, and those left of the row's start, must stay
                // background, so a block written past either end of the row is caught.
                Canvas canvas(width + height, 1);
                ClsSurface row;
                // A one-row view into the source's memory. owns is false because the source still
                // owns the pixels and must be the one to free them.
                row.pixels = source.pixels + y * source.stride;
                row.owns = false;
                row.size = source.stride;
                row.stride = source.stride;
                // The row gets one pixel shorter as its start moves right, giving lengths 41 down
                // to 36, each ending at destination x 40.
                row.right = width - y;
                row.bottom = 1;
                BlitSurface(canvas.surface, row, y, 0, alpha, opaque);
                for (int32_t x = 0; x < width - y; ++x)
                {
                    const uint8_t* s = row.pixels + x * 4;
                    uint8_t* d = canvas.Expected(x + y, 0);
                    if (opaque && alpha == 255)
                    {
                        std::memcpy(d, s, 4);
                        continue;
                    }
                    const int32_t g = ((alpha + 1) * s[3]) >> 8;
                    for (int32_t k = 0; k < 3; ++k)
                        d[k] = static_cast<uint8_t>((s[k] * (g + 1) + d[k] * (256 - g)) >> 8);
                    d[3] = 255;
                }
                // Drops the borrowed pointer before the view goes out of scope. This has to come
                // after the loop above, which reads the source through it.
                row.pixels = nullptr;
                EXPECT_EQ(canvas.Difference(), "") << "row " << y;
            }
        }
}

TEST(RasteriserTest, BlitStartsAtTheSourceOffsetCutOffByTheClip)
{
    Canvas canvas(4, 4);
    ClsSurface source;
    ASSERT_TRUE(source.Create(6, 5, 1));
    FillSource(source, 255);
    // Uses full alpha and the opaque flag, so the first destination pixel is an exact copy whose
    // bytes name the source pixel it came from.
    BlitSurface(canvas.surface, source, -1, -2, 255, true);
    const uint8_t* first = canvas.surface.pixels;
    EXPECT_EQ(first[0], 1 * 10 + 2); // source pixel (1, 2)
    EXPECT_EQ(first[1], 100 + 2);
    EXPECT_EQ(first[2], 50 + 1);
}

TEST(RasteriserTest, BlitAcrossScales)
{
    // A scale-1 source onto a scale-2 destination: each source pixel covers 2 x 2 pixels.
    Canvas canvas(5, 4, 2);
    ClsSurface source;
    ASSERT_TRUE(source.Create(3, 2, 1));
    FillSource(source, 255);
    // Logical (1, 1) is pixel (2, 2) here, and 3 by 2 source pixels fill x 2 to 7 and y 2 to 5.
    // Pixel (5, 4), for one, shows source ((5 - 2) / 2, (4 - 2) / 2) = (1, 1).
    BlitSurface(canvas.surface, source, 1, 1, 255, true);
    for (int32_t py = 2; py < 6; ++py)
        for (int32_t px = 2; px < 8; ++px)
            std::memcpy(canvas.Expected(px, py),
                        source.pixels + ((py - 2) / 2) * source.stride + ((px - 2) / 2) * 4, 4);
    EXPECT_EQ(canvas.Difference(), "");

    // And a scale-2 source onto a scale-1 destination takes every second source pixel.
    Canvas small(4, 4);
    ClsSurface big;
    ASSERT_TRUE(big.Create(2, 2, 2));
    FillSource(big, 255);
    // Not opaque this time, but the source's alpha is 255 throughout, so the blend gives the exact
    // source colour and a plain copy still models it. Destination (2, 1) takes source pixel (2,
    // 0).
    BlitSurface(small.surface, big, 1, 1, 255, false);
    for (int32_t py = 1; py < 3; ++py)
        for (int32_t px = 1; px < 3; ++px)
            std::memcpy(small.Expected(px, py), big.pixels + (py - 1) * 2 * big.stride + (px - 1) * 2 * 4, 4);
    EXPECT_EQ(small.Difference(), "");
}

TEST(RasteriserTest, NothingDrawnOnAnEmptySurface)
{
    // Never given a size through Create, so its pixel pointer is null. Each call has to return
    // without touching memory, and the blits are tried with the empty surface on either side.
    ClsSurface empty;
    const uint8_t black[3] = {0, 0, 0};
    FillRect(empty, 0, 0, 10, 10, 1, 2, 3, 255);
    DrawHLine(empty, 0, 0, 10, 1, 2, 3, 255);
    DrawVLine(empty, 0, 0, 10, 1, 2, 3, 255);
    FillGradient(empty, 0, 0, -1, 10, black, black, 255);
    FillRoundedRect(empty, 0, 0, 10, 10, 3, 1, 2, 3, 255);
    FillDot(empty, 0, 0, 1, 2, 3, 255);
    ClsSurface source;
    ASSERT_TRUE(source.Create(2, 2, 1));
    BlitSurface(empty, source, 0, 0, 255, true);
    BlitSurface(source, empty, 0, 0, 255, true);
    EXPECT_EQ(empty.pixels, nullptr);
}
} // namespace

#include "ui/draw/Rasterisers.h"

#include "ui/draw/Surface.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
// A box of pixels, right and bottom exclusive.
struct PixelBox
{
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    bool IsEmpty() const { return x0 >= x1 || y0 >= y1; }
};

// The logical box cut to the clip, then in pixels. Cutting first keeps the products inside the
// buffer's range whatever the coordinates.
PixelBox ClipToPixels(const ClsSurface& surface, int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    PixelBox box;
    if (surface.pixels == nullptr)
        return box;
    int64_t l = left > surface.left ? left : surface.left;
    int64_t t = top > surface.top ? top : surface.top;
    int64_t r = right < surface.right ? right : surface.right;
    int64_t b = bottom < surface.bottom ? bottom : surface.bottom;
    if (l >= r || t >= b)
        return box;
    box.x0 = static_cast<int32_t>(l) * surface.scale;
    box.y0 = static_cast<int32_t>(t) * surface.scale;
    box.x1 = static_cast<int32_t>(r) * surface.scale;
    box.y1 = static_cast<int32_t>(b) * surface.scale;
    return box;
}

// The clip in pixels.
PixelBox ClipPixels(const ClsSurface& surface)
{
    PixelBox box;
    if (surface.pixels == nullptr || surface.left >= surface.right || surface.top >= surface.bottom)
        return box;
    box.x0 = surface.left * surface.scale;
    box.y0 = surface.top * surface.scale;
    box.x1 = surface.right * surface.scale;
    box.y1 = surface.bottom * surface.scale;
    return box;
}

uint8_t* PixelAt(const ClsSurface& surface, int32_t x, int32_t y)
{
    return surface.pixels + static_cast<ptrdiff_t>(y) * surface.stride + static_cast<ptrdiff_t>(x) * 4;
}

int32_t ClampAlpha(int32_t alpha)
{
    return alpha > 255 ? 255 : alpha;
}

// A colour ready for the blend (c x (a + 1) + d x (256 - a)) >> 8.
struct Blend
{
    Blend(uint8_t r, uint8_t g, uint8_t b, int32_t alpha)
        : red(r * (alpha + 1)), green(g * (alpha + 1)), blue(b * (alpha + 1)), keep(256 - alpha)
    {
    }
    void Over(uint8_t* p) const
    {
        p[0] = static_cast<uint8_t>((red + p[0] * keep) >> 8);
        p[1] = static_cast<uint8_t>((green + p[1] * keep) >> 8);
        p[2] = static_cast<uint8_t>((blue + p[2] * keep) >> 8);
        p[3] = 255;
    }
    void Span(uint8_t* p, int32_t count) const
    {
        int32_t i = 0;
#if defined(__SSE2__)
        // Four pixels at a time in 16-bit lanes: c x (a + 1) + d x (256 - a) is at most
        // 255 x 257, so no lane overflows. The alpha lane adds 255 x 256 and keeps nothing.
        const __m128i zero = _mm_setzero_si128();
        const auto lane = [](int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); };
        const __m128i add = _mm_setr_epi16(lane(red), lane(green), lane(blue), lane(255 * 256), lane(red),
                                           lane(green), lane(blue), lane(255 * 256));
        const __m128i multiply =
            _mm_setr_epi16(lane(keep), lane(keep), lane(keep), 0, lane(keep), lane(keep), lane(keep), 0);
        for (; i + 4 <= count; i += 4, p += 16)
        {
            __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i low = _mm_unpacklo_epi8(d, zero);
            __m128i high = _mm_unpackhi_epi8(d, zero);
            low = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(low, multiply), add), 8);
            high = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(high, multiply), add), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(low, high));
        }
#endif
        for (; i < count; ++i, p += 4)
            Over(p);
    }
    int32_t red, green, blue, keep;
};

#if defined(__x86_64__) || defined(__i386__)
// (s x sw + d x dw) >> 8 in 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i Weighted(__m256i s, __m256i d, __m256i sw, __m256i dw)
{
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(s, sw), _mm256_mullo_epi16(d, dw)), 8);
}

// BlendRow's rule eight pixels at a time, for processors that have AVX2: a faded video covers
// the whole projection frame on every picture, and at four pixels a time its blend took five
// times as long as copying the frame. The arithmetic is BlendRow's, lane for lane, so the
// picture is the same; answers how many pixels it blended (a multiple of eight).
__attribute__((target("avx2"))) int64_t BlendRowAvx2(uint8_t* out, const uint8_t* from, int64_t count,
                                                     int32_t alpha)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i factor = _mm256_set1_epi16(static_cast<int16_t>(alpha + 1));
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i full = _mm256_set1_epi16(256);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const __m256i alphaBytes = opaque;
    // Where every source pixel of a block is opaque its weight is the same for all of them, and
    // the per-pixel weights need not be worked out.
    const int32_t g = ((alpha + 1) * 255) >> 8;
    const __m256i sourceWeight = _mm256_set1_epi16(static_cast<int16_t>(g + 1));
    const __m256i shownWeight = _mm256_set1_epi16(static_cast<int16_t>(256 - g));
    int64_t i = 0;
    for (; i + 8 <= count; i += 8, out += 32, from += 32)
    {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
        // Unpacking and packing both work within each 16-byte half, so the pixels keep their places.
        const __m256i sLow = _mm256_unpacklo_epi8(s, zero), sHigh = _mm256_unpackhi_epi8(s, zero);
        const __m256i dLow = _mm256_unpacklo_epi8(d, zero), dHigh = _mm256_unpackhi_epi8(d, zero);
        __m256i low, high;
        if (_mm256_testc_si256(s, alphaBytes))
        {
            low = Weighted(sLow, dLow, sourceWeight, shownWeight);
            high = Weighted(sHigh, dHigh, sourceWeight, shownWeight);
        }
        else
        {
            // Each pixel's own alpha in its four lanes, and its weights from it.
            const __m256i lowAlpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sLow, 0xFF), 0xFF);
            const __m256i highAlpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sHigh, 0xFF), 0xFF);
            const __m256i lowWeight = _mm256_srli_epi16(_mm256_mullo_epi16(lowAlpha, factor), 8);
            const __m256i highWeight = _mm256_srli_epi16(_mm256_mullo_epi16(highAlpha, factor), 8);
            low = Weighted(sLow, dLow, _mm256_add_epi16(lowWeight, one), _mm256_sub_epi16(full, lowWeight));
            high =
                Weighted(sHigh, dHigh, _mm256_add_epi16(highWeight, one), _mm256_sub_epi16(full, highWeight));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_or_si256(_mm256_packus_epi16(low, high), opaque));
    }
    return i;
}

#endif

// One row of source pixels over destination pixels, each weighted by G = ((alpha + 1) x its
// own alpha) >> 8: (s x (G + 1) + d x (256 - G)) >> 8, alpha byte 255.
void BlendRow(uint8_t* out, const uint8_t* from, int64_t count, int32_t alpha)
{
    int64_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (count >= 8 && ProcessorRunsAvx2())
    {
        i = BlendRowAvx2(out, from, count, alpha);
        out += i * 4;
        from += i * 4;
    }
#endif
#if defined(__SSE2__)
    // In 16-bit lanes s x (G + 1) + d x (256 - G) is at most 255 x 257.
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(alpha + 1));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i full = _mm_set1_epi16(256);
    const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    auto two = [&](__m128i s, __m128i d)
    {
        __m128i sourceAlpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
        __m128i g = _mm_srli_epi16(_mm_mullo_epi16(sourceAlpha, factor), 8);
        __m128i sum = _mm_add_epi16(_mm_mullo_epi16(s, _mm_add_epi16(g, one)),
                                    _mm_mullo_epi16(d, _mm_sub_epi16(full, g)));
        return _mm_srli_epi16(sum, 8);
    };
    for (; i + 4 <= count; i += 4, out += 16, from += 16)
    {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
        __m128i low = two(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
        __m128i high = two(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_packus_epi16(low, high), opaque));
    }
#endif
    for (; i < count; ++i, out += 4, from += 4)
        Blend(from[0], from[1], from[2], ((alpha + 1) * from[3]) >> 8).Over(out);
}

// The weighted mix (c x w + d x (256 - w)) >> 8 of the anti-aliased edges.
void MixWeighted(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, int32_t weight)
{
    int32_t keep = 256 - weight;
    p[0] = static_cast<uint8_t>((r * weight + p[0] * keep) >> 8);
    p[1] = static_cast<uint8_t>((g * weight + p[1] * keep) >> 8);
    p[2] = static_cast<uint8_t>((b * weight + p[2] * keep) >> 8);
    p[3] = 255;
}

void BlendBox(ClsSurface& surface, const PixelBox& box, uint8_t r, uint8_t g, uint8_t b, int32_t alpha)
{
    Blend colour(r, g, b, alpha);
    for (int32_t y = box.y0; y < box.y1; ++y)
        colour.Span(PixelAt(surface, box.x0, y), box.x1 - box.x0);
}

// In doubles: a rounded rectangle far beyond the surface has a radius and offsets past 32 bits.
double Coverage(int64_t radius, int64_t dx, int64_t dy)
{
    double x = static_cast<double>(dx), y = static_cast<double>(dy);
    double c = static_cast<double>(radius) + 1 - std::sqrt(x * x + y * y);
    return c < 0 ? 0 : (c > 1 ? 1 : c);
}
} // namespace

bool ProcessorRunsAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool runs = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return runs;
#else
    return false;
#endif
}

void FillRect(ClsSurface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t r,
              uint8_t g, uint8_t b, int32_t alpha)
{
    if (alpha <= 0)
        return;
    alpha = ClampAlpha(alpha);
    PixelBox box = ClipToPixels(surface, left, top, right, bottom);
    if (box.IsEmpty())
        return;
    if (alpha < 255)
    {
        BlendBox(surface, box, r, g, b, alpha);
        return;
    }
    // Opaque: fill the first row, copy it to the others.
    const uint8_t colour[4] = {r, g, b, 255};
    uint8_t* first = PixelAt(surface, box.x0, box.y0);
    int32_t width = box.x1 - box.x0;
    for (int32_t x = 0; x < width; ++x)
        std::memcpy(first + x * 4, colour, 4);
    for (int32_t y = box.y0 + 1; y < box.y1; ++y)
        std::memcpy(PixelAt(surface, box.x0, y), first, static_cast<size_t>(width) * 4);
}

void DrawHLine(ClsSurface& surface, int32_t y, int32_t x1, int32_t x2, uint8_t r, uint8_t g, uint8_t b,
               int32_t alpha)
{
    if (alpha <= 0)
        return;
    PixelBox box = ClipToPixels(surface, x1, y, x2, static_cast<int64_t>(y) + 1);
    if (!box.IsEmpty())
        BlendBox(surface, box, r, g, b, ClampAlpha(alpha));
}

void DrawVLine(ClsSurface& surface, int32_t x, int32_t y1, int32_t y2, uint8_t r, uint8_t g, uint8_t b,
               int32_t alpha)
{
    if (alpha <= 0)
        return;
    PixelBox box = ClipToPixels(surface, x, y1, static_cast<int64_t>(x) + 1, y2);
    if (!box.IsEmpty())
        BlendBox(surface, box, r, g, b, ClampAlpha(alpha));
}

const uint8_t* GradientDitherTable()
{
    // A function-local static is built exactly once even when render threads race for it.
    // The bit is a coin toss whatever the C library's RAND_MAX.
    static const std::array<uint8_t, GradientDitherTableSize> table = []
    {
        std::array<uint8_t, GradientDitherTableSize> bits{};
        for (uint8_t& bit : bits)
            bit = std::rand() > RAND_MAX / 2 ? 1 : 0;
        return bits;
    }();
    return table.data();
}

void FillGradient(ClsSurface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                  const uint8_t* topColour, const uint8_t* bottomColour, int32_t alpha)
{
    if (alpha <= 0)
        return;
    alpha = ClampAlpha(alpha);
    PixelBox box = ClipToPixels(surface, left, top, right == -1 ? surface.right : right, bottom);
    if (box.IsEmpty())
        return;
    const uint8_t* table = GradientDitherTable();
    // The running dither index steps by 3 a pixel and wraps from 300 to 0, so pixel k of the
    // rectangle (counted row by row over all of it, whatever the clip leaves) takes the bits of
    // pattern entry k mod 100: a part drawn again gets the same pixels as the whole.
    // The pattern runs three entries past its period so that four pixels read from any phase.
    constexpr int32_t Period = 100;
    uint8_t pattern[Period + 3][4];
    for (int32_t k = 0; k < Period + 3; ++k)
    {
        pattern[k][0] = table[(k % Period) * 3];
        pattern[k][1] = table[(k % Period) * 3 + 1];
        pattern[k][2] = table[(k % Period) * 3 + 2];
        pattern[k][3] = 0;
    }
    const double T = static_cast<double>(top) * surface.scale;
    const double B = static_cast<double>(bottom) * surface.scale;
    const int32_t width = box.x1 - box.x0;
    const int64_t fullLeft = static_cast<int64_t>(left) * surface.scale;
    const int64_t fullTop = static_cast<int64_t>(top) * surface.scale;
    const int64_t fullWidth =
        static_cast<int64_t>(right == -1 ? surface.right : right) * surface.scale - fullLeft;
    for (int32_t y = box.y0; y < box.y1; ++y)
    {
        int32_t phase = static_cast<int32_t>(((y - fullTop) * fullWidth + (box.x0 - fullLeft)) % Period);
        uint8_t colour[4];
        for (int32_t c = 0; c < 3; ++c)
        {
            auto value = static_cast<int32_t>(bottomColour[c] * (y - T) / (B - T) +
                                              topColour[c] * (B - y) / (B - T) + 0.5);
            colour[c] = static_cast<uint8_t>(value > 254 ? 254 : (value < 0 ? 0 : value));
        }
        colour[3] = 255;
        uint8_t* p = PixelAt(surface, box.x0, y);
        if (alpha == 255)
        {
            // Channels are at most 254 and the bits 0 or 1: the four bytes add without carries.
            uint32_t base;
            std::memcpy(&base, colour, 4);
            int32_t x = 0;
#if defined(__SSE2__)
            const __m128i baseLanes = _mm_set1_epi32(static_cast<int32_t>(base));
            for (; x + 4 <= width; x += 4, p += 16)
            {
                __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern[phase]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_add_epi32(baseLanes, bits));
                phase += 4;
                if (phase >= Period)
                    phase -= Period;
            }
#endif
            for (; x < width; ++x, p += 4)
            {
                uint32_t bits;
                std::memcpy(&bits, pattern[phase], 4);
                uint32_t value = base + bits;
                std::memcpy(p, &value, 4);
                if (++phase == Period)
                    phase = 0;
            }
        }
        else
        {
            for (int32_t x = 0; x < width; ++x, p += 4)
            {
                Blend(static_cast<uint8_t>(colour[0] + pattern[phase][0]),
                      static_cast<uint8_t>(colour[1] + pattern[phase][1]),
                      static_cast<uint8_t>(colour[2] + pattern[phase][2]), alpha)
                    .Over(p);
                if (++phase == Period)
                    phase = 0;
            }
        }
    }
}

void FillRoundedRect(ClsSurface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     int32_t radius, uint8_t r, uint8_t g, uint8_t b, int32_t alpha)
{
    if (alpha <= 0)
        return;
    alpha = ClampAlpha(alpha);
    PixelBox inside = ClipToPixels(surface, left, top, right, bottom);
    if (inside.IsEmpty())
        return;
    const int64_t s = surface.scale;
    const int64_t L = left * s, T = top * s, R = right * s, B = bottom * s;
    // Past twice the rectangle's width plus height no pixel of it has any coverage left, so a
    // larger radius draws the same.
    int64_t rr = radius > 0 ? radius * s : 0;
    if (rr > 2 * ((R - L) + (B - T)) + 4)
        rr = 2 * ((R - L) + (B - T)) + 4;
    Blend colour(r, g, b, alpha);

    // Everything but the four corner squares: whole rows strictly between the top and bottom
    // bands, and in the bands the columns strictly between the left and right ones.
    for (int32_t y = inside.y0; y < inside.y1; ++y)
    {
        bool middleRow = y > T + rr && y < B - rr;
        int64_t x0 = middleRow ? L : L + rr + 1;
        int64_t x1 = middleRow ? R : R - rr;
        if (x0 < inside.x0)
            x0 = inside.x0;
        if (x1 > inside.x1)
            x1 = inside.x1;
        if (x0 < x1)
            colour.Span(PixelAt(surface, static_cast<int32_t>(x0), y), static_cast<int32_t>(x1 - x0));
    }

    // The corners as quarter discs; a radius larger than half the rectangle would reach past
    // it, so corner pixels stay inside the rectangle as well as the clip.
    struct Corner
    {
        int64_t cx, cy;
        int64_t dx0, dx1, dy0, dy1;
    };
    const Corner corners[4] = {
        {L + rr, T + rr, -rr, 0, -rr, 0},
        {R - 1 - rr, T + rr, 1, rr, -rr, 0},
        {L + rr, B - 1 - rr, -rr, 0, 1, rr},
        {R - 1 - rr, B - 1 - rr, 1, rr, 1, rr},
    };
    for (const Corner& corner : corners)
    {
        int64_t y0 = corner.cy + corner.dy0 > inside.y0 ? corner.cy + corner.dy0 : inside.y0;
        int64_t y1 = corner.cy + corner.dy1 < inside.y1 - 1 ? corner.cy + corner.dy1 : inside.y1 - 1;
        int64_t x0 = corner.cx + corner.dx0 > inside.x0 ? corner.cx + corner.dx0 : inside.x0;
        int64_t x1 = corner.cx + corner.dx1 < inside.x1 - 1 ? corner.cx + corner.dx1 : inside.x1 - 1;
        for (int64_t y = y0; y <= y1; ++y)
        {
            for (int64_t x = x0; x <= x1; ++x)
            {
                double coverage = Coverage(rr, x - corner.cx, y - corner.cy);
                auto weight = static_cast<int32_t>(coverage * alpha);
                MixWeighted(PixelAt(surface, static_cast<int32_t>(x), static_cast<int32_t>(y)), r, g, b,
                            weight);
            }
        }
    }
}

void FillDot(ClsSurface& surface, int32_t cx, int32_t cy, uint8_t r, uint8_t g, uint8_t b, int32_t alpha)
{
    if (alpha <= 0)
        return;
    alpha = ClampAlpha(alpha);
    PixelBox clip = ClipPixels(surface);
    if (clip.IsEmpty())
        return;
    const int32_t R = 4 * surface.scale;
    const int64_t centreX = static_cast<int64_t>(cx) * surface.scale;
    const int64_t centreY = static_cast<int64_t>(cy) * surface.scale;
    for (int32_t dy = -R; dy <= R; ++dy)
    {
        int64_t y = centreY + dy;
        if (y < clip.y0 || y >= clip.y1)
            continue;
        for (int32_t dx = -R; dx <= R; ++dx)
        {
            int64_t x = centreX + dx;
            if (x < clip.x0 || x >= clip.x1)
                continue;
            auto weight = static_cast<uint8_t>(static_cast<int32_t>(Coverage(R, dx, dy) * alpha));
            if (weight > 0)
                MixWeighted(PixelAt(surface, static_cast<int32_t>(x), static_cast<int32_t>(y)), r, g, b,
                            weight);
        }
    }
}

void BlitSurface(ClsSurface& destination, const ClsSurface& source, int32_t x, int32_t y, int32_t alpha,
                 bool opaque)
{
    if (alpha <= 0 || source.pixels == nullptr || source.left >= source.right || source.top >= source.bottom)
        return;
    alpha = ClampAlpha(alpha);
    PixelBox box = ClipToPixels(destination, x, y, destination.right, destination.bottom);
    if (box.IsEmpty())
        return;
    const int64_t ds = destination.scale;
    const int64_t ss = source.scale;
    // Destination pixels cut off by the clip advance the source start (in source pixels).
    const int64_t cutX = box.x0 - x * ds;
    const int64_t cutY = box.y0 - y * ds;
    const int64_t sourceX0 = source.left * ss;
    const int64_t sourceY0 = source.top * ss;
    const int64_t sourceX1 = source.right * ss;
    const int64_t sourceY1 = source.bottom * ss;
    // Destination pixels that have a source pixel: (cut + n) x ss / ds must stay below the end.
    auto reach = [&](int64_t cut, int64_t start, int64_t end, int64_t limit)
    {
        int64_t available = (end - start) * ds; // destination pixels the whole source covers
        int64_t count = (available + ss - 1) / ss - cut;
        return count < limit ? count : limit;
    };
    const int64_t columns = reach(cutX, sourceX0, sourceX1, box.x1 - box.x0);
    const int64_t rows = reach(cutY, sourceY0, sourceY1, box.y1 - box.y0);
    if (columns <= 0 || rows <= 0)
        return;
    const bool sameScale = ss == ds;
    for (int64_t row = 0; row < rows; ++row)
    {
        int64_t sy = sourceY0 + (cutY + row) * ss / ds;
        uint8_t* out = PixelAt(destination, box.x0, static_cast<int32_t>(box.y0 + row));
        const uint8_t* in = source.pixels + sy * source.stride;
        if (sameScale)
        {
            const uint8_t* from = in + (sourceX0 + cutX) * 4;
            if (opaque && alpha == 255)
            {
                std::memcpy(out, from, static_cast<size_t>(columns) * 4);
                continue;
            }
            BlendRow(out, from, columns, alpha);
            continue;
        }
        for (int64_t column = 0; column < columns; ++column, out += 4)
        {
            const uint8_t* from = in + (sourceX0 + (cutX + column) * ss / ds) * 4;
            if (opaque && alpha == 255)
            {
                std::memcpy(out, from, 4);
                continue;
            }
            BlendRow(out, from, 1, alpha);
        }
    }
}

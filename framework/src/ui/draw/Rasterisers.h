#pragma once

#include <cstdint>

class ClsSurface;

// Software rasterisers over a ClsSurface. Coordinates are logical units, multiplied by the
// surface's scale and clipped to its clip rectangle; nothing outside the clip is touched.
// Colours are bytes r, g, b with an alpha of 0 to 255 (0 or less draws nothing, more than 255
// counts as 255). Each pixel drawn gets 255 in its alpha byte.
//
// A colour c with alpha a blends over a byte d as (c x (a + 1) + d x (256 - a)) >> 8, which is
// exactly c at 255.

void FillRect(ClsSurface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t r,
              uint8_t g, uint8_t b, int32_t alpha);

// One logical unit high, from x1 to x2 (exclusive); always blended.
void DrawHLine(ClsSurface& surface, int32_t y, int32_t x1, int32_t x2, uint8_t r, uint8_t g, uint8_t b,
               int32_t alpha);
// One logical unit wide, from y1 to y2 (exclusive); always blended.
void DrawVLine(ClsSurface& surface, int32_t x, int32_t y1, int32_t y2, uint8_t r, uint8_t g, uint8_t b,
               int32_t alpha);

// A vertical gradient from topColour to bottomColour (three bytes r, g, b each), channels capped
// at 254 and dithered by one step with the process's dither table. A right of -1 reaches the
// clip's right edge.
void FillGradient(ClsSurface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                  const uint8_t* topColour, const uint8_t* bottomColour, int32_t alpha);

// The gradient's 303 dither bits (0 or 1), drawn from the C library's random numbers once per
// process, on first use from whichever thread asks first.
const uint8_t* GradientDitherTable();
constexpr int32_t GradientDitherTableSize = 303;

// A rectangle with anti-aliased quarter-disc corners of the radius.
void FillRoundedRect(ClsSurface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     int32_t radius, uint8_t r, uint8_t g, uint8_t b, int32_t alpha);

// An anti-aliased disc of radius 4 logical units around (cx, cy).
void FillDot(ClsSurface& surface, int32_t cx, int32_t cy, uint8_t r, uint8_t g, uint8_t b, int32_t alpha);

// Whether this processor runs AVX2: the blends of many pixels then take eight at a time.
bool ProcessorRunsAvx2();

// The source's clip area drawn with its top-left corner at (x, y), weighted by the source's own
// alpha and the alpha given. Opaque at alpha 255 copies the source rows unchanged.
void BlitSurface(ClsSurface& destination, const ClsSurface& source, int32_t x, int32_t y, int32_t alpha,
                 bool opaque);

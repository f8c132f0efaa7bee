#pragma once

#include <array>
#include <cstdint>

// A Gaussian blur approximated by three box blurs, over one byte a pixel (glyph coverage) in
// rows without padding.

// The widths of the three boxes for a standard deviation (5, 5 and 7 for 3.0).
std::array<int32_t, 3> BoxesForGauss(double sigma);

// One box pass along rows (or columns): each output is the rounded average of the 2r + 1 inputs
// centred on it, inputs beyond an end taking the end's value. Source and destination are
// different buffers of width x height bytes.
void BoxBlurHorizontal(int32_t width, int32_t height, double radius, const uint8_t* source,
                       uint8_t* destination);
void BoxBlurVertical(int32_t width, int32_t height, double radius, const uint8_t* source,
                     uint8_t* destination);

// Blurs the picture in place: for each of the three boxes one horizontal and one vertical pass.
// False when working memory ran out (the picture is then unchanged).
bool GaussianBlur(int32_t width, int32_t height, double sigma, uint8_t* pixels);

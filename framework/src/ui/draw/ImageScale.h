#pragma once

#include <cstdint>

// Resamples a 32-bit picture (4 bytes a pixel, the first three being colour channels) to another
// size: bilinear when it grows in both directions, an area average otherwise. Positions are
// fixed point with 8 fraction bits. Byte 3 of the source is not read; it is written as 0, and
// callers set the alpha they want afterwards. Rows carry no padding. False, with nothing
// written, when a size is not positive or working memory ran out.
bool ScaleImage32(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, uint8_t* destination,
                  int32_t destinationWidth, int32_t destinationHeight);

// The same with explicit row strides in bytes (at least width x 4 each).
bool ScaleImage32(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
                  uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight,
                  int32_t destinationStride);

// How far each pixel weight of the area average is shifted right so that the weighted sums of
// a destination pixel stay within 32 bits (0 when enlarging).
int32_t ScaleImageShift(int32_t sourceWidth, int32_t sourceHeight, int32_t destinationWidth,
                        int32_t destinationHeight);

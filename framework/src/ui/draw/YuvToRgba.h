#pragma once

#include <cstdint>

// How a decoded 4:2:0 picture (planes Y, U and V, the colour planes at half the size each way,
// BT.601 studio range) becomes R, G, B, A bytes (A 255). Every path writes the same bytes as
// libyuv's I420ToABGR, whose rule it is (6 fraction bits, per pixel):
//   y1 = ((Y x 257 x 18997) >> 16) - 1160,  u = U - 128,  v = V - 128
//   R = clamp((y1 + 102 v) >> 6),  G = clamp((y1 - 25 u - 52 v) >> 6),  B = clamp((y1 + 128 u) >> 6)
// with clamp to 0..255 and >> rounding down. The paths only differ in cost, which matters since
// every picture of a video goes through here.
enum class ClsRgbaPath
{
    // libyuv's I420ToABGR: its own rows for the processor, one picture row at a time.
    Library,
    // 256-bit registers, 32 pixels of two picture rows for each 16 colour samples (the two rows
    // share them), stored through the caches.
    Avx2,
    // The same, stored past the caches (non-temporal stores): for pictures larger than the caches
    // hold, which would only push out what the decoder works on. Rows that do not start on 16
    // bytes are stored through the caches.
    Avx2Streaming,
};

// Whether this processor runs the path (the library runs everywhere).
bool RgbaPathRuns(ClsRgbaPath path);
// The fastest path here for a picture of width x height: ours where the processor has AVX2,
// streaming from kRgbaStreamingBytes of R, G, B, A up.
ClsRgbaPath FastestRgbaPath(int32_t width, int32_t height);
// A 1280 x 720 picture's R, G, B, A (3.5 MiB) still went faster through the caches, a 1920 x 1080
// one's (7.9 MiB) past them, on the benchmarks' machine (its last-level cache of 8 MiB).
constexpr int64_t kRgbaStreamingBytes = 4 << 20;

// Converts a picture of width x height (both positive) into out, rows of outStride bytes (at
// least width x 4). The colour planes hold (width + 1) / 2 samples a row and (height + 1) / 2
// rows. Strides are in bytes; nothing needs any alignment. The path must be one that runs
// here. False, with nothing written, when a size is not positive.
bool ConvertI420ToRgba(ClsRgbaPath path, const uint8_t* y, int32_t yStride, const uint8_t* u, int32_t uStride,
                       const uint8_t* v, int32_t vStride, uint8_t* out, int32_t outStride, int32_t width,
                       int32_t height);

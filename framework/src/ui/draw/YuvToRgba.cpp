#include "ui/draw/YuvToRgba.h"

#include <libyuv/convert_argb.h>

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define CANTILUNE_RGBA_AVX2 1
#endif

namespace
{
#ifdef CANTILUNE_RGBA_AVX2
// Pixels a step: 32 of each row, 16 colour samples.
constexpr int32_t kStep = 32;

// The rule's constants (libyuv's BT.601 studio range, 6 fraction bits). Each colour sample pair
// (u, v) is multiplied by a pair of unsigned byte factors and the products summed.
constexpr int16_t kYScale = 18997; // 1.164 x 64 x 256 x 256 / 257
constexpr int16_t kYBias = -1160;  // 1.164 x 64 x -16 + 64 / 2 (the rounding)
constexpr int16_t kToB = 128;              // u x 128 (2.018 x 64 limited to 128)
constexpr int16_t kToG = 25 | (52 << 8);   // u x 25 + v x 52
constexpr int16_t kToR = 102 << 8;         // v x 102

// What 16 colour samples add to the blue, green and red of the 32 pixels that share them, as
// 16-bit lanes: *Low for pixels 0-7 and 16-23, *High for pixels 8-15 and 24-31 (the order that
// unpacking 32 luma bytes within each 128-bit half gives).
struct ClsChroma
{
    __m256i blueLow, blueHigh, greenLow, greenHigh, redLow, redHigh;
};

__attribute__((target("avx2"), always_inline)) inline ClsChroma ChromaOf(const uint8_t* u, const uint8_t* v)
{
    const __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
    const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    // Pairs (u, v) of samples 0-7 in the low half, 8-15 in the high half, less 128 as signed bytes.
    __m256i pairs = _mm256_set_m128i(_mm_unpackhi_epi8(us, vs), _mm_unpacklo_epi8(us, vs));
    pairs = _mm256_xor_si256(pairs, _mm256_set1_epi8(static_cast<char>(0x80)));
    const __m256i blue = _mm256_maddubs_epi16(_mm256_set1_epi16(kToB), pairs);
    const __m256i green = _mm256_maddubs_epi16(_mm256_set1_epi16(kToG), pairs);
    const __m256i red = _mm256_maddubs_epi16(_mm256_set1_epi16(kToR), pairs);
    // Each sample twice, for the two pixels beside each other that share it.
    return {_mm256_unpacklo_epi16(blue, blue),   _mm256_unpackhi_epi16(blue, blue),
            _mm256_unpacklo_epi16(green, green), _mm256_unpackhi_epi16(green, green),
            _mm256_unpacklo_epi16(red, red),     _mm256_unpackhi_epi16(red, red)};
}

// 32 pixels of one row: 32 luma bytes and the colour of their samples into 128 bytes of R, G,
// B, A. Streaming needs out on 16 bytes.
template <bool kStreaming>
__attribute__((target("avx2"), always_inline)) inline void Step(const uint8_t* y, const ClsChroma& chroma,
                                                                uint8_t* out)
{
    const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    const __m256i scale = _mm256_set1_epi16(kYScale);
    const __m256i bias = _mm256_set1_epi16(kYBias);
    // Y x 257 (the byte beside itself) x the scale, the high 16 bits, plus the bias.
    const __m256i low = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(luma, luma), scale), bias);
    const __m256i high = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(luma, luma), scale), bias);
    // Saturating sums, >> 6 and clamped to bytes: back in the order of the 32 luma bytes.
    const __m256i blue = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(low, chroma.blueLow), 6),
                                             _mm256_srai_epi16(_mm256_adds_epi16(high, chroma.blueHigh), 6));
    const __m256i green = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_subs_epi16(low, chroma.greenLow), 6),
                                              _mm256_srai_epi16(_mm256_subs_epi16(high, chroma.greenHigh), 6));
    const __m256i red = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(low, chroma.redLow), 6),
                                            _mm256_srai_epi16(_mm256_adds_epi16(high, chroma.redHigh), 6));
    const __m256i opaque = _mm256_set1_epi8(static_cast<char>(0xFF));
    const __m256i redGreenLow = _mm256_unpacklo_epi8(red, green);
    const __m256i redGreenHigh = _mm256_unpackhi_epi8(red, green);
    const __m256i blueAlphaLow = _mm256_unpacklo_epi8(blue, opaque);
    const __m256i blueAlphaHigh = _mm256_unpackhi_epi8(blue, opaque);
    // Four pixels in each 128-bit half: pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
    const __m256i pixels[4] = {
        _mm256_unpacklo_epi16(redGreenLow, blueAlphaLow), _mm256_unpackhi_epi16(redGreenLow, blueAlphaLow),
        _mm256_unpacklo_epi16(redGreenHigh, blueAlphaHigh), _mm256_unpackhi_epi16(redGreenHigh, blueAlphaHigh)};
    // Stored a half at a time: putting the halves together first costs more than the stores.
    __m128i* to = reinterpret_cast<__m128i*>(out);
    for (int32_t i = 0; i < 4; ++i)
    {
        if (kStreaming)
        {
            _mm_stream_si128(to + i, _mm256_castsi256_si128(pixels[i]));
            _mm_stream_si128(to + 4 + i, _mm256_extracti128_si256(pixels[i], 1));
        }
        else
        {
            _mm_storeu_si128(to + i, _mm256_castsi256_si128(pixels[i]));
            _mm_storeu_si128(to + 4 + i, _mm256_extracti128_si256(pixels[i], 1));
        }
    }
}

// One or two rows that share their colour samples (out1 null: one row).
template <bool kStreaming>
__attribute__((target("avx2"))) void Avx2Rows(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                              const uint8_t* v, uint8_t* out0, uint8_t* out1, int32_t width)
{
    int32_t x = 0;
    for (; x + kStep <= width; x += kStep)
    {
        const ClsChroma chroma = ChromaOf(u + x / 2, v + x / 2);
        Step<kStreaming>(y0 + x, chroma, out0 + static_cast<ptrdiff_t>(x) * 4);
        if (out1 != nullptr)
            Step<kStreaming>(y1 + x, chroma, out1 + static_cast<ptrdiff_t>(x) * 4);
    }
    if (x == width)
        return;
    // The last pixels go through the same step from and into whole steps of their own, so that
    // they come out as every other pixel does, and nothing past the rows is read or written.
    const int32_t count = width - x;
    const int32_t samples = (count + 1) / 2;
    alignas(32) uint8_t lumaTail[2][kStep] = {};
    alignas(16) uint8_t uTail[kStep / 2] = {};
    alignas(16) uint8_t vTail[kStep / 2] = {};
    alignas(32) uint8_t outTail[kStep * 4];
    std::memcpy(uTail, u + x / 2, static_cast<size_t>(samples));
    std::memcpy(vTail, v + x / 2, static_cast<size_t>(samples));
    const ClsChroma chroma = ChromaOf(uTail, vTail);
    std::memcpy(lumaTail[0], y0 + x, static_cast<size_t>(count));
    Step<false>(lumaTail[0], chroma, outTail);
    std::memcpy(out0 + static_cast<ptrdiff_t>(x) * 4, outTail, static_cast<size_t>(count) * 4);
    if (out1 != nullptr)
    {
        std::memcpy(lumaTail[1], y1 + x, static_cast<size_t>(count));
        Step<false>(lumaTail[1], chroma, outTail);
        std::memcpy(out1 + static_cast<ptrdiff_t>(x) * 4, outTail, static_cast<size_t>(count) * 4);
    }
}

template <bool kStreaming>
void Avx2Picture(const uint8_t* y, int32_t yStride, const uint8_t* u, int32_t uStride, const uint8_t* v,
                 int32_t vStride, uint8_t* out, int32_t outStride, int32_t width, int32_t height)
{
    for (int32_t row = 0; row < height; row += 2)
    {
        const bool pair = row + 1 < height;
        const uint8_t* y0 = y + static_cast<ptrdiff_t>(row) * yStride;
        uint8_t* out0 = out + static_cast<ptrdiff_t>(row) * outStride;
        Avx2Rows<kStreaming>(y0, pair ? y0 + yStride : nullptr, u + static_cast<ptrdiff_t>(row / 2) * uStride,
                             v + static_cast<ptrdiff_t>(row / 2) * vStride, out0, pair ? out0 + outStride : nullptr,
                             width);
    }
    // Non-temporal stores are weakly ordered: done before the picture is handed on.
    if (kStreaming)
        _mm_sfence();
}
#endif
} // namespace

bool RgbaPathRuns(ClsRgbaPath path)
{
    switch (path)
    {
    case ClsRgbaPath::Library:
        return true;
    case ClsRgbaPath::Avx2:
    case ClsRgbaPath::Avx2Streaming:
#ifdef CANTILUNE_RGBA_AVX2
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

ClsRgbaPath FastestRgbaPath(int32_t width, int32_t height)
{
    static const bool avx2 = RgbaPathRuns(ClsRgbaPath::Avx2);
    if (!avx2)
        return ClsRgbaPath::Library;
    if (static_cast<int64_t>(width) * height * 4 >= kRgbaStreamingBytes)
        return ClsRgbaPath::Avx2Streaming;
    return ClsRgbaPath::Avx2;
}

bool ConvertI420ToRgba(ClsRgbaPath path, const uint8_t* y, int32_t yStride, const uint8_t* u, int32_t uStride,
                       const uint8_t* v, int32_t vStride, uint8_t* out, int32_t outStride, int32_t width,
                       int32_t height)
{
    if (width <= 0 || height <= 0)
        return false;
    switch (path)
    {
#ifdef CANTILUNE_RGBA_AVX2
    case ClsRgbaPath::Avx2Streaming:
        if (reinterpret_cast<uintptr_t>(out) % 16 == 0 && outStride % 16 == 0)
        {
            Avx2Picture<true>(y, yStride, u, uStride, v, vStride, out, outStride, width, height);
            return true;
        }
        [[fallthrough]];
    case ClsRgbaPath::Avx2:
        Avx2Picture<false>(y, yStride, u, uStride, v, vStride, out, outStride, width, height);
        return true;
#endif
    default:
        // libyuv names formats by the order of a little-endian word: its "ABGR" is the bytes
        // R, G, B, A.
        return libyuv::I420ToABGR(y, yStride, u, uStride, v, vStride, out, outStride, width, height) == 0;
    }
}

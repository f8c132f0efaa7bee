#include "ui/draw/ImageScale.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{
// Larger sides would take fixed-point positions (8 fraction bits) past 32 bits.
constexpr int32_t MaxSide = 1 << 22;

// The bilinear path interpolates each needed source row horizontally once (a row serves
// several destination rows when enlarging), then blends two such rows per destination row.
// Splitting the four weights (256 - fx)(256 - fy), fx(256 - fy), (256 - fx)fy and fx fy this way
// gives exactly the same integer sums. A horizontal result is at most 255 x 256 = 65280; it is
// kept less Bias so that it fits a signed 16-bit lane.
constexpr int32_t Bias = 32768;

struct Column
{
    int32_t offset;   // byte offset of the left source pixel in its row
    int32_t next;     // bytes to the right neighbour (0 for a source one pixel wide)
    uint32_t weights; // left weight | right weight << 16
};

void InterpolateRowScalar(const uint8_t* row, const Column* columns, int32_t count, int16_t* out)
{
    for (int32_t j = 0; j < count; ++j)
    {
        const uint8_t* p = row + columns[j].offset;
        const uint8_t* q = p + columns[j].next;
        int32_t left = static_cast<int32_t>(columns[j].weights & 0xFFFF);
        int32_t right = static_cast<int32_t>(columns[j].weights >> 16);
        for (int32_t c = 0; c < 4; ++c)
            out[j * 4 + c] = static_cast<int16_t>(p[c] * left + q[c] * right - Bias);
    }
}

void BlendRowsScalar(const int16_t* upper, const int16_t* lower, int32_t upperWeight, int32_t lowerWeight,
                     uint8_t* out, int32_t count)
{
    for (int32_t j = 0; j < count; ++j)
    {
        for (int32_t c = 0; c < 3; ++c)
        {
            int32_t sum = (upper[j * 4 + c] + Bias) * upperWeight + (lower[j * 4 + c] + Bias) * lowerWeight;
            out[j * 4 + c] = static_cast<uint8_t>(sum >> 16);
        }
        out[j * 4 + 3] = 0;
    }
}

#if defined(__SSE2__)
// Needs a right neighbour for every column (a source at least two pixels wide): each column
// loads its pixel pair as one 8-byte read.
void InterpolateRowSse2(const uint8_t* row, const Column* columns, int32_t count, int16_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi32(Bias);
    auto pixel = [&](const Column& column)
    {
        __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + column.offset));
        // r0 r1 g0 g1 b0 b1 a0 a1 as 16-bit lanes, multiplied pairwise by (left, right).
        __m128i interleaved = _mm_unpacklo_epi8(pair, _mm_srli_si128(pair, 4));
        __m128i lanes = _mm_unpacklo_epi8(interleaved, zero);
        __m128i sums = _mm_madd_epi16(lanes, _mm_set1_epi32(static_cast<int32_t>(column.weights)));
        return _mm_sub_epi32(sums, bias);
    };
    int32_t j = 0;
    for (; j + 2 <= count; j += 2)
    {
        __m128i packed = _mm_packs_epi32(pixel(columns[j]), pixel(columns[j + 1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * 4), packed);
    }
    if (j < count)
    {
        __m128i one = pixel(columns[j]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j * 4), _mm_packs_epi32(one, one));
    }
}

void BlendRowsSse2(const int16_t* upper, const int16_t* lower, int32_t upperWeight, int32_t lowerWeight,
                   uint8_t* out, int32_t count)
{
    const __m128i weights = _mm_set1_epi32(upperWeight | (lowerWeight << 16));
    // madd of biased lanes comes out Bias x 256 low, since the two weights add up to 256.
    const __m128i unbias = _mm_set1_epi32(Bias * 256);
    const __m128i colourOnly = _mm_set1_epi32(0x00FFFFFF);
    auto blend8 = [&](int32_t lane)
    {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + lane));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + lane));
        __m128i low = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights), unbias);
        __m128i high = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights), unbias);
        return _mm_packs_epi32(_mm_srli_epi32(low, 16), _mm_srli_epi32(high, 16));
    };
    int32_t j = 0;
    for (; j + 4 <= count; j += 4)
    {
        __m128i bytes = _mm_packus_epi16(blend8(j * 4), blend8(j * 4 + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * 4), _mm_and_si128(bytes, colourOnly));
    }
    if (j < count)
        BlendRowsScalar(upper + j * 4, lower + j * 4, upperWeight, lowerWeight, out + j * 4, count - j);
}
#endif

bool ScaleBilinear(const uint8_t* source, int32_t w, int32_t h, int32_t sourceStride, uint8_t* destination,
                   int32_t W, int32_t H, int32_t destinationStride, float sx, float sy)
{
    auto* columns = static_cast<Column*>(std::malloc(sizeof(Column) * static_cast<size_t>(W)));
    auto* rows = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * 8 * static_cast<size_t>(W)));
    if (columns == nullptr || rows == nullptr)
    {
        std::free(columns);
        std::free(rows);
        return false;
    }
    // The last position keeps a right (and lower) neighbour inside the picture; a source one
    // pixel wide (or high) takes its only pixel as its own neighbour.
    int32_t lastX = w * 256 - 257 > 0 ? w * 256 - 257 : 0;
    int32_t lastY = h * 256 - 257 > 0 ? h * 256 - 257 : 0;
    for (int32_t j = 0; j < W; ++j)
    {
        int32_t x = static_cast<int32_t>(static_cast<float>(j) * sx);
        if (x > lastX)
            x = lastX;
        int32_t fx = x & 255;
        columns[j].offset = (x >> 8) * 4;
        columns[j].next = (x >> 8) + 1 < w ? 4 : 0;
        columns[j].weights = static_cast<uint32_t>(256 - fx) | (static_cast<uint32_t>(fx) << 16);
    }
    auto interpolate = InterpolateRowScalar;
    auto blend = BlendRowsScalar;
#if defined(__SSE2__)
    if (w >= 2)
        interpolate = InterpolateRowSse2;
    blend = BlendRowsSse2;
#endif
    int16_t* upper = rows;
    int16_t* lower = rows + 4 * static_cast<size_t>(W);
    int32_t upperRow = -1;
    int32_t lowerRow = -1;
    for (int32_t i = 0; i < H; ++i)
    {
        int32_t y = static_cast<int32_t>(static_cast<float>(i) * sy);
        if (y > lastY)
            y = lastY;
        int32_t top = y >> 8;
        int32_t fy = y & 255;
        int32_t below = top + 1 < h ? top + 1 : top;
        if (upperRow != top)
        {
            if (lowerRow == top)
            {
                std::swap(upper, lower);
                std::swap(upperRow, lowerRow);
            }
            else
            {
                interpolate(source + static_cast<ptrdiff_t>(top) * sourceStride, columns, W, upper);
                upperRow = top;
            }
        }
        if (below != top && lowerRow != below)
        {
            interpolate(source + static_cast<ptrdiff_t>(below) * sourceStride, columns, W, lower);
            lowerRow = below;
        }
        blend(upper, below == top ? upper : lower, 256 - fy, fy,
              destination + static_cast<ptrdiff_t>(i) * destinationStride, W);
    }
    std::free(columns);
    std::free(rows);
    return true;
}

// The source rows (or columns) that one destination row (or column) averages, with their weights.
struct Span
{
    int32_t first;
    int32_t count;
    int32_t weights; // index of the first weight in the weight table
};

// Spans of every destination index along one axis: from trunc(i x step) to the next position
// (one source pixel further when enlarging along this axis), at most the last source position.
bool MakeSpans(int32_t sourceSize, int32_t destinationSize, float step, Span* spans, int32_t** weightsOut)
{
    int32_t last = sourceSize * 256 - 1;
    int32_t total = 0;
    for (int32_t i = 0; i < destinationSize; ++i)
    {
        int32_t p0 = static_cast<int32_t>(static_cast<float>(i) * step);
        int32_t p1 =
            sourceSize < destinationSize ? p0 + 256 : static_cast<int32_t>(static_cast<float>(i + 1) * step);
        if (p1 > last)
            p1 = last;
        if (p0 > p1)
            p0 = p1;
        spans[i].first = p0; // positions for now; turned into indices below
        spans[i].count = p1;
        total += (p1 >> 8) - (p0 >> 8) + 1;
    }
    auto* weights = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(total)));
    if (weights == nullptr)
        return false;
    int32_t at = 0;
    for (int32_t i = 0; i < destinationSize; ++i)
    {
        int32_t p0 = spans[i].first;
        int32_t p1 = spans[i].count;
        int32_t first = p0 >> 8;
        int32_t lastIndex = p1 >> 8;
        spans[i].first = first;
        spans[i].weights = at;
        if (first == lastIndex)
        {
            weights[at++] = 256;
        }
        else
        {
            weights[at++] = 256 - (p0 & 255);
            for (int32_t k = first + 1; k < lastIndex; ++k)
                weights[at++] = 256;
            weights[at++] = p1 & 255;
            if ((p1 & 255) == 0)
                --lastIndex; // a last source pixel of weight 0 adds nothing
        }
        spans[i].count = lastIndex - first + 1;
    }
    *weightsOut = weights;
    return true;
}

// Each pixel weight is shifted on its own (so the sum no longer splits), then the weighted sums
// divide.
void AverageAreas(const uint8_t* source, int32_t sourceStride, uint8_t* destination, int32_t W, int32_t H,
                  int32_t destinationStride, const Span* columns, const int32_t* columnWeights,
                  const Span* rows, const int32_t* rowWeights, int32_t shift)
{
    for (int32_t i = 0; i < H; ++i)
    {
        const Span& rowSpan = rows[i];
        uint8_t* out = destination + static_cast<ptrdiff_t>(i) * destinationStride;
        for (int32_t j = 0; j < W; ++j, out += 4)
        {
            const Span& columnSpan = columns[j];
            const int32_t* cw = columnWeights + columnSpan.weights;
            uint64_t red = 0, green = 0, blue = 0, total = 0;
            for (int32_t k = 0; k < rowSpan.count; ++k)
            {
                auto rowWeight = static_cast<uint32_t>(rowWeights[rowSpan.weights + k]);
                const uint8_t* p = source + static_cast<ptrdiff_t>(rowSpan.first + k) * sourceStride +
                                   static_cast<ptrdiff_t>(columnSpan.first) * 4;
                for (int32_t m = 0; m < columnSpan.count; ++m, p += 4)
                {
                    uint64_t weight = (rowWeight * static_cast<uint32_t>(cw[m])) >> shift;
                    red += weight * p[0];
                    green += weight * p[1];
                    blue += weight * p[2];
                    total += weight;
                }
            }
            if (total == 0)
            {
                // Every weight shifted away (only with extreme ratios): take the span's first pixel.
                const uint8_t* p = source + static_cast<ptrdiff_t>(rowSpan.first) * sourceStride +
                                   static_cast<ptrdiff_t>(columnSpan.first) * 4;
                red = p[0];
                green = p[1];
                blue = p[2];
                total = 1;
            }
            out[0] = static_cast<uint8_t>(red / total);
            out[1] = static_cast<uint8_t>(green / total);
            out[2] = static_cast<uint8_t>(blue / total);
            out[3] = 0;
        }
    }
}

// Without a shift every pixel weight is the product of its row weight and its column weight, so
// the area sum splits: first down the span's rows (all source columns at once), then across each
// span's columns. Sums and totals are exact integers; the final floor(sum / total) multiplies by
// the reciprocals of the row's and the column's totals in doubles, whose error (below 1e-12) is
// far under the margin added (1e-9), itself far under the smallest step of a fraction (one over
// the total, above 1e-8 here), so the result is the exact quotient.
constexpr double kQuotientMargin = 1e-9;

struct Totals
{
    int32_t sum;       // of the span's weights
    double reciprocal; // 1 / sum
};

void SpanTotals(const Span* spans, const int32_t* weights, int32_t count, Totals* totals)
{
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t sum = 0;
        for (int32_t k = 0; k < spans[i].count; ++k)
            sum += weights[spans[i].weights + k];
        totals[i].sum = sum;
        totals[i].reciprocal = 1.0 / sum;
    }
}

// Adds weight x each byte of a source row to the 32-bit sums (four a pixel).
void AccumulateRow(const uint8_t* row, int32_t bytes, uint32_t weight, uint32_t* sums)
{
    int32_t b = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(weight));
    for (; b + 16 <= bytes; b += 16)
    {
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + b));
        // A byte times a weight of at most 256 fits an unsigned 16-bit lane.
        __m128i low = _mm_mullo_epi16(_mm_unpacklo_epi8(pixels, zero), factor);
        __m128i high = _mm_mullo_epi16(_mm_unpackhi_epi8(pixels, zero), factor);
        __m128i* out = reinterpret_cast<__m128i*>(sums + b);
        _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), _mm_unpacklo_epi16(low, zero)));
        _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1), _mm_unpackhi_epi16(low, zero)));
        _mm_storeu_si128(out + 2, _mm_add_epi32(_mm_loadu_si128(out + 2), _mm_unpacklo_epi16(high, zero)));
        _mm_storeu_si128(out + 3, _mm_add_epi32(_mm_loadu_si128(out + 3), _mm_unpackhi_epi16(high, zero)));
    }
#endif
    for (; b < bytes; ++b)
        sums[b] += weight * row[b];
}

// One destination pixel from the column sums of its row span.
inline void AreaPixel(const uint32_t* sums, const Span& column, const int32_t* columnWeights, const Totals& columnTotal,
                      const Totals& rowTotal, uint8_t* out)
{
    uint64_t red = 0, green = 0, blue = 0;
    const uint32_t* p = sums + static_cast<ptrdiff_t>(column.first) * 4;
    const int32_t* cw = columnWeights + column.weights;
    for (int32_t m = 0; m < column.count; ++m, p += 4)
    {
        auto weight = static_cast<uint64_t>(cw[m]);
        red += weight * p[0];
        green += weight * p[1];
        blue += weight * p[2];
    }
    double scale = rowTotal.reciprocal * columnTotal.reciprocal;
    out[0] = static_cast<uint8_t>(static_cast<double>(red) * scale + kQuotientMargin);
    out[1] = static_cast<uint8_t>(static_cast<double>(green) * scale + kQuotientMargin);
    out[2] = static_cast<uint8_t>(static_cast<double>(blue) * scale + kQuotientMargin);
    out[3] = 0;
}

// Halving both ways: away from the last column and row (whose spans end one weight short at
// the picture's edge) each destination pixel is four source pixels of equal weight, and the
// exact quotient is their sum shifted right by two.
void HalveRow(const uint8_t* upper, const uint8_t* lower, uint8_t* out, int32_t count)
{
    int32_t j = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i colourOnly = _mm_set1_epi32(0x00FFFFFF);
    // Four source pixels of two rows into two destination pixels (as 16-bit lanes).
    auto two = [&](int32_t at)
    {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + at));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + at));
        // Down the two rows: pixels 0, 1 (left) and 2, 3 (right) as 16-bit channel sums.
        __m128i left = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        __m128i right = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        // Across: pixel 0 + 1 and pixel 2 + 3.
        return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(left, right), _mm_unpackhi_epi64(left, right)), 2);
    };
    for (; j + 4 <= count; j += 4)
    {
        __m128i bytes = _mm_packus_epi16(two(j * 8), two(j * 8 + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * 4), _mm_and_si128(bytes, colourOnly));
    }
#endif
    for (; j < count; ++j)
    {
        const uint8_t* a = upper + j * 8;
        const uint8_t* b = lower + j * 8;
        for (int32_t c = 0; c < 3; ++c)
            out[j * 4 + c] = static_cast<uint8_t>((a[c] + a[c + 4] + b[c] + b[c + 4]) >> 2);
        out[j * 4 + 3] = 0;
    }
}

#if defined(__x86_64__)
// The same with 256-bit registers, eight destination pixels a step, on processors that have
// them (chosen at run time).
// Eight source pixels of two rows into four destination pixels, as 16-bit lanes in the order
// 0, 1 | 2, 3 (each 128-bit half works on its own four source pixels).
__attribute__((target("avx2"))) inline __m256i HalveFour(const uint8_t* upper, const uint8_t* lower)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower));
    __m256i left = _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
    __m256i right = _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(left, right), _mm256_unpackhi_epi64(left, right)),
                             2);
}

__attribute__((target("avx2"))) void HalveRowAvx2(const uint8_t* upper, const uint8_t* lower, uint8_t* out,
                                                   int32_t count)
{
    const __m256i colourOnly = _mm256_set1_epi32(0x00FFFFFF);
    int32_t j = 0;
    for (; j + 8 <= count; j += 8)
    {
        // Packing works within halves: destination pixels come out as 0 1 4 5 2 3 6 7.
        __m256i bytes = _mm256_packus_epi16(HalveFour(upper + j * 8, lower + j * 8),
                                            HalveFour(upper + j * 8 + 32, lower + j * 8 + 32));
        bytes = _mm256_permute4x64_epi64(bytes, 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j * 4), _mm256_and_si256(bytes, colourOnly));
    }
    if (j < count)
        HalveRow(upper + j * 8, lower + j * 8, out + j * 4, count - j);
}
#endif

void SeparableAreas(const uint8_t* source, int32_t w, int32_t sourceStride, uint8_t* destination, int32_t W,
                    int32_t H, int32_t destinationStride, const Span* columns, const int32_t* columnWeights,
                    const Totals* columnTotals, const Span* rows, const int32_t* rowWeights,
                    const Totals* rowTotals, bool halving, uint32_t* sums)
{
    auto halve = HalveRow;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        halve = HalveRowAvx2;
#endif
    for (int32_t i = 0; i < H; ++i)
    {
        const Span& rowSpan = rows[i];
        uint8_t* out = destination + static_cast<ptrdiff_t>(i) * destinationStride;
        const uint8_t* first = source + static_cast<ptrdiff_t>(rowSpan.first) * sourceStride;
        int32_t from = 0;
        if (halving && i + 1 < H)
        {
            halve(first, first + sourceStride, out, W - 1);
            from = W - 1;
        }
        // The sums down the span cover only the columns still to do.
        int32_t firstColumn = columns[from].first;
        int32_t bytes = (w - firstColumn) * 4;
        uint32_t* base = sums + static_cast<ptrdiff_t>(firstColumn) * 4;
        std::memset(base, 0, static_cast<size_t>(bytes) * sizeof(uint32_t));
        for (int32_t k = 0; k < rowSpan.count; ++k)
            AccumulateRow(first + static_cast<ptrdiff_t>(k) * sourceStride + static_cast<ptrdiff_t>(firstColumn) * 4,
                          bytes, static_cast<uint32_t>(rowWeights[rowSpan.weights + k]), base);
        for (int32_t j = from; j < W; ++j)
            AreaPixel(sums, columns[j], columnWeights, columnTotals[j], rowTotals[i], out + j * 4);
    }
}

bool ScaleArea(const uint8_t* source, int32_t w, int32_t h, int32_t sourceStride, uint8_t* destination,
               int32_t W, int32_t H, int32_t destinationStride, float sx, float sy, int32_t shift)
{
    auto* columns = static_cast<Span*>(std::malloc(sizeof(Span) * static_cast<size_t>(W)));
    auto* rows = static_cast<Span*>(std::malloc(sizeof(Span) * static_cast<size_t>(H)));
    int32_t* columnWeights = nullptr;
    int32_t* rowWeights = nullptr;
    bool made = columns != nullptr && rows != nullptr && MakeSpans(w, W, sx, columns, &columnWeights) &&
                MakeSpans(h, H, sy, rows, &rowWeights);
    if (made && shift == 0)
    {
        auto* columnTotals = static_cast<Totals*>(std::malloc(sizeof(Totals) * static_cast<size_t>(W)));
        auto* rowTotals = static_cast<Totals*>(std::malloc(sizeof(Totals) * static_cast<size_t>(H)));
        auto* sums = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * 4 * static_cast<size_t>(w)));
        made = columnTotals != nullptr && rowTotals != nullptr && sums != nullptr;
        if (made)
        {
            SpanTotals(columns, columnWeights, W, columnTotals);
            SpanTotals(rows, rowWeights, H, rowTotals);
            bool halving = w == 2 * W && h == 2 * H;
            SeparableAreas(source, w, sourceStride, destination, W, H, destinationStride, columns, columnWeights,
                           columnTotals, rows, rowWeights, rowTotals, halving, sums);
        }
        std::free(columnTotals);
        std::free(rowTotals);
        std::free(sums);
    }
    else if (made)
    {
        AverageAreas(source, sourceStride, destination, W, H, destinationStride, columns, columnWeights, rows,
                     rowWeights, shift);
    }
    std::free(columns);
    std::free(rows);
    std::free(columnWeights);
    std::free(rowWeights);
    return made;
}

// Equal sizes: every span is one source pixel of full weight, so the result is the source.
void CopyColours(const uint8_t* source, int32_t sourceStride, uint8_t* destination, int32_t destinationStride,
                 int32_t width, int32_t height)
{
    for (int32_t i = 0; i < height; ++i)
    {
        const uint8_t* in = source + static_cast<ptrdiff_t>(i) * sourceStride;
        uint8_t* out = destination + static_cast<ptrdiff_t>(i) * destinationStride;
        std::memcpy(out, in, static_cast<size_t>(width) * 4);
        for (int32_t j = 0; j < width; ++j)
            out[j * 4 + 3] = 0;
    }
}
} // namespace

int32_t ScaleImageShift(int32_t sourceWidth, int32_t sourceHeight, int32_t destinationWidth,
                        int32_t destinationHeight)
{
    if (destinationWidth <= 0 || destinationHeight <= 0)
        return 0;
    double c = static_cast<double>(sourceHeight / destinationHeight + 1) *
               static_cast<double>(sourceWidth / destinationWidth + 1) * 16777216.0 / 4.294967e9;
    if (c <= 1.0)
        return 0;
    int32_t shift = static_cast<int32_t>(std::ceil(std::log(c) / std::log(2.0)));
    return shift < 15 ? shift : 15;
}

bool ScaleImage32(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, uint8_t* destination,
                  int32_t destinationWidth, int32_t destinationHeight)
{
    return ScaleImage32(source, sourceWidth, sourceHeight, sourceWidth * 4, destination, destinationWidth,
                        destinationHeight, destinationWidth * 4);
}

bool ScaleImage32(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
                  uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight,
                  int32_t destinationStride)
{
    int32_t w = sourceWidth, h = sourceHeight, W = destinationWidth, H = destinationHeight;
    if (source == nullptr || destination == nullptr || w <= 0 || h <= 0 || W <= 0 || H <= 0 || w > MaxSide ||
        h > MaxSide || W > MaxSide || H > MaxSide || sourceStride < w * 4 || destinationStride < W * 4)
        return false;
    float sx = static_cast<float>(w * 256) / static_cast<float>(W);
    float sy = static_cast<float>(h * 256) / static_cast<float>(H);
    if (w == W && h == H)
    {
        CopyColours(source, sourceStride, destination, destinationStride, w, h);
        return true;
    }
    if (w < W && h < H)
        return ScaleBilinear(source, w, h, sourceStride, destination, W, H, destinationStride, sx, sy);
    return ScaleArea(source, w, h, sourceStride, destination, W, H, destinationStride, sx, sy,
                     ScaleImageShift(w, h, W, H));
}

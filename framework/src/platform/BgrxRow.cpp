/*
 * Swaps the first and third byte of each 4-byte pixel in a row, sets the fourth to 0xFF, and
 * stores a 16-pixel block only if the result differs from what the output row already holds.
 * ConvertChangedToBgrx hands the row to one of three loops with the same block rule, and the two
 * shuffle loops pass a short last block through TailRow to PlainRow. A caller gets its path from
 * FastestBgrxPath or checks it with BgrxPathRuns first, since the conversion does not test the
 * processor itself.
 */
#include "platform/BgrxRow.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CANTILUNE_BGRX_SHUFFLES 1
#endif

namespace
{
// In pixels, so 64 bytes: four 16-byte registers in Ssse3Row and two 32-byte ones in Avx2Row. Both
// loops have those register counts written out, so this number cannot change alone.
constexpr int32_t kBlock = 16;

// A word at a time in blocks of 16 pixels, which the compiler vectorises for the build's own
// instruction set.
void PlainRow(const uint8_t* __restrict in, uint8_t* __restrict out, int32_t count, int32_t& first, int32_t& end)
{
    // The empty span: any block start is below count, so the first block written sets first
    // through min, and a row without changes leaves these values standing.
    first = count;
    end = 0;
    for (int32_t start = 0; start < count; start += kBlock)
    {
        const int32_t n = std::min(kBlock, count - start);
        uint32_t swapped[kBlock];
        uint32_t differs = 0;
        for (int32_t i = 0; i < n; ++i)
        {
            // Loading through memcpy lets both rows start at any address.
            uint32_t pixel, shown;
            std::memcpy(&pixel, in + (start + i) * 4, 4);
            std::memcpy(&shown, out + (start + i) * 4, 4);
            // Bytes 10 20 30 40 (hex) load as 0x40302010 on a little-endian machine, become
            // 0xFF102030 and are stored as 30 20 10 FF. The incoming fourth byte is lost.
            swapped[i] = ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu) | 0xFF000000u;
            differs |= swapped[i] ^ shown;
        }
        if (differs == 0)
            continue;
        std::memcpy(out + start * 4, swapped, static_cast<size_t>(n) * 4);
        // Blocks come in rising order, so end can simply be overwritten. With count 40 and only
        // pixel 35 differing, the last block starts at 32 and holds 8 pixels, giving first 32 and
        // end 40.
        first = std::min(first, start);
        end = start + n;
    }
}

#ifdef CANTILUNE_BGRX_SHUFFLES
// The whole blocks go through the shuffles; a shorter last block through the plain rule, whose
// blocks start at the same places.
void TailRow(const uint8_t* in, uint8_t* out, int32_t start, int32_t count, int32_t& first, int32_t& end)
{
    if (start >= count)
        return;
    int32_t tailFirst = 0, tailEnd = 0;
    PlainRow(in + start * 4, out + start * 4, count - start, tailFirst, tailEnd);
    // An unchanged tail comes back with tailEnd 0; without this test end would be set to start
    // even though nothing was written there.
    if (tailFirst < tailEnd)
    {
        first = std::min(first, start + tailFirst);
        end = start + tailEnd;
    }
}

// The target attribute compiles this one function for SSSE3 whatever the build's own instruction
// set, so it may be called only where BgrxPathRuns has said yes.
__attribute__((target("ssse3"))) void Ssse3Row(const uint8_t* in, uint8_t* out, int32_t count, int32_t& first,
                                                int32_t& end)
{
    first = count;
    end = 0;
    // Entry i names the source byte that lands at position i, so each pixel's bytes 0 and 2 trade
    // places while 1 and 3 stay.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    int32_t start = 0;
    // With count 40 this runs for starts 0 and 16 and leaves start at 32, so the last 8 pixels go
    // to TailRow.
    for (; start + kBlock <= count; start += kBlock)
    {
        const uint8_t* from = in + start * 4;
        uint8_t* to = out + start * 4;
        __m128i converted[4];
        __m128i differs = _mm_setzero_si128();
        for (int32_t i = 0; i < 4; ++i)
        {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 16));
            converted[i] = _mm_or_si128(_mm_shuffle_epi8(pixels, order), opaque);
            const __m128i shown = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + i * 16));
            differs = _mm_or_si128(differs, _mm_xor_si128(converted[i], shown));
        }
        // Each byte of differs that is zero compares as equal and gives one set bit; all 16 bits
        // set means that the whole block is already shown.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(differs, _mm_setzero_si128())) == 0xFFFF)
            continue;
        for (int32_t i = 0; i < 4; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * 16), converted[i]);
        first = std::min(first, start);
        end = start + kBlock;
    }
    TailRow(in, out, start, count, first, end);
}

__attribute__((target("avx2"))) void Avx2Row(const uint8_t* in, uint8_t* out, int32_t count, int32_t& first,
                                              int32_t& end)
{
    first = count;
    end = 0;
    // The shuffle works within each 16-byte half, which is all a pixel's swap needs.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4,
                                           7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    int32_t start = 0;
    for (; start + kBlock <= count; start += kBlock)
    {
        const uint8_t* from = in + start * 4;
        uint8_t* to = out + start * 4;
        const __m256i low =
            _mm256_or_si256(_mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), order),
                            opaque);
        const __m256i high = _mm256_or_si256(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32)), order), opaque);
        const __m256i differs =
            _mm256_or_si256(_mm256_xor_si256(low, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to))),
                            _mm256_xor_si256(high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + 32))));
        // testz gives 1 when the AND of its operands is zero, which for a value with itself means
        // that no bit differs.
        if (_mm256_testz_si256(differs, differs))
            continue;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), high);
        first = std::min(first, start);
        end = start + kBlock;
    }
    TailRow(in, out, start, count, first, end);
}
#endif
} // namespace

bool BgrxPathRuns(ClsBgrxPath path)
{
    switch (path)
    {
    case ClsBgrxPath::Plain:
        return true;
#ifdef CANTILUNE_BGRX_SHUFFLES
    case ClsBgrxPath::Ssse3:
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3");
    case ClsBgrxPath::Avx2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
    case ClsBgrxPath::Ssse3:
    case ClsBgrxPath::Avx2:
        return false;
#endif
    }
    return false;
}

ClsBgrxPath FastestBgrxPath()
{
    // Initialised on the first call, which the language makes thread-safe. The widest path is
    // tried first.
    static const ClsBgrxPath fastest = []
    {
        for (ClsBgrxPath path : {ClsBgrxPath::Avx2, ClsBgrxPath::Ssse3})
            if (BgrxPathRuns(path))
                return path;
        return ClsBgrxPath::Plain;
    }();
    return fastest;
}

void ConvertChangedToBgrx(ClsBgrxPath path, const uint8_t* in, uint8_t* out, int32_t count, int32_t& first,
                          int32_t& end)
{
    switch (path)
    {
#ifdef CANTILUNE_BGRX_SHUFFLES
    case ClsBgrxPath::Avx2:
        Avx2Row(in, out, count, first, end);
        return;
    case ClsBgrxPath::Ssse3:
        Ssse3Row(in, out, count, first, end);
        return;
#endif
    // Also takes the shuffle paths in a build that has none of them.
    default:
        PlainRow(in, out, count, first, end);
        return;
    }
}

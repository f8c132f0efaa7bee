/*
 * Opens font files with FreeType, keeps rendered glyphs and character metrics per face, and blends
 * glyphs with optional blurred shadows into R, G, B, A pixels. Text is decoded by NextChar and
 * rendered once per character by GetGlyph; DrawOne places the glyph and its shadow, and BlendGlyph
 * clips them and blends row by row. Wrapping runs on GetMetrics through WalkLines, while the ink
 * methods repeat the placement of drawing without touching pixels. Positions are in logical units
 * and bitmaps in pixels, with the scale between them. Faces are shared within one thread, and a
 * face gives empty results until Load has succeeded.
 */
#include "ui/draw/FontFace.h"

#include "core/Log.h"
#include "ui/draw/Blur.h"
#include "ui/draw/FontHandle.h"
#include "ui/draw/Rasterisers.h"
#include "ui/draw/Surface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
const uint8_t kBlack[3] = {0, 0, 0};
// The shadow's blur needs room around the glyph, and its standard deviation.
constexpr int32_t kShadowMargin = 3;
constexpr double kShadowSigma = 3.0;

#if defined(__x86_64__) || defined(__i386__)
// The rule of BlendCoverageRow eight pixels at a time, for processors that have AVX2: the weights
// are worked out in the vector lanes, (v x (alpha + 1)) >> 8, which is also v itself at alpha
// 255, so no table is looked up; the blend is the same arithmetic lane for lane. The soft
// shadows of fading lyric pages are mostly partial coverage, where this halves the work. Answers
// how many pixels it blended (a multiple of eight).
__attribute__((target("avx2"))) int64_t BlendCoverageRowAvx2(const uint8_t* in, uint8_t* out, int64_t count,
                                                             int32_t alpha, const uint8_t* colour)
{
    const uint32_t red = colour[0];
    const uint32_t green = colour[1];
    const uint32_t blue = colour[2];
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const __m256i full = _mm256_set1_epi16(255);
    // The fourth lane is 0 because the alpha byte is not blended; it is set afterwards by the OR
    // with opaque.
    const __m256i paint = _mm256_setr_epi16(
        static_cast<int16_t>(red), static_cast<int16_t>(green), static_cast<int16_t>(blue), 0,
        static_cast<int16_t>(red), static_cast<int16_t>(green), static_cast<int16_t>(blue), 0,
        static_cast<int16_t>(red), static_cast<int16_t>(green), static_cast<int16_t>(blue), 0,
        static_cast<int16_t>(red), static_cast<int16_t>(green), static_cast<int16_t>(blue), 0);
    const __m256i solid =
        _mm256_set1_epi32(static_cast<int32_t>(red | (green << 8) | (blue << 16) | 0xFF000000u));
    // alpha must be 0 to 255 here. The largest product, 255 x 256 = 65280, still fits an unsigned
    // 16-bit lane.
    const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(alpha + 1));
    const __m256i spread = _mm256_set1_epi32(0x01010101);
    int64_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        uint64_t coverage;
        std::memcpy(&coverage, in + i, sizeof coverage);
        if (coverage == 0)
            continue;
        // Eight weights as bytes.
        const __m128i wide = _mm_cvtepu8_epi16(_mm_cvtsi64_si128(static_cast<int64_t>(coverage)));
        // Only the low eight bytes are used; the second operand merely fills the upper half.
        const __m128i weights = _mm_packus_epi16(_mm_srli_epi16(_mm_mullo_epi16(wide, factor), 8), wide);
        const uint64_t packed = static_cast<uint64_t>(_mm_cvtsi128_si64(weights));
        // Faint coverage can fade to nothing: coverage 3 at alpha 50 gives (3 x 51) >> 8 = 0.
        if (packed == 0)
            continue;
        __m256i* at = reinterpret_cast<__m256i*>(out + i * 4);
        // Reached only when alpha is 255 and all eight coverages are 255; at alpha 254 full
        // coverage weighs (255 x 255) >> 8 = 254 and takes the blend below.
        if (packed == ~uint64_t{0})
        {
            _mm256_storeu_si256(at, solid);
            continue;
        }
        // Each pixel's weight in all four of its bytes.
        const __m256i w = _mm256_mullo_epi32(_mm256_cvtepu8_epi32(weights), spread);
        const __m256i none = _mm256_cmpeq_epi32(w, zero);
        const __m256i all = _mm256_cmpeq_epi32(w, _mm256_set1_epi32(-1));
        const __m256i shown = _mm256_loadu_si256(at);
        // The unpacking works within each 128-bit half, and so does the packing further down, so
        // the pixels come back in their own order.
        const __m256i wLow = _mm256_unpacklo_epi8(w, zero);
        const __m256i wHigh = _mm256_unpackhi_epi8(w, zero);
        // The two weights add up to 255, so a sum is at most 255 x 255 = 65025 and cannot overflow
        // its 16-bit lane; the shift must be the logical one, since such sums have the top bit
        // set.
        const __m256i low =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(paint, wLow),
                                               _mm256_mullo_epi16(_mm256_unpacklo_epi8(shown, zero),
                                                                  _mm256_sub_epi16(full, wLow))),
                              8);
        const __m256i high =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(paint, wHigh),
                                               _mm256_mullo_epi16(_mm256_unpackhi_epi8(shown, zero),
                                                                  _mm256_sub_epi16(full, wHigh))),
                              8);
        __m256i blended = _mm256_or_si256(_mm256_packus_epi16(low, high), opaque);
        // The shift by 8 divides by 256, not 255, so the formula falls short at both ends: weight
        // 255 would turn 255 into 254, and weight 0 would turn an untouched 200 into 199. The two
        // selections put the exact colour and the old pixel back.
        blended = _mm256_blendv_epi8(blended, solid, all);
        blended = _mm256_blendv_epi8(blended, shown, none);
        _mm256_storeu_si256(at, blended);
    }
    // The caller goes on from this index, so it has to be the first pixel not yet handled, skipped
    // groups included.
    return i;
}

#endif

// Blends the colour into a row of R, G, B, A pixels through a row of coverage already weighted by
// the alpha: a pixel of weight 0 is left as it is, one of 255 takes the colour, any other becomes
// (colour x w + pixel x (255 - w)) >> 8 per channel; every pixel touched becomes opaque. Four
// pixels at a time where the processor allows, eight with AVX2 (the same arithmetic, so the same
// picture), which matters for large lyric text and its soft shadows; the coverage is looked up a
// word at a time so that empty stretches of a glyph are passed over at once.
void BlendCoverageRow(const uint8_t* in, uint8_t* out, int64_t count, const uint8_t* weight,
                      [[maybe_unused]] int32_t alpha, const uint8_t* colour)
{
    const int32_t red = colour[0];
    const int32_t green = colour[1];
    const int32_t blue = colour[2];
    int64_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
    // Each stage takes up where the one before stopped: of 23 pixels AVX2 does 16, the SSE2 loop 4
    // and the plain loop 3. All three must keep the same arithmetic, or the seams would show.
    if (count >= 8 && ProcessorRunsAvx2())
        i = BlendCoverageRowAvx2(in, out, count, alpha, colour);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi32(-1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const __m128i full = _mm_set1_epi16(255);
    const __m128i paint = _mm_setr_epi16(static_cast<int16_t>(red), static_cast<int16_t>(green),
                                         static_cast<int16_t>(blue), 0, static_cast<int16_t>(red),
                                         static_cast<int16_t>(green), static_cast<int16_t>(blue), 0);
    const __m128i solid = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(red) |
                                                              (static_cast<uint32_t>(green) << 8) |
                                                              (static_cast<uint32_t>(blue) << 16) | 0xFF000000u));
    for (; i + 4 <= count; i += 4)
    {
        // Unlike the AVX2 path this looks the weights up, so the table must hold exactly (v x
        // (alpha + 1)) >> 8 for the two to agree.
        const uint32_t weights = static_cast<uint32_t>(weight[in[i]]) | (static_cast<uint32_t>(weight[in[i + 1]]) << 8) |
                                 (static_cast<uint32_t>(weight[in[i + 2]]) << 16) |
                                 (static_cast<uint32_t>(weight[in[i + 3]]) << 24);
        if (weights == 0)
            continue;
        __m128i* at = reinterpret_cast<__m128i*>(out + i * 4);
        if (weights == 0xFFFFFFFFu)
        {
            _mm_storeu_si128(at, solid);
            continue;
        }
        // Each pixel's weight in all four of its bytes.
        __m128i w = _mm_cvtsi32_si128(static_cast<int32_t>(weights));
        // Doubling the bytes and then the 16-bit pairs turns weights a, b, c, d into aaaa, bbbb,
        // cccc, dddd.
        w = _mm_unpacklo_epi8(w, w);
        w = _mm_unpacklo_epi16(w, w);
        const __m128i none = _mm_cmpeq_epi32(w, zero);
        const __m128i all = _mm_cmpeq_epi32(w, ones);
        const __m128i shown = _mm_loadu_si128(at);
        const __m128i wLow = _mm_unpacklo_epi8(w, zero);
        const __m128i wHigh = _mm_unpackhi_epi8(w, zero);
        const __m128i low = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(paint, wLow),
                          _mm_mullo_epi16(_mm_unpacklo_epi8(shown, zero), _mm_sub_epi16(full, wLow))),
            8);
        const __m128i high = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(paint, wHigh),
                          _mm_mullo_epi16(_mm_unpackhi_epi8(shown, zero), _mm_sub_epi16(full, wHigh))),
            8);
        __m128i blended = _mm_or_si128(_mm_packus_epi16(low, high), opaque);
        // SSE2 has no byte select, so the choice is made with masks: the colour where the weight
        // is 255, then the old pixel where it is 0.
        blended = _mm_or_si128(_mm_and_si128(all, solid), _mm_andnot_si128(all, blended));
        blended = _mm_or_si128(_mm_and_si128(none, shown), _mm_andnot_si128(none, blended));
        _mm_storeu_si128(at, blended);
    }
#endif
    for (; i < count; ++i)
    {
        const int32_t v = weight[in[i]];
        if (v == 0)
            continue;
        uint8_t* pixel = out + i * 4;
        if (v == 255)
        {
            pixel[0] = static_cast<uint8_t>(red);
            pixel[1] = static_cast<uint8_t>(green);
            pixel[2] = static_cast<uint8_t>(blue);
        }
        else
        {
            // For example, red 255 at weight 128 over 0 gives (255 x 128 + 0 x 127) >> 8 = 127.
            const int32_t keep = 255 - v;
            pixel[0] = static_cast<uint8_t>((red * v + pixel[0] * keep) >> 8);
            pixel[1] = static_cast<uint8_t>((green * v + pixel[1] * keep) >> 8);
            pixel[2] = static_cast<uint8_t>((blue * v + pixel[2] * keep) >> 8);
        }
        pixel[3] = 255;
    }
}

// A position or size that has run past the 32-bit range, held at its end.
int32_t ToInt32(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

// The next code point of zero-terminated UTF-8 text; a byte that starts no character stands for
// U+FFFD and is stepped over, so that one bad byte does not end the text.
uint32_t NextChar(const char*& cursor)
{
    uint32_t codePoint = 0;
    if (Utf8DecodeCodePoint(cursor, codePoint))
        return codePoint;
    // The callers test for the terminating zero before each call, so this step starts on a byte of
    // the text and keeps their loops moving.
    ++cursor;
    return 0xFFFD;
}

// Only these two allow a break between words; a no-break space, for instance, counts as part of
// its word.
bool IsBlank(uint32_t codePoint)
{
    return codePoint == ' ' || codePoint == '\t';
}

// A lone CR or a lone LF ends a line as well; other Unicode separators are treated as ordinary
// characters.
bool IsLineEnd(uint32_t codePoint)
{
    return codePoint == '\r' || codePoint == '\n';
}

// Walks the text by the wrap rule and calls emit(start, end, width) with the byte range and the
// width of each line. advance(code point) gives a character's width in the units of width.
template <class Advance, class Emit>
void WalkLines(const ClsString& text, int32_t width, Advance advance, Emit emit)
{
    const char* begin = text.CStr();
    const char* p = begin;
    // The line being built is the bytes from lineStart up to lineEnd, and lineWidth is their
    // width; p runs ahead of lineEnd while a run is measured.
    const char* lineStart = begin;
    const char* lineEnd = begin;
    int32_t lineWidth = 0;
    while (*p != 0)
    {
        const char* start = p;
        const char* next = p;
        uint32_t codePoint = NextChar(next);
        if (IsLineEnd(codePoint))
        {
            // CR LF is one line end.
            if (codePoint == '\r' && *next == '\n')
                ++next;
            // This also emits an empty line, so an empty line in the middle of the text keeps its
            // height.
            emit(lineStart, lineEnd, lineWidth);
            p = lineStart = lineEnd = next;
            lineWidth = 0;
            continue;
        }
        const bool blank = IsBlank(codePoint);
        // Measures a whole run of blanks or of non-blanks, starting again from its first
        // character, since a line is only ever broken between runs.
        int32_t runWidth = 0;
        while (*p != 0)
        {
            next = p;
            codePoint = NextChar(next);
            if (IsLineEnd(codePoint) || IsBlank(codePoint) != blank)
                break;
            runWidth += advance(codePoint);
            p = next;
        }
        if (blank)
        {
            if (lineWidth + runWidth > width)
            {
                // The run that does not fit is dropped at the break.
                emit(lineStart, lineEnd, lineWidth);
                // The next line starts behind the dropped blanks, so it is not indented by them.
                lineStart = lineEnd = p;
                lineWidth = 0;
            }
            else
            {
                lineEnd = p;
                lineWidth += runWidth;
            }
        }
        else if (lineWidth >= 1 && lineWidth + runWidth > width)
        {
            // The word moves to a new line. Blanks that did fit before it stay on the emitted line
            // and count in its width: at 10 per character and width 60, "aaaa bbbb" gives "aaaa "
            // with 50, then "bbbb" with 40.
            emit(lineStart, lineEnd, lineWidth);
            lineStart = start;
            lineEnd = p;
            lineWidth = runWidth;
        }
        else
        {
            // A word that meets an empty line also lands here, however wide it is: it is never
            // split, but runs past the width.
            lineEnd = p;
            lineWidth += runWidth;
        }
    }
    // Empty text emits nothing, and a line end at the very end of the text adds no further line.
    if (lineEnd > lineStart)
        emit(lineStart, lineEnd, lineWidth);
}

// Rounds down: size 17 gives 204 / 10 = 20. The product is taken in 64 bits so that it cannot
// overflow.
int32_t LineHeightOf(int32_t pixelSize)
{
    // int(size x 1.2) without the rounding of a binary 1.2.
    return static_cast<int32_t>(static_cast<int64_t>(pixelSize) * 12 / 10);
}

// Copies FreeType's bitmap into one coverage byte per pixel, rows top first.
bool CopyBitmap(const FT_Bitmap& source, ClsGlyphBitmap& target)
{
    target.Free();
    int32_t rows = static_cast<int32_t>(source.rows);
    int32_t width = static_cast<int32_t>(source.width);
    // A character without pixels, such as a space, is a success with an empty bitmap: its glyph is
    // still cached and its advance still moves the pen. Only a failed allocation answers false.
    if (rows <= 0 || width <= 0 || source.buffer == nullptr)
        return true;
    if (source.pixel_mode != FT_PIXEL_MODE_GRAY && source.pixel_mode != FT_PIXEL_MODE_MONO)
        return true; // not a coverage bitmap: nothing to draw
    auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(rows) * static_cast<size_t>(width)));
    if (buffer == nullptr)
        return false;
    const int32_t pitch = source.pitch;
    const int32_t step = pitch < 0 ? -pitch : pitch;
    for (int32_t row = 0; row < rows; ++row)
    {
        // A negative pitch stores the bottom row first.
        const uint8_t* in = source.buffer + static_cast<ptrdiff_t>(pitch >= 0 ? row : rows - 1 - row) * step;
        uint8_t* out = buffer + static_cast<ptrdiff_t>(row) * width;
        if (source.pixel_mode == FT_PIXEL_MODE_GRAY)
        {
            if (source.num_grays == 256)
            {
                std::memcpy(out, in, static_cast<size_t>(width));
            }
            else
            {
                // Stretches fewer grey levels to 0..255: with 5 levels, level 2 becomes 2 x 255 /
                // 4 = 127.
                const int32_t top = source.num_grays > 1 ? source.num_grays - 1 : 1;
                for (int32_t column = 0; column < width; ++column)
                    out[column] = static_cast<uint8_t>(in[column] * 255 / top);
            }
        }
        else
        {
            // One bit per pixel, the highest bit leftmost: column 10 is in byte 1 under the mask
            // 0x20.
            for (int32_t column = 0; column < width; ++column)
                out[column] = (in[column >> 3] & (0x80 >> (column & 7))) != 0 ? 255 : 0;
        }
    }
    target.rows = rows;
    target.width = width;
    target.pitch = width;
    target.buffer = buffer;
    return true;
}

// One opened face with the file and size it was asked for, which together are its key. The entry
// does not delete the face itself, as entries are copied into the list; ThreadFaces owns it.
struct FaceEntry
{
    ClsString fileName;
    int32_t pixelSize = 0;
    ClsFontFace* face = nullptr;
};

// The faces one thread draws with. Whatever the stop hook leaves is deleted when the thread ends.
struct ThreadFaces
{
    ~ThreadFaces() { Free(); }
    void Free()
    {
        for (FaceEntry& entry : entries)
            delete entry.face;
        // Clearing the list makes a second call harmless, so the destructor can run after
        // FreeThreadFaces.
        entries.Clear();
    }
    ClsList<FaceEntry> entries;
};

// Each thread has its own faces, and each face its own FreeType library and caches, which is why
// nothing here takes a lock. A face must therefore stay on the thread that obtained it.
thread_local ThreadFaces threadFaces;
} // namespace

ClsGlyphBitmap::~ClsGlyphBitmap()
{
    Free();
}

// The buffers come from malloc and calloc, so they are released with free. Leaves the bitmap empty
// and may be called repeatedly.
void ClsGlyphBitmap::Free()
{
    std::free(buffer);
    buffer = nullptr;
    rows = width = pitch = 0;
}

ClsFontFace::~ClsFontFace()
{
    Free();
}

// A loaded face is emptied first, so after a failure it holds nothing, not the earlier font. The
// members are set only when every FreeType step has worked; until then each failing step gives
// back what was opened before it.
bool ClsFontFace::Load(const ClsString& path, int32_t pixelSize)
{
    if (loaded_)
        Free();
    FT_Library library = nullptr;
    FT_Error error = FT_Init_FreeType(&library);
    if (error != 0)
    {
        Log("Error: Could not initialise the font library: 0x%02x\n", error);
        return false;
    }
    FT_Face face = nullptr;
    error = FT_New_Face(library, path.CStr(), 0, &face);
    if (error != 0)
    {
        Log("Error: Could not create font face: 0x%02x\n", error);
        FT_Done_FreeType(library);
        return false;
    }
    // FreeType takes the size in 1/64 points; with both resolutions 0 it assumes 72 dpi, where a
    // point is a pixel. Size 20 is passed as 1280 and gives 20 pixels; the height of 0 means the
    // same as the width.
    error = FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(pixelSize) * 64, 0, 0, 0);
    if (error != 0)
    {
        Log("Error: Could not set font char size: 0x%02x\n", error);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return false;
    }
    library_ = library;
    face_ = face;
    pixelSize_ = pixelSize;
    ClearCaches();
    loaded_ = true;
    return true;
}

bool ClsFontFace::Free()
{
    // The face goes before its library, because closing the library also destroys the faces opened
    // from it.
    if (face_ != nullptr)
        FT_Done_Face(face_);
    if (library_ != nullptr)
        FT_Done_FreeType(library_);
    face_ = nullptr;
    library_ = nullptr;
    ClearCaches();
    pixelSize_ = 0;
    loaded_ = false;
    return true;
}

// Everything cached belongs to one font at one size, so Load and Free both come through here. The
// glyph map holds owned pointers, which are deleted before it is cleared; pointers handed out by
// GetGlyph end here too. The direct metrics keep their old values, but count only while their flag
// is set.
void ClsFontFace::ClearCaches()
{
    for (auto* node = glyphs_.First(); node != nullptr; node = glyphs_.Next(node))
        delete node->value;
    glyphs_.Clear();
    metrics_.Clear();
    for (bool& known : directKnown_)
        known = false;
}

int32_t ClsFontFace::GetLineHeight() const
{
    return loaded_ ? LineHeightOf(pixelSize_) : 0;
}

// Loads a character's size once without rendering it, which is all that measuring and wrapping
// need. Code points below kDirectMetrics are kept in a plain array with a flag each, the others in
// a map.
const ClsCharMetrics& ClsFontFace::GetMetrics(uint32_t codePoint)
{
    // Static because a reference to it is returned and must outlive the call.
    static const ClsCharMetrics none;
    if (!loaded_)
        return none;
    const bool direct = codePoint < kDirectMetrics;
    if (direct && directKnown_[codePoint])
        return directMetrics_[codePoint];
    if (!direct)
    {
        if (const ClsCharMetrics* known = metrics_.Lookup(codePoint))
            return *known;
    }
    FT_Error error = FT_Load_Char(face_, codePoint, FT_LOAD_DEFAULT);
    if (error != 0)
        Log("Error: Could not load font char: 0x%02x\n", error);
    ClsCharMetrics* entry = direct ? &directMetrics_[codePoint] : metrics_.GetOrAdd(codePoint);
    if (entry == nullptr)
        return none;
    if (direct)
        directKnown_[codePoint] = true;
    // FreeType gives these in 1/64 pixels; the shift leaves whole pixels, so 840 becomes 13.
    entry->height = static_cast<int32_t>(face_->glyph->metrics.height >> 6);
    entry->advance = static_cast<int32_t>(face_->glyph->advance.x >> 6);
    return *entry;
}

int32_t ClsFontFace::GetCharHeight(uint32_t codePoint)
{
    return GetMetrics(codePoint).height;
}

int32_t ClsFontFace::GetCharAdvance(uint32_t codePoint)
{
    return GetMetrics(codePoint).advance;
}

// The height of the tallest single character, not the span from the highest top to the lowest
// bottom: characters that sit differently on the baseline can cover more together.
int32_t ClsFontFace::GetTextHeight(const ClsString& text)
{
    if (!loaded_)
        return 0;
    int32_t height = 0;
    for (const char* p = text.CStr(); *p != 0;)
    {
        int32_t one = GetCharHeight(NextChar(p));
        if (one > height)
            height = one;
    }
    return height;
}

// Advances are not divided by a scale here, so width and result are in this face's own pixels,
// while WrapLines works in logical units. Empty text counts as one line; at size 20, three lines
// give 3 x 24 = 72.
int32_t ClsFontFace::MeasureWrappedHeight(const ClsString& text, int32_t width)
{
    if (!loaded_)
        return 0;
    int32_t lines = 0;
    WalkLines(
        text, width, [this](uint32_t codePoint) { return GetCharAdvance(codePoint); },
        [&lines](const char*, const char*, int32_t) { ++lines; });
    return LineHeightOf(pixelSize_) * (lines > 0 ? lines : 1);
}

void ClsFontFace::WrapLines(const ClsSurface& surface, const ClsString& text, int32_t width,
                            ClsList<ClsTextLine>& lines)
{
    lines.Clear();
    if (!loaded_)
        return;
    const int32_t scale = surface.scale > 0 ? surface.scale : 1;
    const char* begin = text.CStr();
    // Each advance is divided by the scale and rounded down on its own, as DrawText does without
    // tracking, so that the line widths match what is drawn: 15 pixels at scale 2 count as 7.
    WalkLines(
        text, width, [this, scale](uint32_t codePoint) { return GetCharAdvance(codePoint) / scale; },
        [&](const char* start, const char* end, int32_t lineWidth)
        {
            lines.Append(ClsTextLine(
                text.Mid(static_cast<size_t>(start - begin), static_cast<size_t>(end - start)), lineWidth));
        });
}

// Answers the cached glyph or renders it on first use. The glyph belongs to the cache and stays
// valid until ClearCaches; null means that the face is not loaded or that memory ran out, and
// callers skip the character.
ClsFontGlyph* ClsFontFace::GetGlyph(uint32_t codePoint)
{
    if (!loaded_)
        return nullptr;
    if (ClsFontGlyph** known = glyphs_.Lookup(codePoint))
        return *known;
    FT_Error error = FT_Load_Char(face_, codePoint, FT_LOAD_RENDER);
    if (error != 0)
        Log("Error: Could not load font char: 0x%02x\n", error);
    auto* glyph = new (std::nothrow) ClsFontGlyph;
    if (glyph == nullptr)
        return nullptr;
    FT_GlyphSlot slot = face_->glyph;
    // The slot is FreeType's own and is overwritten by the next load, so its bitmap is copied. The
    // glyph enters the map only after the copy has worked, so no deleted pointer is left there.
    if (!CopyBitmap(slot->bitmap, glyph->bitmap) || !glyphs_.Set(codePoint, glyph))
    {
        delete glyph;
        return nullptr;
    }
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    // Kept in 1/64 pixels, unlike left and top, which are whole pixels; users shift it by 6.
    glyph->advance = static_cast<int32_t>(slot->advance.x);
    return glyph;
}

// Makes the shadow from the glyph's coverage. On failure the shadow stays empty, so the glyph is
// drawn without one and the next draw tries again.
bool ClsFontFace::BlurGlyph(ClsFontGlyph& glyph)
{
    glyph.shadow.Free();
    const ClsGlyphBitmap& source = glyph.bitmap;
    if (source.IsEmpty())
        return true;
    const int32_t width = source.width + 2 * kShadowMargin;
    const int32_t rows = source.rows + 2 * kShadowMargin;
    auto* buffer =
        static_cast<uint8_t*>(std::calloc(static_cast<size_t>(width) * static_cast<size_t>(rows), 1));
    if (buffer == nullptr)
        return false;
    // The glyph is set into the middle of a zeroed buffer so that the blur has room to spread. A
    // glyph of 10 x 12 gets 16 x 18, and its first row starts at byte 3 x 16 + 3 = 51.
    for (int32_t row = 0; row < source.rows; ++row)
        std::memcpy(buffer + static_cast<ptrdiff_t>(row + kShadowMargin) * width + kShadowMargin,
                    source.buffer + static_cast<ptrdiff_t>(row) * source.pitch,
                    static_cast<size_t>(source.width));
    if (!GaussianBlur(width, rows, kShadowSigma, buffer))
    {
        std::free(buffer);
        return false;
    }
    glyph.shadow.rows = rows;
    glyph.shadow.width = width;
    glyph.shadow.pitch = width;
    glyph.shadow.buffer = buffer;
    return true;
}

// x and baseline are in logical units, left and minusTop in pixels, so only the first two are
// multiplied by the scale. The bitmap is cut to the surface's rectangle before any pixel is
// addressed, which is what keeps the row loop inside both buffers.
void ClsFontFace::BlendGlyph(const ClsGlyphBitmap& bitmap, ClsSurface& surface, int64_t x, int64_t baseline,
                             int32_t left, int32_t minusTop, const uint8_t* colour, int32_t alpha)
{
    if (bitmap.IsEmpty() || alpha <= 0 || surface.pixels == nullptr)
        return;
    if (alpha > 255)
        alpha = 255;
    const int64_t scale = surface.scale;
    const int64_t x0 = x * scale + left;
    const int64_t y0 = baseline * scale + minusTop;
    int64_t columnFrom = x0 > surface.left * scale ? x0 : surface.left * scale;
    int64_t columnTo = x0 + bitmap.width < surface.right * scale ? x0 + bitmap.width : surface.right * scale;
    int64_t rowFrom = y0 > surface.top * scale ? y0 : surface.top * scale;
    int64_t rowTo = y0 + bitmap.rows < surface.bottom * scale ? y0 + bitmap.rows : surface.bottom * scale;
    if (columnFrom >= columnTo || rowFrom >= rowTo)
        return;
    // The coverage after the alpha: v at 255, else (v x (alpha + 1)) >> 8. Most text is drawn
    // opaque: its table is made once.
    static const std::array<uint8_t, 256> opaque = []
    {
        std::array<uint8_t, 256> table{};
        for (int32_t v = 0; v < 256; ++v)
            table[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
        return table;
    }();
    // The fading is worked out once per glyph instead of per pixel: at alpha 127, coverage 200
    // becomes (200 x 128) >> 8 = 100.
    uint8_t faded[256];
    const uint8_t* weight = opaque.data();
    if (alpha != 255)
    {
        for (int32_t v = 0; v < 256; ++v)
            faded[v] = static_cast<uint8_t>((v * (alpha + 1)) >> 8);
        weight = faded;
    }
    const int64_t count = columnTo - columnFrom;
    // The surface's pixels are addressed from coordinate (0, 0); its left and top only clip and
    // are not subtracted here. The bitmap offsets skip the part that was cut off.
    for (int64_t row = rowFrom; row < rowTo; ++row)
        BlendCoverageRow(bitmap.buffer + (row - y0) * bitmap.pitch + (columnFrom - x0),
                         surface.pixels + row * surface.stride + columnFrom * 4, count, weight, alpha, colour);
}

// Draws the shadow first so that the glyph lies over it. bottom is in pixels below y and only ever
// grows, so over a text it ends as the lowest edge reached.
void ClsFontFace::DrawOne(ClsSurface& surface, ClsFontGlyph& glyph, int64_t x, int64_t baseline,
                          const uint8_t* colour, int32_t alpha, int32_t shadow, int64_t& bottom)
{
    const int64_t scale = surface.scale;
    // Pixels from y down to the baseline.
    const int64_t down = (pixelSize_ / scale) * scale;
    if (shadow > 0 && glyph.bitmap.rows > 0)
    {
        // The blur is made on the first draw that wants a shadow and then kept with the glyph.
        if (glyph.shadow.IsEmpty())
            BlurGlyph(glyph);
        // The shadow bitmap's margin puts its glyph part where the glyph lies, moved by shadow.
        BlendGlyph(glyph.shadow, surface, x + shadow, baseline + shadow, glyph.left - kShadowMargin,
                   -(glyph.top + kShadowMargin), kBlack, (alpha * 153) >> 8);
        // For size 45 at scale 2, down is 44; a glyph with top 30 and 30 rows ends at 44, and its
        // shadow moved by 2 units ends at 44 + 4 - 30 - 3 + 36 = 51.
        int64_t shadowBottom = down + shadow * scale - glyph.top - kShadowMargin + glyph.shadow.rows;
        if (!glyph.shadow.IsEmpty() && shadowBottom > bottom)
            bottom = shadowBottom;
    }
    BlendGlyph(glyph.bitmap, surface, x, baseline, glyph.left, -glyph.top, colour, alpha);
    int64_t glyphBottom = down - glyph.top + glyph.bitmap.rows;
    if (glyph.bitmap.rows > 0 && glyphBottom > bottom)
        bottom = glyphBottom;
}

void ClsFontFace::DrawText(ClsSurface& surface, const ClsString& text, int32_t x, int32_t y,
                           const uint8_t* colour, int32_t alpha, int32_t shadow, int32_t tracking,
                           int32_t* width, int32_t* height)
{
    if (width != nullptr)
        *width = 0;
    if (height != nullptr)
        *height = 0;
    // Invisible text reports width and height 0, so the results serve as measurements only when
    // the text is drawn.
    if (!loaded_ || alpha <= 0 || surface.scale <= 0)
        return;
    const int32_t scale = surface.scale;
    // The pen runs in 64 bits: text placed near the edge of the 32-bit range walks past it, and
    // what lies beyond is simply off the surface.
    const int64_t baseline = static_cast<int64_t>(y) + pixelSize_ / scale;
    int64_t pen = x;
    int64_t bottom = 0;
    for (const char* p = text.CStr(); *p != 0;)
    {
        ClsFontGlyph* glyph = GetGlyph(NextChar(p));
        if (glyph == nullptr)
            continue;
        DrawOne(surface, *glyph, pen, baseline, colour, alpha, shadow, bottom);
        // tracking is taken off after each glyph, the last included, so a positive value draws the
        // text closer: an advance of 1472 is 23 pixels, at scale 2 that is 11 units, and tracking
        // 1 leaves 10. MeasureInk must step the same way.
        pen += (glyph->advance >> 6) / scale - static_cast<int64_t>(tracking);
    }
    if (width != nullptr)
        *width = ToInt32(pen - x);
    // Rounded up so that a partly covered last unit counts: 51 pixels at scale 2 give 26.
    if (height != nullptr)
        *height = ToInt32((bottom + scale - 1) / scale);
}

// Fills the glyph cache, and the shadows under the same conditions as DrawOne, so that a later
// draw with this face has nothing left to render or blur.
void ClsFontFace::PrepareText(const ClsString& text, int32_t shadow)
{
    if (!loaded_)
        return;
    for (const char* p = text.CStr(); *p != 0;)
    {
        ClsFontGlyph* glyph = GetGlyph(NextChar(p));
        if (glyph != nullptr && shadow > 0 && glyph->bitmap.rows > 0 && glyph->shadow.IsEmpty())
            BlurGlyph(*glyph);
    }
}

void ClsFontFace::DrawGlyph(ClsSurface& surface, uint32_t codePoint, int32_t x, int32_t y,
                            const uint8_t* colour, int32_t alpha, int32_t shadow, int32_t* width,
                            int32_t* height)
{
    if (width != nullptr)
        *width = 0;
    if (height != nullptr)
        *height = 0;
    if (!loaded_ || alpha <= 0 || surface.scale <= 0)
        return;
    ClsFontGlyph* glyph = GetGlyph(codePoint);
    if (glyph == nullptr)
        return;
    const int32_t scale = surface.scale;
    int64_t bottom = 0;
    DrawOne(surface, *glyph, x, static_cast<int64_t>(y) + pixelSize_ / scale, colour, alpha, shadow, bottom);
    if (width != nullptr)
        *width = (glyph->advance >> 6) / scale;
    if (height != nullptr)
        *height = ToInt32((bottom + scale - 1) / scale);
}

// Widens box, which is left, top, right and bottom in pixels from the text's origin, by what
// DrawOne would cover. If the placement there changes, this has to change with it, or a redraw of
// the reported area would miss pixels.
void ClsFontFace::AddInk(const ClsFontGlyph& glyph, int64_t pen, int32_t scale, int32_t shadow,
                         int64_t* box) const
{
    if (glyph.bitmap.IsEmpty())
        return;
    // The same placement as DrawOne: the bitmap's top-left pixel, and the shadow's, which has
    // the blur's margin around the glyph and is moved by shadow units.
    const int64_t down = static_cast<int64_t>(pixelSize_ / scale) * scale;
    auto add = [box](int64_t x0, int64_t y0, int64_t width, int64_t rows)
    {
        // An empty box is replaced, not joined; otherwise its initial zeros would pull the origin
        // into the area.
        if (box[0] >= box[2] || box[1] >= box[3])
        {
            box[0] = x0;
            box[1] = y0;
            box[2] = x0 + width;
            box[3] = y0 + rows;
            return;
        }
        box[0] = x0 < box[0] ? x0 : box[0];
        box[1] = y0 < box[1] ? y0 : box[1];
        box[2] = x0 + width > box[2] ? x0 + width : box[2];
        box[3] = y0 + rows > box[3] ? y0 + rows : box[3];
    };
    const int64_t x0 = pen * scale + glyph.left;
    const int64_t y0 = down - glyph.top;
    add(x0, y0, glyph.bitmap.width, glyph.bitmap.rows);
    if (shadow > 0)
        add(x0 + static_cast<int64_t>(shadow) * scale - kShadowMargin,
            y0 + static_cast<int64_t>(shadow) * scale - kShadowMargin, glyph.bitmap.width + 2 * kShadowMargin,
            glyph.bitmap.rows + 2 * kShadowMargin);
}

ClsRect ClsFontFace::InkToLogical(const int64_t* box, int32_t scale)
{
    if (box[0] >= box[2] || box[1] >= box[3])
        return ClsRect();
    // Division in C++ cuts towards zero, so each sign needs its own case to round outwards. At
    // scale 2, pixels -3 to 5 become units -2 to 3, which cover them fully.
    auto down = [scale](int64_t v) { return ToInt32(v >= 0 ? v / scale : -((-v + scale - 1) / scale)); };
    auto up = [scale](int64_t v) { return ToInt32(v >= 0 ? (v + scale - 1) / scale : -(-v / scale)); };
    return ClsRect(down(box[0]), down(box[1]), up(box[2]), up(box[3]));
}

// Walks the text with DrawText's pen, starting at 0, so the caller can shift the result to where
// the text stands. Glyphs are rendered into the cache on the way, as their bitmaps give the
// extents.
ClsRect ClsFontFace::MeasureInk(const ClsString& text, int32_t scale, int32_t shadow, int32_t tracking)
{
    int64_t box[4] = {0, 0, 0, 0};
    if (!loaded_ || scale <= 0)
        return ClsRect();
    int64_t pen = 0;
    for (const char* p = text.CStr(); *p != 0;)
    {
        ClsFontGlyph* glyph = GetGlyph(NextChar(p));
        if (glyph == nullptr)
            continue;
        AddInk(*glyph, pen, scale, shadow, box);
        pen += (glyph->advance >> 6) / scale - static_cast<int64_t>(tracking);
    }
    return InkToLogical(box, scale);
}

ClsRect ClsFontFace::MeasureGlyphInk(uint32_t codePoint, int32_t scale, int32_t shadow)
{
    int64_t box[4] = {0, 0, 0, 0};
    if (!loaded_ || scale <= 0)
        return ClsRect();
    if (ClsFontGlyph* glyph = GetGlyph(codePoint))
        AddInk(*glyph, 0, scale, shadow, box);
    return InkToLogical(box, scale);
}

ClsFontDrawCache::ClsFontDrawCache(const ClsFontHandle& handle)
    : fileName(handle.GetFileName()), pixelSize(handle.GetPixelSize())
{
}

ClsFontFace* ClsFontDrawCache::GetFace(int32_t scale)
{
    // The face is opened at the scaled size, 40 for size 20 at scale 2, which is why the drawing
    // methods divide by the scale. The pointer is borrowed from the calling thread's list, so it
    // must be used on that thread and not after FreeThreadFaces.
    if (face == nullptr)
        face = GetFontFace(fileName, pixelSize * (scale > 0 ? scale : 1));
    return face;
}

ClsFontFace* ClsFontDrawCache::GetFontFace(const ClsString& fileName, int32_t pixelSize)
{
    for (FaceEntry& entry : threadFaces.entries)
    {
        if (entry.face != nullptr && entry.pixelSize == pixelSize && entry.fileName == fileName)
            return entry.face;
    }
    auto* face = new (std::nothrow) ClsFontFace;
    if (face == nullptr)
        return nullptr;
    // A face that could not be loaded is listed as well: its methods draw nothing and measure 0,
    // and the file is not tried again for each text that names it.
    face->Load(fileName, pixelSize);
    FaceEntry entry;
    entry.fileName = fileName;
    entry.pixelSize = pixelSize;
    entry.face = face;
    threadFaces.entries.Append(entry);
    return face;
}

// Affects the calling thread only. Pointers that GetFontFace gave out on it are invalid
// afterwards.
void ClsFontDrawCache::FreeThreadFaces()
{
    threadFaces.Free();
}

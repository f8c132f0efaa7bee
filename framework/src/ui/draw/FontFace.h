#pragma once

#include "core/List.h"
#include "core/Map.h"
#include "core/String.h"
#include "ui/draw/Rect.h"

#include <cstdint>

class ClsFontHandle;
class ClsSurface;
struct FT_LibraryRec_;
struct FT_FaceRec_;

// An 8-bit coverage bitmap: rows of pitch bytes, width of them used.
struct ClsGlyphBitmap
{
    ClsGlyphBitmap() = default;
    ~ClsGlyphBitmap();
    ClsGlyphBitmap(const ClsGlyphBitmap&) = delete;
    ClsGlyphBitmap& operator=(const ClsGlyphBitmap&) = delete;

    bool IsEmpty() const { return rows <= 0 || width <= 0 || buffer == nullptr; }
    void Free();

    int32_t rows = 0;
    int32_t width = 0;
    int32_t pitch = 0;
    uint8_t* buffer = nullptr;
};

// A rendered glyph as the face caches it. The bitmap is always one coverage byte per pixel (a
// one-bit bitmap from the font is spread to 0 and 255 when it is copied).
struct ClsFontGlyph
{
    ClsGlyphBitmap bitmap;
    int32_t left = 0;      // pixels from the pen to the bitmap's left edge
    int32_t top = 0;       // pixels from the baseline up to the bitmap's top row
    int32_t advance = 0;   // 26.6 fixed point
    ClsGlyphBitmap shadow; // the blurred coverage, 3 pixels wider on each side; made on first use
};

struct ClsCharMetrics
{
    int32_t height = 0;  // pixels
    int32_t advance = 0; // pixels
};

// One line of wrapped text with its width in logical units.
class ClsTextLine
{
public:
    ClsTextLine() = default;
    ClsTextLine(const ClsString& lineText, int32_t lineWidth) : text(lineText), width(lineWidth) {}

    ClsString text;
    int32_t width = 0;
};

// One font file opened at one pixel size, with caches of glyph metrics and rendered glyphs that
// grow as glyphs are used and are never evicted.
//
// A face belongs to one thread and is used without locks: each render thread has its own faces
// (ClsFontDrawCache::GetFontFace), and the application thread measures with the faces behind its
// font handles. A face that is not loaded measures 0 and draws nothing.
class ClsFontFace
{
public:
    ClsFontFace() = default;
    ~ClsFontFace();
    ClsFontFace(const ClsFontFace&) = delete;
    ClsFontFace& operator=(const ClsFontFace&) = delete;

    // Opens the font file at the size (one point is one pixel). A loaded face is freed first.
    // Failures are logged and leave the face unloaded.
    bool Load(const ClsString& path, int32_t pixelSize);
    bool Free();
    bool IsLoaded() const { return loaded_; }
    int32_t GetPixelSize() const { return pixelSize_; }
    // The height of a line of text: int(pixel size x 1.2).
    int32_t GetLineHeight() const;

    // Measuring, in pixels.
    int32_t GetCharHeight(uint32_t codePoint);
    int32_t GetCharAdvance(uint32_t codePoint);
    // The largest glyph height of the text.
    int32_t GetTextHeight(const ClsString& text);
    // The height of the text wrapped to width: a line height for every line that WrapLines
    // gives, and one for a text that gives none.
    int32_t MeasureWrappedHeight(const ClsString& text, int32_t width);

    // Wraps the text into lines no wider than width (logical units of the surface), breaking at
    // runs of spaces and tabs and at line ends (CR, LF or CR LF). A word wider than the width
    // stays whole on a line of its own; a run of spaces that does not fit is dropped at the
    // break; lines keep the spaces they end in. A line end with nothing after it adds no line.
    void WrapLines(const ClsSurface& surface, const ClsString& text, int32_t width,
                   ClsList<ClsTextLine>& lines);

    // Draws one line of text with y the top of the line (the baseline lies one pixel size below
    // it) in colour (bytes r, g, b) with the alpha. A positive shadow first draws a soft black
    // shadow moved right and down by that many units; tracking narrows every advance. Width and
    // height (when asked for) receive the advance drawn and the height below y that the glyphs
    // and their shadows cover, in logical units.
    void DrawText(ClsSurface& surface, const ClsString& text, int32_t x, int32_t y, const uint8_t* colour,
                  int32_t alpha, int32_t shadow, int32_t tracking, int32_t* width, int32_t* height);
    void DrawGlyph(ClsSurface& surface, uint32_t codePoint, int32_t x, int32_t y, const uint8_t* colour,
                   int32_t alpha, int32_t shadow, int32_t* width, int32_t* height);

    // The area that DrawText or DrawGlyph at (0, 0) on a surface of the scale covers with glyphs
    // and shadows, in logical units rounded outwards. Ink may reach beyond the advance and
    // above the line's top (a shadow, an accent, a tail), and a redraw must cover all of it.
    ClsRect MeasureInk(const ClsString& text, int32_t scale, int32_t shadow, int32_t tracking);
    ClsRect MeasureGlyphInk(uint32_t codePoint, int32_t scale, int32_t shadow);

    // Makes the glyph's shadow: its coverage with 3 empty pixels around it, blurred with a
    // standard deviation of 3.
    static bool BlurGlyph(ClsFontGlyph& glyph);
    // Blends a coverage bitmap in the colour with its top-left pixel at pixel
    // (x x scale + left, baseline x scale + minusTop); only pixels inside the clip change.
    // Positions are 64-bit: a pen that has run past the 32-bit range only misses the surface.
    static void BlendGlyph(const ClsGlyphBitmap& bitmap, ClsSurface& surface, int64_t x, int64_t baseline,
                           int32_t left, int32_t minusTop, const uint8_t* colour, int32_t alpha);

    // The cached glyph of a code point, rendered on first use; null when the face is not loaded.
    ClsFontGlyph* GetGlyph(uint32_t codePoint);
    // Renders and caches every glyph of the text, with a positive shadow their shadows too, as
    // DrawText would on first use: a later draw of them only blends.
    void PrepareText(const ClsString& text, int32_t shadow);

private:
    const ClsCharMetrics& GetMetrics(uint32_t codePoint);
    void ClearCaches();
    void DrawOne(ClsSurface& surface, ClsFontGlyph& glyph, int64_t x, int64_t baseline, const uint8_t* colour,
                 int32_t alpha, int32_t shadow, int64_t& bottom);
    // Widens a pixel box by what one glyph drawn with its pen at pen (logical) covers.
    void AddInk(const ClsFontGlyph& glyph, int64_t pen, int32_t scale, int32_t shadow, int64_t* box) const;
    static ClsRect InkToLogical(const int64_t* box, int32_t scale);

    FT_LibraryRec_* library_ = nullptr;
    FT_FaceRec_* face_ = nullptr;
    int32_t pixelSize_ = 0;
    bool loaded_ = false;
    ClsMap<uint32_t, ClsCharMetrics> metrics_;
    // The metrics of code points below 128 in place of the map: measuring long lists of titles
    // is mostly these.
    static constexpr uint32_t kDirectMetrics = 128;
    ClsCharMetrics directMetrics_[kDirectMetrics];
    bool directKnown_[kDirectMetrics] = {};
    ClsMap<uint32_t, ClsFontGlyph*> glyphs_;
};

// The font part of a text draw node: the font file and pixel size it was built with, and the
// drawing thread's face for them, found on the first draw.
class ClsFontDrawCache
{
public:
    ClsFontDrawCache() = default;
    ClsFontDrawCache(const ClsString& file, int32_t size) : fileName(file), pixelSize(size) {}
    // The file and size of a view's font handle; the handle's own face is never used here.
    explicit ClsFontDrawCache(const ClsFontHandle& handle);

    // This thread's face for the font at pixel size x scale; resolved once, then kept.
    ClsFontFace* GetFace(int32_t scale);

    // The calling thread's face for the file and size, made and loaded on first use (kept even
    // when loading fails, so that a missing file is reported once).
    static ClsFontFace* GetFontFace(const ClsString& fileName, int32_t pixelSize);
    // Deletes the calling thread's faces (a render thread's stop hook). Faces left are deleted
    // when the thread ends.
    static void FreeThreadFaces();

    ClsString fileName;
    int32_t pixelSize = 0;
    ClsFontFace* face = nullptr;
};
